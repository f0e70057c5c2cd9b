// The video ULA: the palette-write rule per colour depth, the per-scanline
// history and the quantities derived from the control register.
#include "video/video_ula.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/machine.h"
#include "core/memory.h"
#include "tests/machine_fixture.h"
#include "video/crtc6845.h"

namespace {

// Drives the video ULA mostly through IoWrite, to 0xFE20 for the control byte and 0xFE21 for
// palette bytes. It then checks the places a write lands: the live registers, the history row
// picked by run_loop.scanline, and the I/O image. The control byte decides how later palette bytes
// are decoded, so it is written first wherever a palette byte follows. The last tests set fields
// directly to check the derived widths and the break values.
class VideoUlaTest : public BareMachineTest {};

TEST_F(VideoUlaTest, PaletteWriteRulePerColourDepth) {
  struct Case {
    uint8_t control, value;
    int logical;
    uint8_t colour;
  };
  // The high bits pick the entry and the low nibble XOR 7 gives the colour. With control 0xC4,
  // 0x84 has bit 7 set and bit 5 clear, so entry 2, and 4 ^ 7 = 3.
  const Case cases[] = {
      {0x9C, 0x07, 0, 0x00},  // two colours: 0x07 ^ 7 = 0, black
      {0x9C, 0x80, 1, 0x07},  // 0x80 ^ 7 = 0x87, low nibble 7: white
      {0x88, 0xF8, 1, 0x0F},  // flash bit kept
      {0x4B, 0x86, 1, 0x01},  // teletext: the two-colour rule
      {0xD8, 0xA0, 3, 0x07},  // four colours: bits 7 and 5
      {0xD8, 0x50, 0, 0x07},  // bits 7 and 5 clear
      {0xC4, 0x84, 2, 0x03},  // bit 7 only
      {0xC4, 0x26, 1, 0x01},  // bit 5 only
      {0xF4, 0x50, 5, 0x07},  // sixteen colours: bits 7-4
      {0xF4, 0xFB, 15, 0x0C},
  };
  for (const Case& c : cases) {
    // No four-bit colour can equal 0x55, so an entry still holding it was not written.
    std::memset(m.video_ula.palette, 0x55, sizeof m.video_ula.palette);
    m.run_loop.scanline = 100;
    IoWrite(m, 0xFE20, c.control);
    IoWrite(m, 0xFE21, c.value);
    for (int i = 0; i < 16; ++i) {
      const uint8_t expected = i == c.logical ? c.colour : 0x55;
      EXPECT_EQ(m.video_ula.palette[i], expected) << std::hex << "control " << int{c.control}
                                                  << " value " << int{c.value} << " entry " << i;
    }
    EXPECT_EQ(m.video_ula.palette_by_line[100][c.logical], c.colour);
    EXPECT_EQ(IoImage(m)[0x21], c.value);
  }
}

TEST_F(VideoUlaTest, PaletteWritesIgnoredWithoutAGraphicsMode) {
  for (uint8_t control : {0x0C, 0x10, 0x8C, 0xF0}) {  // bits 4-2 of 011 or 100
    IoWrite(m, 0xFE20, control);
    EXPECT_EQ(BitsPerPixel(m.video_ula), 0);
    std::memset(m.video_ula.palette, 0x55, sizeof m.video_ula.palette);
    IoWrite(m, 0xFE21, 0x07);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.video_ula.palette[i], 0x55);
    // The raw byte reaches the I/O image even though no palette entry took it.
    EXPECT_EQ(IoImage(m)[0x21], 0x07);
  }
}

TEST_F(VideoUlaTest, ControlWriteRecordsTheLine) {
  m.run_loop.scanline = 312;
  IoWrite(m, 0xFE20, 0x9C);
  EXPECT_EQ(m.video_ula.control, 0x9C);
  EXPECT_EQ(m.video_ula.control_by_line[312], 0x9C);
  // The write touches the current scanline's row and leaves the one before at zero.
  EXPECT_EQ(m.video_ula.control_by_line[311], 0x00);
  EXPECT_EQ(IoImage(m)[0x20], 0x9C);
}

TEST_F(VideoUlaTest, HistoryCarriesForward) {
  m.run_loop.scanline = 10;
  IoWrite(m, 0xFE20, 0xF4);
  IoWrite(m, 0xFE21, 0x34);  // logical 3 := 3 ^ ... (0x34 ^ 7) & 15 = 3
  CarryLineHistory(m.video_ula, 10, 11);
  EXPECT_EQ(m.video_ula.control_by_line[11], 0xF4);
  EXPECT_EQ(m.video_ula.palette_by_line[11][3], 0x03);
  m.run_loop.scanline = 11;
  IoWrite(m, 0xFE21, 0x30);  // logical 3 := 7 on line 11 only
  EXPECT_EQ(m.video_ula.palette_by_line[10][3], 0x03);
  EXPECT_EQ(m.video_ula.palette_by_line[11][3], 0x07);
  CarryLineHistory(m.video_ula, 312, 0);
  EXPECT_EQ(m.video_ula.control_by_line[0], m.video_ula.control_by_line[312]);
  // Out-of-range lines are ignored rather than written.
  CarryLineHistory(m.video_ula, -1, 313);
}

TEST_F(VideoUlaTest, BitsPerPixelAndNominalWidth) {
  struct Case {
    uint8_t control;
    int bpp, nominal;
  };
  // Bits 4-2 settle both results. 0xC4 holds 001 there: two bits per pixel, and 40 characters
  // because bit 4 is clear.
  const Case cases[] = {
      {0x9C, 1, 80}, {0xD8, 2, 80}, {0xF4, 4, 80}, {0x88, 1, 40},
      {0xC4, 2, 40}, {0xE0, 4, 40}, {0x4B, 1, 40}, {0x0C, 0, 0},
  };
  for (const Case& c : cases) {
    m.video_ula.control = c.control;
    EXPECT_EQ(BitsPerPixel(m.video_ula), c.bpp) << std::hex << int{c.control};
    EXPECT_EQ(NominalCharactersPerLine(m.video_ula), c.nominal) << std::hex << int{c.control};
  }
}

TEST_F(VideoUlaTest, BreakValues) {
  m.video_ula.control = 0x12;
  // The live palette and a history row are both dirtied because the reset has to clear both.
  m.video_ula.palette[4] = 9;
  m.video_ula.palette_by_line[200][4] = 9;
  ResetVideoUlaBreak(m.video_ula);
  EXPECT_EQ(m.video_ula.control, 0xD8);
  EXPECT_EQ(m.video_ula.palette[4], 0);
  EXPECT_EQ(m.video_ula.palette_by_line[200][4], 0);
}

}  // namespace
