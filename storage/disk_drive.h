// Two floppy drives, each holding a whole single-sided image in memory: raw
// 256-byte sectors, 10 per track, (track * 10 + sector) * 256 into the image.
#pragma once
#include <cstdint>
#include <string>

constexpr int kDiskImageSize = 204800;
constexpr int kSectorSize = 256;

struct DiskDrive {
  uint8_t image[kDiskImageSize];
  bool loaded;
  bool modified;
  bool write_protected;
  std::string image_path;
  std::string image_folder;
  // What a save must keep: the file's length when it was inserted, and the
  // end of the highest sector the controller has written since (bytes).
  int32_t file_length;
  int32_t written_end;
  std::string menu_title;  // the drive menu's title as last set
};

extern DiskDrive drives[2];
extern bool boot_request;

void InitDiskDrives();
// name from a DRIVE line (looked up in Disks of the program folder), or empty
// to ask with the open-file dialog.
void InsertDiskImage(int drive, const std::string& name);
// Inserts the file at a full path (the headless runner's --disk0/--disk1).
void InsertDiskImageFromPath(int drive, const std::string& path);
void RemoveDiskImage(int drive);
void SaveDiskImage(int drive);
void SaveDiskImageAs(int drive);
void OfferSaveModifiedImages();
void SetDriveMenuTitle(int drive, const std::string& name);
void MarkDriveModified(int drive);
// The end of the last file the image's catalogue describes (bytes, at least
// the two catalogue sectors). Garbage catalogues give up to 2047 sectors.
int UsedImageLength(int drive);
int CatalogueUsedLength(const uint8_t* image);
// What a save writes: UsedImageLength, but never less than the file held when
// inserted, the controller has written, or the two catalogue sectors.
int SaveLength(int drive);
void ToggleWriteProtect(int drive);

// The controller stored a byte at offset: the save must reach that sector's end.
inline void NoteSectorWritten(int drive, int32_t offset) {
  int32_t end = (offset / kSectorSize + 1) * kSectorSize;
  if (end > drives[drive].written_end) drives[drive].written_end = end;
}

// Once per step: the automatic boot after an insertion. Returns false when
// the power-up it started could not read the configuration (the run loop
// then ends, as after any failed power-up).
bool AutoBoot();
inline bool AutoBootCheck() {
  return !boot_request || AutoBoot();
}

// Menu bar positions and command ids of the drive menus.
constexpr int DriveMenuPosition(int drive) {
  return 3 + drive;
}
constexpr int DriveCommand(int drive, int offset) {
  return (drive == 0 ? 200 : 300) + offset;
}
