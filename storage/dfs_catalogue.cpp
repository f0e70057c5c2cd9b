// Files on a side of a DFS disc image.
#include "storage/dfs_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/format.h"

namespace {

// Spaces, control codes, DEL and bytes with the top bit set are caught by the range tests. The
// first test also keeps a zero byte away from strchr, which would otherwise match the string's
// terminator.
bool IsReserved(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || std::strchr(".:\"#*", c) != nullptr;
}

// The cast to unsigned char is needed because tolower is undefined for the negative values a
// signed char can hold.
char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Rounds up to whole sectors: 0 bytes take 0 sectors, 1 and 256 bytes take 1, 257 bytes take 2.
int Sectors(uint32_t length) {
  return static_cast<int>((length + 255) / 256);
}

// Bits 17-16 of an address as the catalogue holds them.
uint32_t HighBits(uint32_t address) {
  // 0x1FFFF gives 1 and 0xFF1900 gives 3. Anything beyond 18 bits collapses to 3, so PutDfsFile
  // first turns away addresses that DfsAddressFits does not accept.
  return address >= 0x40000 ? 3 : (address >> 16) & 3;
}

uint8_t NextBcd(uint8_t v) {
  int lo = v & 0x0F, hi = v >> 4;
  // A byte that is not valid BCD restarts the count at 0. Otherwise 0x09 is followed by 0x10, and
  // 0x99 wraps to 0x00.
  if (lo > 9 || hi > 9) return 0;
  if (++lo == 10) {
    lo = 0;
    if (++hi == 10) hi = 0;
  }
  return static_cast<uint8_t>(hi << 4 | lo);
}

std::string Hex(uint32_t v, int digits) {
  return Format("%0*X", digits, v);
}

// An address written out as all 32 bits: 0xFFxxxx from the catalogue is
// the I/O processor's 0xFFFFxxxx.
uint32_t FullAddress(uint32_t address) {
  // 0xFF1900 becomes 0xFFFF1900, while 0x1900 stays as it is. An address already given in the
  // 32-bit form comes out unchanged.
  return address >= 0xFF0000 ? 0xFFFF0000u | (address & 0xFFFF) : address;
}

// The side read and checked, for an operation that writes it.
struct Side {
  DiscImage* image;
  int side;
  // A working copy: changes to it reach the image only through WriteDfsCatalogue, so an operation
  // that returns early leaves the catalogue on the disc as it was.
  DfsCatalogue c;
  std::string error;
  // Has to succeed before anything else in the struct is used, since it fills the catalogue; on
  // failure the error holds the message the operation returns.
  bool Read() { return ReadSoundCatalogue(*image, side, &c, &error); }
  // Sectors are numbered straight through the side, ten to a track: sector 257 is track 25, sector
  // 7.
  uint8_t* Sector(int n) { return DiscSector(image, side, n / 10, n % 10); }
};

// Copies count sectors from one place on the side to another, in the
// order that works when they overlap.
void MoveSectors(Side* s, int from, int to, int count) {
  if (from == to) return;
  for (int i = 0; i < count; ++i) {
    // Moving four sectors from 5 down to 3 copies 5, 6, 7, 8 in that order, so each is read before
    // it is overwritten. A move upwards runs from the last sector back for the same reason.
    const int k = to < from ? i : count - 1 - i;
    std::memmove(s->Sector(to + k), s->Sector(from + k), kDiscSectorBytes);
  }
}

// The first free stretch of sectors (from sector 2 up) that holds count;
// -1 when none does. *largest gets the longest stretch.
int FindFreeStretch(const DfsCatalogue& c, int count, int* largest) {
  // Half-open ranges, so an empty file has start equal to end and takes up no room.
  std::vector<std::pair<int, int>> used;  // start, end
  for (const DfsFileEntry& f : c.files)
    used.push_back({f.start_sector, f.start_sector + f.Sectors()});
  std::sort(used.begin(), used.end());
  int at = 2, found = -1;
  *largest = 0;
  // Measures the free run from the current position up to end. Only the first run that is large
  // enough is remembered, but the largest is tracked across them all for the error message in
  // PutDfsFile.
  auto gap = [&](int end) {
    const int size = end - at;
    *largest = std::max(*largest, size);
    if (found < 0 && size >= count) found = at;
  };
  // With files in 2-4 and 9-11 on a side of 400 sectors, the runs are 0, 4 (from 5) and 388 (from
  // 12). A request for 4 sectors gets 5, a request for 10 gets 12.
  for (const auto& [start, end] : used) {
    gap(start);
    // The maximum keeps the position from moving back if a range ends before one already passed.
    at = std::max(at, end);
  }
  // The run after the last file is not bounded by a file, so it is measured against the end of the
  // side.
  gap(c.sector_count);
  return found;
}

// From the highest start sector down; of two files at one sector the empty
// one comes last (it ends where the other starts).
void SortByStart(DfsCatalogue* c) {
  // CompactDfsDisc walks this order backwards and relies on it, so a file added to the list must
  // be sorted into place before the catalogue is written.
  std::stable_sort(c->files.begin(), c->files.end(),
                   [](const DfsFileEntry& a, const DfsFileEntry& b) {
                     return a.start_sector != b.start_sector ? a.start_sector > b.start_sector
                                                             : a.Sectors() > b.Sectors();
                   });
}

}  // namespace

bool ParseDfsName(const std::string& text, DfsName* name, std::string* error) {
  *name = DfsName{};
  std::string rest = text;
  // Only a dot in second place separates a directory. "A.PROG" splits into A and PROG, while
  // "AB.C" keeps its dot in the name and is refused by the character check below.
  if (text.size() >= 2 && text[1] == '.') {
    name->directory = text[0];
    rest = text.substr(2);
    if (IsReserved(static_cast<unsigned char>(name->directory))) {
      *error = Format("\"%s\": the directory '%c' is not one a DFS name may have", text.c_str(),
                      name->directory);
      return false;
    }
  }
  // Reached by an empty text and also by a bare directory such as "A.".
  if (rest.empty()) {
    *error = Format("\"%s\" names no file", text.c_str());
    return false;
  }
  if (rest.size() > kDfsNameLength) {
    *error =
        Format("\"%s\": a DFS name has at most 7 characters after its directory", text.c_str());
    return false;
  }
  for (char c : rest) {
    if (IsReserved(static_cast<unsigned char>(c))) {
      *error =
          Format("\"%s\": a DFS name may not hold '%c' (nor spaces, . : \" # *)", text.c_str(), c);
      return false;
    }
  }
  // The name is stored only once every check has passed. After a failure it is empty, though the
  // directory may already have been set from the text.
  name->name = rest;
  return true;
}

std::string DfsFullName(char directory, const std::string& name) {
  return std::string(1, directory) + "." + name;
}

std::string DfsHostFileName(char directory, const std::string& name) {
  std::string host = directory == '$' ? name : DfsFullName(directory, name);
  // Runs over the directory character as well as the name, because a slash in either would read as
  // a path separator on the host. A/B in directory $ goes out as A_B.
  std::replace(host.begin(), host.end(), '/', '_');
  std::replace(host.begin(), host.end(), '\\', '_');
  return host;
}

bool DfsNameFromHostName(const std::string& host_name, DfsName* name) {
  std::string error;
  // A host name that is already a valid DFS name is taken whole, including its directory; the
  // trimming below is only for the rest.
  if (ParseDfsName(host_name, name, &error)) return true;
  const size_t dot = host_name.find_last_of('.');
  // "README.TXT" is cut to README. A name whose only dot comes first, such as ".profile", has no
  // part before it and is used whole, giving "profile" once the dot is dropped.
  const std::string stem =
      dot == std::string::npos || dot == 0 ? host_name : host_name.substr(0, dot);
  *name = DfsName{};
  // The limit counts the characters kept, not those read: "long file name.bin" gives "longfil".
  // The directory is $ here, because the result was reset after the failed parse.
  for (char c : stem) {
    if (name->name.size() == kDfsNameLength) break;
    if (!IsReserved(static_cast<unsigned char>(c))) name->name.push_back(c);
  }
  return !name->name.empty();
}

bool LoadDfsDiscImage(const std::string& file_name, const uint8_t* data, size_t size,
                      DiscImage* image, std::string* error) {
  const DiscFormat format = DiscFormatFromName(file_name);
  if (format == DiscFormat::kUnknown) {
    *error = "not a disc image name (.ssd or .dsd)";
    return false;
  }
  if (!LoadDiscImage(format, data, size, image, error)) return false;
  if (format == DiscFormat::kDsd) {
    // The layout is judged from the file's own bytes and size, not from the image just loaded.
    // Zero means the sides are already interleaved and nothing is rearranged.
    const int tracks = DsdSideSequentialTracks(data, size);
    if (tracks) InterleaveSides(image, tracks);
  }
  return true;
}

std::vector<uint8_t> DfsImageBytes(const DiscImage& image) {
  const size_t whole =
      static_cast<size_t>(DiscSides(image.format)) * image.tracks * kDiscTrackBytes;
  // The image buffer can be larger than the disc's tracks need, so the copy stops at the whole
  // layout, or at the file's original size if that was longer, and never runs past the buffer.
  const size_t n =
      std::min(image.bytes.size(), std::max(whole, static_cast<size_t>(image.file_size)));
  return std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + static_cast<long>(n));
}

bool ReadSoundCatalogue(const DiscImage& image, int side, DfsCatalogue* c, std::string* error) {
  const std::string where = Format("the catalogue of side %d is damaged: ", side);
  if (side < 0 || side >= DiscSides(image.format)) {
    *error = Format("the image has no side %d", side);
    return false;
  }
  std::string why;
  if (!ReadDiscCatalogue(image, side, c, &why)) {
    *error = where + why;
    return false;
  }
  const int sectors = image.tracks * kDiscSectorsPerTrack;
  // Only a count beyond the side's own size is refused, since its sectors would not exist. A
  // catalogue of 400 sectors on an 80-track side passes this test.
  if (c->sector_count > sectors) {
    *error = where + Format("it counts %d sectors, the side of %d tracks has %d", c->sector_count,
                            image.tracks, sectors);
    return false;
  }
  why = DfsCatalogueProblem(*c);
  if (!why.empty()) {
    *error = where + why;
    return false;
  }
  return true;
}

void WriteDfsCatalogue(DiscImage* image, int side, const DfsCatalogue& c) {
  uint8_t* s0 = DiscSector(image, side, 0, 0);
  uint8_t* s1 = DiscSector(image, side, 0, 1);
  // Both sectors are looked up before either is cleared, so a missing one leaves the catalogue
  // untouched.
  if (!s0 || !s1) return;
  std::memset(s0, 0, kDiscSectorBytes);
  std::memset(s1, 0, kDiscSectorBytes);
  std::string title = c.title.substr(0, kDfsTitleLength);
  // The title is padded with spaces to exactly 12 characters, because the copies below always take
  // 8 for sector 0 and 4 for sector 1.
  title.resize(kDfsTitleLength, ' ');
  std::memcpy(s0, title.data(), 8);
  std::memcpy(s1, title.data() + 8, 4);
  s1[4] = NextBcd(c.cycle_count);
  const int n = std::min<int>(static_cast<int>(c.files.size()), kDfsMaxFiles);
  // The file count is stored times eight, so the full 31 files give 248 and still fit the byte.
  s1[5] = static_cast<uint8_t>(n * 8);
  // The sector count needs ten bits: 800 is 0x320, so 3 goes into the low bits here and 0x20 into
  // the next byte. The boot option shares the byte in bits 4-5.
  s1[6] = static_cast<uint8_t>((c.boot_option & 3) << 4 | ((c.sector_count >> 8) & 3));
  s1[7] = static_cast<uint8_t>(c.sector_count);
  for (int i = 0; i < n; ++i) {
    const DfsFileEntry& f = c.files[static_cast<size_t>(i)];
    // Entry i sits at the same offset in both sectors, name in the first and numbers in the
    // second. The 31st entry ends exactly at byte 256.
    uint8_t* e = s0 + 8 + 8 * i;
    std::string name = f.name.substr(0, kDfsNameLength);
    name.resize(kDfsNameLength, ' ');
    std::memcpy(e, name.data(), kDfsNameLength);
    // The lock flag is the top bit of the directory character, which is why the character itself
    // is masked to seven bits.
    e[7] = static_cast<uint8_t>((f.directory & 0x7F) | (f.locked ? 0x80 : 0));
    uint8_t* a = s1 + 8 + 8 * i;
    a[0] = static_cast<uint8_t>(f.load_address);
    a[1] = static_cast<uint8_t>(f.load_address >> 8);
    a[2] = static_cast<uint8_t>(f.exec_address);
    a[3] = static_cast<uint8_t>(f.exec_address >> 8);
    a[4] = static_cast<uint8_t>(f.length);
    a[5] = static_cast<uint8_t>(f.length >> 8);
    // Collects the bits above 16 of both addresses and the length, and above 8 of the start
    // sector. Exec 0xFF8023, length 0x12345, load 0xFF1900 and start 0x102 give 0xC0, 0x10, 0x0C
    // and 1, together 0xDD.
    a[6] = static_cast<uint8_t>(HighBits(f.exec_address) << 6 | ((f.length >> 16) & 3) << 4 |
                                HighBits(f.load_address) << 2 | ((f.start_sector >> 8) & 3));
    a[7] = static_cast<uint8_t>(f.start_sector);
  }
}

std::string NewDfsDisc(DiscImage* image, DiscFormat format, int tracks, const std::string& title,
                       int boot_option) {
  if (format == DiscFormat::kUnknown) return "not a disc image name (.ssd or .dsd)";
  if (tracks != 40 && tracks != 80) return Format("a disc has 40 or 80 tracks, not %d", tracks);
  if (boot_option < 0 || boot_option > 3) return Format("boot option %d is not 0-3", boot_option);
  if (title.size() > kDfsTitleLength) return "a title has at most 12 characters";
  for (char c : title)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      return "a title holds printable characters only";
  *image = DiscImage{};
  image->format = format;
  image->tracks = tracks;
  image->bytes.assign(static_cast<size_t>(DiscMaxSize(format)), 0);
  image->file_size = DiscSides(format) * tracks * kDiscTrackBytes;
  DfsCatalogue c;
  c.title = title;
  c.boot_option = boot_option;
  c.sector_count = tracks * kDiscSectorsPerTrack;
  c.cycle_count = 0x99;  // the first write makes it 00
  for (int side = 0; side < DiscSides(format); ++side) WriteDfsCatalogue(image, side, c);
  return {};
}

// Directory and name must both match, so the same name in another directory is a different file.
// The position returned holds only until the list is next changed.
int FindDfsFile(const DfsCatalogue& c, const DfsName& name) {
  for (size_t i = 0; i < c.files.size(); ++i) {
    const DfsFileEntry& f = c.files[i];
    if (Lower(f.directory) == Lower(name.directory) && SameName(f.name, name.name))
      return static_cast<int>(i);
  }
  return -1;
}

std::vector<uint8_t> ReadDfsFile(const DiscImage& image, int side, const DfsFileEntry& file) {
  std::vector<uint8_t> data;
  for (uint32_t done = 0; done < file.length; done += kDiscSectorBytes) {
    const int n = file.start_sector + static_cast<int>(done / kDiscSectorBytes);
    const uint8_t* sector = DiscSector(image, side, n / 10, n % 10);
    // If a sector lies outside the image, the bytes gathered so far are returned, so the result
    // can be shorter than the entry's length.
    if (!sector) break;
    // The last sector gives only what remains: a file of 600 bytes takes 256, 256 and 88.
    const uint32_t take = std::min<uint32_t>(kDiscSectorBytes, file.length - done);
    data.insert(data.end(), sector, sector + take);
  }
  return data;
}

bool DfsAddressFits(uint32_t address) {
  // Accepts 0x3FFFF, 0xFF1900 and 0xFFFF1900; refuses 0x40000 and 0xFE0000, whose upper bits the
  // catalogue has no room for.
  return address < 0x40000 || (address & 0xFFFF0000u) == 0xFFFF0000u ||
         (address & 0xFFFF0000u) == 0x00FF0000u;
}

std::string PutDfsFile(DiscImage* image, int side, const DfsName& name, uint32_t load,
                       uint32_t exec, const std::vector<uint8_t>& data, bool locked) {
  Side s{image, side, {}, {}};
  if (!s.Read()) return s.error;
  const std::string full = DfsFullName(name.directory, name.name);
  for (uint32_t a : {load, exec})
    if (!DfsAddressFits(a))
      return Format("%s: the address %X does not fit the catalogue's 18 bits", full.c_str(), a);
  // The catalogue keeps the length in 18 bits, so 262143 bytes is the most an entry can describe.
  if (data.size() >= (1u << 18))
    return Format("%s: %zu bytes is more than a disc holds", full.c_str(), data.size());
  const int existing = FindDfsFile(s.c, name);
  if (existing >= 0) {
    const DfsFileEntry& old = s.c.files[static_cast<size_t>(existing)];
    if (old.locked) return DfsFullName(old.directory, old.name) + " is locked: it is not replaced";
    // Taken out of the working copy only, so that the old file's sectors count as free in the
    // search below. If the new data still does not fit, the disc keeps the old file.
    s.c.files.erase(s.c.files.begin() + existing);
  } else if (static_cast<int>(s.c.files.size()) >= kDfsMaxFiles) {
    return Format("the catalogue is full (31 files): %s is not saved", full.c_str());
  }
  // Empty data needs no sectors: the search then accepts the first run it measures and the copy
  // loop does nothing.
  const int sectors = Sectors(static_cast<uint32_t>(data.size()));
  int largest = 0;
  const int start = FindFreeStretch(s.c, sectors, &largest);
  if (start < 0) {
    // Tells apart a disc whose free sectors are merely scattered, where compacting helps, from one
    // that is short of space altogether.
    const int free = DfsFreeSectors(s.c);
    if (free >= sectors)
      return Format(
          "the disc is full for %s: it needs %d sectors, the largest free stretch is %d "
          "(compact the disc to join its %d free sectors)",
          full.c_str(), sectors, largest, free);
    return Format("the disc is full: %s needs %d sectors, %d are free", full.c_str(), sectors,
                  free);
  }
  for (int i = 0; i < sectors; ++i) {
    uint8_t* sector = s.Sector(start + i);
    // Cleared first because the last sector is usually filled only in part: 300 bytes leave 212 in
    // the second, which would otherwise keep an earlier file's data.
    std::memset(sector, 0, kDiscSectorBytes);
    const size_t from = static_cast<size_t>(i) * kDiscSectorBytes;
    std::memcpy(sector, data.data() + from, std::min<size_t>(kDiscSectorBytes, data.size() - from));
  }
  DfsFileEntry f;
  f.name = name.name;
  f.directory = name.directory;
  f.locked = locked;
  f.load_address = load & 0x3FFFF;
  f.exec_address = exec & 0x3FFFF;
  // Both high bits set mean the I/O processor, so 0xFFFF1900, masked to 0x31900, is kept as
  // 0xFF1900. An address given as 0x31900 ends up the same, since the catalogue cannot tell them
  // apart.
  if (HighBits(load) == 3) f.load_address = 0xFF0000 | (load & 0xFFFF);
  if (HighBits(exec) == 3) f.exec_address = 0xFF0000 | (exec & 0xFFFF);
  f.length = static_cast<uint32_t>(data.size());
  f.start_sector = start;
  s.c.files.push_back(f);
  SortByStart(&s.c);
  WriteDfsCatalogue(image, side, s.c);
  return {};
}

std::string DeleteDfsFile(DiscImage* image, int side, const DfsName& name) {
  Side s{image, side, {}, {}};
  if (!s.Read()) return s.error;
  const std::string full = DfsFullName(name.directory, name.name);
  const int i = FindDfsFile(s.c, name);
  if (i < 0) return full + " is not on the disc";
  const DfsFileEntry& f = s.c.files[static_cast<size_t>(i)];
  if (f.locked) return DfsFullName(f.directory, f.name) + " is locked: it is not deleted";
  // Only the entry goes; the file's sectors keep their contents until something else is written
  // there. The entry's reference is no longer valid after this.
  s.c.files.erase(s.c.files.begin() + i);
  WriteDfsCatalogue(image, side, s.c);
  return {};
}

std::string RenameDfsFile(DiscImage* image, int side, const DfsName& from, const DfsName& to) {
  Side s{image, side, {}, {}};
  if (!s.Read()) return s.error;
  const std::string full = DfsFullName(from.directory, from.name);
  const int i = FindDfsFile(s.c, from);
  if (i < 0) return full + " is not on the disc";
  DfsFileEntry& f = s.c.files[static_cast<size_t>(i)];
  if (f.locked) return DfsFullName(f.directory, f.name) + " is locked: it is not renamed";
  const int j = FindDfsFile(s.c, to);
  // Finding the file itself under the new name is allowed, so a rename can change just the case of
  // its letters.
  if (j >= 0 && j != i) return DfsFullName(to.directory, to.name) + " is on the disc already";
  // The start sector is unchanged, so the list stays in order and needs no sorting.
  f.directory = to.directory;
  f.name = to.name;
  WriteDfsCatalogue(image, side, s.c);
  return {};
}

std::string SetDfsLocked(DiscImage* image, int side, const DfsName& name, bool locked) {
  Side s{image, side, {}, {}};
  if (!s.Read()) return s.error;
  const int i = FindDfsFile(s.c, name);
  if (i < 0) return DfsFullName(name.directory, name.name) + " is not on the disc";
  // A locked file is not refused here, since this is also how a lock is taken off.
  s.c.files[static_cast<size_t>(i)].locked = locked;
  WriteDfsCatalogue(image, side, s.c);
  return {};
}

std::string SetDfsTitle(DiscImage* image, int side, const std::string& title) {
  Side s{image, side, {}, {}};
  if (!s.Read()) return s.error;
  if (title.size() > kDfsTitleLength) return "a title has at most 12 characters";
  for (char c : title)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      return "a title holds printable characters only";
  s.c.title = title;
  WriteDfsCatalogue(image, side, s.c);
  return {};
}

std::string SetDfsBootOption(DiscImage* image, int side, int boot_option) {
  Side s{image, side, {}, {}};
  if (!s.Read()) return s.error;
  if (boot_option < 0 || boot_option > 3) return Format("boot option %d is not 0-3", boot_option);
  s.c.boot_option = boot_option;
  WriteDfsCatalogue(image, side, s.c);
  return {};
}

std::string CompactDfsDisc(DiscImage* image, int side) {
  Side s{image, side, {}, {}};
  if (!s.Read()) return s.error;
  // From the lowest file up, each moved down to the end of the one before.
  int at = 2;
  // Files at 4 (three sectors) and 10 (two) move to 2 and 5, and the free space then starts at 7.
  // Going from the lowest up means a file only lands on sectors already vacated; the order of the
  // list does not change.
  for (auto it = s.c.files.rbegin(); it != s.c.files.rend(); ++it) {
    MoveSectors(&s, it->start_sector, at, it->Sectors());
    it->start_sector = at;
    at += it->Sectors();
  }
  // The freed sectors hold nothing of the files that were there.
  for (int n = at; n < s.c.sector_count; ++n) std::memset(s.Sector(n), 0, kDiscSectorBytes);
  WriteDfsCatalogue(image, side, s.c);
  return {};
}

int DfsFreeSectors(const DfsCatalogue& c) {
  // Starts at 2 for the catalogue's own sectors. The result is a total and says nothing of how the
  // free sectors are spread.
  int used = 2;
  for (const DfsFileEntry& f : c.files) used += f.Sectors();
  return std::max(0, c.sector_count - used);
}

const char* DfsBootOptionName(int boot_option) {
  static const char* const kNames[] = {"none", "*LOAD", "*RUN", "*EXEC"};
  // The mask keeps the index inside the table for any value.
  return kNames[boot_option & 3];
}

DfsListing ListDfsCatalogue(const DfsCatalogue& c, int tracks) {
  DfsListing l;
  l.heading =
      Format("Title \"%s\", boot option %d (%s), %d tracks, write cycle %02X", c.title.c_str(),
             c.boot_option, DfsBootOptionName(c.boot_option), tracks, c.cycle_count);
  l.columns = {"Name", "Load", "Exec", "Length", "Sector", "Locked"};
  for (const DfsFileEntry& f : c.files) {
    // The cells must follow the order of the column headings, as DfsListingText pairs them by
    // position alone.
    l.rows.push_back({DfsFullName(f.directory, f.name), Hex(f.load_address, 6),
                      Hex(f.exec_address, 6), Hex(f.length, 6), Format("%03X", f.start_sector),
                      f.locked ? "L" : ""});
  }
  const int free = DfsFreeSectors(c);
  l.footing = Format("%zu of 31 files, %d of %d sectors free (%d bytes)", c.files.size(), free,
                     c.sector_count, free * kDiscSectorBytes);
  return l;
}

std::string DfsListingText(const DfsListing& l) {
  std::vector<size_t> width(l.columns.size());
  for (size_t i = 0; i < l.columns.size(); ++i) width[i] = l.columns[i].size();
  // The widths need a full pass over the rows before any line is built; the padding below
  // subtracts a cell's size from its width and depends on no cell being wider.
  for (const auto& row : l.rows)
    for (size_t i = 0; i < row.size() && i < width.size(); ++i)
      width[i] = std::max(width[i], row[i].size());
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size() && i < width.size(); ++i) {
      out += cells[i];
      // Two spaces separate the columns: "Name" above "$.PROGRAM" gets 9 - 4 + 2 = 7. The trimming
      // afterwards removes what an empty last cell leaves behind on unlocked files.
      if (i + 1 < cells.size()) out += std::string(width[i] - cells[i].size() + 2, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::string text = l.heading + "\n" + line(l.columns);
  for (const auto& row : l.rows) text += line(row);
  return text + l.footing + "\n";
}

std::string DfsInfLine(const DfsFileEntry& f) {
  return DfsFullName(f.directory, f.name) + " " + Hex(FullAddress(f.load_address), 8) + " " +
         Hex(FullAddress(f.exec_address), 8) + " " + Hex(f.length, 6) + (f.locked ? " L" : "");
}

bool ParseDfsInf(const std::string& text, DfsInf* inf) {
  *inf = DfsInf{};
  std::vector<std::string> words;
  std::string word;
  // Only the first line counts, and at most 256 characters of it.
  for (char c : text.substr(0, 256)) {
    if (c == '\n' || c == '\r') break;
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.size() < 3) return false;
  std::string error;
  // A first word that is not a DFS name does not fail the parse: the addresses are still read, and
  // the named flag tells the caller not to use the name.
  inf->named = ParseDfsName(words[0], &inf->name, &error);
  auto hex = [](const std::string& w, uint32_t* v) {
    // Eight digits are the most that fit 32 bits. A 0x prefix is refused, because x is not a
    // hexadecimal digit.
    if (w.empty() || w.size() > 8) return false;
    uint32_t x = 0;
    for (char c : w) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      x = x << 4 | static_cast<uint32_t>(
                       std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : Lower(c) - 'a' + 10);
    }
    *v = x;
    return true;
  };
  if (!hex(words[1], &inf->load) || !hex(words[2], &inf->exec)) return false;
  // Starts at the fourth word, which may be the length; that is neither checked nor stored, and
  // simply does not match either attribute.
  for (size_t i = 3; i < words.size(); ++i)
    if (SameName(words[i], "L") || SameName(words[i], "Locked")) inf->locked = true;
  return true;
}
