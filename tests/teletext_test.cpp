// The teletext page through the SAA5050: where its cells sit in the display
// plane, bytes read as 7 bits, flash counted in fields, double height, the
// page address, the cursor inverting its cell, redrawn rows, the page text and
// a page with every control code. The chip's own rules are saa5050_test's.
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
#include "hosts/headless/headless.h"
#include "output/presentation.h"
#include "session/host.h"
#include "session/session.h"
#include "tests/session_fixture.h"
#include "tests/teletext_pages.h"
#include "video/crtc6845.h"
#include "video/renderer.h"
#include "video/saa5050.h"
#include "video/video_ula.h"

namespace {

enum { kNormal = kSaa5050Whole, kTop = kSaa5050TopHalf, kBottom = kSaa5050BottomHalf };

class TeletextTest : public SessionTest {
 protected:
  void SetUp() override {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    InitSession(session, CORVALE_PROGRAM_DIR, 1);
    IoWrite(m, 0xFE20, 0x4B);
    Crtc(8, 0x93);
    Crtc(9, 18);
    Crtc(10, 0x20);  // no cursor unless a test asks
    Crtc(11, 0x13);
    Crtc(12, 0x28);
    Crtc(13, 0x00);
    CrtcLatchScreenStart(m.crtc);
    std::memset(m.memory_map.ram + 0x7C00, 0x20, 0x400);
    m.teletext.field_count = 0;  // the flash's shown phase
  }
  // FE00 then FE01, as the I/O page stores the address byte.
  void Crtc(int reg, uint8_t value) {
    IoImage(m)[0x00] = static_cast<uint8_t>(reg);
    IoWrite(m, 0xFE01, value);
  }
  void Row(int row, std::vector<uint8_t> bytes, uint16_t base = 0x7C00) {
    for (size_t i = 0; i < bytes.size(); ++i) m.memory_map.ram[base + 40 * row + i] = bytes[i];
  }
  // True when the cell shows the glyph part in the colours, every pixel: the
  // chip's rounded glyph, 16 pixels by 20 lines at x = 16 x column (each
  // pixel showing the half-dot under its centre).
  ::testing::AssertionResult Cell(int row, int column, int part, int glyph, int fg, int bg) {
    uint16_t lines[kSaa5050CellLines];
    MakeSaa5050GlyphLines(static_cast<uint8_t>(glyph), static_cast<uint8_t>(part), true, lines);
    for (int l = 0; l < kSaa5050CellLines; ++l) {
      for (int x = 0; x < kSaa5050CellWidth; ++x) {
        const int expected = (lines[l] >> ((6 * x + 3) / 8)) & 1 ? fg : bg;
        const int got = m.frame_buffer.display[20 * row + l][16 * column + x];
        if (got != expected) {
          return ::testing::AssertionFailure()
                 << "cell " << row << "," << column << " line " << l << " pixel " << x
                 << ": colour " << got << ", expected " << expected;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  // The page drawn cell for cell as the chip decodes its rows.
  ::testing::AssertionResult PageIsTheChips() {
    Saa5050Scan scan{};
    const bool shown = FindSaa5050FlashShown(m.teletext.field_count);
    for (int row = 0; row < 25; ++row) {
      Saa5050Cell cells[40];
      DecodeSaa5050Row(&scan, m.memory_map.ram + 0x7C00 + 40 * row, shown, cells);
      for (int c = 0; c < 40; ++c) {
        ::testing::AssertionResult r =
            Cell(row, c, cells[c].part, cells[c].glyph, cells[c].foreground, cells[c].background);
        if (!r) return r;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(TeletextTest, PageOfSpacesIsBackground) {
  std::memset(m.frame_buffer.display, 5, sizeof m.frame_buffer.display);
  RenderTeletextFrame(m);
  for (int row = 0; row < 500; ++row) {
    for (int x = 0; x < kFrameWidth; ++x) ASSERT_EQ(m.frame_buffer.display[row][x], 0) << row;
  }                                              // the cells and the black either side of them
  EXPECT_EQ(m.frame_buffer.display[500][0], 5);  // rows below the page are not touched
  EXPECT_TRUE(m.crtc.clear_pending);
  TakePictureGeometry(session);
  EXPECT_TRUE(session.presentation.teletext_layout);
  EXPECT_EQ(PlaneRowsShown(session), 500);
}

// Rows of every kind give the chip's cells in their places.
TEST_F(TeletextTest, EveryRowIsDrawnAsTheChipDecodesIt) {
  const std::vector<std::vector<uint8_t>> rows = {
      {0x41},
      {0x94, 0x41, 0x7F, 0x9A, 0x7F, 0x99, 0x35},
      {0x94, 0x9E, 0x7F, 0x81, 0x42, 0x9F, 0x43},
      {0x84, 0x9D, 0x87, 0x41, 0x9C, 0x42},
      {0x83, 0x9D, 0x98, 0x41, 0x86, 0x42},
      {0x82, 0x88, 0x41, 0x89, 0x42},
      {0x8D, 0x41, 0x8C, 0x42},
      {0x8D, 0x41, 0x8C, 0x42},
      {0x01, 0x41, 0x12, 0x7F, 0x1D, 0x07, 0x43},  // 7 bits: 0x01 is 0x81, and so on
      {0xC1, 0xE2, 0xFF},
  };
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "flash shown" : "flash hidden");
    m.teletext.field_count = shown ? 0 : 48;
    for (size_t r = 0; r < rows.size(); ++r) Row(static_cast<int>(r), rows[r]);
    RenderTeletextFrame(m);
    EXPECT_TRUE(PageIsTheChips());
  }
}

// The SAA5050 sees 7 bits: a byte 0x00-0x1F acts as the control code 0x80 higher.
TEST_F(TeletextTest, BytesAreReadAsSevenBits) {
  Row(0, {0x81, 0x41, 0x9D, 0x84, 0x42});
  Row(1, {0x01, 0x41, 0x1D, 0x04, 0x42});
  RenderTeletextFrame(m);
  for (int c = 0; c < 5; ++c) {
    uint8_t top[20 * 16], bottom[20 * 16];
    for (int l = 0; l < 20; ++l) {
      std::memcpy(top + 16 * l, &m.frame_buffer.display[l][16 * c], 16);
      std::memcpy(bottom + 16 * l, &m.frame_buffer.display[20 + l][16 * c], 16);
    }
    EXPECT_EQ(std::memcmp(top, bottom, sizeof top), 0) << c;
  }
  EXPECT_TRUE(Cell(1, 1, kNormal, 0x41, 1, 0));
  EXPECT_TRUE(Cell(1, 4, kNormal, 0x42, 4, 1));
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
  m.teletext.field_count = 48;
  Row(0, {0x82, 0x88, 0x41, 0x89, 0x42});
  Row(1, {0x84, 0x9D, 0x81, 0x88, 0x41, 0x89, 0x42});
  Row(2, {0x91, 0x88, 0x7F});
  RenderTeletextFrame(m);
  EXPECT_TRUE(Cell(0, 2, kNormal, 0x41, 0, 0));
  // Steady text after flashing text is shown in its own colour, even while
  // the flashing text is hidden.
  EXPECT_TRUE(Cell(0, 4, kNormal, 0x42, 2, 0));
  EXPECT_TRUE(Cell(1, 4, kNormal, 0x41, 4, 4));
  EXPECT_TRUE(Cell(1, 6, kNormal, 0x42, 1, 4));
  // Flashing mosaics stay mosaics.
  EXPECT_TRUE(Cell(2, 2, kNormal, 0xBF, 0, 0));
  m.teletext.field_count = 64;
  RenderTeletextFrame(m);
  EXPECT_TRUE(Cell(2, 2, kNormal, 0xBF, 1, 0));
}

// The flash follows the chip's field count: 48 fields shown, 16 hidden, and
// each vertical sync is a field whether or not its frame is presented.
TEST_F(TeletextTest, FlashIsCountedInFields) {
  Row(0, {0x88, 0x41});
  struct Case {
    uint32_t field;
    bool shown;
  };
  for (const Case& c : {Case{0, true}, Case{47, true}, Case{48, false}, Case{63, false},
                        Case{64, true}, Case{64 * 1000 + 50, false}}) {
    m.teletext.field_count = c.field;
    RenderTeletextFrame(m);
    EXPECT_TRUE(Cell(0, 1, kNormal, 0x41, c.shown ? 7 : 0, 0)) << c.field;
  }
  const uint32_t before = m.teletext.field_count;
  CountTeletextField(m.teletext);
  EXPECT_EQ(m.teletext.field_count, before + 1);
}

// A bottom row comes only directly after a row with double height; the row
// after a bottom row is a top row again.
TEST_F(TeletextTest, DoubleHeightRowsPairUp) {
  Row(0, {0x8D, 0x41});
  Row(1, {0x8D, 0x41});
  Row(2, {0x8D, 0x42});
  Row(3, {0x43});
  Row(4, {0x41, 0x8D, 0x41, 0x8D, 0x42, 0x8C, 0x43});
  RenderTeletextFrame(m);
  EXPECT_TRUE(Cell(0, 1, kTop, 0x41, 7, 0));
  EXPECT_TRUE(Cell(1, 1, kBottom, 0x41, 7, 0));
  EXPECT_TRUE(Cell(2, 1, kTop, 0x42, 7, 0));
  EXPECT_TRUE(Cell(3, 0, kNormal, 0x20, 7, 0));  // a bottom row: normal cells show background
  EXPECT_TRUE(Cell(4, 0, kNormal, 0x41, 7, 0));  // before the code: normal height
  EXPECT_TRUE(Cell(4, 2, kTop, 0x41, 7, 0));
  EXPECT_TRUE(Cell(4, 4, kTop, 0x42, 7, 0));
  EXPECT_TRUE(Cell(4, 6, kNormal, 0x43, 7, 0));
  RenderTeletextFrame(m);  // every frame starts with a top row again
  EXPECT_TRUE(Cell(0, 1, kTop, 0x41, 7, 0));
  EXPECT_TRUE(PageIsTheChips());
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

// The cursor inverts (XOR 7) the cell the CRTC puts it on, over raster lines
// R10-R11 of the 20-line cell, on any colours.
TEST_F(TeletextTest, CursorInvertsItsCell) {
  struct Case {
    const char* name;
    uint8_t control, r10, r11, r14, r15;
    bool blink_on;
    int row, column;
  };
  const Case cases[] = {
      {"usual", 0x4B, 0x72, 0x13, 0x28, 41, true, 1, 1},
      {"wide ULA cursor bits", 0xCB, 0x72, 0x13, 0x28, 41, true, 1, 1},
      {"steady", 0x4B, 0x12, 0x13, 0x28, 41, false, 1, 1},
      {"blinking on", 0x4B, 0x52, 0x13, 0x2B, 999 - 768, true, 24, 39},
      {"blinking off phase", 0x4B, 0x52, 0x13, 0x28, 5, false, -1, 0},
      {"no cursor width", 0x0B, 0x72, 0x13, 0x28, 5, true, -1, 0},
      {"offset 1000", 0x4B, 0x72, 0x13, 0x2B, 0xE8, true, -1, 0},
      {"negative offset", 0x4B, 0x72, 0x13, 0x27, 0xFF, true, -1, 0},
  };
  for (int background = 0; background < 8; ++background) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ForgetTeletextRows(m.teletext);
      // Every cell on this background: a colour code, new background, then
      // the text colour the cell with the cursor stays in.
      for (int r = 0; r < 25; ++r) {
        std::vector<uint8_t> bytes(40, 0x20);
        if (background) bytes[0] = static_cast<uint8_t>(0x80 + background), bytes[1] = 0x9D;
        Row(r, bytes);
      }
      IoWrite(m, 0xFE20, c.control);
      Crtc(10, c.r10);
      Crtc(11, c.r11);
      Crtc(14, c.r14);
      Crtc(15, c.r15);
      m.run_loop.cursor_blink_on = c.blink_on;
      RenderTeletextFrame(m);
      for (int y = 20 * std::max(c.row, 0); y < 20 * std::max(c.row, 0) + 20; ++y) {
        for (int x = 0; x < kSaa5050RowWidth; ++x) {
          const int column = x / 16;
          const int cell_bg = background && column >= 1 ? background : 0;
          const bool lit = c.row >= 0 && y % 20 >= 18 && column == c.column;
          ASSERT_EQ(m.frame_buffer.display[y][x], lit ? (cell_bg ^ 7) : cell_bg)
              << "background " << background << " y " << y << " x " << x;
        }
      }
    }
  }
}

// A page drawn after a change, over rows left from earlier pages, must equal
// the same page drawn on a clear plane: every input to a row counts.
TEST_F(TeletextTest, RedrawnPagesMatchPagesDrawnAfresh) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"one character", [this] { m.memory_map.ram[0x7C00 + 40 * 6 + 9] = 'Q'; }},
      {"a colour code at the start of a row", [this] { m.memory_map.ram[0x7C00 + 40 * 2] = 0x91; }},
      {"double height in a row above", [this] { m.memory_map.ram[0x7C00 + 40 * 1] = 0x8D; }},
      {"the flash phase", [this] { m.teletext.field_count += 48; }},
      {"the cursor moved", [this] { Crtc(15, 200); }},
      {"the cursor moved within its row", [this] { Crtc(15, 47); }},
      {"the cursor's lines", [this] { Crtc(10, 0x62); }},
      {"the cursor in its blink's off phase", [this] { m.run_loop.cursor_blink_on = false; }},
      {"the cursor hidden", [this] { Crtc(10, 0x20); }},
      {"the page start",
       [this] {
         Crtc(13, 40);
         CrtcLatchScreenStart(m.crtc);
       }},
      {"a graphics line drawn between",
       [this] {
         IoWrite(m, 0xFE20, 0x9C);
         Crtc(1, 40);
         Crtc(6, 25);
         m.run_loop.scanline = 0;
         m.run_loop.lines_since_vsync = 41;  // over the dots of row 2 of the glyphs
         RenderLine(m);                      // black, as the palette is
         IoWrite(m, 0xFE20, 0x4B);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (int row = 0; row < 25; ++row) Row(row, {0x81, uint8_t('A' + row), 0x88, 'f', 0x94, 0x7F});
    Row(3, {0x8D, 0x83, 'D', 'H'});
    Crtc(10, 0x60);  // a blinking cursor, shown
    Crtc(14, 0x28);
    Crtc(15, 45);
    m.run_loop.cursor_blink_on = true;
    RenderTeletextFrame(m);
    RenderTeletextFrame(m);  // the same again: rows left as they are
    c.change();
    RenderTeletextFrame(m);
    std::vector<uint8_t> redrawn(&m.frame_buffer.display[0][0],
                                 &m.frame_buffer.display[0][0] + sizeof m.frame_buffer.display);
    std::memset(m.frame_buffer.display, 0, sizeof m.frame_buffer.display);
    ForgetTeletextRows(m.teletext);
    RenderTeletextFrame(m);
    EXPECT_EQ(std::memcmp(redrawn.data(), m.frame_buffer.display, redrawn.size()), 0);
  }
}

// Rows without the flash code are the same in either flash phase and are kept;
// the rows with it change, and the page equals one drawn afresh.
TEST_F(TeletextTest, FlashPhaseRedrawsOnlyTheRowsThatFlash) {
  for (int row = 0; row < 25; ++row) Row(row, {0x81, uint8_t('A' + row), 0x94, 0x7F});
  Row(7, {0x82, 0x88, 'F', 0x89, 'S'});
  Row(8, {0x08, 'G'});  // the code as a 7-bit byte
  RenderTeletextFrame(m);
  m.teletext.field_count = 48;            // hidden
  m.frame_buffer.display[20 * 3][0] = 5;  // marks a row the page leaves as it is
  RenderTeletextFrame(m);
  EXPECT_EQ(m.frame_buffer.display[20 * 3][0], 5);
  EXPECT_TRUE(Cell(7, 2, kNormal, 'F', 0, 0));
  EXPECT_TRUE(Cell(8, 1, kNormal, 'G', 0, 0));
  m.frame_buffer.display[20 * 3][0] = 0;
  std::vector<uint8_t> kept(&m.frame_buffer.display[0][0],
                            &m.frame_buffer.display[0][0] + sizeof m.frame_buffer.display);
  ForgetTeletextRows(m.teletext);
  RenderTeletextFrame(m);
  EXPECT_EQ(std::memcmp(kept.data(), m.frame_buffer.display, kept.size()), 0);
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
  auto row = [](std::string r) { return "\n" + r + std::string(40 - r.size(), ' ') + "\n"; };
  EXPECT_NE(text.find(row(" red  green  yellow  blue  magenta")), std::string::npos) << text;
  EXPECT_NE(text.find(row(" The quick brown fox jumps over the lazy")), std::string::npos) << text;
  EXPECT_NE(text.find(row("   Page 100  Corvale  18 Dec 2026 10:07")), std::string::npos) << text;

  Png png;
  ASSERT_TRUE(ReadPng(png_file, &png));
  // The visible area, as for a graphics mode; the page 36 rows down it.
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 576);
  const int top = 36;
  // Row 5: full red mosaic blocks in cells 1 and 2; row 6: white separated
  // blocks in cells 2 and 3 (dot column 3 clear).
  // (The cells are 16 pixels wide across the whole 640; a separated block's
  // half-dots 2-5 are pixels 3-7, its clear half-dots 6-7 pixels 8-10.)
  EXPECT_EQ(png.At(16 + 8, top + 5 * 20 + 10), 0xFF0000u);
  EXPECT_EQ(png.At(2 * 16 + 3, top + 6 * 20 + 10), 0xFFFFFFu);
  EXPECT_EQ(png.At(2 * 16 + 9, top + 6 * 20 + 10), 0x000000u);
  EXPECT_EQ(png.At(2 * 16 + 2, top + 6 * 20 + 10), 0x000000u);
  // Row 4: white on blue, then black background.
  EXPECT_EQ(png.At(3 * 16 + 1, top + 4 * 20 + 1), 0x0000FFu);
  Png at;
  ASSERT_TRUE(ReadPng(at_file, &at));
  EXPECT_EQ(at.width, 640);
  EXPECT_EQ(at.height, 576);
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
  // The character rows: 4 white and 4 black pixels per byte, 512 display rows
  // within the 576 of the visible area, black border above and below.
  int first = -1;
  for (int y = 0; y < png.height && first < 0; ++y) {
    if (png.At(0, y) == 0xFFFFFF) first = y;
  }
  ASSERT_GE(first, 0);
  EXPECT_EQ(first % 2, 0);
  EXPECT_EQ(png.height, 576);
  EXPECT_GT(first, 16);  // the border above the picture is seen
  EXPECT_EQ(png.At(0, first + 512), 0x000000u);
  for (int y = first; y < first + 512; y += 5) {
    if (y >= first + 14 && y < first + 16) continue;  // the cursor's rows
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
  const int dw = 1080 * 640 / png.height, x0 = (1920 - dw) / 2;
  EXPECT_EQ(stretched.At(x0 - 1, 540), 0x141414u);
  EXPECT_EQ(stretched.At(x0, 540), 0xFFFFFFu);
  EXPECT_EQ(stretched.At(x0 + dw, 540), 0x141414u);
}

}  // namespace
