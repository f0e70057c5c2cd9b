// Disk images: inserting, removing and saving them, write protection, the
// drive menus and the automatic boot of a disk in drive 0.
//
// A save never loses data: it writes the larger of what the catalogue
// describes, what the file held when inserted and what the controller has
// written, in the layout the file came in, into a temporary file beside the
// image (created exclusively, never through a link) that replaces it only
// once it is complete and synced. A save that fails is offered again with
// "Retry" and "Save As..."; a disk whose path came from a loaded state is
// written back only while that file still holds a disc image of its format.
// An image in a drive holds an advisory lock on its file: a second program
// (or the other drive) gets it write-protected. An insertion that fails
// leaves the drive as it was; only regular files are read, so a FIFO or
// device never hangs the program.
#include "media/disks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "files/file_lock.h"
#include "files/folders.h"
#include "files/safe_file.h"
#include "io/io_page.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings_file.h"
#include "storage/disc_image.h"

namespace {

constexpr const char* kCannotOpenText =
    "File: %s cannot be opened. File may be in use or read only.";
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

void ShowWarning(Session& s, const std::string& text) {
  ShowMessage(s, text, kWarningCaption, HostIcon::kWarning);
}

// The save question, naming the file a Yes writes.
std::string SaveQuestion(const Session& s, int drive) {
  return WithDrive(kSaveQuestion, drive) + "\r\rFile: " + s.disks[drive].image_path;
}

std::string InUseText(const std::string& path, int drive) {
  return "File: " + path +
         " is in use by another program or drive. It is in Drive: " + std::to_string(drive) +
         " write-protected.";
}

// The layout by the name's extension in any case: .dsd, else .ssd.
DiscFormat ImageFormat(const std::string& name) {
  return DiscFormatFromName(name) == DiscFormat::kDsd ? DiscFormat::kDsd : DiscFormat::kSsd;
}

// Why a disk whose path came from a loaded state must not be written back
// there (", named by the state loaded, no longer holds ..."): the file is
// gone, is not a regular file, or no longer holds a disc image of the
// drive's format (its size or its first catalogue is not one a disc has).
// Empty when it may be, and for a path the user chose.
std::string SaveTargetProblem(const Session& s, int drive) {
  const DiskMedia& media = s.disks[drive];
  if (!media.path_from_state) return "";
  const DiscFormat format = DriveFormat(s.machine->drives[drive]);
  std::vector<uint8_t> bytes;
  const char* why = nullptr;
  switch (ReadRegularFile(media.image_path, DiscMaxSize(format), &bytes)) {
    case FileReadStatus::kOk: break;
    case FileReadStatus::kNotFound: why = "it is not there"; break;
    case FileReadStatus::kTooLarge: why = "it is too large"; break;
    case FileReadStatus::kIsDirectory:
    case FileReadStatus::kNotRegular: why = "it is not a regular file"; break;
    default: why = "it cannot be read"; break;
  }
  if (!why && bytes.size() < 2 * kDiscSectorBytes) why = "it is too short";
  if (!why) {
    DfsCatalogue catalogue;
    std::string ignored;
    if (!ReadDfsCatalogue(bytes.data(), &catalogue, &ignored) ||
        !DfsCatalogueProblem(catalogue).empty())
      why = "its catalogue is not a disc's";
  }
  if (!why) return "";
  return std::string(", named by the state loaded, no longer holds a ") +
         (format == DiscFormat::kDsd ? ".dsd" : ".ssd") + " disc image (" + why + ")";
}

// Whether the file at path is held by another program, or by the other
// drive: a save there would put this drive's image over the one they hold.
bool HeldElsewhere(const Session& s, int drive, const std::string& path) {
  if (SameFile(s.disks[drive].lock, path)) return false;
  FileLock probe;
  return LockFile(path, &probe) == LockStatus::kInUse;
}

// Writes the drive's image to path in the layout its file came in. True when
// it was saved (the drive is then no longer modified, and holds the new
// file's lock); false after a message saying why not.
bool WriteImage(Session& s, int drive, const std::string& path) {
  DiskDrive& d = s.machine->drives[drive];
  DiskMedia& media = s.disks[drive];
  if (HeldElsewhere(s, drive, path)) {
    ShowWarning(s, "File: " + path + " is in use by another program or drive. It was not saved.");
    return false;
  }
  const std::vector<uint8_t> bytes = SaveImageBytes(d, media.side_sequential_tracks);
  // Through a temporary file created exclusively beside the image, synced
  // and renamed over it: the old file stays whole until the new one is. The
  // temporary's lock goes on as the drive's lock on the new file.
  FileLock lock;
  SaveReport report;
  report.keep_lock = &lock;
  const FileWriteStatus status = ReplaceFileAtomically(path, bytes.data(), bytes.size(), &report);
  ReportStaleTemporaries(s, path, report);
  if (status != FileWriteStatus::kOk) {
    ShowWarning(s, SaveFailureText(path, status, report.error));
    return false;
  }
  media.lock = std::move(lock);
  media.in_use_elsewhere = false;
  d.modified = false;
  ShowNotice(s, "Disc written back: " + ShortPath(s, path));
  return true;
}

// Save Disk Image: to the drive's own file. False when it was not saved.
bool SaveToImagePath(Session& s, int drive) {
  DiskDrive& d = s.machine->drives[drive];
  if (!d.loaded) return false;
  const std::string problem = SaveTargetProblem(s, drive);
  if (!problem.empty()) {
    ShowWarning(s, "File: " + s.disks[drive].image_path + problem +
                       ". The disk was not saved; Save Disk Image As saves it elsewhere.");
    return false;
  }
  return WriteImage(s, drive, s.disks[drive].image_path);
}

enum class SaveAsResult { kCancelled, kSaved, kFailed };

// Save Disk Image As: the file chooser, then the save to the file chosen,
// which the drive holds from then on.
SaveAsResult SaveToChosenFile(Session& s, int drive) {
  DiskDrive& d = s.machine->drives[drive];
  DiskMedia& media = s.disks[drive];
  if (!d.loaded) return SaveAsResult::kCancelled;
  std::string path;
  const std::string title = WithDrive("Save Disk Image in Drive: %1d As", drive);
  const HostFileDialog dialog{title,
                              {{"All files", "*"}},
                              DialogFolder(s, title, FolderPart(media.image_path)),
                              FilePart(media.image_path),
                              ""};
  if (!HostSaveFileDialog(dialog, &path)) return SaveAsResult::kCancelled;
  NoteDialogChoice(s, title, path);
  // The drive keeps its old file when the new one cannot be written.
  if (!WriteImage(s, drive, path)) return SaveAsResult::kFailed;
  media.image_path = path;
  media.path_from_state = false;
  media.name = DriveTitleName(FilePart(path));
  return SaveAsResult::kSaved;
}

// A modified disk that was to be saved and was not: said, and remembered for
// the end of the run.
void NoteNotSaved(Session& s, int drive) {
  const std::string& path = s.disks[drive].image_path;
  s.disks_not_saved.push_back(path);
  ShowWarning(s, "The data in Drive: " + std::to_string(drive) + " was not saved. File: " + path);
}

// Asks whether to save a modified drive until it is saved or let go: Yes
// (and No, and Cancel where the operation that asked can stop); after a
// failed save the question comes back with Retry and Save As...; a file that
// no longer holds a disc image (a state's path) is offered Save As... only.
// False when the operation that asked must stop (Cancel).
bool OfferToSave(Session& s, int drive, bool can_cancel) {
  DiskDrive& d = s.machine->drives[drive];
  if (!can_cancel && s.disks[drive].let_go_at_end) return true;
  bool failed = false;
  while (d.modified) {
    const std::string problem = SaveTargetProblem(s, drive);
    std::string text = SaveQuestion(s, drive);
    HostButtons buttons;
    HostAnswer default_answer;
    if (!problem.empty()) {
      text += "\r\rThis file" + problem + ". Save As... saves it in another file.";
      buttons = can_cancel ? HostButtons::kSaveAsNoCancel : HostButtons::kSaveAsNo;
      default_answer = HostAnswer::kSaveAs;
    } else if (failed) {
      text +=
          "\r\rIt could not be saved there. Retry tries again; Save As... saves it in another "
          "file.";
      buttons = can_cancel ? HostButtons::kRetrySaveAsNoCancel : HostButtons::kRetrySaveAsNo;
      default_answer = HostAnswer::kRetry;
    } else {
      buttons = can_cancel ? HostButtons::kYesNoCancel : HostButtons::kYesNo;
      default_answer = HostAnswer::kYes;
    }
    const HostAnswer answer =
        ShowMessage(s, text, kWarningCaption, HostIcon::kQuestion, buttons, default_answer, true);
    switch (answer) {
      case HostAnswer::kCancel:
        if (can_cancel) return false;
        [[fallthrough]];
      case HostAnswer::kNo:
        if (failed || !problem.empty()) NoteNotSaved(s, drive);
        if (!can_cancel) s.disks[drive].let_go_at_end = true;
        return true;
      case HostAnswer::kSaveAs:
        if (SaveToChosenFile(s, drive) == SaveAsResult::kFailed) failed = true;
        break;  // a chooser cancelled asks again
      default:
        if (!SaveToImagePath(s, drive)) failed = true;
        break;
    }
  }
  return true;
}

bool OfferSave(Session& s, int drive) {
  return OfferToSave(s, drive, true);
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

// The drive's lock on its file: another holder puts the disk in
// write-protected, with a message saying why.
void LockImage(Session& s, int drive) {
  DiskMedia& media = s.disks[drive];
  media.in_use_elsewhere = LockFile(media.image_path, &media.lock) == LockStatus::kInUse;
  if (!media.in_use_elsewhere) return;
  s.machine->drives[drive].write_protected = true;
  ShowWarning(s, InUseText(media.image_path, drive));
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
  int side_sequential = 0;
  if (!LoadDriveImage(d, format, incoming.data(), static_cast<size_t>(length), &why,
                      &side_sequential)) {
    ReportError(s, kDiskImageTooLarge, std::to_string(DiscMaxSize(format)));
    return;
  }
  // A command running on the drive sees its disc go.
  Fdc8271DiscChanged(*s.machine, drive);
  media.name = DriveTitleName(file_name);
  d.modified = false;
  d.loaded = true;
  media.image_path = path;
  media.image_folder = FolderPart(path);
  media.path_from_state = false;
  media.let_go_at_end = false;
  media.side_sequential_tracks = side_sequential;
  d.write_protected = FileIsReadOnly(path);
  LockImage(s, drive);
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
  DiskMedia& media = s.disks[drive];
  media.name.assign(1, '-');  // not = "-": GCC 12 warns falsely
  d.modified = false;
  d.loaded = false;
  d.write_protected = false;
  Fdc8271DiscChanged(*s.machine, drive);
  ReleaseFileLock(&media.lock);
  media.in_use_elsewhere = false;
  media.path_from_state = false;
  media.let_go_at_end = false;
}

void SaveDiskImage(Session& s, int drive) {
  SaveToImagePath(s, drive);
}

void SaveDiskImageAs(Session& s, int drive) {
  SaveToChosenFile(s, drive);
}

bool OfferSaveModifiedImages(Session& s) {
  bool going_on = true;
  for (int drive = 0; drive < 2; ++drive) going_on = OfferToSave(s, drive, false) && going_on;
  return going_on;
}

bool OfferSaveBeforeReplacing(Session& s) {
  for (int drive = 0; drive < 2; ++drive)
    if (!OfferSave(s, drive)) return false;
  return true;
}

void AttachStateDisks(Session& s) {
  for (int drive = 0; drive < 2; ++drive) {
    DiskMedia& media = s.disks[drive];
    ReleaseFileLock(&media.lock);
    media.in_use_elsewhere = false;
    media.path_from_state = true;
    media.let_go_at_end = false;
    // A file that still holds a disc image is the drive's again, lock and
    // all; any other is left alone (a save then asks for another file).
    if (s.machine->drives[drive].loaded && SaveTargetProblem(s, drive).empty()) LockImage(s, drive);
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
  DiskMedia& media = s.disks[drive];
  if (d.write_protected && media.in_use_elsewhere) {
    // Writable only once the other holder has let the file go.
    LockImage(s, drive);
    if (media.in_use_elsewhere) return;
  }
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
