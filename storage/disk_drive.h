// Two floppy drives, each holding a whole single-sided image in memory: raw
// 256-byte sectors, 10 per track, (track * 10 + sector) * 256 into the image.
// Inserting, saving and the drive menus are the owner's (shell/disks.h).
#pragma once
#include <cstdint>

struct Machine;

constexpr int kDiskImageSize = 204800;
constexpr int kSectorSize = 256;

struct DiskDrive {
  uint8_t image[kDiskImageSize];
  bool loaded;
  bool modified;
  bool write_protected;
  // What a save must keep: the file's length when it was inserted, and the
  // end of the highest sector the controller has written since (bytes).
  int32_t file_length;
  int32_t written_end;
};

void InitDiskDrives(Machine& m);
// The end of the last file the image's catalogue describes (bytes, at least
// the two catalogue sectors). Garbage catalogues give up to 2047 sectors.
int CatalogueUsedLength(const uint8_t* image);
inline int UsedImageLength(const DiskDrive& d) {
  return CatalogueUsedLength(d.image);
}
// What a save writes: UsedImageLength, but never less than the file held when
// inserted, the controller has written, or the two catalogue sectors.
int SaveLength(const DiskDrive& d);

// The controller stored a byte at offset: the save must reach that sector's end.
inline void NoteSectorWritten(DiskDrive& d, int32_t offset) {
  int32_t end = (offset / kSectorSize + 1) * kSectorSize;
  if (end > d.written_end) d.written_end = end;
}
