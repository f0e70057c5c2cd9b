// The 6845 register file: write masks, the screen-start latches, the address
// register, clear_pending and the read-back.
#include <gtest/gtest.h>

#include "core/machine.h"
#include "core/memory.h"
#include "core/trace.h"
#include "shell/session.h"
#include "tests/session_fixture.h"
#include "video/crtc6845.h"
#include "video/renderer.h"
#include "video/video_ula.h"

namespace {

class CrtcTest : public SessionTest {
 protected:
  void SetUp() override { InitSession(session, CORVALE_PROGRAM_DIR, 1); }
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

TEST_F(CrtcTest, ScreenStartTakesEffectAtTheFrameWrap) {
  Poke(12, 0x06);
  Poke(13, 0x00);
  CrtcLatchScreenStart(m.crtc);
  Poke(12, 0x0B);
  Poke(13, 0x80);
  EXPECT_EQ(Peek(12), 0x06);
  EXPECT_EQ(Peek(13), 0x00);
  EXPECT_EQ(m.crtc.start_high_latch, 0x0B);
  EXPECT_EQ(m.crtc.start_low_latch, 0x80);
  CrtcLatchScreenStart(m.crtc);
  EXPECT_EQ(Peek(12), 0x0B);
  EXPECT_EQ(Peek(13), 0x80);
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
      {15, 0xFF, 0xFF}, {16, 0xAB, 0xAB}, {17, 0xCD, 0xCD}, {18, 0xFF, 0xFF}, {26, 0xFF, 0xFF},
      {31, 0x5A, 0x5A}, {9, 0x27, 0x07},  {4, 0x80, 0x00},  {14, 0x41, 0x01},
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
  Poke(0x1A, 0xFF);  // R26: stored unmasked, no clear
  EXPECT_EQ(m.crtc.r[26], 0xFF);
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
  for (int n = 0; n < 18; ++n) m.crtc.r[n] = 0x11;
  m.crtc.start_high_latch = 0x22;
  ResetCrtcBreak(m.crtc);
  const uint8_t expected[12] = {0x7F, 0x50, 0x62, 0x28, 0x26, 0x00,
                                0x20, 0x22, 0x01, 0x07, 0x67, 0x08};
  for (int n = 0; n < 12; ++n) EXPECT_EQ(m.crtc.r[n], expected[n]) << "R" << n;
  for (int n = 12; n < 18; ++n) EXPECT_EQ(m.crtc.r[n], 0x11) << "R" << n;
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
  // The renderer's line, without the cycle prefix, before any wrap-around.
  Poke(1, 80);
  Poke(6, 32);
  Poke(9, 7);
  CrtcLatchScreenStart(m.crtc);
  m.trace.line_count = 0;
  m.run_loop.scanline = 19;
  m.run_loop.lines_since_vsync = 57;
  RenderLine(m);
  ASSERT_EQ(m.trace.line_count, 1);
  EXPECT_STREQ(
      m.trace.lines[0],
      "CRTC draw char line/offset:  2 /  3 Start Reg(12,13): 3000 Start inc. offset: 3503");
  m.trace.tracing = false;
}

}  // namespace
