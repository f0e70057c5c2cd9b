// The run loop: cycle accounting, scanlines and vertical sync, the frame end
// and its requests, pacing against the (virtual) host clock, the host events
// and the order of one iteration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/trace.h"
#include "formats/config.h"
#include "io/via6522.h"
#include "machine_folder.h"
#include "output/sound_output.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/messages.h"
#include "video/crtc6845.h"
#include "video/video_ula.h"

namespace {

// The helpers give tests a program of constant cost, so each iteration moves the clock by a known
// 3 cycles, and a way to run from one vertical sync to the next.
class RunLoopTest : public MachineFixture {
 protected:
  // A spin loop at 0x1000 (JMP &1000, 3 cycles) and a graphics screen whose
  // character rows are 8 lines high.
  void SpinAt1000(int r7) {
    // The operand is stored low byte first, so 00 10 is the address 0x1000 and the jump lands on
    // itself.
    m.memory_map.ram[0x1000] = 0x4C;
    m.memory_map.ram[0x1001] = 0x00;
    m.memory_map.ram[0x1002] = 0x10;
    m.cpu.pc = 0x1000;
    // The sync line follows from R7 and R9 together. A test that wants other row heights must
    // change R9 after this call, because the call sets it back to 7.
    m.crtc.r[7] = static_cast<uint8_t>(r7);
    m.crtc.r[8] = 0;
    m.crtc.r[9] = 7;
    m.video_ula.control &= ~0x02;
  }
  // Iterates until the next vertical sync has run its frame end.
  bool RunToVsync() {
    // A spin frame takes about 13,334 iterations (40,000 cycles at 3 each), so the limit below
    // allows about seven frames. With R7 at 0 the count never moves, and the limit turns an
    // endless loop into a failure.
    int before = m.run_loop.frames_emulated;
    for (int i = 0; i < 100000; ++i) {
      if (!StepSession(session)) return false;
      if (m.run_loop.frames_emulated != before) return true;
    }
    return false;
  }
};

TEST_F(RunLoopTest, CycleAccountingCarriesTheExcessOverTheWrap) {
  struct Case {
    int start;
    std::vector<uint8_t> code;
    int frame_cycles;
    bool wraps;
  };
  const Case cases[] = {
      {39998, {0xAD, 0x34, 0x12}, 2, true},  // LDA &1234: 4 cycles over the wrap
      {39999, {0xEA}, 1, true},
      {39996, {0xAD, 0x34, 0x12}, 0, true},  // exactly 40,000
      {39995, {0xAD, 0x34, 0x12}, 39999, false},
      {126, {0xEA}, 128, false},
      {1998, {0xEA}, 2000, false},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    SpinAt1000(0x7F);
    for (size_t i = 0; i < c.code.size(); ++i) m.memory_map.ram[0x1000 + i] = c.code[i];
    m.run_loop.frame_cycles = static_cast<uint16_t>(c.start);
    InvalidateLineWork(m);  // the clock was set by hand
    m.run_loop.instructions_in_frame = 77;
    uint64_t wraps = m.run_loop.frame_wraps;
    ASSERT_TRUE(Iterate(1));
    EXPECT_EQ(m.run_loop.frame_cycles, c.frame_cycles) << c.start;
    EXPECT_EQ(m.run_loop.frame_wraps - wraps, c.wraps ? 1u : 0u) << c.start;
    if (c.wraps) {
      EXPECT_EQ(m.run_loop.instructions_last_frame, 78) << c.start;
      EXPECT_EQ(m.run_loop.instructions_in_frame, 0) << c.start;
    }
  }
}

// A scan line lasts R0 + 1 characters of the ULA's character clock: 0.5 us
// with control bit 4 set, 1 us without; a write to R0 during the line moves
// its end, and one below the count already made runs the 8-bit counter round.
TEST_F(RunLoopTest, ScanLinesLastR0PlusOneCharacters) {
  struct Case {
    uint8_t control;
    int r0;
    int cycles;
  };
  const Case cases[] = {{0x9C, 127, 128}, {0x88, 63, 128}, {0x9C, 63, 64},
                        {0x88, 127, 256}, {0x9C, 0, 1},    {0x88, 255, 512}};
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "R0 " << c.r0 << " control " << int{c.control});
    SpinAt1000(0x7F);
    m.memory_map.ram[0x1000] = 0xEA;  // NOP: 2 cycles
    m.memory_map.ram[0x1001] = 0x4C;  // JMP &1000
    m.memory_map.ram[0x1002] = 0x00;
    m.memory_map.ram[0x1003] = 0x10;
    IoWrite(m, 0xFE20, c.control);
    m.crtc.r[0] = static_cast<uint8_t>(c.r0);
    InvalidateLineWork(m);
    // Over a stretch of steps: the cycles from one line start to a later one
    // against the lines counted between (several a step when they are short),
    // from the second line start after the change (the line in progress when
    // R0 was written may have run its counter round).
    for (int k = 0; k < 2; ++k) {
      const uint64_t was = m.run_loop.line_start;
      while (m.run_loop.line_start == was) ASSERT_TRUE(Iterate(1));
    }
    const uint64_t first_start = m.run_loop.line_start;
    const int first_line = m.run_loop.lines_since_vsync;
    while (m.run_loop.line_start - first_start < static_cast<uint64_t>(100 * c.cycles))
      ASSERT_TRUE(Iterate(1));
    const uint64_t cycles = m.run_loop.line_start - first_start;
    const int lines = (m.run_loop.lines_since_vsync - first_line + kLogicalRows) % kLogicalRows;
    EXPECT_GE(lines, 100);
    EXPECT_EQ(cycles, static_cast<uint64_t>(lines * c.cycles));
  }
  // R0 written below the count the line has made: 256 more characters.
  IoWrite(m, 0xFE20, 0x9C);
  m.crtc.r[0] = 127;
  InvalidateLineWork(m);
  ASSERT_TRUE(Iterate(1));
  const uint64_t start = m.run_loop.line_start;
  while (m.run_loop.cycles_total < start + 100) ASSERT_TRUE(Iterate(1));
  IoImage(m)[0] = 0;
  IoWrite(m, 0xFE01, 50);
  while (m.run_loop.line_start == start) ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.run_loop.line_start - start, 256u + 51u);
}

TEST_F(RunLoopTest, EachNewScanlineCountsTowardsLinesSinceVsync) {
  ASSERT_TRUE(Start());
  SpinAt1000(0x7F);  // no sync: the television's own count
  m.run_loop.lines_since_vsync = 311;
  const uint64_t start = m.run_loop.line_start;
  while (m.run_loop.line_start == start) ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.run_loop.lines_since_vsync, 312);
  const uint64_t next = m.run_loop.line_start;
  while (m.run_loop.line_start == next) ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.run_loop.lines_since_vsync, 0) << "wraps from above 312";
  ASSERT_TRUE(Iterate(1));  // still the same line
  EXPECT_EQ(m.run_loop.lines_since_vsync, 0);
}

TEST_F(RunLoopTest, VerticalSyncFallsOnTheFirstLineOfRowR7) {
  struct Case {
    int r7, r9, line;
  };
  const Case cases[] = {
      {34, 7, 272},  // 34 x 8
      {1, 7, 8},
      {30, 9, 300},  // rows of 10 lines
      {0, 7, 0},     // the top of the frame
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    SpinAt1000(c.r7);
    m.crtc.r[9] = static_cast<uint8_t>(c.r9);
    ASSERT_TRUE(RunToVsync()) << c.r7;
    ASSERT_TRUE(RunToVsync()) << c.r7;  // the first frame with these registers whole
    EXPECT_EQ(m.crtc.line_in_frame, c.line) << c.r7;
    EXPECT_EQ(m.run_loop.lines_since_vsync, 0) << c.r7;
    EXPECT_TRUE(m.run_loop.vsync_done) << c.r7;
    EXPECT_TRUE(ViaRegisters(m, m.system_via)[kViaIFR] & 0x02) << "CA1 raised, " << c.r7;
    const uint64_t at = m.run_loop.cycles_total;
    ASSERT_TRUE(RunToVsync()) << c.r7;
    EXPECT_EQ(m.crtc.line_in_frame, c.line) << "one sync a frame, " << c.r7;
    const uint64_t frame = 39 * (c.r9 + 1) * 128;
    EXPECT_NEAR(static_cast<double>(m.run_loop.cycles_total - at), frame, 3) << c.r7;
  }
}

TEST_F(RunLoopTest, WithR7PastR4ThereIsNoVerticalSync) {
  ASSERT_TRUE(Start());
  SpinAt1000(39);  // R4 = 38: row 39 never comes
  ASSERT_TRUE(RunFrames(1));
  int frames = m.run_loop.frames_emulated;
  ViaRegisters(m, m.system_via)[kViaIFR] = 0;
  ASSERT_TRUE(RunFrames(3));
  EXPECT_EQ(m.run_loop.frames_emulated, frames);
  EXPECT_FALSE(m.run_loop.vsync_done);
  EXPECT_EQ(ViaRegisters(m, m.system_via)[kViaIFR] & 0x02, 0);
  EXPECT_EQ(headless_host.paints, 0);
}

TEST_F(RunLoopTest, WithoutVsyncRequestsAndMessagesAreStillServedEachFrame) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Iterate(10));
  ASSERT_EQ(m.memory_map.ram[0x70], 1);
  m.crtc.r[7] = 0x7F;  // never reached: no vertical sync
  session.break_requested = true;
  ASSERT_TRUE(RunFrames(1));
  ASSERT_TRUE(Iterate(10));
  EXPECT_EQ(m.memory_map.ram[0x70], 2) << "Break served at the frame wrap";
  EXPECT_FALSE(session.break_requested);

  m.crtc.r[7] = 0x7F;
  HostEvent close;
  close.type = HostEventType::kClose;
  HeadlessPostEvent(close);
  EXPECT_FALSE(RunFrames(1)) << "the close ends the loop at the next wrap";
  EXPECT_TRUE(session.ended);
}

TEST_F(RunLoopTest, TheFirstFrameIsShownAtTheTenthVsyncThenEveryOneAt50) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  for (int sync = 1; sync <= 9; ++sync) ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(headless_host.paints, 0);
  ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(headless_host.paints, 1);
  EXPECT_FALSE(session.frame_pending) << "the paint cleared it";
  ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(headless_host.paints, 2);
  session.settings.frame_rate_code = 5;  // 25 frames per second
  SyncMachineOptions(session);
  // At half the rate, six vertical syncs give three paints, which makes 2 + 3 = 5.
  for (int sync = 0; sync < 6; ++sync) ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(headless_host.paints, 5);
}

TEST_F(RunLoopTest, SpeedCapHoldsFramesTo20MsOfHostTime) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  // Eleven wraps enclose ten full periods: 10 * 20 ms = 200 ms.
  ASSERT_TRUE(RunFrames(11));
  EXPECT_EQ(HostNowMs(), 200u) << "the first wrap starts the period";
}

TEST_F(RunLoopTest, WithoutTheSpeedCapTheLoopNeverSleeps) {
  ASSERT_TRUE(Start());
  session.settings.speed_cap = false;
  SpinAt1000(34);
  ASSERT_TRUE(RunFrames(11));
  // The host clock is virtual, so a reading of 0 after eleven frames means that no time was spent
  // waiting.
  EXPECT_EQ(HostNowMs(), 0u);
}

TEST_F(RunLoopTest, BulletTimeMakesEachFrameLastAtLeast500Ms) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  session.bullet_time = true;
  ASSERT_TRUE(RunFrames(4));
  EXPECT_GE(HostNowMs(), 2000u);
}

TEST_F(RunLoopTest, HoldingF12KeepsTheMachineInBreak) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Iterate(10));
  ASSERT_EQ(m.memory_map.ram[0x70], 1);
  HeadlessSetHostKey(kHostKeyF12, true);
  // Each Break restarts the frame, so only vertical syncs mark time here.
  for (int sync = 0; sync < 3; ++sync) ASSERT_TRUE(RunToVsync());
  ASSERT_TRUE(Iterate(10));
  EXPECT_EQ(m.memory_map.ram[0x70], 4) << "one Break per vertical sync";
  EXPECT_LT(m.cpu.pc, 0xC00E) << "inside the reset routine";
  HeadlessSetHostKey(kHostKeyF12, false);
  // The key is up before this sync, so it passes without a further Break. Only then can RunFrames
  // be used again, as frames once more reach their wrap.
  ASSERT_TRUE(RunToVsync());
  ASSERT_TRUE(RunFrames(2));
  EXPECT_EQ(m.memory_map.ram[0x70], 4) << "released, the machine runs on";
}

TEST_F(RunLoopTest, RequestsAreServedAtTheNextVsync) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Iterate(10));
  // The command only sets a flag. The loop acts on it later, between instructions, which is why
  // the flag is still set after one iteration.
  HandleMenuCommand(session, 171);
  ASSERT_TRUE(session.break_requested);
  ASSERT_TRUE(Iterate(1));
  EXPECT_TRUE(session.break_requested) << "not before the vertical sync";
  ASSERT_TRUE(RunFrames(2));
  EXPECT_FALSE(session.break_requested);
  EXPECT_EQ(m.memory_map.ram[0x70], 2);

  // The file is changed before the power-up command, so switch 3 can only read as on if the
  // configuration is loaded again.
  folder_.Write("corvale.config", "SOCKET MOS OS\nDIP 3 1\n");
  HandleMenuCommand(session, 111);
  ASSERT_TRUE(RunFrames(2));
  // A mere Break would have left 3 here. Counting from 1 again shows that memory was cleared
  // first.
  EXPECT_EQ(m.memory_map.ram[0x70], 1) << "power-up cleared memory";
  EXPECT_TRUE(session.settings.dip_switches[3]) << "and read the configuration again";
}

TEST_F(RunLoopTest, ScreenToggleCyclesThroughTheThreeStates) {
  ASSERT_TRUE(Start());
  struct Step {
    HostWindow window;
    bool menu;
  };
  // From the main window, the toggle goes to full screen with the menu, then full screen without
  // it, then back to the main window.
  const Step steps[] = {
      {HostWindow::kFullScreen, true}, {HostWindow::kFullScreen, false}, {HostWindow::kMain, true}};
  for (const Step& s : steps) {
    HandleMenuCommand(session, 136);
    ASSERT_TRUE(RunFrames(1));
    EXPECT_FALSE(session.screen_toggle_requested);
    EXPECT_EQ(session.current_window, s.window);
    EXPECT_EQ(HostHasMenu(s.window), s.menu);
    // In the headless host, index 0 is the main window and index 1 the full screen; exactly one of
    // them may be shown.
    EXPECT_TRUE(headless_host.windows[s.window == HostWindow::kMain ? 0 : 1].shown);
    EXPECT_FALSE(headless_host.windows[s.window == HostWindow::kMain ? 1 : 0].shown);
  }
  // Window Display goes straight back from full screen.
  HandleMenuCommand(session, 136);
  ASSERT_TRUE(RunFrames(1));
  ASSERT_EQ(session.current_window, HostWindow::kFullScreen);
  HandleMenuCommand(session, 138);
  // No frame runs between the command and this check: unlike the toggle, this command switches the
  // window at once.
  EXPECT_EQ(session.current_window, HostWindow::kMain);
  EXPECT_TRUE(HostHasMenu(HostWindow::kMain));
  EXPECT_FALSE(HostHasMenu(HostWindow::kFullScreen));
}

TEST_F(RunLoopTest, TheCursorHidesAfterThreeStillSecondsAndReturnsOnMovement) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(RunFrames(2));
  EXPECT_TRUE(headless_host.cursor_shown);
  // Moving the virtual clock by hand passes the three-second limit without emulating that much
  // time.
  headless_host.virtual_ms += 3500;
  ASSERT_TRUE(RunFrames(1));
  EXPECT_TRUE(session.cursor_hidden);
  EXPECT_FALSE(headless_host.cursor_shown);
  headless_host.mouse_x += 5;
  ASSERT_TRUE(RunFrames(1));
  EXPECT_FALSE(session.cursor_hidden);
  EXPECT_TRUE(headless_host.cursor_shown);
  // Outside the window the cursor stays.
  headless_host.mouse_x = 1500;
  // This frame lets the loop notice the new position before the clock jumps. Otherwise the move
  // itself would count as movement and keep the cursor visible, whatever the rule for the outside.
  ASSERT_TRUE(RunFrames(1));
  headless_host.virtual_ms += 3500;
  ASSERT_TRUE(RunFrames(1));
  EXPECT_FALSE(session.cursor_hidden);
}

TEST_F(RunLoopTest, EveryMessageBoxGivesTheCursorBack) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(RunFrames(2));
  headless_host.virtual_ms += 3500;
  ASSERT_TRUE(RunFrames(1));
  ASSERT_TRUE(session.cursor_hidden);
  // The cursor must be back when this call returns, as no iteration follows that could restore it.
  ReportError(session, kTapeBufferOverflow);
  EXPECT_FALSE(session.cursor_hidden);
  EXPECT_TRUE(headless_host.cursor_shown);
}

TEST_F(RunLoopTest, PauseHoldsTheMachineUntilPauseComesAgain) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(RunFrames(1));
  HandleMenuCommand(session, 3000);
  ASSERT_TRUE(session.paused);
  EXPECT_TRUE(HostMenuCheck(3000));
  // Queued before the loop runs, because a held machine can only be released by a command that
  // arrives during the hold.
  headless_host.commands.push_back({3000, 1000});  // the user, later
  uint64_t instructions = m.run_loop.instructions;
  ASSERT_TRUE(RunFrames(12));
  EXPECT_FALSE(session.paused);
  EXPECT_FALSE(HostMenuCheck(3000));
  EXPECT_GT(m.run_loop.instructions, instructions);
  EXPECT_GE(HostNowMs(), 10u) << "the hold sleeps 10 ms at a time";

  // Paused with nothing that could ever release it, the program ends.
  HandleMenuCommand(session, 3000);
  EXPECT_FALSE(RunFrames(12));
  EXPECT_TRUE(session.quit_requested);
}

TEST_F(RunLoopTest, ExitCommandEndsTheLoopAtTheNextShownFrame) {
  ASSERT_TRUE(Start());
  HandleMenuCommand(session, 117);
  // The first frame is shown at the tenth vertical sync, so the limit of 20 frames leaves room to
  // reach it.
  EXPECT_FALSE(RunFrames(20));
  EXPECT_TRUE(session.ended);
  EXPECT_FALSE(session.config_failed);
}

TEST_F(RunLoopTest, InputIsPolledWhenTheCountdownRunsOut) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Iterate(100));
  EXPECT_EQ(m.run_loop.poll_countdown, 0);
  // Each round runs the countdown to 0 and then one more iteration, which reloads it with a
  // multiple of 477 up to 7 * 477 = 3339. Several rounds are needed because the reload may differ,
  // and 0 is allowed.
  for (int poll = 0; poll < 20; ++poll) {
    while (m.run_loop.poll_countdown != 0) ASSERT_TRUE(Iterate(1));
    ASSERT_TRUE(Iterate(1));
    EXPECT_EQ(m.run_loop.poll_countdown % 477, 0);
    EXPECT_LE(m.run_loop.poll_countdown, 7 * 477);
  }
}

// The trace shows the order of one iteration: the instruction, the vertical
// sync of its clock advance, and the IRQ it raises (CA1 set for the sync's
// start, its positive edge), which the instruction's poll sees: entered at
// the end of the same iteration, the handler's first instruction next with
// the entry's cost line after it.
TEST_F(RunLoopTest, IterationOrderSeenInTheTrace) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  IoWrite(m, 0xFE4C, ViaRegisters(m, m.system_via)[kViaPCR] | 0x01);
  ASSERT_TRUE(RunToVsync());  // frame end done, IFR bit 1 set
  ViaRegisters(m, m.system_via)[kViaIFR] = 0;
  ViaRegisters(m, m.system_via)[kViaIER] = 0x02;  // CA1 enabled
  m.cpu.flags &= ~kFlagI;
  m.trace.tracing = true;
  m.trace.options.cpu = true;
  m.trace.line_count = 0;
  ASSERT_TRUE(RunToVsync());
  std::vector<std::string> lines;
  auto take = [&] {
    for (int i = 0; i < m.trace.line_count; ++i) lines.push_back(m.trace.lines[i]);
    m.trace.line_count = 0;
  };
  take();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[lines.size() - 3].find("JMP"), std::string::npos) << lines[lines.size() - 3];
  EXPECT_NE(lines[lines.size() - 2].find("***** Vertical sync interrupt due"), std::string::npos);
  EXPECT_NE(lines.back().find("***** IRQ interrupt event. *****  IFR: 82  IFR2:  0"),
            std::string::npos)
      << lines.back();
  EXPECT_TRUE(m.interrupts.irq_pending);
  EXPECT_EQ(m.cpu.pc, 0xC100) << "entered in the iteration of the sync";
  lines.clear();
  ASSERT_TRUE(Iterate(1));
  take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("INC"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("CPU: Service interrupt +7 cycles"), std::string::npos) << lines[1];
  m.trace.tracing = false;
}

}  // namespace
