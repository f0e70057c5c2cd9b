// The 6845 register file: write masks, the screen-start latches, the light
// pen, the address register, clear_pending and the read-back.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "core/memory.h"
#include "core/trace.h"
#include "tests/machine_fixture.h"
#include "video/crtc6845.h"
#include "video/renderer.h"
#include "video/video_ula.h"

namespace {

class CrtcTest : public BareMachineTest {
 protected:
  // FE00 then FE01, as the I/O page stores the address byte.
  void Poke(uint8_t address, uint8_t value) {
    IoImage(m)[0x00] = address;
    IoWrite(m, 0xFE01, value);
  }
  uint8_t Peek(uint8_t address) {
    IoImage(m)[0x00] = address;
    return IoRead(m, 0xFE01);
  }
  // What a write left in the register (R0-R11 cannot be read back).
  uint8_t Stored(uint8_t address) { return m.crtc.r[address & 0x1F]; }
};

TEST_F(CrtcTest, ScreenStartTakesEffectAtTheFrameStart) {
  Poke(12, 0x06);
  Poke(13, 0x00);
  CrtcStartFrame(m.crtc);
  EXPECT_EQ(m.crtc.row_address, 0x0600);
  Poke(12, 0x0B);
  Poke(13, 0x80);
  EXPECT_EQ(Peek(12), 0x0B) << "read back as written";
  EXPECT_EQ(Peek(13), 0x80);
  EXPECT_EQ(m.crtc.r[12], 0x06) << "the frame in progress keeps its start";
  EXPECT_EQ(m.crtc.r[13], 0x00);
  EXPECT_EQ(m.crtc.row_address, 0x0600);
  CrtcStartFrame(m.crtc);
  EXPECT_EQ(m.crtc.r[12], 0x0B);
  EXPECT_EQ(m.crtc.r[13], 0x80);
  EXPECT_EQ(m.crtc.row_address, 0x0B80);
}

TEST_F(CrtcTest, LightPenRegistersTakeOnlyTheStrobe) {
  CrtcStrobeLightPen(m.crtc, 0x7ABC);
  EXPECT_EQ(Peek(16), 0x3A);
  EXPECT_EQ(Peek(17), 0xBC);
  Poke(16, 0x11);
  Poke(17, 0x22);
  EXPECT_EQ(Peek(16), 0x3A) << "read-only";
  EXPECT_EQ(Peek(17), 0xBC);
}

TEST_F(CrtcTest, WriteMasksPerRegister) {
  struct Case {
    int reg;
    uint8_t written, read;
  };
  const Case cases[] = {
      {0, 0xFF, 0xFF},  {1, 0xFF, 0xFF},  {2, 0xFF, 0xFF},  {3, 0xFF, 0xFF},  {4, 0xFF, 0x7F},
      {5, 0xFF, 0x1F},  {6, 0xFF, 0x7F},  {7, 0xFF, 0x7F},  {8, 0xFF, 0xFF},  {9, 0xFF, 0x1F},
      {10, 0xFF, 0x7F}, {11, 0xFF, 0x1F}, {12, 0xFF, 0x3F}, {13, 0xFF, 0xFF}, {14, 0xFF, 0x3F},
      {15, 0xFF, 0xFF}, {16, 0xAB, 0x00}, {17, 0xCD, 0x00}, {18, 0xFF, 0x00}, {26, 0xFF, 0x00},
      {31, 0x5A, 0x00}, {9, 0x27, 0x07},  {4, 0x80, 0x00},  {14, 0x41, 0x01},
  };
  for (const Case& c : cases) {
    Poke(static_cast<uint8_t>(c.reg), c.written);
    CrtcLatchScreenStart(m.crtc);
    EXPECT_EQ(Stored(static_cast<uint8_t>(c.reg)), c.read) << "R" << c.reg;
  }
}

TEST_F(CrtcTest, AddressRegisterUsesItsLowFiveBits) {
  Poke(0x25, 0x0A);  // 0x25 & 0x1F = 5
  EXPECT_EQ(m.crtc.r[5], 0x0A);
  Poke(0x2E, 0x0B);  // R14, which reads back
  EXPECT_EQ(Peek(0x0E), 0x0B);
  EXPECT_EQ(Peek(0xEE), 0x0B);
}

TEST_F(CrtcTest, ClearPendingOnlyForR0ToR9) {
  for (int n = 0; n < 32; ++n) {
    m.crtc.clear_pending = false;
    Poke(static_cast<uint8_t>(n), 0x01);
    EXPECT_EQ(m.crtc.clear_pending, n <= 9) << "R" << n;
  }
  m.crtc.clear_pending = false;
  Poke(0x1A, 0xFF);  // R26: no such register, no clear
  EXPECT_EQ(m.crtc.r[26], 0x00);
  EXPECT_FALSE(m.crtc.clear_pending);
  Poke(0x09, 0x07);
  EXPECT_TRUE(m.crtc.clear_pending);
}

TEST_F(CrtcTest, TheAddressRegisterIsWriteOnly) {
  m.run_loop.vsync_done = false;
  EXPECT_EQ(IoRead(m, 0xFE00), 0x00);
  m.run_loop.vsync_done = true;
  EXPECT_EQ(IoRead(m, 0xFE00), 0x00);
}

TEST_F(CrtcTest, BreakValuesKeepR12ToR17) {
  // 0x11 appears nowhere in the expected table, so a register the reset skipped cannot look
  // correct by chance.
  for (int n = 0; n < 18; ++n) m.crtc.r[n] = 0x11;
  m.crtc.start_high_latch = 0x22;
  ResetCrtcBreak(m.crtc);
  const uint8_t expected[12] = {0x7F, 0x50, 0x62, 0x28, 0x26, 0x00,
                                0x20, 0x22, 0x01, 0x07, 0x67, 0x08};
  for (int n = 0; n < 12; ++n) EXPECT_EQ(m.crtc.r[n], expected[n]) << "R" << n;
  for (int n = 12; n < 18; ++n) EXPECT_EQ(m.crtc.r[n], 0x11) << "R" << n;
  // The pending start byte survives too, and its value differs from the 0x11 in R12, which shows
  // the reset did not latch it.
  EXPECT_EQ(m.crtc.start_high_latch, 0x22);
}

TEST_F(CrtcTest, TraceLinesOfTheCrtcCategory) {
  m.trace.tracing = true;
  m.trace.line_count = 0;
  m.run_loop.frame_cycles = 123;
  Poke(1, 0x50);  // category off: nothing
  EXPECT_EQ(m.trace.line_count, 0);
  m.trace.options.crtc = true;
  Poke(0x21, 0xFF);
  Poke(12, 0x06);
  m.run_loop.scanline = 0;
  IoWrite(m, 0xFE20, 0x9C);
  IoWrite(m, 0xFE21, 0x07);
  ASSERT_EQ(m.trace.line_count, 4);
  EXPECT_STREQ(m.trace.lines[0], "  123: CRTC poked: Reg:  1 Value: ff");
  EXPECT_STREQ(m.trace.lines[1], "  123: CRTC poked: Reg:  c Value:  6");
  EXPECT_STREQ(m.trace.lines[2], "  123: ULA FE20 poked: Value: 9c");
  EXPECT_STREQ(m.trace.lines[3], "  123: ULA FE21 poked: Value:  7");
  // The renderer's line, without the cycle prefix: the CRTC's counters.
  Poke(1, 80);
  Poke(4, 38);
  Poke(6, 32);
  Poke(9, 7);
  CrtcStartFrame(m.crtc);
  for (int line = 0; line < 19; ++line) CrtcEndLine(m.crtc);
  m.trace.line_count = 0;
  m.run_loop.lines_since_vsync = 57;
  RenderLine(m);
  ASSERT_EQ(m.trace.line_count, 1);
  EXPECT_STREQ(m.trace.lines[0], "CRTC draw row/raster address:  2 /  3 Row address:  6a0");
  m.trace.tracing = false;
}

// What the counters give for one frame from its start: its length in lines,
// the line each vertical sync starts on (negative: half a line into it) and
// the lines the display enable covers.
struct FrameCount {
  int lines = 0;
  std::vector<int> vsyncs;
  int shown = 0;
};

FrameCount CountFrame(Crtc6845& crtc) {
  FrameCount f;
  for (int line = 0; line < 20000; ++line) {
    if (crtc.row_shown) ++f.shown;
    const uint8_t what = CrtcEndLine(crtc);
    ++f.lines;
    if (what & kCrtcVsyncStart)
      f.vsyncs.push_back((what & kCrtcVsyncHalfLine) ? -f.lines : f.lines);
    if (what & kCrtcFrameStart) return f;
  }
  ADD_FAILURE() << "no frame end";
  return f;
}

void Registers(Crtc6845& crtc, std::initializer_list<std::pair<int, int>> values) {
  for (auto [reg, value] : values) CrtcWrite(crtc, reg, static_cast<uint8_t>(value));
}

TEST(CrtcCounters, FrameLengthVsyncAndDisplayFromTheRegisters) {
  struct Case {
    const char* name;
    int r4, r5, r6, r7, r8, r9;
    int lines, vsync, shown;  // vsync: the line it starts on from 0, -1 for none
  };
  const Case cases[] = {
      {"modes 0-2, 4, 5 without interlace", 38, 0, 32, 34, 0x00, 7, 312, 272, 256},
      {"modes 3, 6 without interlace", 30, 2, 25, 27, 0x00, 9, 312, 270, 250},
      {"R7 = 0: sync at the top", 38, 0, 32, 0, 0x00, 7, 312, 0, 256},
      {"R7 beyond R4: no sync", 38, 0, 32, 39, 0x00, 7, 312, -1, 256},
      {"R7 = R4 + 1: sync in the adjust lines", 30, 4, 25, 31, 0x00, 9, 314, 310, 250},
      {"R6 beyond R4: shown to the end", 10, 3, 20, 5, 0x00, 7, 91, 40, 91},
      {"R6 = 0: nothing shown", 38, 0, 0, 34, 0x00, 7, 312, 272, 0},
      {"one-line rows", 9, 0, 5, 3, 0x00, 0, 10, 3, 5},
      {"32-line rows", 3, 1, 2, 1, 0x00, 31, 129, 32, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Crtc6845 crtc;
    InitCrtc(crtc);
    Registers(crtc, {{3, 0x28}, {4, c.r4}, {5, c.r5}, {6, c.r6}, {7, c.r7}, {8, c.r8}, {9, c.r9}});
    CrtcStartFrame(crtc);
    CountFrame(crtc);  // from a frame start the vsync state is settled
    const FrameCount f = CountFrame(crtc);
    EXPECT_EQ(f.lines, c.lines);
    EXPECT_EQ(f.shown, c.shown);
    if (c.vsync < 0) {
      EXPECT_TRUE(f.vsyncs.empty());
    } else {
      ASSERT_EQ(f.vsyncs.size(), 1u);
      // Found after n line ends, a sync starts line n: line 0 of the next
      // frame when n is the frame's length.
      EXPECT_EQ(f.vsyncs[0] == f.lines ? 0 : f.vsyncs[0], c.vsync);
    }
  }
}

// Either interlace mode: fields of 312 and 313 lines alternate, the sync of
// the longer field half a line late, so syncs come every 312.5 lines.
TEST(CrtcCounters, InterlacedFieldsAre312AndAHalfLines) {
  struct Case {
    const char* name;
    int r4, r5, r6, r7, r8, r9;
  };
  const Case cases[] = {
      {"modes 0-2, 4, 5", 38, 0, 32, 34, 0x01, 7},
      {"modes 3, 6", 30, 2, 25, 27, 0x01, 9},
      {"mode 7: interlace sync and video", 30, 2, 25, 27, 0x93, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Crtc6845 crtc;
    InitCrtc(crtc);
    Registers(crtc, {{3, 0x24}, {4, c.r4}, {5, c.r5}, {6, c.r6}, {7, c.r7}, {8, c.r8}, {9, c.r9}});
    CrtcStartFrame(crtc);
    double last_sync = -1, at = 0;
    int lengths[2] = {0, 0};
    for (int field = 0; field < 6; ++field) {
      const int odd = crtc.odd_field;
      const FrameCount f = CountFrame(crtc);
      lengths[odd] = f.lines;
      ASSERT_EQ(f.vsyncs.size(), 1u);
      const double sync = at + (f.vsyncs[0] < 0 ? -f.vsyncs[0] + 0.5 : f.vsyncs[0]);
      if (last_sync >= 0) {
        EXPECT_EQ(sync - last_sync, 312.5) << field;
      }
      last_sync = sync;
      at += f.lines;
    }
    EXPECT_EQ(lengths[0], 312);
    EXPECT_EQ(lengths[1], 313);
  }
}

// Interlace sync and video scans the even raster lines of each row in one
// field and the odd ones in the other: 10 lines a row a field with R9 = 18.
TEST(CrtcCounters, InterlaceVideoScansAlternateLines) {
  Crtc6845 crtc;
  InitCrtc(crtc);
  Registers(crtc, {{4, 30}, {5, 2}, {6, 25}, {7, 27}, {8, 0x93}, {9, 18}});
  for (int field = 0; field < 2; ++field) {
    CrtcStartFrame(crtc);
    std::vector<int> lines;
    while (crtc.row == 0) {
      lines.push_back(crtc.scan_line);
      CrtcEndLine(crtc);
    }
    const int p = crtc.odd_field;
    EXPECT_EQ(lines, (std::vector<int>{p, p + 2, p + 4, p + 6, p + 8, p + 10, p + 12, p + 14,
                                       p + 16, p + 18}));
  }
}

// The lines of a row as the counters give them, in both fields.
TEST(CrtcCounters, LinesPerRowAsTheCountersGiveThem) {
  struct Case {
    int r8, r9, lines;
  };
  const Case cases[] = {{0x93, 18, 10}, {0x01, 7, 8},  {0x03, 0, 1}, {0x03, 2, 2},
                        {0x03, 19, 10}, {0x00, 9, 10}, {0x00, 0, 1}, {0x00, 31, 32}};
  for (const Case& c : cases) {
    Crtc6845 crtc;
    InitCrtc(crtc);
    Registers(crtc, {{4, 10}, {6, 5}, {7, 3}, {8, c.r8}, {9, c.r9}});
    EXPECT_EQ(CrtcLinesPerRow(crtc), c.lines) << "R8 " << c.r8 << " R9 " << c.r9;
    for (int field = 0; field < 2; ++field) {
      CrtcStartFrame(crtc);
      int lines = 0;
      while (crtc.row == 0 && lines < 100) CrtcEndLine(crtc), ++lines;
      EXPECT_EQ(lines, c.lines) << "R8 " << c.r8 << " R9 " << c.r9 << " field " << field;
    }
  }
}

// The address counter: R12/R13 at the frame start, R1 more at each row.
TEST(CrtcCounters, RowAddressAdvancesByR1EachRow) {
  Crtc6845 crtc;
  InitCrtc(crtc);
  Registers(crtc, {{1, 40}, {4, 38}, {6, 32}, {7, 34}, {9, 7}, {12, 0x3F}, {13, 0xF0}});
  CrtcStartFrame(crtc);
  EXPECT_EQ(crtc.row_address, 0x3FF0);
  for (int line = 0; line < 8; ++line) CrtcEndLine(crtc);
  EXPECT_EQ(crtc.row, 1);
  EXPECT_EQ(crtc.row_address, (0x3FF0 + 40) & 0x3FFF) << "14 bits wrap";
  for (int line = 0; line < 8 * 9; ++line) CrtcEndLine(crtc);
  EXPECT_EQ(crtc.row_address, (0x3FF0 + 400) & 0x3FFF);
}

// Vertical rupture: the comparisons are with the registers as they are.
TEST(CrtcCounters, TotalsWrittenMidFrameActAsTheChipCompares) {
  struct Case {
    const char* name;
    int at_row;  // the writes come at the start of this row
    int reg, value;
    int lines, vsyncs;
  };
  const Case cases[] = {
      // 20 rows of 8 then R4 = 10, already passed: rows run on to 127, wrap, meet 10.
      {"R4 below the row: the counter wraps", 20, 4, 10, 8 * (128 + 11), 1},
      {"R4 raised ahead", 20, 4, 45, 8 * 46, 1},
      {"R4 = the row in progress: the frame ends with it", 20, 4, 20, 8 * 21, 0},
      {"R7 moved to a row already passed: no sync", 30, 7, 10, 312, 0},
      {"R7 moved ahead", 30, 7, 36, 312, 1},
      // Row 20 runs its raster address on from 4 to 31 and round to 0; then
      // rows of one line.
      {"R9 below the raster line: the row wraps", 20, 9, 0, 8 * 20 + 33 + 18, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Crtc6845 crtc;
    InitCrtc(crtc);
    Registers(crtc, {{3, 0x28}, {4, 38}, {5, 0}, {6, 32}, {7, 34}, {8, 0}, {9, 7}});
    CrtcStartFrame(crtc);
    int lines = 0, vsyncs = 0;
    bool written = false;
    for (; lines < 20000;) {
      if (!written && crtc.row == c.at_row) {
        // R9 mid-row: written at the row's raster line 4.
        if (c.reg == 9) {
          for (int k = 0; k < 4; ++k, ++lines) CrtcEndLine(crtc);
        }
        CrtcWrite(crtc, c.reg, static_cast<uint8_t>(c.value));
        written = true;
      }
      const uint8_t what = CrtcEndLine(crtc);
      ++lines;
      if (what & kCrtcVsyncStart) ++vsyncs;
      if (what & kCrtcFrameStart) break;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(vsyncs, c.vsyncs);
  }
}

// The plain line ends stepped over together (the quiet runs' lines and the
// look ahead for the sync) leave the counters as the same number of single
// line ends do, and each of those finds nothing: through whole fields of each
// mode, interlaced, with a long sync, rows of one line, and a total written
// below the rows already counted (the counter running round).
TEST(CrtcCounters, PlainLinesTogetherAsOneByOne) {
  struct Case {
    const char* name;
    int r3, r4, r5, r6, r7, r8, r9;
  };
  const Case cases[] = {
      {"modes 0-2, 4, 5", 0x28, 38, 0, 32, 34, 0x00, 7},
      {"modes 3, 6 interlaced", 0x24, 30, 2, 25, 27, 0x01, 9},
      {"mode 7: interlace sync and video", 0x24, 30, 2, 25, 27, 0x93, 18},
      {"a 15-line sync within a row", 0xF8, 38, 0, 32, 34, 0x00, 7},
      {"one-line rows", 0x28, 200, 3, 180, 190, 0x00, 0},
      {"32-line rows, interlace video", 0x28, 9, 1, 8, 4, 0x03, 31},
  };
  for (const Case& c : cases) {
    for (int start = 0; start < 700; start += 37) {
      Crtc6845 one;
      InitCrtc(one);
      Registers(one, {{3, c.r3}, {4, c.r4}, {5, c.r5}, {6, c.r6}, {7, c.r7}, {8, c.r8}, {9, c.r9}});
      CrtcStartFrame(one);
      for (int line = 0; line < start; ++line) CrtcEndLine(one);
      if (start == 333) one.scan_line = 25;  // past R9: the raster address runs round
      Crtc6845 together = one;
      const int plain = CrtcPlainLines(together);
      for (int n = 0; n < plain; ++n) {
        ASSERT_EQ(CrtcEndLine(one), 0) << c.name << " from line " << start << ", end " << n;
      }
      CrtcPlainLinesEnd(together, plain);
      EXPECT_EQ(std::memcmp(&one, &together, sizeof one), 0) << c.name << " from line " << start;
      // The line end after them is not a plain one.
      const Crtc6845 before = one;
      const uint8_t what = CrtcEndLine(one);
      Crtc6845 stepped = before;
      CrtcPlainLinesEnd(stepped, 1);
      EXPECT_TRUE(what != 0 || std::memcmp(&one, &stepped, sizeof one) != 0)
          << c.name << " from line " << start;
    }
  }
}

}  // namespace
