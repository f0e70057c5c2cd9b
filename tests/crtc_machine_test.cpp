// The CRTC through the whole machine: small operating systems built here set
// the registers, count vertical syncs in their interrupt handler (CA1) and
// change the video from a user VIA timer mid-frame; the tests watch the
// interrupts' timing and the frame buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/machine_fixture.h"
#include "tests/os_image.h"
#include "video/crtc6845.h"
#include "video/frame_geometry.h"
#include "video/renderer.h"

namespace {

// A few 6502 instructions, assembled where they are written.
struct Code {
  uint16_t origin;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, int>> branches;  // offset byte, label
  std::vector<int> labels;

  explicit Code(uint16_t at) : origin(at) {}
  uint16_t Here() const { return static_cast<uint16_t>(origin + bytes.size()); }
  void Put(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
  void Lda(uint8_t v) { Put({0xA9, v}); }
  void Sta(uint16_t a) { Put({0x8D, uint8_t(a), uint8_t(a >> 8)}); }
  void LdaAbs(uint16_t a) { Put({0xAD, uint8_t(a), uint8_t(a >> 8)}); }
  void Poke(uint16_t a, uint8_t v) { Lda(v), Sta(a); }
  void Crtc(int reg, int value) { Poke(0xFE00, uint8_t(reg)), Poke(0xFE01, uint8_t(value)); }
  void IncZp(uint8_t zp) { Put({0xE6, zp}); }
  int Label() {
    labels.push_back(-1);
    return static_cast<int>(labels.size()) - 1;
  }
  void Bind(int label) { labels[label] = static_cast<int>(bytes.size()); }
  void Branch(uint8_t opcode, int label) {
    Put({opcode, 0});
    branches.push_back({bytes.size() - 1, label});
  }
  void Beq(int label) { Branch(0xF0, label); }
  void Bne(int label) { Branch(0xD0, label); }
  void Resolve() {
    for (auto [at, label] : branches)
      bytes[at] = static_cast<uint8_t>(labels[label] - static_cast<int>(at) - 1);
  }
};

// What the test operating system does beyond counting vertical syncs.
struct Program {
  std::vector<std::pair<int, int>> crtc;  // registers set at reset
  uint8_t control = 0x9C;                 // video ULA control
  std::vector<uint8_t> palette;           // FE21 writes at reset
  int timer_us = -1;                      // user VIA T1 started at each vertical sync
  std::function<void(Code&)> at_timer;    // what the T1 interrupt does (once unless again)
  bool timer_every_frame = false;
  bool armed = true;                    // the timer's work runs from the start
  std::function<void(Code&)> at_vsync;  // more for the CA1 interrupt
  uint8_t pcr = 0x00;                   // system VIA: CA1 on its negative edge
};

// Zero page: 0x80 counts vertical syncs, 0x81 counts the runs of the timer's
// work, which waits while 0x82 is not 0 (the test arms it).
OsImage BuildOs(const Program& p) {
  OsImage os;
  Code reset(0xC000);
  reset.Put({0x78, 0xA2, 0xFF, 0x9A});  // SEI: LDX #&FF: TXS
  reset.Poke(0x80, 0);
  reset.Poke(0x81, 0);
  reset.Poke(0x82, p.armed ? 0 : 1);
  reset.Poke(0xFE20, p.control);
  for (uint8_t v : p.palette) reset.Poke(0xFE21, v);
  for (auto [reg, value] : p.crtc) reset.Crtc(reg, value);
  reset.Poke(0xFE4C, p.pcr);
  reset.Poke(0xFE4E, 0x7F);  // system VIA: CA1 only
  reset.Poke(0xFE4E, 0x82);
  reset.Poke(0xFE6E, 0x7F);  // user VIA: T1 one-shot
  reset.Poke(0xFE6B, 0x00);
  reset.Poke(0xFE6E, 0xC0);
  reset.Put({0x58});  // CLI
  const uint16_t spin = reset.Here();
  reset.Put({0x4C, uint8_t(spin), uint8_t(spin >> 8)});
  reset.Resolve();

  Code irq(0xC400);
  const int not_vsync = irq.Label(), not_timer = irq.Label(), skip = irq.Label();
  irq.Put({0x48});        // PHA
  irq.LdaAbs(0xFE4D);     // system VIA IFR
  irq.Put({0x29, 0x02});  // AND #2: CA1
  irq.Beq(not_vsync);
  irq.Sta(0xFE4D);
  irq.IncZp(0x80);
  if (p.timer_us >= 0) {
    irq.Poke(0xFE64, uint8_t(p.timer_us));
    irq.Poke(0xFE65, uint8_t(p.timer_us >> 8));
  }
  if (p.at_vsync) p.at_vsync(irq);
  irq.Bind(not_vsync);
  irq.LdaAbs(0xFE6D);     // user VIA IFR
  irq.Put({0x29, 0x40});  // AND #&40: T1
  irq.Beq(not_timer);
  irq.LdaAbs(0xFE64);     // clears the flag
  irq.Put({0xA5, 0x82});  // LDA &82
  irq.Bne(skip);
  if (!p.timer_every_frame) {
    irq.Put({0xA5, 0x81});  // LDA &81
    irq.Bne(skip);
  }
  if (p.at_timer) p.at_timer(irq);
  irq.IncZp(0x81);
  irq.Bind(skip);
  irq.Bind(not_timer);
  irq.Put({0x68, 0x40});  // PLA: RTI
  irq.Resolve();

  for (size_t i = 0; i < reset.bytes.size(); ++i) os.bytes[0xC000 - 0xC000 + i] = reset.bytes[i];
  for (size_t i = 0; i < irq.bytes.size(); ++i) os.bytes[0xC400 - 0xC000 + i] = irq.bytes[i];
  os.Vector(0xFFFC, 0xC000);
  os.Vector(0xFFFE, 0xC400);
  os.Vector(0xFFFA, 0xC400);
  return os;
}

// The operating system's registers for the 2 MHz and 1 MHz graphics modes,
// without interlace (R8 = 0) unless a test asks.
std::vector<std::pair<int, int>> ModeRegisters(bool fast, int r8 = 0) {
  const int r0 = fast ? 127 : 63, r1 = fast ? 80 : 40, r2 = fast ? 98 : 49;
  return {{0, r0}, {1, r1}, {2, r2},    {3, 0x28}, {4, 38},    {5, 0},     {6, 32},    {7, 34},
          {8, r8}, {9, 7},  {10, 0x67}, {11, 8},   {12, 0x0B}, {13, 0x00}, {14, 0x3F}, {15, 0xFF}};
}

std::vector<std::pair<int, int>> With(std::vector<std::pair<int, int>> regs,
                                      std::initializer_list<std::pair<int, int>> changes) {
  for (auto [reg, value] : changes) {
    for (auto& r : regs)
      if (r.first == reg) r.second = value;
  }
  return regs;
}

class CrtcMachineTest : public BareMachineTest {
 protected:
  bool Boot(const Program& p) {
    BootMachine(m, BuildOs(p));
    return true;
  }
  // The cycle counts at which the next n vertical sync interrupts were taken.
  std::vector<uint64_t> SyncTimes(int n) {
    std::vector<uint64_t> times;
    uint8_t seen = m.memory_map.ram[0x80];
    for (int i = 0; i < 4000000 && static_cast<int>(times.size()) < n; ++i) {
      StepBareMachine(m);
      if (m.memory_map.ram[0x80] != seen) {
        seen = m.memory_map.ram[0x80];
        times.push_back(m.run_loop.cycles_total);
      }
    }
    return times;
  }
  // Steps until the next frame end that presented its frame: the frame
  // buffer then holds the whole of that frame.
  bool ToShownFrameEnd() {
    for (int i = 0; i < 4000000; ++i) {
      const int before = m.run_loop.frames_emulated;
      StepBareMachine(m);
      if (m.run_loop.frames_emulated != before && m.run_loop.frame_shown) return true;
    }
    return false;
  }
  // Iterates until `frames` more frame wraps; false if the machine crashed
  // on the way.
  bool RunFrames(uint64_t frames) {
    const uint64_t target = m.run_loop.frame_wraps + frames;
    while (m.run_loop.frame_wraps < target) {
      StepBareMachine(m);
      if (m.interrupts.crashed) return false;
    }
    return true;
  }
  void Arm() { m.memory_map.ram[0x82] = 0; }
  const uint8_t* Row(int frame_line) {
    return m.frame_buffer.display[2 * (40 + frame_line)];  // line 0 on output row 40
  }
};

// Frames as long as the registers make them, from one CA1 interrupt to the
// next: (R4 + 1) (R9 + 1) + R5 lines of (R0 + 1) characters, and 312.5 lines
// in either interlace mode (20 ms).
TEST_F(CrtcMachineTest, FrameLengthBetweenVerticalSyncs) {
  struct Case {
    const char* name;
    bool fast;
    std::vector<std::pair<int, int>> changes;
    double cycles;  // the mean of a few frames
  };
  const std::vector<Case> cases = {
      {"MODE 0 registers, no interlace", true, {}, 312 * 128},
      {"MODE 4 registers, no interlace", false, {}, 312 * 128},
      {"interlace sync: 312.5 lines", true, {{8, 1}}, 40000},
      {"mode 7: interlace sync and video",
       false,
       {{4, 30}, {5, 2}, {6, 25}, {7, 27}, {8, 0x93}, {9, 18}},
       40000},
      {"R4 = 19: half the rows", true, {{4, 19}, {7, 10}}, 20 * 8 * 128},
      {"R4 = 63 with R5 = 5", true, {{4, 63}, {5, 5}}, (64 * 8 + 5) * 128},
      {"R0 = 63 at 2 MHz: 32 us lines", true, {{0, 63}, {2, 50}}, 312 * 64},
      {"R9 = 15", false, {{9, 15}, {4, 18}, {7, 17}}, 19 * 16 * 128},
      {"R7 = 0: sync at the top", true, {{7, 0}}, 312 * 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    p.control = c.fast ? 0x9C : 0x88;
    p.crtc = With(ModeRegisters(c.fast), {});
    for (auto ch : c.changes) p.crtc = With(p.crtc, {ch});
    ASSERT_TRUE(Boot(p));
    const std::vector<uint64_t> t = SyncTimes(6);
    ASSERT_EQ(t.size(), 6u);
    // The first interval may still hold the frame the registers were set in.
    const double mean = static_cast<double>(t[5] - t[1]) / 4;
    EXPECT_NEAR(mean, c.cycles, 2);
    for (size_t i = 2; i < t.size(); ++i)
      EXPECT_NEAR(static_cast<double>(t[i] - t[i - 1]), c.cycles, 40) << i;
  }
}

// R7 = 0: one sync a frame, from its first line (not one a row, nor none);
// the interrupt comes as it ends, R3's two lines into the frame.
TEST_F(CrtcMachineTest, R7ZeroGivesOneSyncAtTheTopOfEachFrame) {
  Program p;
  p.crtc = With(ModeRegisters(true), {{7, 0}});
  ASSERT_TRUE(Boot(p));
  ASSERT_EQ(SyncTimes(2).size(), 2u);
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_EQ(SyncTimes(1).size(), 1u);
    EXPECT_EQ(m.crtc.line_in_frame, 2) << "taken on the frame's third line";
  }
  const uint64_t from = m.run_loop.cycles_total;
  const uint8_t count = m.memory_map.ram[0x80];
  ASSERT_TRUE(RunFrames(20));
  const int syncs = static_cast<uint8_t>(m.memory_map.ram[0x80] - count);
  // One a frame of 39,936 cycles, give or take the frame in progress.
  const double frames = static_cast<double>(m.run_loop.cycles_total - from) / (312 * 128);
  EXPECT_NEAR(syncs, frames, 1.0);
}

// CA1 follows the 6845's VSYNC, active high, and the PCR's edge decides when
// its flag rises: the positive edge with the sync's start (the frame end),
// the negative one (the operating system's) as it ends, R3's upper nibble of
// lines later (0 meaning 16). In the delayed field of an interlaced frame
// both edges come half a line into their lines, so the width is the same.
TEST_F(CrtcMachineTest, Ca1FlagRisesAtTheEdgeThePcrSelects) {
  struct Case {
    uint8_t r3, pcr;
    int r8;
    int lines;  // from the sync's start to the flag
  };
  const Case cases[] = {
      {0x28, 0x00, 0, 2}, {0x48, 0x00, 0, 4}, {0x08, 0x00, 0, 16}, {0x28, 0x01, 0, 0},
      {0x48, 0x01, 0, 0}, {0x08, 0x01, 0, 0}, {0x28, 0x00, 1, 2},  {0x28, 0x01, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "R3 " << int(c.r3) << " PCR " << int(c.pcr) << " R8 " << c.r8);
    Program p;
    p.pcr = c.pcr;
    p.crtc = With(ModeRegisters(true, c.r8), {{3, c.r3}});
    ASSERT_TRUE(Boot(p));
    ASSERT_EQ(SyncTimes(2).size(), 2u);
    // Both fields of an interlaced frame, or two frames. Each edge lies in
    // the step (a JMP, 3 cycles) after the cycle count before the step that
    // shows it; the count before an interrupt entry's cycles.
    uint8_t* ifr = ViaRegisters(m, m.system_via) + kViaIFR;
    uint8_t count = 0;
    for (int field = 0; field < 3; ++field) {
      const int frames = m.run_loop.frames_emulated;
      uint64_t before = m.run_loop.cycles_total;
      while (m.run_loop.frames_emulated == frames) {
        before = m.run_loop.cycles_total;
        StepBareMachine(m);
      }
      if (field > 0) {
        EXPECT_EQ(m.memory_map.ram[0x80], uint8_t(count + 1)) << "one a frame";
      }
      count = m.memory_map.ram[0x80];
      if (field == 2) break;
      const uint64_t sync_start = before;
      const int sync_line = m.crtc.line_in_frame;
      EXPECT_EQ(sync_line, 34 * 8);
      while (!(*ifr & kViaCA1)) {
        before = m.run_loop.cycles_total;
        StepBareMachine(m);
      }
      EXPECT_NEAR(static_cast<double>(before - sync_start), c.lines * 128, 2);
      EXPECT_EQ(m.crtc.line_in_frame, sync_line + c.lines);
    }
  }
}

// R7 beyond R4 is never reached: no CA1 at all, and the run loop still
// serves a frame at each wrap.
TEST_F(CrtcMachineTest, NoSyncWhenR7IsNeverReached) {
  Program p;
  p.crtc = With(ModeRegisters(true), {{7, 39}});
  ASSERT_TRUE(Boot(p));
  ASSERT_TRUE(RunFrames(5));
  EXPECT_EQ(m.memory_map.ram[0x80], 0);
  EXPECT_FALSE(m.run_loop.wrap_had_vsync);
}

// A screen split by a timer: the vertical sync interrupt sets a two-colour
// mode and starts the user VIA's T1; its interrupt, in the middle of frame
// line 127, switches to a four-colour mode and its palette. Lines 0-127 show
// the first, lines 128-255 the second.
TEST_F(CrtcMachineTest, TimerSplitShowsBothModesAtTheRightLines) {
  Program p;
  p.control = 0x88;  // 1 bpp, 1 MHz
  p.crtc = ModeRegisters(false);
  p.palette = {0x07, 0x86};  // 0 black, 1 red
  // The sync starts 40 lines before line 0 and its interrupt comes as it
  // ends, R3's 2 lines later; T1 times out N + 1.5 us after it is started,
  // some 25 us into the interrupt.
  p.timer_us = (38 + 127) * 64 + 32 - 25;
  p.timer_every_frame = true;
  p.at_vsync = [](Code& c) {
    c.Poke(0xFE20, 0x88);
    c.Poke(0xFE21, 0x07);
    c.Poke(0xFE21, 0x86);
  };
  p.at_timer = [](Code& c) {
    c.Poke(0xFE20, 0xC4);  // 2 bpp
    c.Poke(0xFE21, 0x03);  // 0 blue
    c.Poke(0xFE21, 0xA4);  // 3 yellow
  };
  ASSERT_TRUE(Boot(p));
  std::memset(m.memory_map.ram + 0x5800, 0xAA, 0x2800);
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(ToShownFrameEnd());
  // 0xAA: in two colours 2-pixel bits of red and black; in four, 4-pixel
  // pairs of yellow (3) and blue (0).
  const uint8_t top[4] = {1, 1, 0, 0}, bottom[8] = {3, 3, 3, 3, 4, 4, 4, 4};
  for (int line = 0; line < 256; ++line) {
    const uint8_t* row = Row(line);
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(row[x], line < 128 ? top[x % 4] : bottom[x % 8]) << "line " << line << " x " << x;
  }
}

// R12/R13 written mid-frame: the frame in progress keeps its start, the next
// starts from the new one.
TEST_F(CrtcMachineTest, ScreenStartWrittenMidFrameTakesEffectAtTheNextFrame) {
  Program p;
  p.control = 0x88;
  p.crtc = ModeRegisters(false);  // start 0x5800
  p.palette = {0x07, 0x80};       // 0 black, 1 white
  p.timer_us = (40 + 100) * 64;   // frame line 100
  p.armed = false;
  p.at_timer = [](Code& c) {
    c.Crtc(12, 0x0C);  // 0x6000
    c.Crtc(13, 0x00);
  };
  ASSERT_TRUE(Boot(p));
  std::memset(m.memory_map.ram + 0x3000, 0x00, 0x5000);
  std::memset(m.memory_map.ram + 0x5800, 0xFF, 0x800);  // the old start's first 2K lit
  for (int frame = 0; frame < 2; ++frame) ASSERT_TRUE(ToShownFrameEnd());
  // The timer's write in the next frame, then to that frame's end.
  Arm();
  while (m.memory_map.ram[0x81] == 0) StepBareMachine(m);
  const int write_line = m.crtc.line_in_frame;
  ASSERT_GT(write_line, 90);
  ASSERT_LT(write_line, 110);
  ASSERT_TRUE(ToShownFrameEnd());
  // 0x800 bytes are 6.4 rows of 320 bytes: rows 0-5 lit in this frame...
  EXPECT_EQ(Row(0)[0], 7);
  EXPECT_EQ(Row(47)[0], 7);
  EXPECT_EQ(Row(60)[0], 0);
  ASSERT_TRUE(ToShownFrameEnd());
  // ...and in the next, the screen from 0x6000 (dark); the wrapped address
  // 0x8000 + ... reaches the lit bytes again only past the picture.
  for (int line = 0; line < 256; ++line) ASSERT_EQ(Row(line)[0], 0) << line;
  EXPECT_EQ(m.crtc.row_address, 0x0C00 + 34 * 40) << "at the sync, row 34 from the new start";
}

// Vertical rupture: the timer's interrupt at line 100 (row 12) writes R4 = 10,
// a row already passed; the next one (17 rows after the sync) puts R4 = 38
// back. The row counter runs on round its 128 rows: the sync at row 34 of the
// frame comes as usual, the next at row 34 after the wrap, 1024 lines later,
// and the frames after are the usual 312 lines again.
TEST_F(CrtcMachineTest, R4WrittenBelowTheRowGivesTheChipsLongFrame) {
  Program p;
  p.crtc = ModeRegisters(true);
  p.timer_us = (40 + 100) * 64;
  p.timer_every_frame = true;
  p.armed = false;
  p.at_timer = [](Code& c) {
    const int second = c.Label(), done = c.Label();
    c.Put({0xA5, 0x81});  // LDA &81
    c.Bne(second);
    c.Crtc(4, 10);
    c.Bind(second);
    c.Put({0xC9, 0x01});  // CMP #1
    c.Bne(done);
    c.Crtc(4, 38);
    c.Bind(done);
  };
  ASSERT_TRUE(Boot(p));
  const uint64_t before = SyncTimes(2).back();
  Arm();
  const std::vector<uint64_t> t = SyncTimes(3);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NEAR(static_cast<double>(t[0] - before), 312 * 128, 40);
  EXPECT_NEAR(static_cast<double>(t[1] - t[0]), 1024 * 128, 40);
  EXPECT_NEAR(static_cast<double>(t[2] - t[1]), 312 * 128, 40);
}

// R7 moved mid-frame (line 100, row 12): to a row already passed, no sync
// that frame, and the next at the new row a frame later; to a row ahead, the
// sync there.
TEST_F(CrtcMachineTest, R7WrittenMidFrameActsAsTheChipCompares) {
  struct Case {
    int r7;
    double lines;  // from the sync before the write to the next
  };
  for (const Case& c : {Case{5, 40 + 312 + 40}, Case{36, 40 + 36 * 8}}) {
    SCOPED_TRACE(c.r7);
    Program p;
    p.crtc = ModeRegisters(true);
    p.timer_us = (40 + 100) * 64;
    p.armed = false;
    p.at_timer = [r7 = c.r7](Code& code) { code.Crtc(7, r7); };
    ASSERT_TRUE(Boot(p));
    const uint64_t before = SyncTimes(2).back();
    Arm();
    const std::vector<uint64_t> t = SyncTimes(1);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(static_cast<double>(t[0] - before), c.lines * 128, 40);
  }
}

// The cursor's blink, counted in the CRTC's frames (R10 bits 5-6), and its
// height in scan lines (R10 to R11 of the raster addresses).
TEST_F(CrtcMachineTest, CursorBlinkRatesAndHeight) {
  struct Case {
    uint8_t r10, r11;
    int period;  // frames; 0 steady on, -1 never
    int first_line, last_line;
  };
  const Case cases[] = {
      {0x07, 7, 0, 7, 7},  {0x20, 7, -1, 0, 0}, {0x40, 7, 16, 0, 7},
      {0x62, 5, 32, 2, 5}, {0x05, 31, 0, 5, 7}, {0x06, 3, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "R10 " << int{c.r10} << " R11 " << int{c.r11});
    Program p;
    p.crtc = With(ModeRegisters(true), {{10, c.r10}, {11, c.r11}, {14, 0x0B}, {15, 0x00}});
    p.palette = {0x07, 0x80};
    ASSERT_TRUE(Boot(p));
    std::memset(m.memory_map.ram + 0x3000, 0x00, 0x5000);
    std::string phases;
    for (int frame = 0; frame < 70; ++frame) {
      ASSERT_TRUE(ToShownFrameEnd());
      // The cursor at row 0, column 0: lines first..last inverted, no others.
      bool on = Row(c.first_line)[0] == 7;
      for (int line = 0; line < 8; ++line) {
        const bool in = line >= c.first_line && line <= c.last_line;
        ASSERT_EQ(Row(line)[0], in && on ? 7 : 0) << "line " << line;
        ASSERT_EQ(Row(line)[8], 0) << "one character wide";
      }
      phases += on ? '1' : '0';
    }
    if (c.period == 0) {
      EXPECT_EQ(phases, std::string(70, '1'));
    } else if (c.period < 0) {
      EXPECT_EQ(phases, std::string(70, '0'));
    } else {
      // Runs of period / 2 frames on and off after the first change.
      const size_t first = phases.find(phases[0] == '1' ? '0' : '1');
      ASSERT_NE(first, std::string::npos);
      for (size_t i = first; i + c.period / 2 < phases.size(); ++i) {
        EXPECT_NE(phases[i], phases[i + c.period / 2]) << phases;
        if (i + c.period < phases.size()) {
          EXPECT_EQ(phases[i], phases[i + c.period]) << phases;
        }
      }
    }
  }
}

// Absurd registers never hang the run, divide by zero or write outside the
// frame buffer (the sanitizer build checks the accesses): the frame wraps go
// on and the host is served.
TEST_F(CrtcMachineTest, AbsurdRegistersKeepTheMachineRunning) {
  struct Case {
    const char* name;
    uint8_t control;
    std::vector<std::pair<int, int>> regs;
  };
  std::vector<std::pair<int, int>> zeros, ones;
  for (int r = 0; r < 16; ++r) zeros.push_back({r, 0}), ones.push_back({r, 0xFF});
  const std::vector<Case> cases = {
      {"all 0", 0x9C, zeros},
      {"all 0xFF", 0x9C, ones},
      {"all 0xFF at 1 MHz", 0x88, ones},
      {"R0 = 0", 0x9C, With(ModeRegisters(true), {{0, 0}})},
      {"R4 = 0", 0x9C, With(ModeRegisters(true), {{4, 0}, {7, 0}})},
      {"R9 = 0", 0x9C, With(ModeRegisters(true), {{9, 0}})},
      {"R9 = 31 interlace video", 0x9C, With(ModeRegisters(true), {{9, 31}, {8, 3}})},
      {"teletext with zeros", 0x4B, zeros},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    p.control = c.control;
    p.crtc = c.regs;
    ASSERT_TRUE(Boot(p));
    const uint64_t wraps = m.run_loop.frame_wraps;
    const uint64_t presented = m.run_loop.frames_presented;
    ASSERT_TRUE(RunFrames(15));
    EXPECT_EQ(m.run_loop.frame_wraps - wraps, 15u);
    // At most one frame end served each 10 ms, however short the frames.
    EXPECT_LE(m.run_loop.frames_presented - presented, 31u);
    EXPECT_LE(m.run_loop.lines_since_vsync, kLogicalRows - 1);
  }
}

}  // namespace
