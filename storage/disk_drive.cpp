#include "storage/disk_drive.h"

#include <cstring>

DiskDrive drives[2];
bool boot_request;

// TODO(storage)
void InitDiskDrives() {
  for (DiskDrive& d : drives) {
    std::memset(d.image, 0, sizeof d.image);
    d.loaded = d.modified = d.write_protected = false;
    d.image_path.clear();
    d.image_folder.clear();
  }
  boot_request = false;
}
void InsertDiskImage(int, const std::string&) {}
void InsertDiskImageFromPath(int, const std::string&) {}
void RemoveDiskImage(int) {}
void SaveDiskImage(int) {}
void SaveDiskImageAs(int) {}
void OfferSaveModifiedImages() {}
void SetDriveMenuTitle(int, const std::string&) {}
void MarkDriveModified(int) {}
int UsedImageLength(int) { return 512; }
void ToggleWriteProtect(int) {}
void AutoBootCheck() {}
