// Disc image layouts and the DFS catalogue.
//
// Both layouts hold raw 256-byte sectors, 10 to a track, no header:
// .ssd  one side, track t sector s at (t * 10 + s) * 256;
// .dsd  two sides interleaved track by track (side 0 track 0, side 1
//       track 0, side 0 track 1, ...): ((t * 2 + side) * 10 + s) * 256.
// Either has 40 or 80 tracks; files are often cut short after the last used
// sector, so a shorter file is padded with zeros in memory. The catalogue is
// read separately from the layout, from the first two sectors of a side.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class DiscFormat : uint8_t { kUnknown, kSsd, kDsd };

constexpr int kDiscSectorBytes = 256;
constexpr int kDiscSectorsPerTrack = 10;
constexpr int kDiscTrackBytes = kDiscSectorBytes * kDiscSectorsPerTrack;
constexpr int kDiscMaxTracks = 80;
constexpr int kSsdMaxSize = kDiscMaxTracks * kDiscTrackBytes;      // 204800
constexpr int kDsdMaxSize = 2 * kDiscMaxTracks * kDiscTrackBytes;  // 409600

// By the name's extension, in any case: ".ssd", ".dsd"; anything else unknown.
DiscFormat DiscFormatFromName(std::string_view name);
int DiscSides(DiscFormat format);    // 1 or 2 (0 when unknown)
int DiscMaxSize(DiscFormat format);  // bytes of 80 tracks (0 when unknown)
// Byte offset of a sector in the layout, or -1 when there is no such sector
// (a side the format does not have, track beyond 79, sector beyond 9).
int32_t DiscSectorOffset(DiscFormat format, int side, int track, int sector);

struct DiscImage {
  DiscFormat format = DiscFormat::kUnknown;
  int tracks = 0;              // 40 or 80
  int32_t file_size = 0;       // what the file held; a save keeps at least this much
  std::vector<uint8_t> bytes;  // always DiscMaxSize(format) long
};

// Checks a file's bytes against the format and pads them to the whole layout.
// Refused (false, with the reason): an unknown format or a file longer than
// 80 tracks of the format. The image has 80 tracks when the file is longer
// than 40 tracks would be or a side's catalogue counts more than 400 sectors,
// else 40.
bool LoadDiscImage(DiscFormat format, const uint8_t* data, size_t size, DiscImage* image,
                   std::string* error);
// Some tools wrote .dsd files side after side (all tracks of side 0, then
// all of side 1). The tracks per side of such a file (40 or 80), found by a
// sound catalogue at the start of its second half where the interleaved
// side 1 has none; 0 when the file does not look like one.
int DsdSideSequentialTracks(const uint8_t* data, size_t size);
// Rearranges a loaded .dsd image that holds a side-sequential file of that
// many tracks per side into the interleaved layout. False (image unchanged)
// for other formats or track counts.
bool InterleaveSides(DiscImage* image, int tracks);

// The sector's 256 bytes, or nullptr (see DiscSectorOffset).
const uint8_t* DiscSector(const DiscImage& image, int side, int track, int sector);
uint8_t* DiscSector(DiscImage* image, int side, int track, int sector);

// A DFS drive number (0-3) names a unit (0, 1) and a side: drives 2 and 3 are
// the second sides of the discs in drives 0 and 1.
inline int DfsDriveUnit(int drive) {
  return drive & 1;
}
inline int DfsDriveSide(int drive) {
  return (drive >> 1) & 1;
}

struct DfsFileEntry {
  std::string name;      // up to 7 characters, trailing spaces removed
  char directory = '$';  // bits 6-0 of the eighth name byte
  bool locked = false;   // bit 7 of it
  // 18-bit addresses; bits 17-16 both set mean an I/O-processor address,
  // given here as 0xFFxxxx.
  uint32_t load_address = 0;
  uint32_t exec_address = 0;
  uint32_t length = 0;   // bytes, 18 bits
  int start_sector = 0;  // 10 bits, counted from track 0 sector 0 of the side
  int Sectors() const { return static_cast<int>((length + 255) / 256); }
};

struct DfsCatalogue {
  std::string title;                // up to 12 characters, trailing spaces and zeros removed
  uint8_t cycle_count = 0;          // BCD, one more at each catalogue write
  int boot_option = 0;              // 0 none, 1 *LOAD !BOOT, 2 *RUN, 3 *EXEC
  int sector_count = 0;             // sectors on the side (400 or 800)
  std::vector<DfsFileEntry> files;  // in catalogue order
};

// The catalogue in sectors 0 and 1 (512 bytes at sectors). False, with the
// reason, when those bytes cannot be a DFS catalogue: a file count that is
// not a whole number of entries or more than 31, or fewer than 2 sectors.
bool ReadDfsCatalogue(const uint8_t* sectors, DfsCatalogue* catalogue, std::string* error);
bool ReadDiscCatalogue(const DiscImage& image, int side, DfsCatalogue* catalogue,
                       std::string* error);
// The first thing wrong with a catalogue that was read, or empty when it is
// sound: a file before sector 2 or past the side's sectors, files that are
// not in descending order of start sector or that overlap, names with
// characters that are not printable.
std::string DfsCatalogueProblem(const DfsCatalogue& catalogue);
