// Disk images: inserting, removing and saving them, write protection, the
// drive menus and the automatic boot of a disk in drive 0.
//
// A save never loses data: it writes the larger of what the catalogue
// describes, what the file held when inserted and what the controller has
// written, into a temporary file beside the image (created exclusively, never
// through a link) that replaces it only once it is complete and synced. An
// insertion that fails leaves the drive as it was; only regular files are
// read, so a FIFO or device never hangs the program.
#include "media/disks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "files/folders.h"
#include "files/safe_file.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings_file.h"

namespace {

constexpr const char* kCannotOpenText =
    "File: %s cannot be opened. File may be in use or read only.";
constexpr const char* kDiskFullText = "File: %s cannot be saved. The disk is full.";
constexpr const char* kSaveQuestion =
    "The data in Drive: %1d has been modified. Do you wish to save it?";

std::string WithText(const char* format, const std::string& text) {
  std::string_view f = format;
  size_t at = f.find("%s");
  if (at == std::string_view::npos) return std::string(f);
  std::string out(f.substr(0, at));
  out += text;
  out += f.substr(at + 2);
  return out;
}

std::string WithDrive(const char* format, int drive) {
  char text[200];
  std::snprintf(text, sizeof text, format, drive);
  return text;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string FolderPart(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return path.substr(0, i - 1);
  }
  return "";
}

std::string FilePart(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return path.substr(i);
  }
  return path;
}

void ShowCannotOpen(Session& s, const std::string& path) {
  ShowMessage(s, WithText(kCannotOpenText, path), kWarningCaption, HostIcon::kWarning);
}

// The save question, naming the file a Yes writes.
std::string SaveQuestion(const Session& s, int drive) {
  return WithDrive(kSaveQuestion, drive) + "\r\rFile: " + s.disks[drive].image_path;
}

// Asks whether to save a modified drive. False when the operation that asked
// must stop: Cancel, or a save that failed (the data would be lost).
bool OfferSave(Session& s, int drive) {
  if (!s.machine->drives[drive].modified) return true;
  HostAnswer answer = ShowMessage(s, SaveQuestion(s, drive), kWarningCaption, HostIcon::kQuestion,
                                  HostButtons::kYesNoCancel, HostAnswer::kYes, true);
  if (answer == HostAnswer::kCancel) return false;
  if (answer == HostAnswer::kYes) {
    SaveDiskImage(s, drive);
    if (s.machine->drives[drive].modified) return false;
  }
  return true;
}

// The layout by the name's extension in any case: .dsd, else .ssd.
DiscFormat ImageFormat(const std::string& name) {
  return DiscFormatFromName(name) == DiscFormat::kDsd ? DiscFormat::kDsd : DiscFormat::kSsd;
}

// Reads the whole file without blocking (a FIFO or device is refused, never
// waited on), so a failed read never touches the drive's image. False after
// the message.
bool ReadImageFile(Session& s, const std::string& path, std::vector<uint8_t>* data) {
  switch (ReadRegularFile(path, DiscMaxSize(ImageFormat(path)), data)) {
    case FileReadStatus::kOk: return true;
    case FileReadStatus::kTooLarge:
      ReportError(s, kDiskImageTooLarge, std::to_string(DiscMaxSize(ImageFormat(path))));
      return false;
    case FileReadStatus::kReadError: ReportError(s, kFileCannotBeOpened, path); return false;
    case FileReadStatus::kNotFound:
      ShowMessage(s, FileDoesNotExistText(path), kWarningCaption, HostIcon::kWarning);
      return false;
    default: ShowCannotOpen(s, path); return false;
  }
}

void InsertFile(Session& s, int drive, const std::string& path, const std::string& file_name) {
  std::vector<uint8_t> incoming;
  if (!ReadImageFile(s, path, &incoming)) return;
  const int length = static_cast<int>(incoming.size());
  DiskDrive& d = s.machine->drives[drive];
  DiskMedia& media = s.disks[drive];
  // The size checked against the layout.
  const DiscFormat format = ImageFormat(file_name);
  std::string why;
  if (!LoadDriveImage(d, format, incoming.data(), static_cast<size_t>(length), &why)) {
    ReportError(s, kDiskImageTooLarge, std::to_string(DiscMaxSize(format)));
    return;
  }
  media.name = DriveTitleName(file_name);
  d.modified = false;
  d.loaded = true;
  media.image_path = path;
  media.image_folder = FolderPart(path);
  d.write_protected = FileIsReadOnly(path);
  s.boot_request = true;
  NoteRecentDisk(s, path);
}

}  // namespace

std::vector<HostFileFilter> DiscImageFilters() {
  return {{"Disc images (*.ssd, *.dsd)", "*.ssd;*.SSD;*.dsd;*.DSD"},
          {"Single-sided disc images (*.ssd)", "*.ssd;*.SSD"},
          {"Double-sided disc images (*.dsd)", "*.dsd;*.DSD"},
          {"All files", "*"}};
}

void InsertDiskImage(Session& s, int drive, const std::string& name) {
  if (!OfferSave(s, drive)) return;
  std::string path, file_name;
  if (name.empty()) {
    const std::string title = WithDrive("Insert Disk Image into Drive: %1d", drive);
    const HostFileDialog dialog{title, DiscImageFilters(),
                                DialogFolder(s, title, ProgramPath(s, "Disks")), "", ""};
    if (!HostOpenFileDialog(dialog, &path)) return;
    NoteDialogChoice(s, title, path);
    file_name = FilePart(path);
  } else {
    // DRIVE lines write subfolders with backslashes.
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', kPathSeparator);
    path = JoinPath(ProgramPath(s, "Disks"), relative);
    file_name = name;
  }
  InsertFile(s, drive, path, file_name);
}

void InsertDiskImageFromPath(Session& s, int drive, const std::string& path) {
  if (!OfferSave(s, drive)) return;
  InsertFile(s, drive, path, FilePart(path));
}

void RemoveDiskImage(Session& s, int drive) {
  if (!OfferSave(s, drive)) return;
  DiskDrive& d = s.machine->drives[drive];
  s.disks[drive].name.assign(1, '-');  // not = "-": GCC 12 warns falsely
  d.modified = false;
  d.loaded = false;
  d.write_protected = false;
}

void SaveDiskImage(Session& s, int drive) {
  DiskDrive& d = s.machine->drives[drive];
  const std::string& path = s.disks[drive].image_path;
  if (!d.loaded) return;
  // A catalogue that is not DFS's never stops a save: SaveLength keeps the
  // whole image then. Through a temporary file created exclusively beside the
  // image, synced and renamed over it: the old file stays whole until the new
  // one is.
  const FileWriteStatus status = ReplaceFileAtomically(path, d.image, SaveLength(d));
  if (status == FileWriteStatus::kDiskFull) {
    ShowMessage(s, WithText(kDiskFullText, path), kWarningCaption, HostIcon::kWarning);
    return;
  }
  if (status != FileWriteStatus::kOk) {
    ShowCannotOpen(s, path);
    return;
  }
  d.modified = false;
  ShowNotice(s, "Disc written back: " + ShortPath(s, path));
}

void SaveDiskImageAs(Session& s, int drive) {
  DiskDrive& d = s.machine->drives[drive];
  DiskMedia& media = s.disks[drive];
  if (!d.loaded) return;
  std::string path;
  const std::string title = WithDrive("Save Disk Image in Drive: %1d As", drive);
  const HostFileDialog dialog{title,
                              {{"All files", "*"}},
                              DialogFolder(s, title, FolderPart(media.image_path)),
                              FilePart(media.image_path),
                              ""};
  if (!HostSaveFileDialog(dialog, &path)) return;
  NoteDialogChoice(s, title, path);
  // The drive keeps its old file when the new one cannot be written.
  std::string old_path = media.image_path;
  media.image_path = path;
  SaveDiskImage(s, drive);
  if (d.modified) {
    media.image_path = old_path;
    return;
  }
  media.name = DriveTitleName(FilePart(path));
}

void OfferSaveModifiedImages(Session& s) {
  for (int drive = 0; drive < 2; ++drive) {
    if (!s.machine->drives[drive].modified) continue;
    if (ShowMessage(s, SaveQuestion(s, drive), kWarningCaption, HostIcon::kQuestion,
                    HostButtons::kYesNo, HostAnswer::kYes, true) == HostAnswer::kYes) {
      SaveDiskImage(s, drive);
    }
  }
}

std::string DriveTitleName(const std::string& name) {
  size_t end = 0, separator = std::string::npos;
  while (end < name.size() && end < 256 && name[end] != '.') {
    if (IsSeparator(name[end])) separator = end;
    ++end;
  }
  size_t from = separator != std::string::npos && separator > 0 ? separator + 1 : 0;
  return name.substr(from, end - from);
}

std::string DriveMenuTitle(const Session& s, int drive) {
  const bool modified = s.machine->drives[drive].modified;
  return "Drive: " + std::to_string(drive) + " [" + s.disks[drive].name + (modified ? "*" : "") +
         "]";
}

void ToggleWriteProtect(Session& s, int drive) {
  DiskDrive& d = s.machine->drives[drive];
  d.write_protected = !d.write_protected;
}

bool AutoBoot(Session& s) {
  s.boot_request = false;
  Machine& m = *s.machine;
  if (!s.settings.drive0_autoboot || (m.drives[0].image[0x106] & 0x30) == 0) return true;
  return BootDrive0(s);
}

bool BootDrive0(Session& s) {
  Machine& m = *s.machine;
  const bool ok = PowerUp(s);
  // SHIFT is held for a second of the restarted machine's time, as the boot starts.
  m.keyboard.autoboot_shift_until = m.run_loop.cycles_total + kKeyboardHoldCycles;
  return ok;
}
