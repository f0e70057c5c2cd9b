// The SAA5050 model: where each control code takes effect, the 7-bit view of
// the bytes, conceal, hold graphics, double-height pairs, mosaics, rounding,
// flash phase and the cursor.
#include "video/saa5050.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Cells = std::array<Saa5050Cell, kSaa5050Columns>;

std::array<uint8_t, kSaa5050Columns> PadRow(const Bytes& bytes) {
  std::array<uint8_t, kSaa5050Columns> row;
  row.fill(0x20);
  std::memcpy(row.data(), bytes.data(), bytes.size());
  return row;
}

Cells Decode(const Bytes& bytes, bool flash_shown = true, bool lower_row = false) {
  Saa5050Scan scan{lower_row};
  Cells cells;
  DecodeSaa5050Row(&scan, PadRow(bytes).data(), flash_shown, cells.data());
  return cells;
}

// Control codes with bit 7 cleared: the chip sees the same 7 bits.
Bytes SevenBit(Bytes bytes) {
  for (uint8_t& b : bytes) {
    if ((b & 0x7F) < 0x20) b &= 0x7F;
  }
  return bytes;
}

struct Expect {
  int glyph, foreground, background, part;
};

::testing::AssertionResult Matches(const Saa5050Cell& cell, const Expect& e) {
  if (cell.glyph == e.glyph && cell.foreground == e.foreground && cell.background == e.background &&
      cell.part == e.part) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "glyph " << std::hex << int{cell.glyph} << " fg " << int{cell.foreground} << " bg "
         << int{cell.background} << " part " << int{cell.part} << ", expected glyph " << e.glyph
         << " fg " << e.foreground << " bg " << e.background << " part " << e.part;
}

constexpr int kBlock = 0xBF;     // contiguous mosaic 0x7F, every sixel
constexpr int kSepBlock = 0xFF;  // separated 0x7F
constexpr int W = kSaa5050Whole, T = kSaa5050TopHalf, B = kSaa5050BottomHalf;

// Each code at `column`; the cell of the code and the cell after it. Most
// rows start red mosaics with hold on and a held block, so that a control
// cell shows the attributes in force there.
struct CodeCase {
  const char* name;
  Bytes bytes;
  int column;
  bool flash_shown;
  Expect at, after;
};

// clang-format off
const CodeCase kCodeCases[] = {
    {"alpha colour, set after", {0x91, 0x9E, 0x7F, 0x82, 0x41}, 3, true,
     {kBlock, 1, 0, W}, {0x41, 2, 0, W}},
    {"mosaic colour, set after", {0x91, 0x9E, 0x7F, 0x92, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 2, 0, W}},
    {"flash, set after", {0x91, 0x9E, 0x7F, 0x88, 0x7F}, 3, false,
     {kBlock, 1, 0, W}, {kBlock, 0, 0, W}},
    {"steady, set at", {0x91, 0x9E, 0x7F, 0x88, 0x89, 0x7F}, 4, false,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"normal height, set at", {0x91, 0x9E, 0x8D, 0x7F, 0x8C, 0x7F}, 4, true,
     {0x20, 1, 0, W}, {kBlock, 1, 0, W}},
    {"double height, set after", {0x91, 0x9E, 0x7F, 0x8D, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, T}},
    {"conceal, set at", {0x91, 0x9E, 0x7F, 0x98, 0x7F}, 3, true,
     {0x20, 1, 0, W}, {0x20, 1, 0, W}},
    {"contiguous, set at", {0x91, 0x9A, 0x9E, 0x7F, 0x99, 0x7F}, 4, true,
     {kSepBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"separated, set at", {0x91, 0x9E, 0x7F, 0x9A, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kSepBlock, 1, 0, W}},
    {"black background, set at", {0x84, 0x9D, 0x87, 0x9C, 0x41}, 3, true,
     {0x20, 7, 0, W}, {0x41, 7, 0, W}},
    {"new background, set at", {0x84, 0x9D, 0x41}, 1, true,
     {0x20, 4, 4, W}, {0x41, 4, 4, W}},
    {"hold, set at", {0x91, 0x7F, 0x9E, 0x8A}, 2, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"release, set after", {0x91, 0x9E, 0x7F, 0x9F, 0x8A}, 3, true,
     {kBlock, 1, 0, W}, {0x20, 1, 0, W}},
    {"0x80 alpha black does nothing", {0x91, 0x9E, 0x7F, 0x80, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"0x90 mosaic black does nothing", {0x91, 0x9E, 0x7F, 0x90, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"0x9B escape does nothing", {0x91, 0x9E, 0x7F, 0x9B, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"0x8A end box does nothing", {0x91, 0x9E, 0x7F, 0x8A, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"0x8B start box does nothing", {0x91, 0x9E, 0x7F, 0x8B, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"0x8E does nothing", {0x91, 0x9E, 0x7F, 0x8E, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
    {"0x8F does nothing", {0x91, 0x9E, 0x7F, 0x8F, 0x7F}, 3, true,
     {kBlock, 1, 0, W}, {kBlock, 1, 0, W}},
};
// clang-format on

TEST(Saa5050, EachControlCodeActsInItsCellOrTheNext) {
  for (const CodeCase& c : kCodeCases) {
    for (const bool seven_bit : {false, true}) {
      const Cells cells = Decode(seven_bit ? SevenBit(c.bytes) : c.bytes, c.flash_shown);
      const std::string what = std::string(c.name) + (seven_bit ? " (bit 7 clear)" : "");
      EXPECT_TRUE(Matches(cells[c.column], c.at)) << what << ", its own cell";
      EXPECT_TRUE(Matches(cells[c.column + 1], c.after)) << what << ", the next cell";
    }
  }
}

TEST(Saa5050, BytesAreReadAsSevenBits) {
  // 0x00-0x1F are control codes like 0x80-0x9F; 0xA0-0xFF show as 0x20-0x7F.
  const Cells cells = Decode({0x01, 0xC1, 0x14, 0xFF, 0x9A, 0x7F, 0xE1});
  EXPECT_TRUE(Matches(cells[0], {0x20, 7, 0, W}));
  EXPECT_TRUE(Matches(cells[1], {0x41, 1, 0, W}));
  EXPECT_TRUE(Matches(cells[3], {kBlock, 4, 0, W}));
  EXPECT_TRUE(Matches(cells[5], {kSepBlock, 4, 0, W}));
  EXPECT_TRUE(Matches(cells[6], {0xE1, 4, 0, W}));  // 0x61: separated sixels 0 and 5
}

TEST(Saa5050, ConcealKeepsTheBackgroundUntilAColourCode) {
  const Cells cells = Decode({0x84, 0x9D, 0x83, 0x98, 0x41, 0x42, 0x82, 0x43, 0x98, 0x44});
  for (int column = 3; column <= 6; ++column) {
    EXPECT_TRUE(Matches(cells[column], {0x20, 3, 4, W})) << column;
  }
  EXPECT_TRUE(Matches(cells[7], {0x43, 2, 4, W}));  // the colour code ended it
  EXPECT_TRUE(Matches(cells[9], {0x20, 2, 4, W}));
  const Cells mosaics = Decode({0x98, 0x41, 0x92, 0x7F});  // a mosaic colour ends it too
  EXPECT_TRUE(Matches(mosaics[1], {0x20, 7, 0, W}));
  EXPECT_TRUE(Matches(mosaics[3], {kBlock, 2, 0, W}));

  // On the plane: only the blue background, no black.
  std::vector<uint8_t> plane(kSaa5050RowWidth * kSaa5050CellLines, 9);
  Saa5050Scan scan{};
  RenderSaa5050Row(&scan, PadRow({0x84, 0x9D, 0x83, 0x98, 0x7F, 0x7F}).data(), true, plane.data(),
                   kSaa5050RowWidth);
  for (int l = 0; l < kSaa5050CellLines; ++l) {
    for (int x = kSaa5050CellWidth * 3; x < kSaa5050CellWidth * 6; ++x)
      ASSERT_EQ(plane[l * kSaa5050RowWidth + x], 4);
  }
}

struct HoldCase {
  const char* name;
  Bytes bytes;
  int column;
  Expect cell;
};

// clang-format off
const HoldCase kHoldCases[] = {
    {"a mosaic colour keeps the held block", {0x91, 0x9E, 0x7F, 0x92, 0x8A}, 4,
     {kBlock, 2, 0, W}},
    {"an alpha colour shows it in its own cell", {0x91, 0x9E, 0x7F, 0x81}, 3, {kBlock, 1, 0, W}},
    {"alpha mode shows control cells as spaces", {0x91, 0x9E, 0x7F, 0x81, 0x8A}, 4,
     {0x20, 1, 0, W}},
    {"back to mosaics, the held block is gone", {0x91, 0x9E, 0x7F, 0x81, 0x92, 0x8A}, 5,
     {0x20, 2, 0, W}},
    {"a repeated normal height keeps it", {0x91, 0x9E, 0x7F, 0x8C, 0x8A}, 4, {kBlock, 1, 0, W}},
    {"a size change clears it", {0x91, 0x9E, 0x7F, 0x8D, 0x8A}, 4, {0x20, 1, 0, T}},
    {"a repeated double height keeps it", {0x8D, 0x91, 0x9E, 0x7F, 0x8D, 0x8A}, 5,
     {kBlock, 1, 0, T}},
    {"capitals through mosaics are not held", {0x91, 0x9E, 0x7F, 0x41, 0x8A}, 4,
     {kBlock, 1, 0, W}},
    {"the last mosaic is held", {0x91, 0x9E, 0x7F, 0x21, 0x8A}, 4, {0x81, 1, 0, W}},
    {"a mosaic space is held too", {0x91, 0x9E, 0x7F, 0x20, 0x8A}, 4, {0x80, 1, 0, W}},
    {"held in its own separated form", {0x91, 0x9A, 0x9E, 0x7F, 0x99, 0x8A}, 5,
     {kSepBlock, 1, 0, W}},
    {"held across release and hold again", {0x91, 0x9E, 0x7F, 0x9F, 0x8A, 0x9E}, 5,
     {kBlock, 1, 0, W}},
    {"concealed held mosaics are spaces", {0x91, 0x9E, 0x7F, 0x98, 0x8A}, 4, {0x20, 1, 0, W}},
};
// clang-format on

TEST(Saa5050, HoldGraphicsRules) {
  for (const HoldCase& c : kHoldCases) {
    EXPECT_TRUE(Matches(Decode(c.bytes)[c.column], c.cell)) << c.name;
  }
}

TEST(Saa5050, DoubleHeightRowsPairUp) {
  // Rows as the chip meets them; the part and glyph of the cell at column 2.
  struct Step {
    Bytes bytes;
    int glyph, part;
  };
  // clang-format off
  const Step steps[] = {
      {{0x20, 0x8D, 0x41}, 0x41, T},   // top half
      {{0x20, 0x20, 0x41}, 0x20, W},   // a lower row: normal height shows background only
      {{0x20, 0x8D, 0x41}, 0x41, T},   // not after a lower row: a top half again
      {{0x20, 0x8D, 0x41}, 0x41, B},   // the lower row, from its own bytes
      {{0x20, 0x8D, 0x41}, 0x41, T},   // a lower row does not make the next one lower
      {{0x20, 0x20, 0x41}, 0x20, W},   // lower
      {{0x20, 0x20, 0x41}, 0x41, W},   // normal again
  };
  // clang-format on
  Saa5050Scan scan{};
  int row = 0;
  for (const Step& s : steps) {
    Cells cells;
    DecodeSaa5050Row(&scan, PadRow(s.bytes).data(), true, cells.data());
    EXPECT_EQ(cells[2].glyph, s.glyph) << "row " << row;
    EXPECT_EQ(cells[2].part, s.part) << "row " << row;
    ++row;
  }

  // A code in the last column counts; the normal-height start of a lower row is blank.
  Bytes last(40, 0x41);
  last[39] = 0x0D;
  scan = Saa5050Scan{};
  Cells cells;
  DecodeSaa5050Row(&scan, last.data(), true, cells.data());
  EXPECT_TRUE(scan.lower_row);
  DecodeSaa5050Row(&scan, PadRow({0x41, 0x8D, 0x41}).data(), true, cells.data());
  EXPECT_TRUE(Matches(cells[0], {0x20, 7, 0, W}));
  EXPECT_TRUE(Matches(cells[2], {0x41, 7, 0, B}));
}

// A 12 x 20 picture of a cell at half-dot resolution: '#' foreground.
using Picture = std::array<const char*, kSaa5050CellLines>;

// The half-dot a pixel of a 16-pixel cell shows: the one under its centre.
int HalfDotAt(int x) {
  return (6 * x + 3) / 8;
}

// The cell at `column` of a row rendered from `bytes` (white on black).
::testing::AssertionResult Shows(const Bytes& bytes, int column, const Picture& picture,
                                 bool lower_row = false) {
  constexpr int kStride = 640;
  std::vector<uint8_t> plane(kStride * kSaa5050CellLines, 9);
  Saa5050Scan scan{lower_row};
  RenderSaa5050Row(&scan, PadRow(bytes).data(), true, plane.data(), kStride);
  for (int l = 0; l < kSaa5050CellLines; ++l) {
    for (int x = 0; x < kSaa5050CellWidth; ++x) {
      const int got = plane[l * kStride + column * kSaa5050CellWidth + x];
      const int expected = picture[l][HalfDotAt(x)] == '#' ? 7 : 0;
      if (got != expected) {
        return ::testing::AssertionFailure() << "line " << l << " pixel " << x << ": " << got;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

Picture Lines(const uint16_t* lines, std::array<std::string, 20>* store) {
  Picture p;
  for (int l = 0; l < 20; ++l) {
    (*store)[l].clear();
    for (int x = 0; x < 12; ++x) (*store)[l] += (lines[l] >> x) & 1 ? '#' : '.';
    p[l] = (*store)[l].c_str();
  }
  return p;
}

// '/' is dots 5, 4, 3, 2, 1 on rows 2-6: rounded, each step gets its half-dot.
// clang-format off
const Picture kSlashRounded = {
    "............", "............", "............", "............",
    "..........##", ".........###", "........###.", ".......###..",
    "......###...", ".....###....", "....###.....", "...###......",
    "..###.......", "..##........", "............", "............",
    "............", "............", "............", "............",
};
const Picture kSlashPlain = {
    "............", "............", "............", "............",
    "..........##", "..........##", "........##..", "........##..",
    "......##....", "......##....", "....##......", "....##......",
    "..##........", "..##........", "............", "............",
    "............", "............", "............", "............",
};
const Picture kARounded = {
    "............", "............", "......##....", ".....####...",
    "....######..", "...###..###.", "..###....###", "..##......##",
    "..##......##", "..##......##", "..##########", "..##########",
    "..##......##", "..##......##", "..##......##", "..##......##",
    "............", "............", "............", "............",
};
// clang-format on

TEST(Saa5050, CharacterRoundingFillsDiagonalsByHalfDots) {
  EXPECT_TRUE(Shows({0x2F}, 0, kSlashRounded));
  EXPECT_TRUE(Shows({0x87, 0xC1}, 1, kARounded));

  uint16_t plain[20], rounded[20];
  std::array<std::string, 20> store;
  MakeSaa5050GlyphLines(0x2F, kSaa5050Whole, false, plain);
  const Picture plain_slash = Lines(plain, &store);
  for (int l = 0; l < 20; ++l) EXPECT_STREQ(plain_slash[l], kSlashPlain[l]) << l;

  // Straight strokes get nothing; every rounded glyph only adds to the plain one.
  for (const uint8_t straight : {0x48, 0x4C, 0x49, 0x54, 0x7F}) {
    MakeSaa5050GlyphLines(straight, kSaa5050Whole, false, plain);
    MakeSaa5050GlyphLines(straight, kSaa5050Whole, true, rounded);
    for (int l = 0; l < 20; ++l) EXPECT_EQ(plain[l], rounded[l]) << int{straight} << " " << l;
  }
  for (int g = 0x20; g < 0x80; ++g) {
    MakeSaa5050GlyphLines(static_cast<uint8_t>(g), kSaa5050Whole, false, plain);
    MakeSaa5050GlyphLines(static_cast<uint8_t>(g), kSaa5050Whole, true, rounded);
    for (int l = 0; l < 20; ++l) EXPECT_EQ(plain[l] & ~rounded[l], 0) << g << " " << l;
  }
  // Mosaics are never rounded: a diagonal pair of sixels stays square.
  MakeSaa5050GlyphLines(0x80 | 0x09, kSaa5050Whole, true, rounded);
  EXPECT_EQ(rounded[5], 0x03F);
  EXPECT_EQ(rounded[6], 0xFC0);
}

TEST(Saa5050, DoubleHeightStretchesTheRoundedGlyph) {
  Picture top, bottom;
  for (int l = 0; l < 20; ++l) {
    top[l] = kARounded[l / 2];
    bottom[l] = kARounded[10 + l / 2];
  }
  EXPECT_TRUE(Shows({0x8D, 0x41}, 1, top));
  EXPECT_TRUE(Shows({0x8D, 0x41}, 1, bottom, true));
}

TEST(Saa5050, MosaicSixelsContiguousAndSeparated) {
  // Sixel k: the character bit (bit 5 of the pattern is character bit 6).
  for (int k = 0; k < 6; ++k) {
    const uint8_t code = static_cast<uint8_t>(0x20 | (k < 5 ? 1 << k : 0x40));
    const int band = k / 2, right = k % 2;
    for (const bool separated : {false, true}) {
      constexpr int kStride = kSaa5050RowWidth;
      std::vector<uint8_t> plane(kStride * kSaa5050CellLines, 9);
      Saa5050Scan scan{};
      const Bytes bytes = separated ? Bytes{0x97, 0x9A, code} : Bytes{0x97, code};
      const int column = separated ? 2 : 1;
      RenderSaa5050Row(&scan, PadRow(bytes).data(), true, plane.data(), kStride);
      // Field lines 0-2, 3-6, 7-9 and dots 0-2, 3-5; separated blocks lose
      // their bottom field line and left dot.
      const int first_line = (band == 0 ? 0 : band == 1 ? 3 : 7) * 2;
      const int last_line = (band == 0 ? 3 : band == 1 ? 7 : 10) * 2 - 1 - (separated ? 2 : 0);
      const int first_x = right * 6 + (separated ? 2 : 0), last_x = right * 6 + 5;
      for (int l = 0; l < 20; ++l) {
        for (int x = 0; x < kSaa5050CellWidth; ++x) {
          const int h = HalfDotAt(x);
          const bool lit = l >= first_line && l <= last_line && h >= first_x && h <= last_x;
          ASSERT_EQ(plane[l * kStride + column * kSaa5050CellWidth + x], lit ? 7 : 0)
              << "sixel " << k << (separated ? " separated" : " contiguous") << " line " << l
              << " x " << x;
        }
      }
    }
  }
}

TEST(Saa5050, FlashIsShownThreeQuartersOfA64FieldCycle) {
  int shown = 0;
  for (uint32_t f = 0; f < 640; ++f) shown += FindSaa5050FlashShown(f);
  EXPECT_EQ(shown, 480);
  EXPECT_TRUE(FindSaa5050FlashShown(47));
  EXPECT_FALSE(FindSaa5050FlashShown(48));
  EXPECT_FALSE(FindSaa5050FlashShown(63));
  EXPECT_TRUE(FindSaa5050FlashShown(64));
  // Hidden: the flashing cells take their background, others stay.
  const Cells cells = Decode({0x84, 0x9D, 0x83, 0x88, 0x41, 0x89, 0x42}, false);
  EXPECT_TRUE(Matches(cells[4], {0x41, 4, 4, W}));
  EXPECT_TRUE(Matches(cells[6], {0x42, 3, 4, W}));
}

TEST(Saa5050, PageFillsTheWidthOfThePlaneAndTheCursorInverts) {
  constexpr int kStride = 640;
  static_assert(kSaa5050RowWidth == kStride);  // as wide as the graphics modes
  std::vector<uint8_t> plane(kStride * (kSaa5050PageLines + 1), 9);
  std::vector<uint8_t> page(1000, 0x20);
  for (int row = 0; row < 25; ++row) {  // each row's background is row mod 8
    page[row * 40] = static_cast<uint8_t>(0x80 + row % 8);
    page[row * 40 + 1] = 0x9D;
  }
  RenderSaa5050Page(page.data(), true, plane.data(), kStride);
  for (int y = 0; y < kSaa5050PageLines; ++y) {
    const int row = y / 20;
    ASSERT_EQ(plane[y * kStride], 0) << y;  // the first cell's code: black background
    // New background acts in its own cell, in the colour set after cell 0.
    ASSERT_EQ(plane[y * kStride + kSaa5050CellWidth], row % 8 == 0 ? 7 : row % 8) << y;
    ASSERT_EQ(plane[y * kStride + 639], row % 8 == 0 ? 7 : row % 8) << y;  // 0x80 leaves white
  }
  for (int x = 0; x < kStride; ++x) ASSERT_EQ(plane[kSaa5050PageLines * kStride + x], 9);
  // The cursor on every background: two lines of one cell inverted, twice restores.
  std::vector<uint8_t> before = plane;
  for (int row = 0; row < 8; ++row) XorSaa5050Cursor(plane.data(), kStride, row, 10, 1, 18, 19);
  for (int row = 0; row < 8; ++row) {
    for (int l = 0; l < 20; ++l) {
      for (int x = 144; x < 192; ++x) {
        const int i = (row * 20 + l) * kStride + x;
        const bool under = l >= 18 && x >= 160 && x < 176;
        ASSERT_EQ(plane[i], under ? before[i] ^ 7 : before[i]) << row << " " << l << " " << x;
      }
    }
    XorSaa5050Cursor(plane.data(), kStride, row, 10, 1, 18, 19);
  }
  EXPECT_EQ(plane, before);
  XorSaa5050Cursor(plane.data(), kStride, 24, 38, 4, 0, 25);  // clipped to the page
  for (int x = 0; x < kStride; ++x) ASSERT_EQ(plane[kSaa5050PageLines * kStride + x], 9);
  EXPECT_EQ(plane[499 * kStride + 38 * 16], before[499 * kStride + 38 * 16] ^ 7);
  EXPECT_EQ(plane[499 * kStride + 639], before[499 * kStride + 639] ^ 7);
}

}  // namespace
