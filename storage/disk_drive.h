// Two floppy drives, each holding a whole disc image in memory, laid out as
// its file is (.ssd one side, .dsd two sides interleaved track by track; see
// storage/disc_image.h): raw 256-byte sectors, 10 per track. Inserting,
// saving and the drive menus are the owner's (media/disks.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disc_image.h"

struct Machine;

constexpr int kDiskImageSize = kDsdMaxSize;  // room for 80 tracks of both sides
constexpr int kSectorSize = 256;

struct DiskDrive {
  uint8_t image[kDiskImageSize];
  bool loaded;
  bool modified;
  bool write_protected;
  DiscFormat format;  // kSsd or kDsd; kUnknown reads as kSsd
  uint8_t tracks;     // 40 or 80 (0 reads as 80)
  // What a save must keep: the file's length when it was inserted, and the
  // end of the highest sector the controller has written since (bytes).
  int32_t file_length;
  int32_t written_end;
  // Moved on by every change to the image (a state copy compares it only when
  // this moved).
  uint32_t generation;
};

// The image changed.
inline void DriveImageChanged(DiskDrive& d) {
  ++d.generation;
}

void InitDiskDrives(Machine& m);
// The two drives' records in a save state (core/state_io.h), one after the other.
struct StateWriter;
struct StateReader;
constexpr uint32_t kDiskDrivesStateVersion = 2;
void SaveDiskDrives(const DiskDrive (&drives)[2], StateWriter& w);
bool LoadDiskDrives(DiskDrive (&drives)[2], StateReader& r);
// The drive's layout: a drive given bytes without a format holds a .ssd.
inline DiscFormat DriveFormat(const DiskDrive& d) {
  return d.format == DiscFormat::kDsd ? DiscFormat::kDsd : DiscFormat::kSsd;
}
inline int DriveSides(const DiskDrive& d) {
  return DiscSides(DriveFormat(d));
}
// Byte offset of a sector of the drive's image, or -1 when the disc has no
// such sector (a second side of a single-sided disc, track beyond 79, sector
// beyond 9).
inline int32_t DriveSectorOffset(const DiskDrive& d, int side, int track, int sector) {
  return DiscSectorOffset(DriveFormat(d), side, track, sector);
}
// Puts a file's bytes in the drive as a disc of that format (an unknown one
// is taken as .ssd): checked against the format's size, padded with zeros,
// a side-after-side .dsd laid out interleaved (*side_sequential_tracks, when
// given, is then its tracks a side, else 0). False, with the reason and the
// drive untouched, when the file is too large for the format.
bool LoadDriveImage(DiskDrive& d, DiscFormat format, const uint8_t* data, size_t size,
                    std::string* error, int* side_sequential_tracks = nullptr);
// The end of the last file the image's catalogue describes (bytes, at least
// the two catalogue sectors). Garbage catalogues give up to 2047 sectors.
int CatalogueUsedLength(const uint8_t* image);
inline int UsedImageLength(const DiskDrive& d) {
  return CatalogueUsedLength(d.image);
}
// What a save writes: what every side's catalogue describes, but never less
// than the file held when inserted, the controller has written, or the two
// catalogue sectors. A side whose catalogue is not a DFS one (it describes
// more than the side holds) has the whole image saved.
int SaveLength(const DiskDrive& d);

// The bytes a save writes, in the layout the file came in: the image up to
// SaveLength, or, for a .dsd that came side after side with that many tracks
// a side (40 or 80; 0 for the interleaved layout), side 0's tracks whole and
// then side 1's as far as its catalogue, the file and the controller's
// writes reach. A write beyond the 40 tracks a side the file had makes it
// 80 tracks a side, so nothing written is cut off.
std::vector<uint8_t> SaveImageBytes(const DiskDrive& d, int side_sequential_tracks);

// The controller stored a byte at offset: the save must reach that sector's end.
inline void NoteSectorWritten(DiskDrive& d, int32_t offset) {
  int32_t end = (offset / kSectorSize + 1) * kSectorSize;
  if (end > d.written_end) d.written_end = end;
  DriveImageChanged(d);
}
