// The drives' images in memory and what a save of one must keep.
#include "storage/disk_drive.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/clear.h"
#include "core/machine.h"
#include "core/state_io.h"

void InitDiskDrives(Machine& m) {
  ClearBytes(m.drives, sizeof m.drives);
}

bool LoadDriveImage(DiskDrive& d, DiscFormat format, const uint8_t* data, size_t size,
                    std::string* error, int* side_sequential_tracks) {
  if (format == DiscFormat::kUnknown) format = DiscFormat::kSsd;
  DiscImage image;
  if (!LoadDiscImage(format, data, size, &image, error)) return false;
  int sequential = 0;
  if (format == DiscFormat::kDsd) {
    sequential = DsdSideSequentialTracks(data, size);
    if (sequential && !InterleaveSides(&image, sequential)) sequential = 0;
  }
  if (side_sequential_tracks) *side_sequential_tracks = sequential;
  ClearBytes(d.image, sizeof d.image);
  std::memcpy(d.image, image.bytes.data(), image.bytes.size());
  d.format = format;
  d.tracks = static_cast<uint8_t>(image.tracks);
  d.file_length = static_cast<int32_t>(size);
  d.written_end = 0;
  DriveImageChanged(d);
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

std::vector<uint8_t> SaveImageBytes(const DiskDrive& d, int side_sequential_tracks) {
  int tracks = side_sequential_tracks;
  if (DriveFormat(d) != DiscFormat::kDsd || (tracks != 40 && tracks != 80))
    return std::vector<uint8_t>(d.image, d.image + SaveLength(d));
  // The highest track the controller wrote (interleaved: two tracks a track).
  const int written_tracks =
      d.written_end > 0 ? (d.written_end - 1) / (2 * kDiscTrackBytes) + 1 : 0;
  if (written_tracks > tracks) tracks = kDiscMaxTracks;
  const int half = tracks * kDiscTrackBytes;
  // Side 1 ends at its last used sector, as a .ssd does; a catalogue that is
  // not DFS's keeps its whole side.
  int side1 = CatalogueUsedLength(d.image + DriveSectorOffset(d, 1, 0, 0));
  if (side1 > half) side1 = half;
  side1 = std::max({side1, static_cast<int>(d.file_length) - half,
                    std::min(written_tracks, tracks) * kDiscTrackBytes, 2 * kSectorSize});
  side1 = std::min(side1, half);
  std::vector<uint8_t> out(static_cast<size_t>(half + side1), 0);
  for (int t = 0; t < tracks; ++t) {
    std::memcpy(out.data() + t * kDiscTrackBytes, d.image + DriveSectorOffset(d, 0, t, 0),
                kDiscTrackBytes);
    const int at = t * kDiscTrackBytes;
    if (at < side1)
      std::memcpy(out.data() + half + at, d.image + DriveSectorOffset(d, 1, t, 0),
                  static_cast<size_t>(std::min(kDiscTrackBytes, side1 - at)));
  }
  return out;
}

// Version 2, each drive: the record after its image (without the
// generation), then the image without its zero bytes at the end. Version 1
// was each record as it was held (409,616 bytes).
constexpr size_t kDriveFieldsOffset = offsetof(DiskDrive, loaded);
constexpr size_t kDriveFieldsSize = offsetof(DiskDrive, generation) - kDriveFieldsOffset;
static_assert(offsetof(DiskDrive, generation) == 409616);

void SaveDiskDrives(const DiskDrive (&drives)[2], StateWriter& w) {
  for (const DiskDrive& d : drives) {
    StatePut(w, reinterpret_cast<const uint8_t*>(&d) + kDriveFieldsOffset, kDriveFieldsSize);
    SaveTrimmedBytes(d.image, sizeof d.image, w);
  }
}

// A drive's layout is one of the formats, its tracks 40 or 80 (0 before the
// first disc), its lengths within the image.
bool LoadDiskDrives(DiskDrive (&drives)[2], StateReader& r) {
  for (DiskDrive& d : drives) {
    ClearBytes(&d, sizeof d);
    if (r.version == 1) {
      if (!StateTake(r, &d, offsetof(DiskDrive, generation))) return false;
    } else if (!StateTake(r, reinterpret_cast<uint8_t*>(&d) + kDriveFieldsOffset,
                          kDriveFieldsSize) ||
               !LoadTrimmedBytes(d.image, sizeof d.image, r)) {
      return false;
    }
  }
  for (const DiskDrive& d : drives) {
    if (!StateBoolsOk({&d.loaded, &d.modified, &d.write_protected})) return false;
    if (d.format != DiscFormat::kUnknown && d.format != DiscFormat::kSsd &&
        d.format != DiscFormat::kDsd)
      return false;
    if (d.tracks != 0 && d.tracks != 40 && d.tracks != 80) return false;
    if (d.file_length < 0 || d.file_length > kDiskImageSize || d.written_end < 0 ||
        d.written_end > kDiskImageSize)
      return false;
  }
  return true;
}
