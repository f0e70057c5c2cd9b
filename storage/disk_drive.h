// Two floppy drives, each holding a whole single-sided image in memory.
#pragma once
#include <cstdint>
#include <string>

constexpr int kDiskImageSize = 204800;

struct DiskDrive {
  uint8_t image[kDiskImageSize];
  bool loaded;
  bool modified;
  bool write_protected;
  std::string image_path;
  std::string image_folder;
};

extern DiskDrive drives[2];
extern bool boot_request;

void InitDiskDrives();
void InsertDiskImage(int drive, const std::string& name);
// Inserts the file at a full path (the headless runner's --disk0/--disk1).
void InsertDiskImageFromPath(int drive, const std::string& path);
void RemoveDiskImage(int drive);
void SaveDiskImage(int drive);
void SaveDiskImageAs(int drive);
void OfferSaveModifiedImages();
void SetDriveMenuTitle(int drive, const std::string& name);
void MarkDriveModified(int drive);
int UsedImageLength(int drive);
void ToggleWriteProtect(int drive);
// Once per step: the automatic boot check.
void AutoBootCheck();
