// The scanline renderer: the standard modes from known screen bytes, margins,
// gap lines, the hardware wrap-around, flashing colours, the cursor, the
// geometry step, and the bounds for every register value.
#include "video/renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "core/machine.h"
#include "core/memory.h"
#include "io/system_via.h"
#include "output/presentation.h"
#include "session/session.h"
#include "tests/session_fixture.h"
#include "video/crtc6845.h"
#include "video/frame_geometry.h"
#include "video/teletext.h"
#include "video/video_ula.h"

namespace {

constexpr int kFirstRow = 38;  // output row of scanline 0 with R7 = 34 and 8-line rows

class RendererTest : public SessionTest {
 protected:
  void SetUp() override {
    InitSession(session, CORVALE_PROGRAM_DIR, 1);
    m.run_loop.display_countdown = 1;
    m.run_loop.cursor_blink_on = true;
    m.peripherals.addressable_latch = 0x20;  // screen size 0x5000
    Crtc(8, 0xC0);                           // no cursor unless a test asks
  }

  // FE00 then FE01, as the I/O page stores the address byte.
  void Crtc(int reg, uint8_t value) {
    IoImage(m)[0x00] = static_cast<uint8_t>(reg);
    IoWrite(m, 0xFE01, value);
  }
  // Control register, displayed characters and rows, row height and the
  // screen start (a byte address, a multiple of 8), in force at once; the
  // totals and the sync position of the operating system's modes.
  void Mode(uint8_t control, int r1, int r6, int r9, uint16_t start) {
    IoWrite(m, 0xFE20, control);
    const bool fast = control & 0x10;
    Crtc(0, fast ? 127 : 63);
    Crtc(2, fast ? 98 : 49);
    Crtc(4, 38);
    Crtc(1, static_cast<uint8_t>(r1));
    Crtc(6, static_cast<uint8_t>(r6));
    Crtc(7, 34);
    Crtc(9, static_cast<uint8_t>(r9));
    Crtc(12, static_cast<uint8_t>(start >> 11));
    Crtc(13, static_cast<uint8_t>(start >> 3));
    CrtcLatchScreenStart(m.crtc);
  }
  // Logical colour -> colour number (flash bit in bit 3), through FE21.
  void Palette(int logical, int colour) {
    const int bpp = BitsPerPixel(m.video_ula);
    int value = bpp == 1   ? logical << 7
                : bpp == 2 ? ((logical & 2) << 6) | ((logical & 1) << 5)
                           : logical << 4;
    IoWrite(m, 0xFE21, static_cast<uint8_t>(value | ((colour & 0x0F) ^ 7)));
  }
  // Line scanline of a frame (the CRTC's counters brought there from the
  // frame start) drawn into output_row.
  void Line(int scanline, int output_row) {
    CrtcStartFrame(m.crtc);
    for (int s = 0; s < scanline; ++s) CrtcEndLine(m.crtc);
    m.run_loop.lines_since_vsync = output_row;
    RenderLine(m);
  }
  // Lines 0 .. last of a frame, line 0 on first_row, the rows wrapping round
  // the plane if asked.
  void Frame(int last = 274, int first_row = kFirstRow, bool wrap = false) {
    CrtcStartFrame(m.crtc);
    for (int s = 0; s <= last; ++s) {
      m.run_loop.lines_since_vsync = wrap ? (first_row + s) % kLogicalRows : first_row + s;
      RenderLine(m);
      CrtcEndLine(m.crtc);
    }
  }
  const uint8_t* Display(int row) { return m.frame_buffer.display[row]; }
  bool RowIs(int row, uint8_t colour, int from = 0, int to = kFrameWidth) {
    for (int x = from; x < to; ++x) {
      if (m.frame_buffer.display[row][x] != colour) return false;
    }
    return true;
  }
  void Pattern(uint16_t from, uint16_t to) {
    for (uint32_t a = from; a < to; ++a)
      m.memory_map.ram[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
  }
  // The pixels of one display row worked out from the packing rules one pixel
  // at a time, without the renderer's tables.
  void ReferenceRow(int scanline, uint32_t wrap, uint8_t expected[kFrameWidth]) {
    const int t = CrtcLinesPerRow(m.crtc);
    const int row = scanline / t, line = scanline % t;
    const int bpp = BitsPerPixel(m.video_ula);
    const int w = (m.video_ula.control & 0x10) ? 8 : 16;
    const int r1 = m.crtc.r[1];
    const int margin = 0;  // Mode's sync position
    const uint32_t start = (m.crtc.r[12] * 256u + m.crtc.r[13]) * 8u;
    for (int x = 0; x < kFrameWidth; ++x) {
      expected[x] = 0;
      if (line >= 8 || x < margin * w) continue;
      const int c = (x - margin * w) / w, px = (x - margin * w) % w;
      if (c >= r1) continue;
      uint32_t a = start + row * r1 * 8 + line;
      for (int i = 0; i < c; ++i) {
        if (a & 0x8000) a -= wrap;
        a += 8;
      }
      if (a & 0x8000) a -= wrap;
      const int b = m.memory_map.ram[a & 0xFFFF];
      auto bit = [b](int k) { return (b >> k) & 1; };
      int logical;
      if (bpp == 1) {
        logical = bit(7 - px / (w / 8));
      } else if (bpp == 2) {
        const int k = px / (w / 4);
        logical = bit(7 - k) * 2 + bit(3 - k);
      } else {
        logical = px < w / 2 ? bit(7) * 8 + bit(5) * 4 + bit(3) * 2 + bit(1)
                             : bit(6) * 8 + bit(4) * 4 + bit(2) * 2 + bit(0);
      }
      int colour = m.video_ula.palette[logical];
      if (colour & 8) colour = (colour & 7) ^ ((m.video_ula.control & 1) ? 7 : 0);
      expected[x] = static_cast<uint8_t>(colour);
    }
  }
};

struct StandardMode {
  const char* name;
  uint8_t control;
  int r1, r6, r9;
  uint16_t start;
  uint8_t latch;  // addressable latch bits 5,4 for the screen size
  int lines;      // H = rows x lines per row
  // Pixels 0-15 of display row 2 x 38 for the first screen byte 0xA5 (and
  // 0x3C after it). Palettes: two colours 0 black, 1 red; four colours 0
  // black, 1 red, 2 yellow, 3 white; sixteen colours as the colour numbers,
  // but 3 yellow and 12 flashing blue.
  uint8_t first_pixels[16];
};

const StandardMode kStandardModes[] = {
    {"0x9C 80x32",
     0x9C,
     80,
     32,
     7,
     0x3000,
     0x20,
     256,
     {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0}},
    {"0xD8 40x32 four colours",
     0xD8,
     80,
     32,
     7,
     0x3000,
     0x20,
     256,
     {3, 3, 1, 1, 3, 3, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3}},
    {"0xF4 20x32 sixteen colours",
     0xF4,
     80,
     32,
     7,
     0x3000,
     0x20,
     256,
     {4, 4, 4, 4, 3, 3, 3, 3, 6, 6, 6, 6, 6, 6, 6, 6}},
    {"0x88 40x32 two colours",
     0x88,
     40,
     32,
     7,
     0x5800,
     0x30,
     256,
     {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}},
    {"0xC4 20x32 four colours",
     0xC4,
     40,
     32,
     7,
     0x5800,
     0x30,
     256,
     {3, 3, 3, 3, 1, 1, 1, 1, 3, 3, 3, 3, 1, 1, 1, 1}},
    {"0x9C 80x25 ten-line rows",
     0x9C,
     80,
     25,
     9,
     0x4000,
     0x00,
     250,
     {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0}},
    {"0x88 40x25 ten-line rows",
     0x88,
     40,
     25,
     9,
     0x6000,
     0x10,
     250,
     {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1}},
};

TEST_F(RendererTest, StandardModesFromKnownScreenBytes) {
  for (const StandardMode& mode : kStandardModes) {
    SCOPED_TRACE(mode.name);
    InitSession(session, CORVALE_PROGRAM_DIR, 1);
    m.run_loop.display_countdown = 1;
    Crtc(8, 0xC0);
    m.peripherals.addressable_latch = mode.latch;
    Mode(mode.control, mode.r1, mode.r6, mode.r9, mode.start);
    const int bpp = BitsPerPixel(m.video_ula);
    const int colours[16] = {0, 1, 2, 7, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int l = 0; l < (1 << bpp); ++l) Palette(l, colours[l]);
    if (bpp == 2) Palette(2, 3), Palette(3, 7);
    if (bpp == 4) Palette(3, 3), Palette(12, 8 | 4);
    Pattern(mode.start, 0x8000);
    m.memory_map.ram[mode.start] = 0xA5;
    m.memory_map.ram[mode.start + 8] = 0x3C;
    // Something to see in the row before the picture: it must stay untouched.
    std::memset(m.frame_buffer.display[2 * kFirstRow - 1], 6, kFrameWidth);
    Frame();

    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(Display(2 * kFirstRow)[x], mode.first_pixels[x]) << "x " << x;
      EXPECT_EQ(Display(2 * kFirstRow + 1)[x], mode.first_pixels[x]) << "x " << x;
    }
    EXPECT_TRUE(RowIs(2 * kFirstRow - 1, 6));
    uint8_t expected[kFrameWidth];
    for (int s = 0; s < mode.lines; ++s) {
      ReferenceRow(s, ScreenWrapSize(m.peripherals), expected);
      ASSERT_EQ(std::memcmp(Display(2 * (kFirstRow + s)), expected, kFrameWidth), 0)
          << "scanline " << s;
      ASSERT_EQ(std::memcmp(Display(2 * (kFirstRow + s) + 1), expected, kFrameWidth), 0)
          << "scanline " << s;
    }
    // The first line after the character rows is blank, and so is the rest.
    EXPECT_TRUE(RowIs(2 * (kFirstRow + mode.lines), 0));
    EXPECT_TRUE(RowIs(2 * (kFirstRow + 274) + 1, 0));
    EXPECT_EQ(m.renderer.first_display_row, kFirstRow);
    EXPECT_EQ(m.renderer.display_height_lines, mode.lines);
    TakePictureGeometry(session);
    EXPECT_FALSE(session.presentation.teletext_layout);  // a graphics frame in the area
  }
}

TEST_F(RendererTest, UsualSettingsFillOutputRows38To293) {
  Mode(0x9C, 80, 32, 7, 0x3000);
  Palette(1, 7);
  std::memset(m.memory_map.ram + 0x3000, 0xFF, 0x5000);
  Frame();
  EXPECT_TRUE(RowIs(2 * 37 + 1, 0));
  EXPECT_TRUE(RowIs(2 * 38, 7));
  EXPECT_TRUE(RowIs(2 * 293 + 1, 7));
  EXPECT_TRUE(RowIs(2 * 294, 0));
  TakePictureGeometry(session);
  EXPECT_FALSE(session.presentation.teletext_layout);  // a graphics frame in the visible area
}

// The picture starts where the horizontal sync puts it: the television shows
// a line from 15 us after its sync, which comes R0 + 1 - R2 characters before
// the line's end; R8's display skew delays the characters. What falls off the
// left or right edge is not seen; past R1 characters is border.
TEST_F(RendererTest, PictureStartsWhereTheHorizontalSyncPutsIt) {
  struct Case {
    uint8_t control;
    int r1, r2, r8;
    int left;         // pixel of the first character seen
    int first_shown;  // the character it is
  };
  const Case cases[] = {
      {0x88, 40, 49, 0x00, 0, 0},      {0x88, 32, 45, 0x00, 64, 0}, {0x88, 38, 48, 0x00, 16, 0},
      {0x88, 1, 30, 0x00, 19 * 16, 0}, {0x88, 32, 49, 0x00, 0, 0},  {0x88, 40, 52, 0x00, 0, 3},
      {0x88, 40, 49, 0x10, 16, 0},     {0x88, 40, 49, 0x20, 32, 0}, {0x9C, 80, 98, 0x00, 0, 0},
      {0x9C, 64, 90, 0x00, 64, 0},     {0x9C, 80, 100, 0x00, 0, 2}, {0x9C, 80, 60, 0x00, 38 * 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "R1 " << c.r1 << " R2 " << c.r2 << " R8 " << c.r8);
    InitRenderer(m);
    Mode(c.control, c.r1, 32, 7, 0x5800);
    Crtc(2, static_cast<uint8_t>(c.r2));
    Crtc(8, static_cast<uint8_t>(0xC0 | c.r8));
    Palette(0, 0);
    Palette(1, 2);
    std::memset(m.memory_map.ram + 0x5800, 0xFF, 0x2800);
    for (int k = 0; k < 80; ++k) m.memory_map.ram[0x5800 + 8 * k] = static_cast<uint8_t>(k);
    Line(0, kFirstRow);
    const int row = 2 * kFirstRow;
    const int w = (c.control & 0x10) ? 8 : 16;
    const int right = std::min(c.left + (c.r1 - c.first_shown) * w, kFrameWidth);
    EXPECT_TRUE(RowIs(row, 0, 0, c.left));
    EXPECT_TRUE(RowIs(row, 0, right, kFrameWidth)) << "border past R1";
    // The first character seen: its byte's bits, one pixel of w / 8 each.
    const int b = c.first_shown;
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(Display(row)[c.left + x], ((b >> (7 - x / (w / 8))) & 1) ? 2 : 0) << x;
  }
}

TEST_F(RendererTest, ColumnsPastR1AreBorder) {
  // R1 = 79 of 80: the last 8 pixels are border, whatever the logical plane holds.
  Mode(0x9C, 79, 32, 7, 0x3000);
  Palette(0, 5);
  Palette(1, 5);
  std::memset(m.memory_map.ram + 0x3000, 0x00, 0x5000);
  m.crtc.clear_pending = false;
  std::memset(&m.frame_buffer.logical[kFirstRow][632], 1, 8);
  Line(0, kFirstRow);
  EXPECT_TRUE(RowIs(2 * kFirstRow, 5, 0, 632));
  EXPECT_TRUE(RowIs(2 * kFirstRow, 0, 632, 640));
}

TEST_F(RendererTest, TenLineRowsHaveBlackGapLines) {
  Mode(0x9C, 80, 25, 9, 0x4000);
  Palette(1, 7);
  std::memset(m.memory_map.ram + 0x4000, 0xFF, 0x4000);
  Frame();
  for (int s = 0; s < 250; ++s) {
    const uint8_t colour = s % 10 >= 8 ? 0 : 7;
    ASSERT_TRUE(RowIs(2 * (kFirstRow + s), colour)) << s;
  }
  // The gap lines' bytes still reach the logical plane.
  EXPECT_EQ(m.frame_buffer.logical[kFirstRow + 8][0], 1);
}

TEST_F(RendererTest, HardwareWrapAround) {
  struct Case {
    uint8_t latch;
    uint32_t size;
  };
  const Case cases[] = {{0x00, 0x4000}, {0x10, 0x2000}, {0x20, 0x5000}, {0x30, 0x2800}};
  for (const Case& c : cases) {
    m.peripherals.addressable_latch = c.latch;
    Mode(0x9C, 80, 32, 7, 0x7F00);  // column 32 of row 0 reaches 0x8000
    Palette(1, 7);
    std::memset(m.memory_map.ram + 0x2000, 0x00, 0x6000);
    m.memory_map.ram[0x8000 - c.size] = 0xFF;
    m.memory_map.ram[0x7FF8] = 0x80;
    Line(0, kFirstRow);
    const uint8_t* row = Display(2 * kFirstRow);
    EXPECT_EQ(row[31 * 8], 7) << std::hex << c.size;
    EXPECT_TRUE(RowIs(2 * kFirstRow, 0, 31 * 8 + 1, 32 * 8)) << std::hex << c.size;
    EXPECT_TRUE(RowIs(2 * kFirstRow, 7, 32 * 8, 33 * 8)) << std::hex << c.size;
  }
}

TEST_F(RendererTest, FlashingColoursFollowTheFlashSelectBit) {
  Mode(0x9C, 80, 32, 7, 0x3000);
  Palette(0, 8 | 1);  // flashing red/cyan
  Palette(1, 4);      // steady blue
  m.memory_map.ram[0x3001] = 0x0F;
  Line(1, kFirstRow + 1);
  EXPECT_EQ(Display(2 * kFirstRow + 2)[0], 1);
  EXPECT_EQ(Display(2 * kFirstRow + 2)[7], 4);
  IoWrite(m, 0xFE20, 0x9D);
  Line(1, kFirstRow + 1);
  EXPECT_EQ(Display(2 * kFirstRow + 2)[0], 6);
  EXPECT_EQ(Display(2 * kFirstRow + 2)[7], 4);
}

TEST_F(RendererTest, PaletteChangeBetweenLinesShowsFromTheNextLine) {
  Mode(0x9C, 80, 32, 7, 0x3000);
  Palette(1, 7);
  std::memset(m.memory_map.ram + 0x3000, 0xFF, 0x5000);
  Line(0, kFirstRow);
  Palette(1, 2);
  Line(1, kFirstRow + 1);
  EXPECT_TRUE(RowIs(2 * kFirstRow, 7));
  EXPECT_TRUE(RowIs(2 * kFirstRow + 2, 2));
}

// A picture taller than 256 lines is drawn whole, to the end of the field; one
// taller than the frame (R6 past R4) is shown for the whole frame.
TEST_F(RendererTest, TallPicturesAreDrawnWhole) {
  struct Case {
    int r6, lines;
  };
  for (const Case& c : {Case{35, 280}, Case{36, 288}, Case{40, 320}}) {
    SCOPED_TRACE(c.r6);
    InitRenderer(m);
    Mode(0x9C, 80, c.r6, 7, 0x3000);
    Palette(1, 7);
    std::memset(m.memory_map.ram + 0x3000, 0xFF, 0x5000);
    Frame(312);
    const int drawn = std::min(c.lines, kFieldLines - kFirstRow);  // the rows the plane holds
    EXPECT_TRUE(RowIs(2 * (kFirstRow + drawn - 1) + 1, 7));
    if (kFirstRow + c.lines < kLogicalRows) {
      EXPECT_TRUE(RowIs(2 * (kFirstRow + c.lines), 0));
    }
    EXPECT_EQ(m.renderer.display_height_lines, std::min(c.lines, 312));
    TakePictureGeometry(session);
    EXPECT_FALSE(session.presentation.teletext_layout);  // a graphics frame in the area
  }
}

// The window shows the visible area: a picture moved up or down (*TV) and a
// picture taller than 256 lines are seen whole, with the border around them.
TEST_F(RendererTest, MovedAndTallPicturesAreSeenInTheWindow) {
  struct Case {
    int first_row, r6;
  };
  for (const Case& c : {Case{38, 32}, Case{26, 35}, Case{50, 32}, Case{24, 36}}) {
    SCOPED_TRACE(c.first_row);
    InitRenderer(m);
    Mode(0x9C, 80, c.r6, 7, 0x3000);
    Palette(1, 7);
    std::memset(m.memory_map.ram + 0x3000, 0xFF, 0x5000);
    Frame(311, c.first_row, true);  // the whole 312-line frame
    TakePictureGeometry(session);
    ClientPicture p;
    PaintFrame(session, 640, 2 * kVisibleLines, &p);
    const int top = 2 * (c.first_row - kVisibleFirstLine), bottom = top + 2 * 8 * c.r6;
    for (int y = 0; y < 2 * kVisibleLines; ++y) {
      const uint32_t expected = y >= top && y < bottom ? 0xFFFFFFu : 0x000000u;
      ASSERT_EQ(p.pixels[static_cast<size_t>(y) * 640 + 100], expected) << y;
    }
  }
}

TEST_F(RendererTest, RegisterWriteBlanksTheLogicalPlaneAtCharacterRowZero) {
  Mode(0x9C, 80, 32, 7, 0x3000);
  m.crtc.clear_pending = false;
  std::memset(m.frame_buffer.logical, 3, sizeof m.frame_buffer.logical);
  Crtc(0, 0x7F);
  EXPECT_TRUE(m.crtc.clear_pending);
  TakePictureGeometry(session);
  session.presentation.geometry_dirty = false;
  Line(9, kFirstRow + 9);  // character row 1: not yet
  EXPECT_EQ(m.frame_buffer.logical[300][0], 3);
  Line(0, kFirstRow);
  EXPECT_FALSE(m.crtc.clear_pending);
  TakePictureGeometry(session);
  EXPECT_TRUE(session.presentation.geometry_dirty);
  EXPECT_EQ(m.frame_buffer.logical[300][0], 0);
  EXPECT_EQ(m.frame_buffer.logical[0][639], 0);
}

// Settings that leave nothing to show give border lines and no picture to
// measure; teletext leaves the plane to the teletext renderer.
TEST_F(RendererTest, SettingsWithNothingToShowGiveBorder) {
  struct Case {
    const char* name;
    uint8_t control;
    int r1, r6, r8, r9;
    uint8_t shown;  // what rows 38 and 294 hold after the frame
  };
  const Case cases[] = {
      {"R1 0", 0x9C, 0, 32, 0, 7, 0},
      {"R6 0", 0x9C, 80, 0, 0, 7, 0},
      {"display skew 3", 0x9C, 80, 32, 0x30, 7, 0},
      {"no graphics mode", 0x8C, 80, 32, 0, 7, 0},
      {"teletext", 0x4B, 40, 25, 0, 18, 5},
  };
  for (const Case& c : cases) {
    Mode(c.control, c.r1, c.r6, c.r9, 0x3000);
    Crtc(8, static_cast<uint8_t>(c.r8));
    std::memset(m.memory_map.ram + 0x3000, 0xFF, 0x5000);
    std::memset(m.frame_buffer.display, 5, sizeof m.frame_buffer.display);
    InvalidateRenderedRows(m.renderer, 0, kLogicalRows);
    TakePictureGeometry(session);
    session.presentation.teletext_layout = true;
    Frame();
    EXPECT_TRUE(RowIs(2 * kFirstRow, c.shown)) << c.name;
    EXPECT_TRUE(RowIs(2 * (kFirstRow + 256), c.shown)) << c.name;
    TakePictureGeometry(session);
    EXPECT_TRUE(session.presentation.teletext_layout) << c.name << ": no graphics frame measured";
  }
}

TEST_F(RendererTest, ScanlineZeroRecordsTheFirstDisplayRow) {
  Mode(0x9C, 80, 32, 7, 0x3000);
  Line(0, 77);
  EXPECT_EQ(m.renderer.first_display_row, 77);
  IoWrite(m, 0xFE20, 0x4B);  // recorded in teletext too
  Line(0, 12);
  EXPECT_EQ(m.renderer.first_display_row, 12);
}

// Cursor cases at character row 2, column 5 of the usual two-colour settings.
struct CursorCase {
  const char* name;
  uint8_t control, r10, r11, r8;
  bool blink_on;
  int first_display_row, rows;  // display rows (two a scan line) from 2 x (38 + 16 + start)
  int from, to;                 // pixel columns within the cell
};

// A frame drawn after a change, with rows drawn before from other state, must
// equal the same frame drawn from nothing: every input to a row counts.
TEST_F(RendererTest, RedrawnFramesMatchFramesDrawnAfresh) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"one screen byte", [this] { m.memory_map.ram[0x3000 + 8 * 40 + 3] ^= 0x5A; }},
      {"a palette entry", [this] { Palette(1, 4); }},
      {"the flash select bit", [this] { IoWrite(m, 0xFE20, m.video_ula.control ^ 0x01); }},
      {"the mode", [this] { Mode(0xD8, 80, 32, 7, 0x3000); }},
      {"fewer displayed characters", [this] { Mode(0xF4, 70, 32, 7, 0x3000); }},
      {"the screen start", [this] { Mode(0xF4, 80, 32, 7, 0x3800); }},
      {"ten-line rows", [this] { Mode(0xF4, 80, 25, 9, 0x3000); }},
      {"fewer rows", [this] { Mode(0xF4, 80, 20, 7, 0x3000); }},
      {"the cursor moved", [this] { Crtc(15, 200); }},
      {"a teletext page drawn between", [this] { RenderTeletextFrame(m); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitRenderer(m);
    Mode(0xF4, 80, 32, 7, 0x3000);  // MODE 2
    Pattern(0x3000, 0x8000);
    for (int i = 0; i < 16; ++i) Palette(i, i & 0x0F);
    Crtc(8, 0);
    Crtc(10, 0x07);
    Crtc(11, 8);
    Crtc(14, 0x06);
    Crtc(15, 165);
    Frame();
    Frame();  // the same again: rows left as they are
    c.change();
    const auto before = std::make_unique<FrameBuffer>(m.frame_buffer);
    const bool clear_pending = m.crtc.clear_pending;
    Frame();
    const auto redrawn = std::make_unique<FrameBuffer>(m.frame_buffer);
    m.frame_buffer = *before;
    m.crtc.clear_pending = clear_pending;
    InvalidateRenderedRows(m.renderer, 0, kLogicalRows);
    Frame();
    EXPECT_EQ(std::memcmp(redrawn->display, m.frame_buffer.display, sizeof m.frame_buffer.display),
              0);
    EXPECT_EQ(std::memcmp(redrawn->logical, m.frame_buffer.logical, sizeof m.frame_buffer.logical),
              0);
  }
}

TEST_F(RendererTest, CursorShapesAndBlinkPhases) {
  const CursorCase cases[] = {
      {"wide, R10 0x67 R11 8, blink on", 0x9C, 0x67, 8, 0, true, 38, 2, 0, 8},
      {"narrow, 0x1C", 0x1C, 0x67, 8, 0, true, 38, 0, 0, 0},
      {"second segment only, 0x5C", 0x5C, 0x67, 8, 0, true, 38, 2, 8, 16},
      {"blink off phase", 0x9C, 0x67, 8, 0, false, 38, 0, 0, 0},
      {"R10 0x47 blink on", 0x9C, 0x47, 8, 0, true, 38, 2, 0, 8},
      {"R10 0x27 never", 0x9C, 0x27, 8, 0, true, 38, 0, 0, 0},
      {"R10 0x07 steady", 0x9C, 0x07, 8, 0, false, 38, 2, 0, 8},
      {"R8 delay 11", 0x9C, 0x07, 8, 0xC0, true, 38, 0, 0, 0},
      {"R8 cursor delay 10: two characters on", 0x9C, 0x07, 8, 0x80, true, 38, 2, 16, 24},
      {"R8 cursor delay 01", 0x9C, 0x07, 8, 0x40, true, 38, 2, 8, 16},
      {"block 0-7", 0x9C, 0x00, 7, 0, true, 38, 16, 0, 8},          // 8 scan lines
      {"R11 past the cell", 0x9C, 0x05, 20, 0, true, 38, 6, 0, 8},  // lines 5-7
      {"end before start", 0x9C, 0x05, 3, 0, true, 38, 0, 0, 0},
      {"other first row", 0x9C, 0x07, 8, 0, true, 40, 2, 0, 8},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(m.frame_buffer.display, 0, sizeof m.frame_buffer.display);
    Mode(c.control, 80, 32, 7, 0x3000);
    std::memset(m.memory_map.ram + 0x3000, 0x00, 0x5000);
    Crtc(8, c.r8);
    Crtc(10, c.r10);
    Crtc(11, c.r11);
    Crtc(14, 0x06);  // cursor address 0x600 + 2 x 80 + 5 = screen start + 165
    Crtc(15, 165);
    m.crtc.blink_fields = c.blink_on ? 0 : 0x18;  // the off phase of both rates
    Frame(274, c.first_display_row);
    const int start = c.r10 & 0x1F;
    const int top = 2 * (c.first_display_row + 2 * 8 + start);
    for (int row = 0; row < kDisplayRows; ++row) {
      const bool in_cursor = row >= top && row < top + c.rows;
      for (int x = 0; x < kFrameWidth; ++x) {
        const bool lit = in_cursor && x >= 5 * 8 + c.from && x < 5 * 8 + c.to;
        ASSERT_EQ(m.frame_buffer.display[row][x], lit ? 7 : 0) << "row " << row << " x " << x;
      }
    }
  }
}

// The cursor inverts what it covers: it shows on every colour, in every mode,
// over the scan lines R10-R11 picks out of the mode's character rows.
TEST_F(RendererTest, CursorShowsOnEveryBackgroundInEveryMode) {
  struct Case {
    const char* mode;
    uint8_t control;
    int r1, r9, scan_lines;
  };
  const Case cases[] = {
      {"MODE 0", 0x9C, 80, 7, 1}, {"MODE 1", 0xD8, 80, 7, 1}, {"MODE 2", 0xF4, 80, 7, 1},
      {"MODE 3", 0x9C, 80, 9, 2}, {"MODE 4", 0x88, 40, 7, 1}, {"MODE 5", 0xC4, 40, 7, 1},
      {"MODE 6", 0x88, 40, 9, 2},
  };
  for (const Case& c : cases) {
    for (int colour = 0; colour < 8; ++colour) {
      SCOPED_TRACE(std::string(c.mode) + " on colour " + std::to_string(colour));
      InitRenderer(m);
      Mode(c.control, c.r1, 25, c.r9, 0x3000);
      std::memset(m.memory_map.ram + 0x3000, 0xFF, 0x5000);
      for (int i = 0; i < 16; ++i) IoWrite(m, 0xFE21, static_cast<uint8_t>(i << 4 | (colour ^ 7)));
      Crtc(8, 0);
      Crtc(10, 0x67);  // the operating systems' underline cursor: lines 7-8
      Crtc(11, 8);
      Crtc(14, 0x06);
      Crtc(15, 0);  // row 0, column 0
      m.crtc.blink_fields = 0;
      Frame();
      const int top = 2 * (kFirstRow + 7), bottom = top + 2 * c.scan_lines;
      int inverted = 0;
      for (int row = 2 * kFirstRow; row < 2 * (kFirstRow + 25 * (c.r9 + 1)); ++row) {
        // The gap lines of ten-line rows are black.
        const bool gap = (row / 2 - kFirstRow) % (c.r9 + 1) >= 8;
        const int background = gap ? 0 : colour;
        for (int x = 0; x < kFrameWidth; ++x) {
          const int v = m.frame_buffer.display[row][x];
          if (v != background) {
            ++inverted;
            ASSERT_EQ(v, background ^ 7) << "row " << row << " x " << x;
            ASSERT_TRUE(row >= top && row < bottom) << "row " << row;
          }
        }
      }
      EXPECT_GT(inverted, 0);
      EXPECT_EQ(inverted % (2 * c.scan_lines), 0);
    }
  }
}

TEST_F(RendererTest, CursorWidthIsOneCharacterOfTheMode) {
  // The cursor address counts screen bytes (w host pixels each); the cursor
  // is one text character of the mode wide.
  struct Case {
    uint8_t control;
    int r1, w, width;
  };
  const Case cases[] = {{0x9C, 80, 8, 8},
                        {0xD8, 80, 8, 16},
                        {0xF4, 80, 8, 32},
                        {0x88, 40, 16, 16},
                        {0xC4, 40, 16, 32}};
  for (const Case& c : cases) {
    std::memset(m.frame_buffer.display, 0, sizeof m.frame_buffer.display);
    Mode(c.control, c.r1, 32, 7, 0x3000);
    Crtc(8, 0);
    Crtc(10, 0x07);
    Crtc(11, 7);
    Crtc(14, 0x06);
    Crtc(15, 2);  // byte column 2 of row 0
    Frame();
    const int row = 2 * (kFirstRow + 7);
    const int x = 2 * c.w;
    EXPECT_TRUE(RowIs(row, 0, 0, x)) << std::hex << int{c.control};
    EXPECT_TRUE(RowIs(row, 7, x, x + c.width)) << std::hex << int{c.control};
    EXPECT_TRUE(RowIs(row, 0, x + c.width, kFrameWidth)) << std::hex << int{c.control};
    EXPECT_TRUE(RowIs(row + 1, 7, x, x + c.width)) << std::hex << int{c.control};  // a scan line
    EXPECT_TRUE(RowIs(row + 2, 0)) << std::hex << int{c.control};
  }
}

TEST_F(RendererTest, CursorFollowsCentredCharacters) {
  // 32 characters centred in a 40-character line by R2: the cursor's cell
  // starts after the 4-character border, and rows are 32 characters apart.
  Mode(0x88, 32, 32, 7, 0x5800);
  Crtc(2, 45);
  Crtc(8, 0);
  Crtc(10, 0x07);
  Crtc(11, 7);
  Crtc(14, 0x0B);
  Crtc(15, 32 + 3);  // row 1, column 3
  Frame();
  const int row = 2 * (kFirstRow + 8 + 7);
  EXPECT_TRUE(RowIs(row, 0, 0, (4 + 3) * 16));
  EXPECT_TRUE(RowIs(row, 7, (4 + 3) * 16, (4 + 4) * 16));
  EXPECT_TRUE(RowIs(row, 0, (4 + 4) * 16, kFrameWidth));
}

TEST_F(RendererTest, CursorOutOfRangeIsNotDrawn) {
  struct Case {
    uint8_t r14, r15;
  };
  // Before the screen start; past row 31; row 256 wrapping to a huge offset.
  const Case cases[] = {{0x05, 0xFF}, {0x06 + 10, 0x00}, {0x3F, 0xFF}, {0x00, 0x00}};
  for (const Case& c : cases) {
    std::memset(m.frame_buffer.display, 0, sizeof m.frame_buffer.display);
    Mode(0x9C, 80, 32, 7, 0x3000);
    Crtc(8, 0);
    Crtc(10, 0x07);
    Crtc(11, 0x1F);
    Crtc(14, c.r14);
    Crtc(15, c.r15);
    Frame();
    bool any = false;
    for (int row = 0; row < kDisplayRows; ++row) any |= !RowIs(row, 0);
    EXPECT_FALSE(any) << std::hex << int{c.r14} << " " << int{c.r15};
  }
}

TEST_F(RendererTest, CursorClippedAtTheBottomOfThePlane) {
  Mode(0x9C, 80, 32, 7, 0x3000);
  std::memset(m.frame_buffer.display, 0, sizeof m.frame_buffer.display);
  Crtc(8, 0);
  Crtc(10, 0x00);
  Crtc(11, 0x1F);  // 32 display rows from the top of the cell
  Crtc(14, 0x06);
  Crtc(15, 80);    // row 1, column 0
  Frame(20, 300);  // rows past the plane's last are not drawn
  // Output row 308 onward: display rows 616-625, the last ones of the plane.
  EXPECT_TRUE(RowIs(615, 0));
  for (int row = 616; row < kDisplayRows; ++row) EXPECT_TRUE(RowIs(row, 7, 0, 8)) << row;
}

// Every register value and screen start stays inside RAM and the planes
// (the sanitizer build checks the accesses).
TEST_F(RendererTest, ExtremeRegistersStayInBounds) {
  const uint8_t controls[] = {0x9C, 0xD8, 0xF4, 0x88, 0xC4, 0xE0, 0x80, 0xFD};
  for (uint8_t control : controls) {
    for (int r1 : {1, 79, 80, 255}) {
      for (int r2 : {0, 98, 255}) {
        for (int r9 : {0, 7, 31}) {
          for (int r12 : {0x00, 0x1F, 0x20, 0x3F}) {
            IoWrite(m, 0xFE20, control);
            Crtc(0, r2 == 0 ? 0 : 0xFF);
            Crtc(1, static_cast<uint8_t>(r1));
            Crtc(2, static_cast<uint8_t>(r2));
            Crtc(6, 0x7F);
            Crtc(8, r2 == 255 ? 0x50 : 0x00);
            Crtc(9, static_cast<uint8_t>(r9));
            Crtc(10, 0x1F);
            Crtc(11, 0x1F);
            Crtc(12, static_cast<uint8_t>(r12));
            Crtc(13, 0xFF);
            Crtc(14, 0x3F);
            Crtc(15, 0xFF);
            Frame(312, 0);
          }
        }
      }
    }
  }
  // Output rows outside the planes are ignored.
  Mode(0x9C, 80, 32, 7, 0x3000);
  Line(5, 313);
  Line(5, -1);
  SUCCEED();
}

}  // namespace
