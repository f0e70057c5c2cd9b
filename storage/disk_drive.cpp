// Disk drives: inserting, removing and saving images, write protection, the
// drive menus and the automatic boot of a disk in drive 0.
//
// A save never loses data: it writes the larger of what the catalogue
// describes, what the file held when inserted and what the controller has
// written, into a temporary file beside the image that replaces it only once
// it is complete. An insertion that fails leaves the drive as it was.
#include "storage/disk_drive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/interrupts.h"
#include "core/run_loop.h"
#include "input/keyboard.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/host.h"
#include "shell/messages.h"

DiskDrive drives[2];
bool boot_request;

namespace {

constexpr const char* kCannotOpenText =
    "File: %s cannot be opened. File may be in use or read only.";
constexpr const char* kSaveQuestion =
    "The data in Drive: %1d has been modified. Do you wish to save it?";

// The file being inserted is read here first, so a failed read never
// touches the drive's image. One more byte than an image holds shows an
// oversized file.
uint8_t incoming[kDiskImageSize + 1];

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

void ShowCannotOpen(const std::string& path) {
  ShowMessage(WithText(kCannotOpenText, path), kWarningCaption, HostIcon::kWarning);
}

void EnableDriveCommands(int drive, bool enabled) {
  for (int offset = 1; offset <= 4; ++offset)
    HostEnableMenuItem(DriveCommand(drive, offset), enabled);
  if (drive == 0) HostEnableMenuItem(205, enabled);
}

// Asks whether to save a modified drive. False when the operation that asked
// must stop: Cancel, or a save that failed (the data would be lost).
bool OfferSave(int drive) {
  if (!drives[drive].modified) return true;
  HostAnswer answer =
      ShowMessage(WithDrive(kSaveQuestion, drive), kWarningCaption, HostIcon::kQuestion,
                  HostButtons::kYesNoCancel, HostAnswer::kYes, true);
  if (answer == HostAnswer::kCancel) return false;
  if (answer == HostAnswer::kYes) {
    SaveDiskImage(drive);
    if (drives[drive].modified) return false;
  }
  return true;
}

// Reads the whole file into incoming; the byte count, or -1 after the message.
int ReadImageFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    ShowCannotOpen(path);
    return -1;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ShowCannotOpen(path);
    return -1;
  }
  size_t n = std::fread(incoming, 1, sizeof incoming, f);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (n > static_cast<size_t>(kDiskImageSize)) {
    ReportError(kDiskImageTooLarge);
    return -1;
  }
  if (failed) {
    ReportError(kFileCannotBeOpened, path);
    return -1;
  }
  return static_cast<int>(n);
}

void InsertFile(int drive, const std::string& path, const std::string& file_name) {
  int length = ReadImageFile(path);
  if (length < 0) return;
  DiskDrive& d = drives[drive];
  std::memcpy(d.image, incoming, length);
  std::memset(d.image + length, 0, kDiskImageSize - length);
  SetDriveMenuTitle(drive, file_name);
  d.modified = false;
  d.loaded = true;
  d.image_path = path;
  d.image_folder = FolderPart(path);
  d.file_length = length;
  d.written_end = 0;
  EnableDriveCommands(drive, true);
  d.write_protected = HostFileIsReadOnly(path);
  SetMenuCheck(DriveCommand(drive, 2), d.write_protected);
  boot_request = true;
  WakeDeviceWork();
}

// Writes the bytes to a new file beside path and renames it over path, so
// the old file stays whole until the new one is. False on any failure, with
// the old file untouched.
bool ReplaceFile(const std::string& path, const uint8_t* data, int length) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(target, ec)) {
    target = fs::canonical(target, ec);
    if (ec) return false;
  }
  bool exists = fs::exists(target, ec);
  if (exists && (HostFileIsReadOnly(target.string()) || !fs::is_regular_file(target, ec))) {
    return false;
  }
  fs::path temporary = target;
  temporary += ".corvale-save";
  for (int i = 1; fs::exists(temporary, ec) && i < 100; ++i) {
    temporary = target;
    temporary += ".corvale-save" + std::to_string(i);
  }
  FILE* f = std::fopen(temporary.string().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, length, f) == static_cast<size_t>(length);
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && exists) {
    fs::permissions(temporary, fs::status(target, ec).permissions(), ec);
    ec.clear();
  }
  if (ok) {
    fs::rename(temporary, target, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(temporary, ec);
  return ok;
}

}  // namespace

void InitDiskDrives() {
  boot_request = false;
  for (int drive = 0; drive < 2; ++drive) {
    DiskDrive& d = drives[drive];
    std::memset(d.image, 0, sizeof d.image);
    d.loaded = d.modified = d.write_protected = false;
    d.image_path.clear();
    d.image_folder.clear();
    d.file_length = d.written_end = 0;
    d.menu_title.clear();
    RemoveDiskImage(drive);
  }
}

void InsertDiskImage(int drive, const std::string& name) {
  if (!OfferSave(drive)) return;
  std::string path, file_name;
  if (name.empty()) {
    std::vector<HostFileFilter> filters = {{"All files (*.*)", "*.*"},
                                           {"IMG files (*.IMG)", "*.IMG"},
                                           {"SSD files (*.SSD)", "*.SSD"},
                                           {"SDD files (*.SDD)", "*.SDD"}};
    if (!HostOpenFileDialog(WithDrive("Insert Disk Image into Drive: %1d", drive), filters,
                            &path)) {
      return;
    }
    file_name = FilePart(path);
  } else {
    // DRIVE lines write subfolders with backslashes.
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', HostPathSeparator());
    path = JoinPath(ProgramPath("Disks"), relative);
    file_name = name;
  }
  InsertFile(drive, path, file_name);
}

void InsertDiskImageFromPath(int drive, const std::string& path) {
  if (!OfferSave(drive)) return;
  InsertFile(drive, path, FilePart(path));
}

void RemoveDiskImage(int drive) {
  if (!OfferSave(drive)) return;
  DiskDrive& d = drives[drive];
  SetDriveMenuTitle(drive, "-");
  d.modified = false;
  d.loaded = false;
  EnableDriveCommands(drive, false);
  SetMenuCheck(DriveCommand(drive, 2), false);
  d.write_protected = false;
}

int CatalogueUsedLength(const uint8_t* image) {
  int n = 0;
  for (int i = 0; i < 31; ++i) {
    const uint8_t* e = image + 0x108 + 8 * i;
    int start = (e[6] & 0x03) * 256 + e[7];
    int sectors = ((e[6] & 0x30) >> 4) * 256 + e[5] + (e[4] != 0 ? 1 : 0);
    n = std::max(n, start + sectors);
  }
  if (n == 0) n = 2;
  return n * kSectorSize;
}

int UsedImageLength(int drive) {
  return CatalogueUsedLength(drives[drive].image);
}

int SaveLength(int drive) {
  const DiskDrive& d = drives[drive];
  // A catalogue whose only file ends in sector 0 would cut the catalogue off.
  int bytes = std::max({UsedImageLength(drive), static_cast<int>(d.file_length),
                        static_cast<int>(d.written_end), 2 * kSectorSize});
  return std::min(bytes, kDiskImageSize);
}

void SaveDiskImage(int drive) {
  DiskDrive& d = drives[drive];
  if (!d.loaded) return;
  if (UsedImageLength(drive) > kDiskImageSize) {
    ShowMessage("Number of bytes to save is too large.", kWarningCaption, HostIcon::kWarning);
    return;
  }
  if (!ReplaceFile(d.image_path, d.image, SaveLength(drive))) {
    ShowCannotOpen(d.image_path);
    return;
  }
  d.modified = false;
  size_t star = d.menu_title.find("*]");
  if (star != std::string::npos) {
    d.menu_title.erase(star, 1);
    HostSetMenuTitle(DriveMenuPosition(drive), d.menu_title);
  }
}

void SaveDiskImageAs(int drive) {
  DiskDrive& d = drives[drive];
  if (!d.loaded) return;
  std::string path;
  if (!HostSaveFileDialog(WithDrive("Save Disk Image in Drive: %1d As", drive),
                          {{"All files (*.*)", "*.*"}}, d.image_path, true, &path)) {
    return;
  }
  // The drive keeps its old file when the new one cannot be written.
  std::string old_path = d.image_path;
  d.image_path = path;
  SaveDiskImage(drive);
  if (d.modified) {
    d.image_path = old_path;
    return;
  }
  SetDriveMenuTitle(drive, FilePart(path));
}

void OfferSaveModifiedImages() {
  for (int drive = 0; drive < 2; ++drive) {
    if (!drives[drive].modified) continue;
    if (ShowMessage(WithDrive(kSaveQuestion, drive), kWarningCaption, HostIcon::kQuestion,
                    HostButtons::kYesNo, HostAnswer::kYes, true) == HostAnswer::kYes) {
      SaveDiskImage(drive);
    }
  }
}

void SetDriveMenuTitle(int drive, const std::string& name) {
  size_t end = 0, separator = std::string::npos;
  while (end < name.size() && end < 256 && name[end] != '.') {
    if (IsSeparator(name[end])) separator = end;
    ++end;
  }
  size_t from = separator != std::string::npos && separator > 0 ? separator + 1 : 0;
  DiskDrive& d = drives[drive];
  d.menu_title = "Drive: " + std::to_string(drive) + " [" + name.substr(from, end - from) + "]";
  HostSetMenuTitle(DriveMenuPosition(drive), d.menu_title);
}

void MarkDriveModified(int drive) {
  std::string& title = drives[drive].menu_title;
  size_t bracket = std::min(title.find(']'), title.size());
  title = title.substr(0, bracket) + "*" + title.substr(bracket);
  HostSetMenuTitle(DriveMenuPosition(drive), title);
}

void ToggleWriteProtect(int drive) {
  DiskDrive& d = drives[drive];
  d.write_protected = !d.write_protected;
  SetMenuCheck(DriveCommand(drive, 2), d.write_protected);
}

bool AutoBoot() {
  boot_request = false;
  if (!settings.drive0_autoboot || (drives[0].image[0x106] & 0x30) == 0) return true;
  keyboard.autoboot_shift_until = HostNowMs() + 1000;
  return PowerUp();
}
