// The screen's text for the clipboard: the teletext page, graphics cells read
// back through the OS's font in each colour depth and colour order, cells
// that match nothing; and the commands that take the screen's text and
// picture out (Copy Screen Text, Save Screenshot) and the About box.
#include "output/screen_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hosts/headless/dialogs.h"
#include "machine_folder.h"
#include "session/commands.h"
#include "video/video_ula.h"

namespace {

constexpr uint16_t kFont = 0xD000;

// A font of 96 made-up glyphs, all different and (but the space) drawn.
uint8_t GlyphRow(int glyph, int line) {
  return glyph == 0 ? 0 : static_cast<uint8_t>((glyph * 7 + line * 29 + 1) | 0x81);
}

class ScreenTextTest : public MachineFixture {
 protected:
  ScreenTextTest() {
    for (int g = 0; g < 96; ++g)
      for (int line = 0; line < 8; ++line)
        os_.bytes[kFont - 0xC000 + 8 * g + line] = GlyphRow(g, line);
  }
  // A graphics mode of bpp bits a pixel, columns characters a row, the screen at 0x3000.
  void Mode(int bpp, int columns, int rows) {
    const uint8_t control = bpp == 1 ? 0x88 : bpp == 2 ? 0xC4 : 0xF4;  // modes 4, 1, 2
    m.video_ula.control = control;
    m.crtc.r[1] = static_cast<uint8_t>(columns * bpp);
    m.crtc.r[6] = static_cast<uint8_t>(rows);
    m.crtc.r[12] = 0x3000 / 8 / 256;
    m.crtc.r[13] = 0;
  }
  // Character c drawn at a cell in colours fg on bg (logical colours).
  void Draw(int bpp, int columns, int row, int column, char c, int fg, int bg) {
    const int per_byte = 8 / bpp;
    for (int byte = 0; byte < bpp; ++byte) {
      const uint32_t address = 0x3000 + (row * columns * bpp + column * bpp + byte) * 8;
      for (int line = 0; line < 8; ++line) {
        const uint8_t bits = c == ' ' ? 0 : GlyphRow(c - 32, line);
        uint8_t out = 0;
        for (int k = 0; k < per_byte; ++k) {
          const bool on = bits & (0x80 >> (byte * per_byte + k));
          const int colour = on ? fg : bg;
          for (int b = 0; b < bpp; ++b)
            if (colour & (1 << (bpp - 1 - b)))
              out |= static_cast<uint8_t>(1 << (7 - k - b * per_byte));
        }
        m.memory_map.ram[address + line] = out;
      }
    }
  }
};

TEST_F(ScreenTextTest, TeletextPageIsItsCharacters) {
  ASSERT_TRUE(Start());
  m.video_ula.control = 0x4B;
  m.crtc.r[12] = 0x28;  // 0x7C00
  m.crtc.r[13] = 0;
  std::memset(m.memory_map.ram + 0x7C00, ' ', 1000);
  std::memcpy(m.memory_map.ram + 0x7C00, "\x81HELLO  ", 8);  // a control code reads as a space
  std::memcpy(m.memory_map.ram + 0x7C00 + 80, "LINE 3", 6);
  EXPECT_EQ(ScreenText(m), " HELLO\n\nLINE 3\n");
}

struct GraphicsCase {
  int bpp, columns, fg, bg;
};
class GraphicsText : public ScreenTextTest, public ::testing::WithParamInterface<GraphicsCase> {};

TEST_P(GraphicsText, CellsAreReadBackThroughTheFont) {
  const GraphicsCase& g = GetParam();
  ASSERT_TRUE(Start());
  Mode(g.bpp, g.columns, 3);
  std::memset(m.memory_map.ram + 0x3000, 0, 0x5000);
  const char* row0 = "Hi, BBC!";
  for (int i = 0; row0[i]; ++i) Draw(g.bpp, g.columns, 0, i, row0[i], g.fg, g.bg);
  for (int i = 8; i < g.columns; ++i) Draw(g.bpp, g.columns, 0, i, ' ', g.fg, g.bg);
  // Row 2: inverse colours, then a cell that is no character.
  Draw(g.bpp, g.columns, 2, 0, 'Z', g.bg, g.fg);
  m.memory_map.ram[0x3000 + (2 * g.columns * g.bpp + g.bpp) * 8] = 0x18;
  EXPECT_EQ(ScreenText(m), "Hi, BBC!\n\nZ?\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, GraphicsText,
                         ::testing::Values(GraphicsCase{1, 40, 1, 0},     // MODE 4 white on black
                                           GraphicsCase{1, 40, 0, 1},     // and black on white
                                           GraphicsCase{2, 40, 3, 0},     // MODE 1
                                           GraphicsCase{2, 40, 1, 2},     // red on yellow
                                           GraphicsCase{4, 20, 7, 0},     // MODE 2
                                           GraphicsCase{4, 20, 9, 12}));  // flashing colours

// Eight blank bytes inside a font, where a glyph ends and the next begins,
// start a run that looks like a font too, here with a blank last "glyph"
// that every blank cell would match; the real font reads more cells.
TEST_F(ScreenTextTest, TheFontIsTheRunThatReadsTheScreen) {
  ASSERT_TRUE(Start());
  uint8_t* misplaced = m.memory_map.ram + kFont + 8 * ('A' - 32) + 4;
  std::memset(misplaced, 0, 8);           // A's last rows, B's first
  std::memset(misplaced + 8 * 95, 0, 8);  // past the font
  Mode(1, 40, 2);
  std::memset(m.memory_map.ram + 0x3000, 0, 0x5000);
  const char* text = "CDE FG";
  for (int i = 0; text[i]; ++i) Draw(1, 40, 0, i, text[i], 1, 0);
  EXPECT_EQ(ScreenText(m), "CDE FG\n");
}

TEST_F(ScreenTextTest, WithoutAFontEveryDrawnCellIsUnknown) {
  ASSERT_TRUE(Start());
  Mode(1, 40, 1);
  std::memset(m.memory_map.ram + 0x3000, 0, 0x5000);
  Draw(1, 40, 0, 0, 'A', 1, 0);
  Draw(1, 40, 0, 1, 'B', 1, 0);
  std::memset(m.memory_map.ram + kFont, 0x55, 96 * 8);  // the font is gone
  EXPECT_EQ(ScreenText(m), "??\n");
}

TEST_F(ScreenTextTest, CopyScreenTextPutsItOnTheClipboard) {
  ASSERT_TRUE(Start());
  Mode(1, 40, 1);
  std::memset(m.memory_map.ram + 0x3000, 0, 0x5000);
  Draw(1, 40, 0, 0, 'O', 1, 0);
  Draw(1, 40, 0, 1, 'K', 1, 0);
  HandleMenuCommand(session, kCmdCopyScreenText);
  EXPECT_EQ(headless_clipboard, "OK\n");
}

TEST_F(ScreenTextTest, SaveScreenshotWritesThePictureTheWindowShows) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(RunFrames(15));  // a frame presented
  const std::string file = folder_.Sub("shot.png");
  headless_options.dialog_answers = {file};
  shown_dialogs.clear();
  HandleMenuCommand(session, kCmdSaveScreenshot);
  ASSERT_EQ(shown_dialogs.size(), 1u);
  EXPECT_EQ(shown_dialogs[0].kind, "Save");
  EXPECT_TRUE(shown_dialogs[0].confirm_overwrite);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_GT(std::filesystem::file_size(file), 100u);
  // A file that cannot be written says so.
  headless_options.dialog_answers = {folder_.Sub("no/such/folder/shot.png")};
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdSaveScreenshot);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_NE(shown_boxes[0].text.find("cannot be saved"), std::string::npos);
}

TEST_F(ScreenTextTest, AboutShowsTheAboutBox) {
  ASSERT_TRUE(Start());
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdAbout);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].caption, "About Corvale");
}

}  // namespace
