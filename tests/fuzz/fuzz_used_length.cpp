// Fuzz target: UsedImageLength and the save length on random catalogues.
// The result is whole sectors, at least the two catalogue sectors, reaches
// the end of every entry, and a save keeps the catalogue sectors and never
// goes beyond the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "storage/disk_drive.h"

namespace {
DiskDrive drive;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DiskDrive& d = drive;
  std::memset(d.image, 0, 0x200);
  std::memcpy(d.image + 0x100, data, size < 0x100 ? size : 0x100);
  d.file_length =
      size > 0x100 ? static_cast<int32_t>((data[0x100] << 10) % (kDiskImageSize + 1)) : 0;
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
  if (save > kDiskImageSize || save < 512 || save < d.file_length) abort();
  if (n <= kDiskImageSize && save < n) abort();
  return 0;
}
