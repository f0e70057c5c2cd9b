// Fuzz target: UsedImageLength and the save length on random catalogues of
// either layout. The used length is whole sectors, at least the two
// catalogue sectors, and reaches the end of every entry; a save keeps the
// catalogue sectors and the file's length, never goes beyond the format's
// size, reaches what a DFS catalogue describes, and keeps every track of a
// disc whose catalogue is not DFS's.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "storage/disk_drive.h"

namespace {
DiskDrive drive;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DiskDrive& d = drive;
  std::memset(d.image, 0, kDiscTrackBytes * 2);
  std::memcpy(d.image + 0x100, data, size < 0x100 ? size : 0x100);
  const uint8_t extra = size > 0x100 ? data[0x100] : 0;
  d.format = (extra & 1) ? DiscFormat::kDsd : DiscFormat::kSsd;
  d.tracks = (extra & 2) ? 80 : 40;
  const int max = DiscMaxSize(d.format);
  if (d.format == DiscFormat::kDsd && size > 0x200)  // side 1's catalogue sector
    std::memcpy(d.image + kDiscTrackBytes + 0x100, data + 0x101,
                size - 0x101 < 0x100 ? size - 0x101 : 0x100);
  d.file_length = static_cast<int32_t>((extra << 10) % (max + 1));
  d.written_end = 0;
  int n = UsedImageLength(d);
  if (n % 256 != 0 || n < 256 || n > 2047 * 256) abort();
  if (CatalogueUsedLength(d.image) != n) abort();
  for (int i = 0; i < 31; ++i) {
    const uint8_t* e = d.image + 0x108 + 8 * i;
    int start = (e[6] & 3) * 256 + e[7];
    int sectors = ((e[6] & 0x30) >> 4) * 256 + e[5] + (e[4] != 0);
    if ((start + sectors) * 256 > n) abort();
  }
  int save = SaveLength(d);
  if (save > max || save < 512 || save < d.file_length) abort();
  if (d.format == DiscFormat::kSsd) {
    if (n <= kSsdMaxSize && save < n) abort();
    if (n > kSsdMaxSize && save < d.tracks * kDiscTrackBytes) abort();
  }
  return 0;
}
