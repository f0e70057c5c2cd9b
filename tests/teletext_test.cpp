// The teletext renderer: the glyph store, every control code, hold graphics,
// double height, flashing, conceal, the page address and the cursor.
#include "video/teletext.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/memory.h"
#include "shell/headless/headless.h"
#include "shell/host.h"
#include "shell/presentation.h"
#include "shell/session.h"
#include "tests/session_fixture.h"
#include "video/crtc6845.h"
#include "video/renderer.h"
#include "video/video_ula.h"

namespace {

// The order matters, because the values are passed to TeletextGlyph as plain table numbers: normal
// height, then the top and bottom halves for double height.
enum { kNormal, kTop, kBottom };

// A page with every control code and every character.
const char* const kShowcase[25] = {
    "\x8d\x83  Corvale teletext: every control code",
    "\x8d\x83  Corvale teletext: every control code",
    "\x81red \x82green \x83yellow \x84"
    "blue \x85magenta",
    "\x86"
    "cyan \x87white \x88"
    "flash\x89steady \x8a\x8b\x8e\x8f\x90\x9b none",
    "\x84\x9d\x87 white on blue \x9c black bg \x98hidden\x82shown",
    "\x91\x7f\x7f\x92\x7f\x7f\x93\x7f\x7f\x94\x7f\x7f\x95\x7f\x7f\x96\x7f\x7f\x97\x7f\x7f",
    "\x97\x9a\x7f\x7f\x35\x6a\x99\x7f\x7f\x35\x6a \x9e\x96\x7f\x83\x7f\x9f\x7f",
    "\x97\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2a\x2b\x2c\x2d\x2e\x2f"
    "\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3a\x3b\x3c\x3d\x3e\x3f",
    "\x97\x60\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x6f"
    "\x70\x71\x72\x73\x74\x75\x76\x77\x78\x79\x7a\x7b\x7c\x7d\x7e\x7f",
    "\x9a\x97\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2a\x2b\x2c\x2d\x2e\x2f"
    "\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3a\x3b\x3c\x3d\x3e\x3f",
    "",
    " !\"#$%&'()*+,-./0123456789:;<=>?",
    " @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
    " `abcdefghijklmnopqrstuvwxyz{|}~\x7f",
    "",
    "\x83The quick brown fox jumps over the lazy",
    "\x86"
    "dog. Prices from #5 (\x7b, \x5c, \x7d) \x5b \x5d \x5e \x5f",
    "\x82"
    "Glyphs: quay, jig, pyx; \"quotes\" & 50%",
    "\x8d\x86"
    "Double height: Hello",
    "\x8d\x86"
    "Double height: Hello",
    "\x85\x9d\x84 Blue on magenta, \x87white\x9c black",
    "\x96\x9e\x7f\x7f\x81\x7f\x9fheld then released",
    "",
    "\x93"
    "abc\x83"
    "abc \x94\x9a"
    "abc\x99"
    "abc",
    "\x84\x9d\x83Page 100  Corvale  18 Dec 2026 10:07",
};
// Tests write character bytes into screen memory with Row, set the display up through Crtc and
// IoWrite, draw with RenderTeletextFrame, and compare the frame buffer with glyphs from
// TeletextGlyph. Cell relies on the glyph store being right, which the first group of tests checks
// on its own.
class TeletextTest : public SessionTest {
 protected:
  // Besides running before each test it is called again inside one, so it must bring everything
  // back to the start, session included.
  void SetUp() override {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    InitSession(session, CORVALE_PROGRAM_DIR, 1);
    // Selects teletext with the narrow cursor. The graphics tests write 0x9C to the same register.
    IoWrite(m, 0xFE20, 0x4B);
    Crtc(8, 0x93);
    Crtc(9, 18);
    Crtc(10, 0x20);  // no cursor unless a test asks
    Crtc(11, 0x13);
    Crtc(12, 0x28);
    Crtc(13, 0x00);
    // The start address takes effect when it is latched, not when it is written, so every change
    // of registers 12 and 13 must be followed by this call.
    CrtcLatchScreenStart(m.crtc);
    // The 0x400 bytes cover the 1000 of the page and the 24 after it, which come into view when
    // the start address moves.
    std::memset(m.memory_map.ram + 0x7C00, 0x20, 0x400);
    // The shown flash phase, and no change during the test.
    m.teletext.flash_phase = 0;
    m.teletext.flash_next_cycle = UINT64_MAX;
  }
  // FE00 then FE01, as the I/O page stores the address byte.
  void Crtc(int reg, uint8_t value) {
    IoImage(m)[0x00] = static_cast<uint8_t>(reg);
    IoWrite(m, 0xFE01, value);
  }
  // Fills a row from its first column and leaves the rest as it was. There are 40 bytes to a row,
  // so row 3 begins at 0x7C78.
  void Row(int row, std::vector<uint8_t> bytes, uint16_t base = 0x7C00) {
    for (size_t i = 0; i < bytes.size(); ++i) m.memory_map.ram[base + 40 * row + i] = bytes[i];
  }
  // True when the cell shows the glyph in the colours, every pixel.
  ::testing::AssertionResult Cell(int row, int column, int table, int glyph, int fg, int bg) {
    const uint8_t* g = TeletextGlyph(table, glyph);
    for (int r = 0; r < 10; ++r) {
      for (int d = 0; d < 8; ++d) {
        const int expected = (g[r] >> (7 - d)) & 1 ? fg : bg;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const int got = m.frame_buffer.display[20 * row + 2 * r + dy][16 * column + 2 * d + dx];
            if (got != expected) {
              return ::testing::AssertionFailure()
                     << "cell " << row << "," << column << " dot row " << r << " dot " << d
                     << ": colour " << got << ", expected " << expected;
            }
          }
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// ---- Glyph store ----

TEST_F(TeletextTest, MosaicGlyphsShowTheirSixels) {
  // Each of the six bits is one block, from the top left: bits 0 and 1 are the top pair, 2 and 3
  // the middle, 4 and 5 the bottom. For n = 6 the top right and middle left are lit, which gives
  // 0x0F in rows 0 to 2, 0xF0 in rows 3 to 6 and 0 below.
  for (int n = 0; n < 64; ++n) {
    const uint8_t* contiguous = TeletextGlyph(kNormal, 0x80 + n);
    const uint8_t* separated = TeletextGlyph(kNormal, 0xC0 + n);
    for (int r = 0; r < 10; ++r) {
      // Ten rows don't divide by three, so the middle band has four rows and the others three.
      const int band = r < 3 ? 0 : r < 7 ? 1 : 2;
      const bool left = n & (1 << (2 * band)), right = n & (2 << (2 * band));
      EXPECT_EQ(contiguous[r], (left ? 0xF0 : 0) | (right ? 0x0F : 0)) << n << " row " << r;
      // A separated block loses the last row of its band and the rightmost of its four dots. With
      // all six lit, a row is 0xEE instead of 0xFF, and rows 2, 6 and 9 are blank.
      const bool gap = r == 2 || r == 6 || r == 9;
      EXPECT_EQ(separated[r], gap ? 0 : (left ? 0xE0 : 0) | (right ? 0x0E : 0)) << n << " " << r;
    }
  }
}

TEST_F(TeletextTest, DoubleHeightTablesRepeatRows) {
  for (int g = 0; g < 256; ++g) {
    const uint8_t* normal = TeletextGlyph(kNormal, g);
    for (int r = 0; r < 10; ++r) {
      // The top half stretches rows 0 to 4 of the normal glyph and the bottom half rows 5 to 9.
      // Row 7, for example, is normal row 3 in the top table and normal row 8 in the bottom one.
      EXPECT_EQ(TeletextGlyph(kTop, g)[r], normal[r / 2]) << g;
      EXPECT_EQ(TeletextGlyph(kBottom, g)[r], normal[5 + r / 2]) << g;
    }
  }
}

TEST_F(TeletextTest, CharacterSetShape) {
  const std::string descenders = ",;gjpqy";
  // Codes below 0x20 need blank glyphs, so one that reaches the store draws nothing.
  for (int g = 0; g < 0x20; ++g) {
    for (int r = 0; r < 10; ++r) EXPECT_EQ(TeletextGlyph(kNormal, g)[r], 0) << g;
  }
  for (int g = 0x20; g < 0x80; ++g) {
    const uint8_t* glyph = TeletextGlyph(kNormal, g);
    // The empty top row keeps a character apart from the row above it.
    EXPECT_EQ(glyph[0], 0) << std::hex << g;
    bool lower = false;
    for (int r = 0; r < 10; ++r) {
      // The outer dot on each side stays clear, so neighbouring characters don't touch.
      EXPECT_EQ(glyph[r] & 0x81, 0) << std::hex << g << " row " << r;  // bits 6-1 only
      if (g != 0x7D) {
        EXPECT_EQ(glyph[r] & 0x40, 0) << std::hex << g;
      }  // bit 6: three quarters
      // Rows 8 and 9 lie below the baseline. Just the descenders, the fractions and the solid
      // block may use them.
      if (r >= 8 && glyph[r]) lower = true;
    }
    const bool fraction = g == 0x5C || g == 0x7B || g == 0x7D;
    const bool expect_lower =
        descenders.find(static_cast<char>(g)) != std::string::npos || fraction || g == 0x7F;
    EXPECT_EQ(lower, expect_lower) << std::hex << g;
    bool any = false;
    for (int r = 0; r < 10; ++r) any |= glyph[r] != 0;
    EXPECT_EQ(any, g != 0x20) << std::hex << g;
    // Every printable character has a glyph of its own.
    for (int other = 0x20; other < g; ++other) {
      EXPECT_NE(std::memcmp(glyph, TeletextGlyph(kNormal, other), 10), 0)
          << std::hex << g << " looks like " << other;
    }
  }
  // Makes sure the exception above is needed, as this glyph really does use the extra column.
  EXPECT_TRUE(TeletextGlyph(kNormal, 0x7D)[1] & 0x40);
  // The solid block fills five columns and nine rows, less than a full cell. In graphics the same
  // code draws mosaic 0xBF, which fills the cell.
  for (int r = 1; r < 10; ++r) EXPECT_EQ(TeletextGlyph(kNormal, 0x7F)[r], 0x3E);
  // The pound sign's crossbar and the long dash's full-width bar.
  EXPECT_EQ(TeletextGlyph(kNormal, 0x60)[4], 0x3E);
}

// ---- Pages ----

TEST_F(TeletextTest, PageOfSpacesIsBackground) {
  // A colour that the page does not use, so pixels left undrawn stand out.
  std::memset(m.frame_buffer.display, 5, sizeof m.frame_buffer.display);
  RenderTeletextFrame(m);
  // 25 rows of 20 lines make the 500 lines of the page.
  for (int row = 0; row < 500; ++row) {
    for (int x = 0; x < kFrameWidth; ++x) ASSERT_EQ(m.frame_buffer.display[row][x], 0) << row;
  }
  EXPECT_EQ(m.frame_buffer.display[500][0], 5);  // rows below the page are not touched
  EXPECT_TRUE(m.crtc.clear_pending);
  TakePictureGeometry(session);
  // Half of the 500 lines, as the picture height counts each pair of display lines once.
  EXPECT_EQ(session.presentation.picture_height, 250);
  EXPECT_TRUE(session.presentation.teletext_layout);
}

TEST_F(TeletextTest, ControlCodeEdgeCases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // The column to look at, then the table, glyph number and two colours expected there.
    int column, table, glyph, fg, bg;
  };
  // With graphics on, codes 0x20 to 0x3F become glyphs 0x80 to 0x9F and 0x60 to 0x7F become 0xA0
  // to 0xBF; separated mosaics lie 0x40 higher. So 0x35 is drawn as 0x95, or as 0xD5 when
  // separated. The codes between, 0x40 to 0x5F, stay letters. A held mosaic appears in the cell of
  // the hold code itself, and a new background also starts in its own cell, with the foreground
  // colour of that moment.
  const Case cases[] = {
      {"plain text", {0x41}, 0, kNormal, 0x41, 7, 0},
      {"A after graphics blue", {0x94, 0x41}, 1, kNormal, 0x41, 4, 0},
      {"0x7F after graphics blue", {0x94, 0x7F}, 1, kNormal, 0xBF, 4, 0},
      {"0x7F separated", {0x94, 0x9A, 0x7F}, 2, kNormal, 0xFF, 4, 0},
      {"0x23 mosaic", {0x91, 0x23}, 1, kNormal, 0x83, 1, 0},
      {"0x40 stays a letter", {0x94, 0x40}, 1, kNormal, 0x40, 4, 0},
      {"0x5F stays a letter", {0x94, 0x5F}, 1, kNormal, 0x5F, 4, 0},
      {"0x60 mosaic", {0x94, 0x60}, 1, kNormal, 0xA0, 4, 0},
      {"separated first", {0x9A, 0x93, 0x35}, 2, kNormal, 0xD5, 3, 0},
      {"contiguous again", {0x9A, 0x93, 0x99, 0x35}, 3, kNormal, 0x95, 3, 0},
      {"bit 7 characters", {0xC1}, 0, kNormal, 0x41, 7, 0},
      {"graphics colour code cell", {0x94}, 0, kNormal, 0x80, 4, 0},
      {"held mosaic", {0x94, 0x7F, 0x9E}, 2, kNormal, 0xBF, 4, 0},
      {"a space is held too", {0x94, 0x7F, 0x20, 0x9E}, 3, kNormal, 0x80, 4, 0},
      {"hold before any mosaic", {0x94, 0x9E}, 1, kNormal, 0x80, 4, 0},
      {"hold: the mosaic", {0x94, 0x9E, 0x7F, 0x81, 0x42}, 2, kNormal, 0xBF, 4, 0},
      {"hold: held in alphanumerics", {0x94, 0x9E, 0x7F, 0x81, 0x42}, 3, kNormal, 0x7F, 1, 0},
      {"hold: then B", {0x94, 0x9E, 0x7F, 0x81, 0x42}, 4, kNormal, 0x42, 1, 0},
      {"release", {0x94, 0x9E, 0x7F, 0x9F}, 3, kNormal, 0x80, 4, 0},
      {"held through separated code", {0x94, 0x9E, 0x7F, 0x9A}, 3, kNormal, 0xC0, 4, 0},
      {"new background cell", {0x84, 0x9D}, 1, kNormal, 0x20, 4, 4},
      {"text on new background", {0x84, 0x9D, 0x87, 0x41}, 3, kNormal, 0x41, 7, 4},
      {"black background cell", {0x84, 0x9D, 0x87, 0x41, 0x9C}, 4, kNormal, 0x20, 7, 0},
      {"after black background", {0x84, 0x9D, 0x87, 0x41, 0x9C, 0x42}, 5, kNormal, 0x42, 7, 0},
      {"conceal", {0x83, 0x9D, 0x98, 0x41}, 3, kNormal, 0x41, 0, 0},
      {"colour code ends conceal", {0x98, 0x41, 0x86, 0x42}, 3, kNormal, 0x42, 6, 0},
      {"flash shown phase", {0x82, 0x88, 0x41}, 2, kNormal, 0x41, 2, 0},
      {"normal height ends hold", {0x94, 0x9E, 0x7F, 0x8C, 0x01}, 4, kNormal, 0x80, 4, 0},
  };
  for (const Case& c : cases) {
    // Without this, the end of a longer row would still be there when a shorter case follows it.
    std::memset(m.memory_map.ram + 0x7C00, 0x20, 0x400);
    Row(3, c.bytes);
    RenderTeletextFrame(m);
    EXPECT_TRUE(Cell(3, c.column, c.table, c.glyph, c.fg, c.bg)) << c.name;
  }
}

TEST_F(TeletextTest, CodesWithoutEffectShowAsSpaces) {
  // The row sets red on yellow before the code and checks the letter after it. The value 0x07
  // shows that bit 7 counts for control codes: were it ignored, the letter would turn white as
  // after 0x87. For characters the bit is ignored, as 0xC1 above shows.
  for (uint8_t code : {0x00, 0x07, 0x1F, 0x80, 0x8A, 0x8B, 0x8E, 0x8F, 0x90, 0x9B}) {
    std::memset(m.memory_map.ram + 0x7C00, 0x20, 0x400);
    Row(0, {0x83, 0x9D, 0x81, code, 0x41});
    RenderTeletextFrame(m);
    EXPECT_TRUE(Cell(0, 3, kNormal, 0x20, 1, 3)) << std::hex << int{code};
    EXPECT_TRUE(Cell(0, 4, kNormal, 0x41, 1, 3)) << std::hex << int{code};
  }
}

TEST_F(TeletextTest, AttributesResetAtEachRow) {
  // Leaves a background, a colour, flashing, separated mosaics and hold switched on at the end of
  // the row. None of them may reach the A below, which must be white on black.
  Row(0, {0x84, 0x9D, 0x81, 0x88, 0x9A, 0x9E});
  Row(1, {0x41});
  RenderTeletextFrame(m);
  EXPECT_TRUE(Cell(1, 0, kNormal, 0x41, 7, 0));
}

TEST_F(TeletextTest, FlashingTextHiddenPhase) {
  // SetUp has put the next change out of reach, so drawing does not alter the phase set here.
  m.teletext.flash_phase = 1;
  Row(0, {0x82, 0x88, 0x41, 0x89, 0x42});
  Row(1, {0x84, 0x9D, 0x81, 0x88, 0x41, 0x89, 0x42});
  Row(2, {0x91, 0x88, 0x7F});
  RenderTeletextFrame(m);
  EXPECT_TRUE(Cell(0, 2, kNormal, 0x41, 0, 0));
  // Steady text after flashing text is shown in its own colour, even while
  // the flashing text is hidden.
  EXPECT_TRUE(Cell(0, 4, kNormal, 0x42, 2, 0));
  // Hidden text takes the background colour, here blue, rather than black.
  EXPECT_TRUE(Cell(1, 4, kNormal, 0x41, 4, 4));
  EXPECT_TRUE(Cell(1, 6, kNormal, 0x42, 1, 4));
  // Flashing mosaics stay mosaics.
  EXPECT_TRUE(Cell(2, 2, kNormal, 0xBF, 0, 0));
  // While hidden, both colours are 0 and the check above would accept any glyph. Drawing the shown
  // phase proves that it is the mosaic.
  m.teletext.flash_phase = 0;
  RenderTeletextFrame(m);
  EXPECT_TRUE(Cell(2, 2, kNormal, 0xBF, 1, 0));
}

TEST_F(TeletextTest, FlashTimerRunsOnEmulatedTime) {
  // Two million emulated cycles make a second.
  constexpr uint64_t kCyclesPerMs = 2000;
  m.teletext.flash_phase = 0;
  // The change falls due at the present moment, and the clock then moves on by 4000 cycles, so the
  // first frame finds it past.
  m.teletext.flash_next_cycle = m.run_loop.cycles_total;
  m.run_loop.cycles_total += 2 * kCyclesPerMs;
  const uint64_t before = m.run_loop.cycles_total;
  RenderTeletextFrame(m);
  EXPECT_EQ(m.teletext.flash_phase, 1);  // hidden for 333 ms
  // The next change is counted from the cycle of the frame that made this one, not from the old
  // due time, so a late frame moves the whole rhythm along.
  EXPECT_EQ(m.teletext.flash_next_cycle, before + 333 * kCyclesPerMs);
  RenderTeletextFrame(m);  // not yet past: no change
  EXPECT_EQ(m.teletext.flash_phase, 1);
  // One millisecond more than the hidden time, which puts the clock 2000 cycles past the due time.
  m.run_loop.cycles_total += 334 * kCyclesPerMs;
  const uint64_t before2 = m.run_loop.cycles_total;
  RenderTeletextFrame(m);
  EXPECT_EQ(m.teletext.flash_phase, 0);  // shown for 667 ms
  EXPECT_EQ(m.teletext.flash_next_cycle, before2 + 667 * kCyclesPerMs);
}

TEST_F(TeletextTest, DoubleHeightRowsAlternateHalves) {
  Row(0, {0x8D, 0x41});
  Row(1, {0x8D, 0x41});
  Row(2, {0x42});
  // Row 2 has no double height code, so this row begins a new pair with top halves. The columns
  // test that the code works from its place onward, that a repeat changes nothing, and that 0x8C
  // goes back to normal height within the row.
  Row(3, {0x41, 0x8D, 0x41, 0x8D, 0x42, 0x8C, 0x43});
  RenderTeletextFrame(m);
  EXPECT_TRUE(Cell(0, 1, kTop, 0x41, 7, 0));
  EXPECT_TRUE(Cell(1, 1, kBottom, 0x41, 7, 0));
  EXPECT_TRUE(Cell(2, 0, kNormal, 0x42, 7, 0));
  EXPECT_TRUE(Cell(3, 0, kNormal, 0x41, 7, 0));  // before the code: normal height
  EXPECT_TRUE(Cell(3, 2, kTop, 0x41, 7, 0));
  EXPECT_TRUE(Cell(3, 4, kTop, 0x42, 7, 0));  // a second code in the row does not toggle
  EXPECT_TRUE(Cell(3, 6, kNormal, 0x43, 7, 0));
  // The half to draw is carried from row to row, so it has to be reset between frames. Without
  // that, row 0 could come out as a bottom half the second time.
  RenderTeletextFrame(m);  // every frame starts with top halves again
  EXPECT_TRUE(Cell(0, 1, kTop, 0x41, 7, 0));
}

TEST_F(TeletextTest, PageAddresses) {
  struct Case {
    uint8_t r12, r13;
    uint16_t first;
  };
  // In these cases the address is the register pair plus 0x5400: 0x2800 gives 0x7C00 and 0x3FFF
  // gives 0x93FF.
  const Case cases[] = {
      {0x28, 0x00, 0x7C00}, {0x20, 0x00, 0x7400}, {0x2B, 0xF0, 0x7FF0}, {0x3F, 0xFF, 0x93FF}};
  for (const Case& c : cases) {
    // The range ends at 0x93FF, the highest address in the table, so a character found on the page
    // is the one placed by the test.
    std::memset(m.memory_map.ram + 0x7000, 0x20, 0x2400);
    m.memory_map.ram[c.first] = 0x41;
    Crtc(12, c.r12);
    Crtc(13, c.r13);
    CrtcLatchScreenStart(m.crtc);
    RenderTeletextFrame(m);
    EXPECT_TRUE(Cell(0, 0, kNormal, 0x41, 7, 0)) << std::hex << c.first;
  }
  // From 0x7FF0: 16 bytes, then on at 0x7C00.
  std::memset(m.memory_map.ram + 0x7000, 0x20, 0x2400);
  m.memory_map.ram[0x7FFF] = 0x42;
  m.memory_map.ram[0x7C00] = 0x43;
  // The letter D lies where a plain count upward would go after 0x7FFF. Column 16 must show the C
  // from 0x7C00 instead.
  m.memory_map.ram[0x8000] = 0x44;
  Crtc(12, 0x2B);
  Crtc(13, 0xF0);
  CrtcLatchScreenStart(m.crtc);
  RenderTeletextFrame(m);
  EXPECT_TRUE(Cell(0, 15, kNormal, 0x42, 7, 0));
  EXPECT_TRUE(Cell(0, 16, kNormal, 0x43, 7, 0));
  char rows[25][41];
  // The text reader has to follow the same wrap as the renderer.
  TeletextPageText(m, rows);
  EXPECT_EQ(rows[0][15], 'B');
  EXPECT_EQ(rows[0][16], 'C');
}

TEST_F(TeletextTest, Cursor) {
  struct Case {
    const char* name;
    // Registers 14 and 15 hold the cursor's address. Its offset from 0x2800 gives the cell: 0x2829
    // is 41, so row 1, column 1, while 999 is the last cell, row 24, column 39. Offsets of 1000
    // and -1 are off the page.
    uint8_t control, r10, r11, r14, r15;
    bool blink_on;
    // The first and last lit pixel within the cell, both included. A row of -1 means that no
    // cursor may appear anywhere.
    int row, column, x0, x1;
  };
  const Case cases[] = {
      {"usual, wide", 0xCB, 0x72, 0x13, 0x28, 41, true, 1, 1, 2, 15},
      {"narrow", 0x4B, 0x72, 0x13, 0x28, 41, true, 1, 1, 3, 14},
      {"steady", 0x4B, 0x12, 0x13, 0x28, 41, false, 1, 1, 3, 14},
      {"blinking on", 0x4B, 0x52, 0x13, 0x2B, 999 - 768, true, 24, 39, 3, 14},
      {"blinking off phase", 0x4B, 0x52, 0x13, 0x28, 5, false, -1, 0, 0, 0},
      {"no cursor width", 0x0B, 0x72, 0x13, 0x28, 5, true, -1, 0, 0, 0},
      {"offset 1000", 0x4B, 0x72, 0x13, 0x2B, 0xE8, true, -1, 0, 0, 0},
      {"negative offset", 0x4B, 0x72, 0x13, 0x27, 0xFF, true, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::memset(m.frame_buffer.display, 0, sizeof m.frame_buffer.display);
    IoWrite(m, 0xFE20, c.control);
    Crtc(10, c.r10);
    Crtc(11, c.r11);
    Crtc(14, c.r14);
    Crtc(15, c.r15);
    // The blink state matters just when register 10 asks for blinking: the steady case sets it to
    // false and must still be lit.
    m.run_loop.cursor_blink_on = c.blink_on;
    RenderTeletextFrame(m);
    for (int row = 0; row < 500; ++row) {
      for (int x = 0; x < kFrameWidth; ++x) {
        const bool lit = c.row >= 0 && (row == 20 * c.row + 18 || row == 20 * c.row + 19) &&
                         x >= 16 * c.column + c.x0 && x <= 16 * c.column + c.x1;
        ASSERT_EQ(m.frame_buffer.display[row][x], lit ? 7 : 0)
            << c.name << " row " << row << " x " << x;
      }
    }
  }
}

// A page drawn after a change, over rows left from earlier pages, must equal
// the same page drawn on a clear plane: every input to a row counts.
TEST_F(TeletextTest, RedrawnPagesMatchPagesDrawnAfresh) {
  // The renderer leaves rows alone that it takes to be unchanged. Each case changes one thing that
  // a row depends on, and a dependency missed by the renderer leaves an old row in the picture.
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"one character", [this] { m.memory_map.ram[0x7C00 + 40 * 6 + 9] = 'Q'; }},
      {"a colour code at the start of a row", [this] { m.memory_map.ram[0x7C00 + 40 * 2] = 0x91; }},
      {"double height in a row above", [this] { m.memory_map.ram[0x7C00 + 40 * 1] = 0x8D; }},
      {"the flash phase", [this] { m.teletext.flash_phase ^= 1; }},
      {"the cursor moved", [this] { Crtc(15, 200); }},
      {"the cursor hidden", [this] { Crtc(10, 0x20); }},
      {"the page start",
       [this] {
         // Moves the page on by exactly one row, so every row now takes its bytes from a different
         // address.
         Crtc(13, 40);
         CrtcLatchScreenStart(m.crtc);
       }},
      {"a graphics line drawn between",
       [this] {
         // This writes into the frame buffer without touching screen memory. Comparing the bytes
         // of a row is therefore not enough to know that its pixels are still there.
         IoWrite(m, 0xFE20, 0x9C);
         Crtc(1, 40);
         Crtc(6, 25);
         m.run_loop.scanline = 0;
         m.run_loop.lines_since_vsync = 41;  // over the dots of row 2 of the glyphs
         RenderLine(m);                      // black, as the palette is
         // Back to teletext, since the last drawing is a teletext page again.
         IoWrite(m, 0xFE20, 0x4B);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own start, because the changes stay in memory and in the registers.
    SetUp();
    // The row has a letter of its own, flashing text and a mosaic, so a row drawn in the wrong
    // place or phase is seen.
    for (int row = 0; row < 25; ++row) Row(row, {0x81, uint8_t('A' + row), 0x88, 'f', 0x94, 0x7F});
    Row(3, {0x8D, 0x83, 'D', 'H'});
    Crtc(10, 0x60);  // a blinking cursor, shown
    Crtc(14, 0x28);
    // Offset 45 is row 1, column 5. The case that moves the cursor sends it to 200, row 5, column
    // 0, so one row has to lose it and another to gain it.
    Crtc(15, 45);
    m.run_loop.cursor_blink_on = true;
    RenderTeletextFrame(m);
    RenderTeletextFrame(m);  // the same again: rows left as they are
    c.change();
    RenderTeletextFrame(m);
    // Copied now, as the same frame buffer is used for the fresh drawing.
    std::vector<uint8_t> redrawn(&m.frame_buffer.display[0][0],
                                 &m.frame_buffer.display[0][0] + sizeof m.frame_buffer.display);
    std::memset(m.frame_buffer.display, 0, sizeof m.frame_buffer.display);
    // Needed after the clear: the renderer would otherwise believe the rows are still drawn and
    // leave them black.
    ForgetTeletextRows(m.teletext);
    RenderTeletextFrame(m);
    EXPECT_EQ(std::memcmp(redrawn.data(), m.frame_buffer.display, redrawn.size()), 0);
  }
}

TEST_F(TeletextTest, PageTextShowsControlCodesAsSpaces) {
  Row(0, {0x81, 'H', 'i', 0x9D, 0x01, 0xC1, '!'});
  Row(24, {'E', 'n', 'd'});
  char rows[25][41];
  TeletextPageText(m, rows);
  // The codes 0x81, 0x9D and 0x01 each become one space, so the columns keep their places, and
  // 0xC1 gives A with bit 7 dropped.
  EXPECT_STREQ(rows[0], " Hi  A!                                 ");
  EXPECT_EQ(std::string(rows[24]).substr(0, 3), "End");
  EXPECT_EQ(std::strlen(rows[12]), 40u);
}

// A page with every control code, drawn, presented at 640 x 500 and written
// as a PNG (read back here; tests/teletext_page.png in the build folder is
// there to be looked at).
TEST_F(TeletextTest, EveryControlCodePageAsPng) {
  for (int r = 0; r < 25; ++r) {
    // Short lines are filled with spaces to 40 bytes, so nothing of an earlier row remains.
    std::vector<uint8_t> bytes(40, 0x20);
    for (int i = 0; kShowcase[r][i] && i < 40; ++i)
      bytes[i] = static_cast<uint8_t>(kShowcase[r][i]);
    Row(r, bytes);
  }
  Crtc(10, 0x72);
  Crtc(14, 0x28 + 3);
  // The cell is row 22, column 5, offset 885. Three times 256 of that goes into register 14, and
  // the remaining 117 into this one.
  Crtc(15, 22 * 40 + 5 - 3 * 256);
  IoWrite(m, 0xFE20, 0xCB);
  m.run_loop.cursor_blink_on = true;
  RenderTeletextFrame(m);

  // What the page says, cell by cell.
  EXPECT_TRUE(Cell(0, 4, kTop, 'C', 3, 0));
  EXPECT_TRUE(Cell(1, 4, kBottom, 'C', 3, 0));
  EXPECT_TRUE(Cell(2, 1, kNormal, 'r', 1, 0));
  EXPECT_TRUE(Cell(4, 4, kNormal, 'w', 7, 4));
  EXPECT_TRUE(Cell(5, 1, kNormal, 0xBF, 1, 0));
  EXPECT_TRUE(Cell(6, 2, kNormal, 0xFF, 7, 0));
  EXPECT_TRUE(Cell(6, 7, kNormal, 0xBF, 7, 0));

  ClientPicture client;
  TakePictureGeometry(session);
  // Asks for the layout to be worked out again for the client size passed to PaintFrame.
  session.presentation.geometry_dirty = true;
  // The client is exactly as large as the teletext picture, so pixels are copied without scaling.
  PaintFrame(session, 640, 500, &client);
  HeadlessPicture picture{client.width, client.height, client.pixels};
  const std::string file = std::string(CORVALE_BINARY_DIR) + "/teletext_page.png";
  ASSERT_TRUE(WritePng(file, picture));

  png_image image;
  // The simplified libpng interface wants the structure cleared and its version set before the
  // first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  // The format is chosen between the two read calls, and PNG_IMAGE_SIZE below depends on it: three
  // bytes per pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 500u);
  // A sample is enough. The steps of 7 and 3 don't keep time with the cells of 20 and 16, so
  // different parts of them are met.
  for (int y = 0; y < 500; y += 7) {
    for (int x = 0; x < 640; x += 3) {
      // Client pixels are packed as 0xRRGGBB, so red is found by shifting down 16 bits.
      const uint32_t p = client.pixels[y * 640 + x];
      const uint8_t* q = &rgb[(y * 640 + x) * 3];
      ASSERT_EQ(q[0], p >> 16);
      ASSERT_EQ(q[1], (p >> 8) & 0xFF);
      ASSERT_EQ(q[2], p & 0xFF);
    }
  }
  // Both failures must come back as false: a folder that does not exist, and a picture with no
  // pixels.
  EXPECT_FALSE(WritePng(std::string(CORVALE_BINARY_DIR) + "/no/such/folder/x.png", picture));
  EXPECT_FALSE(WritePng(file, HeadlessPicture{}));
}

}  // namespace

// ---- End to end: the headless runner's pictures ----

#include "tests/machine_folder.h"

namespace {

// An operating system that sets a screen mode from a table of CRTC values at
// C100, then either copies a teletext page from C200-C5FF to 7C00 or fills
// 3000-7FFF with 0xF0, and spins.
OsImage ScreenOs(uint8_t control, const uint8_t crtc_values[16], bool teletext) {
  // The image begins at 0xC000, so offset 0x100 in its bytes is address C100.
  OsImage os;
  os.Put(0xC000, {0x78, 0xA2,    0xFF, 0x9A,        // SEI: LDX #&FF: TXS
                  0xA9, control,                    // LDA #control
                  0x8D, 0x20,    0xFE,              // STA &FE20
                  0xA9, 0x07,    0x8D, 0x21, 0xFE,  // logical 0 black
                  0xA9, 0x80,    0x8D, 0x21, 0xFE,  // logical 1 white
                  0xA2, 0x00,                       // LDX #0
                  0x8E, 0x00,    0xFE,              // C015: STX &FE00
                  0xBD, 0x00,    0xC1,              // LDA &C100,X
                  0x8D, 0x01,    0xFE,              // STA &FE01
                  0xE8, 0xE0,    0x10,              // INX: CPX #16
                  0xD0, 0xF2});                     // BNE C015
  if (teletext) {
    // The first part is 35 bytes long and its last branch falls through to C023, so both versions
    // must begin there. This loop copies four pages side by side, with X running through 256
    // values, which makes 1024 bytes.
    os.Put(0xC023, {0xA2, 0x00,                          // LDX #0
                    0xBD, 0x00, 0xC2, 0x9D, 0x00, 0x7C,  // C025: LDA &C200,X: STA &7C00,X
                    0xBD, 0x00, 0xC3, 0x9D, 0x00, 0x7D, 0xBD, 0x00, 0xC4, 0x9D, 0x00,
                    0x7E, 0xBD, 0x00, 0xC5, 0x9D, 0x00, 0x7F, 0xE8, 0xD0, 0xE5,  // INX: BNE C025
                    0x4C, 0x40, 0xC0});                                          // C040: JMP C040
  } else {
    // Uses a pointer at &70 and &71. Y covers a page, then the high byte goes up, and the loop
    // ends when it reaches 0x80, so the last byte written is 7FFF.
    os.Put(0xC023, {0xA9, 0xF0, 0xA0, 0x00, 0x84, 0x70,  // LDA #&F0: LDY #0: STY &70
                    0xA2, 0x30, 0x86, 0x71,              // LDX #&30: STX &71
                    0x91, 0x70, 0xC8, 0xD0, 0xFB,        // C02D: STA (&70),Y: INY: BNE C02D
                    0xE6, 0x71, 0xA6, 0x71, 0xE0, 0x80,  // INC &71: LDX &71: CPX #&80
                    0xD0, 0xF3,                          // BNE C02D
                    0x4C, 0x3A, 0xC0});                  // C03A: JMP C03A
  }
  for (int i = 0; i < 16; ++i) os.bytes[0x100 + i] = crtc_values[i];
  // The reset vector, where the processor takes its first address. FFFE is the interrupt vector;
  // the SEI at the start keeps maskable interrupts out.
  os.Vector(0xFFFC, 0xC000);
  os.Vector(0xFFFE, 0xC040);
  return os;
}

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Gives the pixel as 0xRRGGBB. The position isn't checked, so it must lie within the picture.
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

// Returns false if the file can't be opened as a PNG or decoded. Width and height are filled in
// last, so they stay as they were on failure.
bool ReadPng(const std::string& file, Png* png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  png->rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png->rgb.data(), 0, nullptr)) return false;
  png->width = static_cast<int>(image.width);
  png->height = static_cast<int>(image.height);
  return true;
}

// Returns the status from std::system, which is 0 when the program ran and succeeded. Both output
// streams go to stdout.txt in the folder, and a second run replaces it. Paths are passed without
// quotes, so they must not contain spaces.
int RunHeadless(const ProgramFolder& folder, const std::string& args) {
  const std::string command = std::string(CORVALE_HEADLESS_EXE) + " --dir " + folder.path() + " " +
                              args + " > " + folder.Sub("stdout.txt") + " 2>&1";
  return std::system(command.c_str());
}

// The index is the CRTC register. Registers 12 and 13 put the page at 7C00, and 14 and 15 put the
// cursor on its first cell.
const uint8_t kTeletextCrtc[16] = {0x3F, 0x28, 0x33, 0x24, 0x1E, 0x02, 0x19, 0x1B,
                                   0x93, 0x12, 0x72, 0x13, 0x28, 0x00, 0x28, 0x00};
// 80 characters by 32 rows of 8 lines are 20,480 bytes, just the range 3000-7FFF that ScreenOs
// fills. The start 0x0600 counts in units of 8 bytes, which gives 0x3000.
const uint8_t kGraphicsCrtc[16] = {0x7F, 0x50, 0x62, 0x28, 0x26, 0x00, 0x20, 0x22,
                                   0x01, 0x07, 0x67, 0x08, 0x06, 0x00, 0x06, 0x00};

TEST(HeadlessScreenshot, TeletextPageAndText) {
  ProgramFolder folder("screenshot_teletext");
  OsImage os = ScreenOs(0x4B, kTeletextCrtc, true);
  // The copy loop moves the whole 1024 bytes, so the part after each short line must already hold
  // spaces.
  std::memset(&os.bytes[0x200], 0x20, 1024);
  for (int r = 0; r < 25; ++r) {
    for (int i = 0; kShowcase[r][i] && i < 40; ++i) {
      os.bytes[0x200 + 40 * r + i] = static_cast<uint8_t>(kShowcase[r][i]);
    }
  }
  folder.WriteBytes("Roms/OS", os.bytes);
  folder.Write("corvale.config", "SOCKET MOS OS\n");
  const std::string png_file = folder.Sub("page.png");
  const std::string at_file = folder.Sub("at15.png");
  ASSERT_EQ(RunHeadless(folder, "--frames 30 --text --screenshot " + png_file +
                                    " --screenshot-at 15:" + at_file),
            0);
  const std::vector<uint8_t> out = folder.Read("stdout.txt");
  const std::string text(out.begin(), out.end());
  // Fills the text to 40 columns and puts a line end on both sides, so a match means a complete
  // row and not part of one. The text must not be longer than 40.
  auto row = [](std::string r) { return "\n" + r + std::string(40 - r.size(), ' ') + "\n"; };
  EXPECT_NE(text.find(row(" red  green  yellow  blue  magenta")), std::string::npos) << text;
  EXPECT_NE(text.find(row(" The quick brown fox jumps over the lazy")), std::string::npos) << text;
  EXPECT_NE(text.find(row("   Page 100  Corvale  18 Dec 2026 10:07")), std::string::npos) << text;

  Png png;
  ASSERT_TRUE(ReadPng(png_file, &png));
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 500);
  // Row 5: full red mosaic blocks in cells 1 and 2; row 6: white separated
  // blocks in cells 2 and 3 (dot column 3 clear).
  EXPECT_EQ(png.At(16 + 8, 5 * 20 + 10), 0xFF0000u);
  EXPECT_EQ(png.At(2 * 16 + 2, 6 * 20 + 10), 0xFFFFFFu);
  // Pixel 7 of the cell is dot 3, the gap between the two halves of a separated mosaic. Pixel 2
  // above is dot 1 and lit.
  EXPECT_EQ(png.At(2 * 16 + 7, 6 * 20 + 10), 0x000000u);
  // Row 4: white on blue, then black background.
  EXPECT_EQ(png.At(3 * 16 + 1, 4 * 20 + 1), 0x0000FFu);
  // The picture taken at frame 15 is checked for its size alone.
  Png at;
  ASSERT_TRUE(ReadPng(at_file, &at));
  EXPECT_EQ(at.width, 640);
  EXPECT_EQ(at.height, 500);
  // Overwriting is allowed so that a second run of the tests does not fail here.
  std::filesystem::copy_file(png_file, std::string(CORVALE_BINARY_DIR) + "/headless_teletext.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST(HeadlessScreenshot, GraphicsPictureAtItsHeightAndStretched) {
  ProgramFolder folder("screenshot_graphics");
  folder.WriteBytes("Roms/OS", ScreenOs(0x9C, kGraphicsCrtc, false).bytes);
  folder.Write("corvale.config", "SOCKET MOS OS\n");
  const std::string png_file = folder.Sub("mode.png");
  ASSERT_EQ(RunHeadless(folder, "--frames 30 --screenshot " + png_file), 0);
  Png png;
  ASSERT_TRUE(ReadPng(png_file, &png));
  ASSERT_EQ(png.width, 640);
  // The character rows: 4 white and 4 black pixels per byte, 512 display rows,
  // ending exactly at the bottom of the picture.
  int first = -1;
  // The picture has black lines above the character rows, and their number is not fixed here. The
  // first white pixel at the left edge gives it.
  for (int y = 0; y < png.height && first < 0; ++y) {
    if (png.At(0, y) == 0xFFFFFF) first = y;
  }
  ASSERT_GE(first, 0);
  // Each scan line is drawn as two display rows, so the character rows can't start on an odd one.
  EXPECT_EQ(first % 2, 0);
  // 32 rows of 8 lines, each doubled, are 512.
  EXPECT_EQ(png.height, first + 512);
  for (int y = first; y < png.height; y += 5) {
    if (y >= first + 14 && y < first + 16) continue;  // the cursor's rows
    // Every byte is 0xF0, so pixels 0 to 3 are white and 4 to 7 black. Pixel 639 is the last of
    // its byte and so black.
    ASSERT_EQ(png.At(3, y), 0xFFFFFFu) << y;
    ASSERT_EQ(png.At(4, y), 0x000000u) << y;
    ASSERT_EQ(png.At(639, y), 0x000000u) << y;
  }
  EXPECT_EQ(png.At(0, first - 1), 0x000000u);

  const std::string wide = folder.Sub("wide.png");
  ASSERT_EQ(RunHeadless(folder, "--frames 30 --client 1920x1080 --screenshot " + wide), 0);
  Png stretched;
  ASSERT_TRUE(ReadPng(wide, &stretched));
  ASSERT_EQ(stretched.width, 1920);
  ASSERT_EQ(stretched.height, 1080);
  // The picture is scaled to the full 1080 lines and keeps its proportions. A height of 540, for
  // instance, would give a width of 1280 and bars of 320 on each side.
  const int dw = 1080 * 640 / png.height, x0 = (1920 - dw) / 2;
  // The pixel just left of the picture and the one just right of it belong to the bars; the one
  // between, at x0, is the first white pixel of the bottom line. A width or offset wrong by one
  // would show here.
  EXPECT_EQ(stretched.At(x0 - 1, 1079), 0x141414u);
  EXPECT_EQ(stretched.At(x0, 1079), 0xFFFFFFu);
  EXPECT_EQ(stretched.At(x0 + dw, 1079), 0x141414u);
}

}  // namespace
