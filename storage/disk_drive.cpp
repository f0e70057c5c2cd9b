// The drives' images in memory and what a save of one must keep.
#include "storage/disk_drive.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"

void InitDiskDrives(Machine& m) {
  for (DiskDrive& d : m.drives) std::memset(&d, 0, sizeof d);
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
  // A catalogue whose only file ends in sector 0 would cut the catalogue off.
  int bytes = std::max({UsedImageLength(d), static_cast<int>(d.file_length),
                        static_cast<int>(d.written_end), 2 * kSectorSize});
  return std::min(bytes, kDiskImageSize);
}
