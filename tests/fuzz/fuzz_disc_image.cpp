// Fuzz target: disc image layouts and the DFS catalogue reader. The first
// byte picks the format, the file's size (up to past the largest image) and
// where the second copy of the rest goes (side 1 interleaved, or the second
// half of a side-sequential file); the rest is laid at the start and there. Accepted images
// keep the file, pad with zeros and map every sector inside the image; each
// side's catalogue either reads with fields in range or is refused; a .dsd
// put in a drive and saved untouched comes back in its file's layout.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/disc_image.h"
#include "storage/disk_drive.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  DiscFormat format = data[0] & 0x80   ? DiscFormat::kDsd
                      : data[0] & 0x40 ? DiscFormat::kUnknown
                                       : DiscFormat::kSsd;
  // Sizes in steps of 256 around both limits, or just the input's length.
  size_t file_size = (static_cast<size_t>(data[1]) << 8 | data[2]) * 8;
  if (file_size > 409600 + 1024) file_size = size - 3;
  if (data[0] & 0x01) file_size += 1;
  // The second copy: at side 1 track 0 of the interleaved layout, or at the
  // second half of a side-sequential file of 40 or 80 tracks a side.
  size_t second = data[0] & 0x20 ? (data[0] & 0x10 ? 204800 : 102400) : 2560;
  std::vector<uint8_t> file(file_size, 0);
  for (size_t i = 3; i < size; ++i) {
    size_t at = i - 3;
    if (at < file.size()) file[at] = data[i];
    if (second + at < file.size()) file[second + at] = data[i];
  }
  DiscImage image;
  std::string error;
  int max = DiscMaxSize(format);
  bool ok = LoadDiscImage(format, file.data(), file.size(), &image, &error);
  Check(ok == (max > 0 && file.size() <= static_cast<size_t>(max)));
  if (!ok) {
    Check(!error.empty());
    return 0;
  }
  Check(image.bytes.size() == static_cast<size_t>(max) &&
        image.file_size == static_cast<int32_t>(file.size()));
  Check(image.tracks == 40 || image.tracks == 80);
  static const std::vector<uint8_t> zeros(409600, 0);
  Check(file.empty() || std::memcmp(image.bytes.data(), file.data(), file.size()) == 0);
  Check(std::memcmp(image.bytes.data() + file.size(), zeros.data(), max - file.size()) == 0);

  // A sector picked by the input: inside, on a sector boundary, and back to itself.
  int sides = DiscSides(format);
  int side = data[0] >> 1 & 1, track = data[1] % 82, sector = data[2] % 11;
  int32_t at = DiscSectorOffset(format, side, track, sector);
  bool exists = side < sides && track < 80 && sector < 10;
  Check((at >= 0) == exists && (DiscSector(image, side, track, sector) != nullptr) == exists);
  if (exists) {
    Check(at % 256 == 0 && at + 256 <= max);
    int index = at / 256;
    Check(index % 10 == sector && (index / 10) % sides == side && index / 10 / sides == track);
  }

  if (format == DiscFormat::kDsd) {
    int tracks = DsdSideSequentialTracks(file.data(), file.size());
    Check(tracks == 0 || tracks == 40 || tracks == 80);
    if (tracks) {
      DiscImage laid = image;
      DfsCatalogue c;
      Check(InterleaveSides(&laid, tracks) && laid.bytes.size() == image.bytes.size());
      Check(ReadDiscCatalogue(laid, 1, &c, &error) && DfsCatalogueProblem(c).empty());
    }
    // In a drive and saved untouched, the file comes back in its own layout:
    // its bytes, then zeros at most.
    static DiskDrive drive;
    int sequential = -1;
    Check(LoadDriveImage(drive, format, file.data(), file.size(), &error, &sequential));
    Check(sequential == tracks);
    const std::vector<uint8_t> saved = SaveImageBytes(drive, sequential);
    Check(saved.size() >= file.size() && saved.size() <= static_cast<size_t>(max));
    Check(file.empty() || std::memcmp(saved.data(), file.data(), file.size()) == 0);
    for (size_t i = file.size(); i < saved.size(); ++i) Check(saved[i] == 0);
  }

  for (int s = 0; s <= sides; ++s) {
    DfsCatalogue c;
    if (!ReadDiscCatalogue(image, s, &c, &error)) {
      Check(!error.empty() && c.files.empty());
      continue;
    }
    Check(s < sides && c.files.size() <= 31 && c.boot_option <= 3);
    Check(c.sector_count >= 2 && c.sector_count < 1024 && c.title.size() <= 12);
    for (const DfsFileEntry& f : c.files) {
      Check(f.name.size() <= 7 && f.length < (1u << 18) && f.start_sector < 1024);
      Check(f.load_address <= 0xFFFFFF && f.exec_address <= 0xFFFFFF);
      Check((f.load_address >> 16) <= 2 || (f.load_address >> 16) == 0xFF);
    }
    std::string problem = DfsCatalogueProblem(c);
    if (problem.empty()) {
      for (const DfsFileEntry& f : c.files)
        Check(f.start_sector >= 2 && f.start_sector + f.Sectors() <= c.sector_count);
    }
  }
  return 0;
}
