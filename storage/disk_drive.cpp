// The drives' images in memory and what a save of one must keep.
#include "storage/disk_drive.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"
#include "core/state_io.h"

void InitDiskDrives(Machine& m) {
  for (DiskDrive& d : m.drives) std::memset(&d, 0, sizeof d);
}

bool LoadDriveImage(DiskDrive& d, DiscFormat format, const uint8_t* data, size_t size,
                    std::string* error) {
  if (format == DiscFormat::kUnknown) format = DiscFormat::kSsd;
  DiscImage image;
  if (!LoadDiscImage(format, data, size, &image, error)) return false;
  if (format == DiscFormat::kDsd) {
    int tracks = DsdSideSequentialTracks(data, size);
    if (tracks) InterleaveSides(&image, tracks);
  }
  std::memset(d.image, 0, sizeof d.image);
  std::memcpy(d.image, image.bytes.data(), image.bytes.size());
  d.format = format;
  d.tracks = static_cast<uint8_t>(image.tracks);
  d.file_length = static_cast<int32_t>(size);
  d.written_end = 0;
  return true;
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

int SaveLength(const DiskDrive& d) {
  const DiscFormat format = DriveFormat(d);
  const int sides = DiscSides(format);
  const int tracks = d.tracks == 40 ? 40 : 80;
  int bytes = 0;
  for (int side = 0; side < sides; ++side) {
    // Sectors 0 and 1 of a track are adjacent in both layouts.
    const int sectors =
        CatalogueUsedLength(d.image + DriveSectorOffset(d, side, 0, 0)) / kSectorSize;
    if (sectors > kDiscMaxTracks * kDiscSectorsPerTrack) {
      // Not a DFS catalogue: keep every track the disc has.
      bytes = std::max(bytes, tracks * sides * kDiscTrackBytes);
      continue;
    }
    // A .ssd ends at the last used sector; a .dsd keeps that sector's track
    // whole, so the other side's track beside it is not cut.
    const int last = sectors - 1;
    const int32_t at = DriveSectorOffset(d, side, last / kDiscSectorsPerTrack,
                                         sides == 1 ? last % kDiscSectorsPerTrack : 9);
    bytes = std::max(bytes, static_cast<int>(at) + kSectorSize);
  }
  // A catalogue whose only file ends in sector 0 would cut the catalogue off.
  bytes = std::max(
      {bytes, static_cast<int>(d.file_length), static_cast<int>(d.written_end), 2 * kSectorSize});
  return std::min(bytes, DiscMaxSize(format));
}

void SaveDiskDrives(const DiskDrive (&drives)[2], StateWriter& w) {
  for (const DiskDrive& d : drives) SaveRecordBytes(d, w);
}

// A drive's layout is one of the formats.
bool LoadDiskDrives(DiskDrive (&drives)[2], StateReader& r) {
  for (DiskDrive& d : drives)
    if (!LoadRecordBytes(d, r)) return false;
  for (const DiskDrive& d : drives) {
    if (!StateBoolsOk({&d.loaded, &d.modified, &d.write_protected})) return false;
    if (d.format != DiscFormat::kUnknown && d.format != DiscFormat::kSsd &&
        d.format != DiscFormat::kDsd)
      return false;
  }
  return true;
}
