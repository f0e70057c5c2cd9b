// Disc image layouts and the DFS catalogue.
#include "storage/disc_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// 40 tracks of 10 sectors. LoadDiscImage takes a catalogue that counts more than this as proof of
// an 80-track disc.
constexpr int k40TrackSectors = 400;
constexpr int kMaxFiles = 31;

std::string Trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  // The explicit length 2 keeps the NUL in the set; a plain literal would end before it. Padding
  // inside the text stays, and a field of nothing but padding gives npos, so the string is
  // emptied.
  size_t end = s.find_last_not_of(std::string(" \0", 2));
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// 18-bit address: the low 16 bits and bits 17-16; both high bits set is the
// I/O processor's 0xFFxxxx.
uint32_t Address(uint32_t low, uint32_t high) {
  // For low 0x1900, high 3 gives 0xFF1900 and high 1 gives 0x11900.
  return high == 3 ? 0xFF0000u | low : high << 16 | low;
}

}  // namespace

DiscFormat DiscFormatFromName(std::string_view name) {
  size_t dot = name.find_last_of('.');
  size_t slash = name.find_last_of("/\\");
  // A dot before the last slash belongs to a directory, so "discs.ssd/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot))
    return DiscFormat::kUnknown;
  std::string ext(name.substr(dot + 1));
  // std::tolower is undefined for negative values, which a plain char above 0x7F can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "ssd") return DiscFormat::kSsd;
  if (ext == "dsd") return DiscFormat::kDsd;
  return DiscFormat::kUnknown;
}

int DiscSides(DiscFormat format) {
  return format == DiscFormat::kSsd ? 1 : format == DiscFormat::kDsd ? 2 : 0;
}

int DiscMaxSize(DiscFormat format) {
  // An unknown format has 0 sides and so size 0, which LoadDiscImage takes as its sign to refuse.
  return DiscSides(format) * kSsdMaxSize;
}

int32_t DiscSectorOffset(DiscFormat format, int side, int track, int sector) {
  int sides = DiscSides(format);
  if (side < 0 || side >= sides || track < 0 || track >= kDiscMaxTracks || sector < 0 ||
      sector >= kDiscSectorsPerTrack)
    return -1;
  // For a .dsd, side 1 track 2 sector 3 is ((2 * 2 + 1) * 10 + 3) * 256 = 13568.
  return ((track * sides + side) * kDiscSectorsPerTrack + sector) * kDiscSectorBytes;
}

bool LoadDiscImage(DiscFormat format, const uint8_t* data, size_t size, DiscImage* image,
                   std::string* error) {
  *image = DiscImage{};
  error->clear();
  int max = DiscMaxSize(format);
  if (max == 0) {
    *error = "not a disc image format (.ssd or .dsd)";
    return false;
  }
  if (size > static_cast<size_t>(max)) {
    char text[160];
    std::snprintf(text, sizeof text, "a %s image cannot be larger than %d bytes (this one is %zu)",
                  format == DiscFormat::kSsd ? ".ssd" : ".dsd", max, size);
    *error = text;
    return false;
  }
  image->format = format;
  image->file_size = static_cast<int32_t>(size);
  image->bytes.assign(static_cast<size_t>(max), 0);
  if (size) std::memcpy(image->bytes.data(), data, size);
  // Half the maximum is exactly 40 tracks: a .ssd of 102400 bytes counts as 40, one byte more as
  // 80.
  image->tracks = size > static_cast<size_t>(max / 2) ? 80 : 40;
  // A file cut short may still come from an 80-track disc, so either side's catalogue can raise
  // the count. This needs format and bytes already set. A side without a readable catalogue is no
  // error: the image loads anyway.
  for (int side = 0; side < DiscSides(format); ++side) {
    DfsCatalogue c;
    std::string ignored;
    if (ReadDiscCatalogue(*image, side, &c, &ignored) && c.sector_count > k40TrackSectors)
      image->tracks = 80;
  }
  return true;
}

namespace {

bool SoundCatalogue(const uint8_t* sectors, int max_sectors) {
  DfsCatalogue c;
  std::string ignored;
  return ReadDfsCatalogue(sectors, &c, &ignored) && c.sector_count <= max_sectors &&
         DfsCatalogueProblem(c).empty();
}

}  // namespace

int DsdSideSequentialTracks(const uint8_t* data, size_t size) {
  if (size < 2 * static_cast<size_t>(kDiscTrackBytes)) return 0;
  // The second track is where an interleaved file has side 1's catalogue; a sound one there
  // settles the matter. The size check above keeps this read inside the data.
  if (SoundCatalogue(data + kDiscTrackBytes, kDiscMaxTracks * kDiscSectorsPerTrack)) return 0;
  for (int tracks : {40, 80}) {
    size_t half = static_cast<size_t>(tracks) * kDiscTrackBytes;
    int sectors = tracks * kDiscSectorsPerTrack;
    // The size is tested first so that both catalogue sectors at half can be read. The accepted
    // sizes, 102912 to 204800 bytes for 40 tracks and 205312 to 409600 for 80, do not overlap.
    if (size >= half + 2 * kDiscSectorBytes && size <= 2 * half && SoundCatalogue(data, sectors) &&
        SoundCatalogue(data + half, sectors))
      return tracks;
  }
  return 0;
}

bool InterleaveSides(DiscImage* image, int tracks) {
  if (image->format != DiscFormat::kDsd || (tracks != 40 && tracks != 80) ||
      image->bytes.size() != static_cast<size_t>(kDsdMaxSize))
    return false;
  // Built in a second buffer because moving tracks in place would overwrite ones not yet copied:
  // side 0 track 1 goes to slot 2, where side 0 track 2 still lies. With 40 tracks the rest stays
  // zero.
  std::vector<uint8_t> laid(image->bytes.size(), 0);
  for (int side = 0; side < 2; ++side) {
    for (int t = 0; t < tracks; ++t) {
      const uint8_t* from =
          image->bytes.data() + static_cast<size_t>(side * tracks + t) * kDiscTrackBytes;
      std::memcpy(laid.data() + DiscSectorOffset(DiscFormat::kDsd, side, t, 0), from,
                  kDiscTrackBytes);
    }
  }
  image->bytes = std::move(laid);
  // Replaces LoadDiscImage's count, which was made while side 1's catalogue was looked for at its
  // interleaved place.
  image->tracks = tracks;
  return true;
}

const uint8_t* DiscSector(const DiscImage& image, int side, int track, int sector) {
  int32_t at = DiscSectorOffset(image.format, side, track, sector);
  // The sign test must come first: -1 cast to size_t plus 256 wraps to 255 and would pass the size
  // test.
  if (at < 0 || static_cast<size_t>(at) + kDiscSectorBytes > image.bytes.size()) return nullptr;
  return image.bytes.data() + at;
}

uint8_t* DiscSector(DiscImage* image, int side, int track, int sector) {
  // Casting const away is sound here because the caller's image is not const.
  return const_cast<uint8_t*>(
      DiscSector(static_cast<const DiscImage&>(*image), side, track, sector));
}

bool ReadDfsCatalogue(const uint8_t* sectors, DfsCatalogue* catalogue, std::string* error) {
  *catalogue = DfsCatalogue{};
  error->clear();
  const uint8_t* s0 = sectors;
  const uint8_t* s1 = sectors + kDiscSectorBytes;
  // The byte holds the file count times 8: 0x10 is two files, 0x0C is refused.
  if (s1[5] % 8 != 0 || s1[5] / 8 > kMaxFiles) {
    char text[96];
    std::snprintf(text, sizeof text, "file count byte 0x%02x is not a count of up to 31 entries",
                  s1[5]);
    *error = text;
    return false;
  }
  // Ten bits, the top two from byte 6: 0x03 and 0x20 give 800.
  int sector_count = (s1[6] & 3) << 8 | s1[7];
  if (sector_count < 2) {
    *error = "no DFS catalogue (the side has fewer than 2 sectors)";
    return false;
  }
  // The title is split, 8 bytes in sector 0 and 4 in sector 1, and is joined before trimming so
  // that spaces at the split survive.
  uint8_t title[12];
  std::memcpy(title, s0, 8);
  std::memcpy(title + 8, s1, 4);
  catalogue->title = Trimmed(title, 12);
  catalogue->cycle_count = s1[4];
  catalogue->boot_option = (s1[6] >> 4) & 3;
  catalogue->sector_count = sector_count;
  for (int i = 0; i < s1[5] / 8; ++i) {
    // Entry i has its name in sector 0 and its numbers at the same offset in sector 1. Entry 30,
    // the last possible, starts at 248 and ends exactly with the sector.
    const uint8_t* n = s0 + 8 + 8 * i;
    const uint8_t* a = s1 + 8 + 8 * i;
    DfsFileEntry f;
    f.name = Trimmed(n, 7);
    f.directory = static_cast<char>(n[7] & 0x7F);
    f.locked = (n[7] & 0x80) != 0;
    // The high bits of four fields: 7-6 execution address, 5-4 length, 3-2 load address, 1-0 start
    // sector. With 0xCC both addresses become 0xFFxxxx, while length and start sector gain
    // nothing.
    uint8_t mix = a[6];
    f.load_address = Address(a[0] | a[1] << 8, (mix >> 2) & 3);
    f.exec_address = Address(a[2] | a[3] << 8, (mix >> 6) & 3);
    f.length = static_cast<uint32_t>(a[4] | a[5] << 8 | ((mix >> 4) & 3) << 16);
    f.start_sector = (mix & 3) << 8 | a[7];
    catalogue->files.push_back(std::move(f));
  }
  return true;
}

bool ReadDiscCatalogue(const DiscImage& image, int side, DfsCatalogue* catalogue,
                       std::string* error) {
  const uint8_t* s0 = DiscSector(image, side, 0, 0);
  const uint8_t* s1 = DiscSector(image, side, 0, 1);
  if (!s0 || !s1) {
    *catalogue = DfsCatalogue{};
    *error = "the image has no such side";
    return false;
  }
  // Sectors 0 and 1 of a track are adjacent in both layouts.
  return ReadDfsCatalogue(s0, catalogue, error);
}

std::string DfsCatalogueProblem(const DfsCatalogue& catalogue) {
  char text[160];
  // The first file listed has only the side's end above it; after that, each file must end at or
  // before the start of the one listed before it.
  int previous_start = catalogue.sector_count;
  for (const DfsFileEntry& f : catalogue.files) {
    for (char c : f.name + f.directory) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
        std::snprintf(text, sizeof text, "file %c.%s has a character 0x%02x that is not printable",
                      f.directory, f.name.c_str(), static_cast<unsigned char>(c));
        return text;
      }
    }
    // One past the last sector: start 10 and length 0x201 take 3 sectors and give 13. An empty
    // file ends where it starts and takes no room.
    int end = f.start_sector + f.Sectors();
    if (f.start_sector < 2 || end > catalogue.sector_count) {
      std::snprintf(text, sizeof text, "file %c.%s (sectors %d to %d) is outside sectors 2 to %d",
                    f.directory, f.name.c_str(), f.start_sector, end - 1,
                    catalogue.sector_count - 1);
      return text;
    }
    if (end > previous_start) {
      std::snprintf(text, sizeof text,
                    "file %c.%s (from sector %d) overlaps or comes before the file listed above it",
                    f.directory, f.name.c_str(), f.start_sector);
      return text;
    }
    previous_start = f.start_sector;
  }
  return {};
}
