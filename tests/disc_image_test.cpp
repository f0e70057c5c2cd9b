// Disc image layouts (.ssd, .dsd), their size rules and the DFS catalogue of
// each side, with small images built here.
#include "storage/disc_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(DiscImageTest, SectorOffsetsOfBothLayouts) {
  struct Case {
    DiscFormat format;
    int side, track, sector;
    int32_t offset;
  };
  const auto kSsd = DiscFormat::kSsd, kDsd = DiscFormat::kDsd;
  // For instance .dsd side 1, track 1, sector 3 is the fourth track of the file: 3 * 2560 + 3 *
  // 256 = 8448. A side, track or sector out of range, below zero or one past the end, gives -1, as
  // does an unknown format.
  const Case cases[] = {
      {kSsd, 0, 0, 0, 0},       {kSsd, 0, 0, 9, 2304},
      {kSsd, 0, 1, 0, 2560},    {kSsd, 0, 79, 9, 204544},
      {kSsd, 1, 0, 0, -1},      {kSsd, 0, 80, 0, -1},
      {kSsd, 0, 0, 10, -1},     {kSsd, 0, -1, 0, -1},
      {kDsd, 0, 0, 0, 0},       {kDsd, 1, 0, 0, 2560},
      {kDsd, 0, 1, 0, 5120},    {kDsd, 1, 1, 3, 8448},
      {kDsd, 1, 79, 9, 409344}, {kDsd, 2, 0, 0, -1},
      {kDsd, 0, 0, -1, -1},     {DiscFormat::kUnknown, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiscSectorOffset(c.format, c.side, c.track, c.sector), c.offset)
        << "format " << static_cast<int>(c.format) << " side " << c.side << " track " << c.track
        << " sector " << c.sector;
  }
}

TEST(DiscImageTest, FormatFromTheExtensionInAnyCase) {
  struct Case {
    const char* name;
    DiscFormat format;
  };
  // Only the last extension of the last path component counts: a suffix after .ssd, a folder named
  // like a disc and a bare "ssd" with no dot are all unknown.
  const Case cases[] = {
      {"Elite.ssd", DiscFormat::kSsd},     {"GAMES/ELITE.SSD", DiscFormat::kSsd},
      {"two.DsD", DiscFormat::kDsd},       {"C:\\discs\\x.dsd", DiscFormat::kDsd},
      {"a.ssd.bak", DiscFormat::kUnknown}, {"discs.dsd/readme", DiscFormat::kUnknown},
      {"ssd", DiscFormat::kUnknown},       {"disc.img", DiscFormat::kUnknown},
      {"", DiscFormat::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(DiscFormatFromName(c.name), c.format) << c.name;
  // 80 tracks of 10 sectors of 256 bytes is 204800, and a .dsd has two such sides.
  EXPECT_EQ(DiscMaxSize(DiscFormat::kSsd), 204800);
  EXPECT_EQ(DiscMaxSize(DiscFormat::kDsd), 409600);
}

TEST(DiscImageTest, ShorterImagesArePaddedLongerOnesRefused) {
  struct Case {
    DiscFormat format;
    size_t size;
    bool accepted;
    int tracks;
  };
  const auto kSsd = DiscFormat::kSsd, kDsd = DiscFormat::kDsd;
  // The sizes sit on both sides of each limit. 40 tracks take 102400 bytes on one side, so one
  // byte more makes an 80-track disc; the .dsd limits are double. An empty file is accepted as a
  // blank 40-track disc.
  const Case cases[] = {
      {kSsd, 0, true, 40},
      {kSsd, 512, true, 40},
      {kSsd, 102400, true, 40},
      {kSsd, 102401, true, 80},
      {kSsd, 204800, true, 80},
      {kSsd, 204801, false, 0},
      {kDsd, 204800, true, 40},
      {kDsd, 204801, true, 80},
      {kDsd, 409600, true, 80},
      {kDsd, 409601, false, 0},
      {DiscFormat::kUnknown, 512, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " " + std::to_string(c.size));
    Bytes file(c.size);
    // The bytes vary with their position, so the comparison below would show data that was moved.
    // The sector count bytes are then cleared, because a count made of pattern bytes could decide
    // the number of tracks instead of the size.
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + 1);
    // Catalogues that say nothing of 80 tracks (fewer than 2 sectors).
    for (size_t at : {256 + 6, 256 + 7, 2816 + 6, 2816 + 7})
      if (at < file.size()) file[at] = 0;
    DiscImage image;
    std::string error;
    ASSERT_EQ(LoadDiscImage(c.format, file.data(), file.size(), &image, &error), c.accepted);
    if (!c.accepted) {
      EXPECT_NE(error.find(c.format == DiscFormat::kUnknown ? "not a disc image" : "larger than"),
                std::string::npos)
          << error;
      continue;
    }
    EXPECT_EQ(image.tracks, c.tracks);
    // file_size keeps the length of the host file, while bytes is grown to the largest size of the
    // format whatever the track count. A 512-byte .ssd thus has 204800 bytes, the last 204288 of
    // them zero.
    EXPECT_EQ(image.file_size, static_cast<int32_t>(c.size));
    ASSERT_EQ(image.bytes.size(), static_cast<size_t>(DiscMaxSize(c.format)));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), image.bytes.begin()));
    EXPECT_TRUE(std::all_of(image.bytes.begin() + static_cast<long>(c.size), image.bytes.end(),
                            [](uint8_t b) { return b == 0; }));
  }
}

// The two catalogue sectors of a side: title, boot option, sector count, files.
struct TestFile {
  const char* name;
  char directory;
  bool locked;
  uint32_t load, exec, length;  // 18-bit fields
  int start;
};

// Builds sector 0 (names) followed by sector 1 (numbers) as 512 bytes. Each file has eight bytes
// at the same position in both sectors, after an eight-byte header, so 31 entries fit. Entries are
// written in the order given and nothing is checked, which lets the tests build bad catalogues
// too.
Bytes CatalogueSectors(const char* title, int boot, int sectors, const std::vector<TestFile>& files,
                       uint8_t cycle = 0x17) {
  Bytes c(512, 0);
  size_t n = std::strlen(title);
  for (size_t i = 0; i < 12; ++i) {
    uint8_t ch = i < n ? static_cast<uint8_t>(title[i]) : ' ';
    // The title is split: characters 0 to 7 open sector 0 and 8 to 11 open sector 1. "SECOND
    // SIDE!" is stored as "SECOND S" and "IDE!".
    c[i < 8 ? i : 256 + i - 8] = ch;
  }
  c[256 + 4] = cycle;
  // The count is kept as the byte length of the entries, eight for each file.
  c[256 + 5] = static_cast<uint8_t>(files.size() * 8);
  // The sector count has ten bits, the top two here beside the boot option. 800 is 0x320, so this
  // byte gets 3 in its low bits and the next one 0x20.
  c[256 + 6] = static_cast<uint8_t>(boot << 4 | (sectors >> 8 & 3));
  c[256 + 7] = static_cast<uint8_t>(sectors);
  for (size_t i = 0; i < files.size(); ++i) {
    const TestFile& f = files[i];
    uint8_t* e = c.data() + 8 + 8 * i;
    // Names are padded with spaces and have no terminator. A name may have at most 7 characters,
    // as the eighth byte holds the directory, with the locked flag in its top bit.
    std::memset(e, ' ', 7);
    std::memcpy(e, f.name, std::strlen(f.name));
    e[7] = static_cast<uint8_t>(f.directory | (f.locked ? 0x80 : 0));
    uint8_t* a = c.data() + 256 + 8 + 8 * i;
    a[0] = static_cast<uint8_t>(f.load);
    a[1] = static_cast<uint8_t>(f.load >> 8);
    a[2] = static_cast<uint8_t>(f.exec);
    a[3] = static_cast<uint8_t>(f.exec >> 8);
    a[4] = static_cast<uint8_t>(f.length);
    a[5] = static_cast<uint8_t>(f.length >> 8);
    // The bits that do not fit the 16-bit fields share this byte: exec, length, load, then start
    // sector, two bits each from the top. For BETA below, exec 0x2FFFF, length 0x10000, load
    // 0x3FF00 and start 0x105 give 0x80 + 0x10 + 0x0C + 0x01 = 0x9D.
    a[6] = static_cast<uint8_t>((f.exec >> 16 & 3) << 6 | (f.length >> 16 & 3) << 4 |
                                (f.load >> 16 & 3) << 2 | (f.start >> 8 & 3));
    a[7] = static_cast<uint8_t>(f.start);
  }
  return c;
}

// Writes bytes at (side, track, sector) of a file laid out as format.
void Put(Bytes* file, DiscFormat format, int side, int track, int sector, const Bytes& bytes) {
  // The offset must be checked before it is used, since -1 would turn into a huge size in the sum
  // below. A failed ASSERT leaves only this helper; the calling test goes on.
  int32_t at = DiscSectorOffset(format, side, track, sector);
  ASSERT_GE(at, 0);
  // The file grows just far enough, with zeros in the gap, so a test's image ends at its last
  // written sector.
  if (file->size() < at + bytes.size()) file->resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file->begin() + at);
}

TEST(DiscImageTest, DoubleSidedImageHoldsTwoCataloguesForDrivesZeroAndTwo) {
  const auto kDsd = DiscFormat::kDsd;
  Bytes file;
  Put(&file, kDsd, 0, 0, 0,
      CatalogueSectors("SIDE ZERO", 0, 800, {{"ALPHA", '$', false, 0x1900, 0x8023, 600, 0x123}}));
  Put(&file, kDsd, 1, 0, 0,
      CatalogueSectors("SECOND SIDE!", 3, 800,
                       {{"BETA", 'B', true, 0x3FF00, 0x2FFFF, 0x10000, 0x105},
                        {"!BOOT", '$', false, 0, 0, 0, 2}}));
  // The first data sector of each side's file, found through the layout.
  Put(&file, kDsd, 0, 0x123 / 10, 0x123 % 10, Bytes(256, 0xA0));
  // Sector 0x105 is 261, which is track 26, sector 1. The other side's 0x123 is 291, track 29,
  // sector 1.
  Put(&file, kDsd, 1, 0x105 / 10, 0x105 % 10, Bytes(256, 0xB1));
  DiscImage image;
  std::string error;
  ASSERT_TRUE(LoadDiscImage(kDsd, file.data(), file.size(), &image, &error)) << error;
  EXPECT_EQ(image.tracks, 80);  // from the catalogues: the file is shorter than 40 tracks

  struct Want {
    int drive;
    const char* title;
    int boot;
    std::vector<DfsFileEntry> files;
    uint8_t data;
  };
  // The load address of BETA was stored as 0x3FF00 and reads back as 0xFFFF00: when both top bits
  // are set they are extended to FF. Its exec address 0x2FFFF has only one of them set and stays
  // as it is.
  const Want wants[] = {
      {0, "SIDE ZERO", 0, {{"ALPHA", '$', false, 0x1900, 0x8023, 600, 0x123}}, 0xA0},
      {2,
       "SECOND SIDE!",
       3,
       {{"BETA", 'B', true, 0xFFFF00, 0x2FFFF, 0x10000, 0x105}, {"!BOOT", '$', false, 0, 0, 0, 2}},
       0xB1},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE("drive " + std::to_string(w.drive));
    EXPECT_EQ(DfsDriveUnit(w.drive), 0);
    // Drives 0 and 2 are the two sides of unit 0, and drive 3 is side 1 of unit 1.
    int side = DfsDriveSide(w.drive);
    DfsCatalogue c;
    ASSERT_TRUE(ReadDiscCatalogue(image, side, &c, &error)) << error;
    EXPECT_EQ(c.title, w.title);
    EXPECT_EQ(c.boot_option, w.boot);
    EXPECT_EQ(c.sector_count, 800);
    EXPECT_EQ(c.cycle_count, 0x17);
    ASSERT_EQ(c.files.size(), w.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) {
      const DfsFileEntry &got = c.files[i], &want = w.files[i];
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.directory, want.directory);
      EXPECT_EQ(got.locked, want.locked);
      EXPECT_EQ(got.load_address, want.load_address);
      EXPECT_EQ(got.exec_address, want.exec_address);
      EXPECT_EQ(got.length, want.length);
      EXPECT_EQ(got.start_sector, want.start_sector);
    }
    EXPECT_EQ(DfsCatalogueProblem(c), "");
    const DfsFileEntry& f = c.files[0];
    const uint8_t* data = DiscSector(image, side, f.start_sector / 10, f.start_sector % 10);
    // DiscSector returns a pointer, so it is checked before the first and last byte of the sector
    // are read through it.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], w.data);
    EXPECT_EQ(data[255], w.data);
  }
  DfsCatalogue c;
  EXPECT_FALSE(ReadDiscCatalogue(image, 2, &c, &error));
  EXPECT_EQ(DfsDriveUnit(3), 1);
  EXPECT_EQ(DfsDriveSide(3), 1);
}

TEST(DiscImageTest, SideSequentialDoubleSidedFilesAreFoundAndInterleaved) {
  // 40 tracks of side 0, then 40 of side 1, each with its catalogue and a
  // file whose first sector is marked.
  Bytes file(2 * 102400, 0);
  auto put = [&](size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + at);
  };
  // Sector 25 is track 2, sector 5 and sector 37 is track 3, sector 7; the marks are looked up by
  // those numbers once the sides are interleaved.
  put(0, CatalogueSectors("FRONT", 0, 400, {{"F", '$', false, 0, 0, 256, 25}}));
  put(102400, CatalogueSectors("BACK", 0, 400, {{"B", '$', false, 0, 0, 256, 37}}));
  put(25 * 256, Bytes(256, 0xF0));
  put(102400 + 37 * 256, Bytes(256, 0xB0));
  // The result is the number of tracks on each side, or 0 when the file is not laid out side after
  // side.
  ASSERT_EQ(DsdSideSequentialTracks(file.data(), file.size()), 40);

  DiscImage image;
  std::string error;
  ASSERT_TRUE(LoadDiscImage(DiscFormat::kDsd, file.data(), file.size(), &image, &error));
  // Loading alone keeps the bytes in file order. This step moves the catalogue of side 1 from
  // offset 102400 to 2560, where ReadDiscCatalogue expects it.
  ASSERT_TRUE(InterleaveSides(&image, 40));
  DfsCatalogue c;
  ASSERT_TRUE(ReadDiscCatalogue(image, 1, &c, &error)) << error;
  EXPECT_EQ(c.title, "BACK");
  EXPECT_EQ(DiscSector(image, 0, 2, 5)[0], 0xF0);
  EXPECT_EQ(DiscSector(image, 1, 3, 7)[0], 0xB0);
  // An interleaved file is left alone.
  Bytes laid(image.bytes.begin(), image.bytes.begin() + 204800);
  EXPECT_EQ(DsdSideSequentialTracks(laid.data(), laid.size()), 0);
}

TEST(DiscImageTest, SingleSidedImageHasOneCatalogue) {
  // The image is only the catalogue, 512 bytes. PROG's data sector lies past its end, and reading
  // the catalogue does not depend on it.
  Bytes file = CatalogueSectors("ONE", 2, 400, {{"PROG", '$', false, 0xE00, 0x8023, 256, 2}});
  DiscImage image;
  std::string error;
  ASSERT_TRUE(LoadDiscImage(DiscFormat::kSsd, file.data(), file.size(), &image, &error));
  DfsCatalogue c;
  ASSERT_TRUE(ReadDiscCatalogue(image, 0, &c, &error)) << error;
  EXPECT_EQ(c.title, "ONE");
  EXPECT_EQ(c.boot_option, 2);
  EXPECT_EQ(image.tracks, 40);
  EXPECT_FALSE(ReadDiscCatalogue(image, 1, &c, &error));
  EXPECT_NE(error.find("no such side"), std::string::npos);
}

TEST(DiscImageTest, CataloguesThatCannotBeAreRefused) {
  Bytes odd_count = CatalogueSectors("X", 0, 400, {});
  // 12 is not a multiple of 8, so it cannot be the length of whole entries.
  odd_count[256 + 5] = 0x0C;
  struct Case {
    const char* name;
    Bytes sectors;
    const char* reason;
  };
  const Case cases[] = {
      {"blank side", Bytes(512, 0), "fewer than 2 sectors"},
      {"count not a multiple of 8", odd_count, "file count"},
  };
  for (const Case& c : cases) {
    DfsCatalogue catalogue;
    std::string error;
    EXPECT_FALSE(ReadDfsCatalogue(c.sectors.data(), &catalogue, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(DiscImageTest, ProblemsOfACatalogueThatWasRead) {
  struct Case {
    const char* name;
    std::vector<TestFile> files;
    const char* problem;  // part of it; empty for a sound catalogue
  };
  // The side has 400 sectors and lengths round up: 513 bytes from sector 398 need three sectors
  // and reach 400, one too far. Files must be listed from the highest start down, so the ascending
  // pair is reported as an overlap though it shares no sector. Files without length take no sector
  // and may share a start.
  const Case cases[] = {
      {"sound", {{"B", '$', false, 0, 0, 512, 10}, {"A", '$', false, 0, 0, 2048, 2}}, ""},
      {"zero-length files", {{"B", '$', false, 0, 0, 0, 2}, {"A", '$', false, 0, 0, 0, 2}}, ""},
      {"over the catalogue", {{"A", '$', false, 0, 0, 256, 1}}, "outside sectors 2 to 399"},
      {"past the last sector", {{"A", '$', false, 0, 0, 513, 398}}, "outside"},
      {"ascending", {{"A", '$', false, 0, 0, 256, 2}, {"B", '$', false, 0, 0, 256, 3}}, "overlaps"},
      {"overlapping",
       {{"B", '$', false, 0, 0, 256, 3}, {"A", '$', false, 0, 0, 257, 2}},
       "overlaps"},
      {"unprintable name", {{"A\x01", '$', false, 0, 0, 256, 2}}, "not printable"},
  };
  for (const Case& c : cases) {
    Bytes sectors = CatalogueSectors("T", 0, 400, c.files);
    DfsCatalogue catalogue;
    std::string error;
    // These catalogues still read successfully; ReadDfsCatalogue refuses only what it cannot
    // decode, and DfsCatalogueProblem judges the entries afterwards.
    ASSERT_TRUE(ReadDfsCatalogue(sectors.data(), &catalogue, &error)) << c.name;
    std::string problem = DfsCatalogueProblem(catalogue);
    // An empty string is found in any text, so the sound cases need an exact comparison.
    if (*c.problem == 0) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
  }
}

}  // namespace
