// The run loop: cycle accounting, scanlines and vertical sync, the frame end
// and its requests, pacing against the (virtual) host clock, the message pump
// and the order of one iteration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/trace_log.h"
#include "io/via6522.h"
#include "machine_folder.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/host.h"
#include "shell/messages.h"
#include "sound/sound_output.h"
#include "video/crtc6845.h"
#include "video/video_ula.h"

namespace {

class RunLoopTest : public MachineFixture {
 protected:
  // A spin loop at 0x1000 (JMP &1000, 3 cycles) and a graphics screen whose
  // character rows are 8 lines high.
  void SpinAt1000(int r7) {
    memory_map.ram[0x1000] = 0x4C;
    memory_map.ram[0x1001] = 0x00;
    memory_map.ram[0x1002] = 0x10;
    cpu.pc = 0x1000;
    crtc.r[7] = static_cast<uint8_t>(r7);
    crtc.r[8] = 0;
    crtc.r[9] = 7;
    video_ula.control &= ~0x02;
  }
  // Iterates until the next vertical sync has run its frame end.
  bool RunToVsync() {
    int before = run_loop.frames_emulated;
    for (int i = 0; i < 100000; ++i) {
      if (!RunIteration()) return false;
      if (run_loop.frames_emulated != before) return true;
    }
    return false;
  }
};

TEST_F(RunLoopTest, CycleAccountingCarriesTheExcessAndDerivesTheTicks) {
  struct Case {
    int start;
    std::vector<uint8_t> code;
    int frame_cycles, scanline, sound_tick, sample_tick;
    bool wraps;
  };
  const Case cases[] = {
      {39998, {0xAD, 0x34, 0x12}, 2, 0, 0, 0, true},  // LDA &1234: 4 cycles over the wrap
      {39999, {0xEA}, 1, 0, 0, 0, true},
      {39996, {0xAD, 0x34, 0x12}, 0, 0, 0, 0, true},  // exactly 40,000
      {39995, {0xAD, 0x34, 0x12}, 39999, 312, 19, 99, false},
      {126, {0xEA}, 128, 1, 0, 0, false},  // scanline n starts at 128 n
      {125, {0xEA}, 127, 0, 0, 0, false},
      {39934, {0xEA}, 39936, 312, 19, 99, false},  // line 312 is the half line
      {1998, {0xEA}, 2000, 15, 1, 5, false},
      {399, {0xEA}, 401, 3, 0, 1, false},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    SpinAt1000(0);
    for (size_t i = 0; i < c.code.size(); ++i) memory_map.ram[0x1000 + i] = c.code[i];
    run_loop.frame_cycles = static_cast<uint16_t>(c.start);
    run_loop.scanline = c.start / 128;
    InvalidateLineWork();  // the clock was set by hand
    run_loop.instructions_in_frame = 77;
    uint64_t wraps = run_loop.frame_wraps;
    ASSERT_TRUE(Iterate(1));
    EXPECT_EQ(run_loop.frame_cycles, c.frame_cycles) << c.start;
    EXPECT_EQ(run_loop.scanline, c.scanline) << c.start;
    EXPECT_EQ(run_loop.sound_tick, c.sound_tick) << c.start;
    EXPECT_EQ(run_loop.sample_tick, c.sample_tick) << c.start;
    EXPECT_EQ(run_loop.frame_wraps - wraps, c.wraps ? 1u : 0u) << c.start;
    if (c.wraps) {
      EXPECT_EQ(run_loop.instructions_last_frame, 78) << c.start;
      EXPECT_EQ(run_loop.instructions_in_frame, 0) << c.start;
    }
  }
}

TEST_F(RunLoopTest, EachNewScanlineCountsTowardsLinesSinceVsync) {
  ASSERT_TRUE(Start());
  SpinAt1000(0);
  run_loop.lines_since_vsync = 311;
  run_loop.frame_cycles = 126;
  run_loop.scanline = 0;
  ASSERT_TRUE(Iterate(1));  // into line 1
  EXPECT_EQ(run_loop.lines_since_vsync, 312);
  run_loop.frame_cycles = 254;
  ASSERT_TRUE(Iterate(1));  // into line 2
  EXPECT_EQ(run_loop.lines_since_vsync, 0) << "wraps from above 312";
  ASSERT_TRUE(Iterate(1));  // still line 2
  EXPECT_EQ(run_loop.lines_since_vsync, 0);
}

TEST_F(RunLoopTest, VerticalSyncFallsOnTheLineR7Sets) {
  struct Case {
    int r7, r9, line;
  };
  const Case cases[] = {
      {34, 7, 275},  // 34 * 8 + 3
      {39, 7, 2},    // 315 - 313
      {30, 9, 303},  // rows of 10 lines
      {1, 7, 11},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    SpinAt1000(c.r7);
    crtc.r[9] = static_cast<uint8_t>(c.r9);
    ASSERT_TRUE(RunToVsync()) << c.r7;
    EXPECT_EQ(run_loop.scanline, c.line) << c.r7;
    EXPECT_EQ(run_loop.lines_since_vsync, 0) << c.r7;
    EXPECT_TRUE(ViaRegisters(system_via)[kViaIFR] & 0x02) << "CA1 raised, " << c.r7;
    ASSERT_TRUE(RunToVsync()) << c.r7;
    EXPECT_EQ(run_loop.scanline, c.line) << "one sync a frame, " << c.r7;
  }
}

TEST_F(RunLoopTest, WithR7ZeroThereIsNoVerticalSync) {
  ASSERT_TRUE(Start());
  SpinAt1000(0);
  int frames = run_loop.frames_emulated;
  ViaRegisters(system_via)[kViaIFR] = 0;
  ASSERT_TRUE(RunFrames(3));
  EXPECT_EQ(run_loop.frames_emulated, frames);
  EXPECT_TRUE(run_loop.vsync_done);
  EXPECT_EQ(ViaRegisters(system_via)[kViaIFR] & 0x02, 0);
  EXPECT_EQ(headless_host.paints, 0);
}

TEST_F(RunLoopTest, WithoutVsyncRequestsAndMessagesAreStillServedEachFrame) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Iterate(10));
  ASSERT_EQ(memory_map.ram[0x70], 1);
  crtc.r[7] = 0;
  run_loop.break_requested = true;
  ASSERT_TRUE(RunFrames(1));
  ASSERT_TRUE(Iterate(10));
  EXPECT_EQ(memory_map.ram[0x70], 2) << "Break served at the frame wrap";
  EXPECT_FALSE(run_loop.break_requested);

  crtc.r[7] = 0;
  HostMessage close;
  close.type = HostMessageType::kClose;
  HeadlessPostMessage(close);
  EXPECT_FALSE(RunFrames(1)) << "the close ends the loop at the next wrap";
  EXPECT_TRUE(run_loop.ended);
}

TEST_F(RunLoopTest, TheFirstFrameIsShownAtTheTenthVsyncThenEveryOneAt50) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  for (int sync = 1; sync <= 9; ++sync) ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(headless_host.paints, 0);
  ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(headless_host.paints, 1);
  EXPECT_FALSE(run_loop.frame_pending) << "the paint cleared it";
  ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(headless_host.paints, 2);
  settings.frame_rate_code = 5;  // 25 frames per second
  for (int sync = 0; sync < 6; ++sync) ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(headless_host.paints, 5);
}

TEST_F(RunLoopTest, EveryTwentyFifthVsyncRestartsTheSamplePath) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  ASSERT_TRUE(RunToVsync());
  run_loop.frame_count_25 = 23;
  ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(run_loop.frame_count_25, 24);
  sound_output.sample_index = 77;
  sound_output.last_sample_tick = 5;
  ASSERT_TRUE(RunToVsync());
  EXPECT_EQ(run_loop.frame_count_25, 0);
  EXPECT_EQ(sound_output.sample_index, 0);
  EXPECT_EQ(sound_output.last_sample_tick, -1);
}

TEST_F(RunLoopTest, SpeedCapHoldsFramesTo20MsOfHostTime) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  ASSERT_TRUE(RunFrames(11));
  EXPECT_EQ(HostNowMs(), 200u) << "the first wrap starts the period";
}

TEST_F(RunLoopTest, WithoutTheSpeedCapTheLoopNeverSleeps) {
  ASSERT_TRUE(Start());
  settings.speed_cap = false;
  SpinAt1000(34);
  ASSERT_TRUE(RunFrames(11));
  EXPECT_EQ(HostNowMs(), 0u);
}

TEST_F(RunLoopTest, BulletTimeMakesEachFrameLastAtLeast500Ms) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  run_loop.bullet_time = true;
  ASSERT_TRUE(RunFrames(4));
  EXPECT_GE(HostNowMs(), 2000u);
}

TEST_F(RunLoopTest, HoldingF12KeepsTheMachineInBreak) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Iterate(10));
  ASSERT_EQ(memory_map.ram[0x70], 1);
  HeadlessSetHostKey(kHostKeyF12, true);
  // Each Break restarts the frame, so only vertical syncs mark time here.
  for (int sync = 0; sync < 3; ++sync) ASSERT_TRUE(RunToVsync());
  ASSERT_TRUE(Iterate(10));
  EXPECT_EQ(memory_map.ram[0x70], 4) << "one Break per vertical sync";
  EXPECT_LT(cpu.pc, 0xC00E) << "inside the reset routine";
  HeadlessSetHostKey(kHostKeyF12, false);
  ASSERT_TRUE(RunToVsync());
  ASSERT_TRUE(RunFrames(2));
  EXPECT_EQ(memory_map.ram[0x70], 4) << "released, the machine runs on";
}

TEST_F(RunLoopTest, RequestsAreServedAtTheNextVsync) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Iterate(10));
  HandleMenuCommand(171);
  ASSERT_TRUE(run_loop.break_requested);
  ASSERT_TRUE(Iterate(1));
  EXPECT_TRUE(run_loop.break_requested) << "not before the vertical sync";
  ASSERT_TRUE(RunFrames(2));
  EXPECT_FALSE(run_loop.break_requested);
  EXPECT_EQ(memory_map.ram[0x70], 2);

  folder_.Write("corvale.config", "SOCKET MOS OS\nDIP 3 1\n");
  HandleMenuCommand(111);
  ASSERT_TRUE(RunFrames(2));
  EXPECT_EQ(memory_map.ram[0x70], 1) << "power-up cleared memory";
  EXPECT_TRUE(settings.dip_switches[3]) << "and read the configuration again";
}

TEST_F(RunLoopTest, ScreenToggleCyclesThroughTheThreeStates) {
  ASSERT_TRUE(Start());
  struct Step {
    HostWindow window;
    bool menu;
  };
  const Step steps[] = {
      {HostWindow::kFullScreen, true}, {HostWindow::kFullScreen, false}, {HostWindow::kMain, true}};
  for (const Step& s : steps) {
    HandleMenuCommand(136);
    ASSERT_TRUE(RunFrames(1));
    EXPECT_FALSE(run_loop.screen_toggle_requested);
    EXPECT_EQ(current_window, s.window);
    EXPECT_EQ(HostHasMenu(s.window), s.menu);
    EXPECT_TRUE(headless_host.windows[s.window == HostWindow::kMain ? 0 : 1].shown);
    EXPECT_FALSE(headless_host.windows[s.window == HostWindow::kMain ? 1 : 0].shown);
  }
  // Window Display goes straight back from full screen.
  HandleMenuCommand(136);
  ASSERT_TRUE(RunFrames(1));
  ASSERT_EQ(current_window, HostWindow::kFullScreen);
  HandleMenuCommand(138);
  EXPECT_EQ(current_window, HostWindow::kMain);
  EXPECT_TRUE(HostHasMenu(HostWindow::kMain));
  EXPECT_FALSE(HostHasMenu(HostWindow::kFullScreen));
}

TEST_F(RunLoopTest, TheCursorHidesAfterThreeStillSecondsAndReturnsOnMovement) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(RunFrames(2));
  EXPECT_TRUE(headless_host.cursor_shown);
  headless_host.virtual_ms += 3500;
  ASSERT_TRUE(RunFrames(1));
  EXPECT_TRUE(run_loop.cursor_hidden);
  EXPECT_FALSE(headless_host.cursor_shown);
  headless_host.mouse_x += 5;
  ASSERT_TRUE(RunFrames(1));
  EXPECT_FALSE(run_loop.cursor_hidden);
  EXPECT_TRUE(headless_host.cursor_shown);
  // Outside the window the cursor stays.
  headless_host.mouse_x = 1500;
  ASSERT_TRUE(RunFrames(1));
  headless_host.virtual_ms += 3500;
  ASSERT_TRUE(RunFrames(1));
  EXPECT_FALSE(run_loop.cursor_hidden);
}

TEST_F(RunLoopTest, EveryMessageBoxGivesTheCursorBack) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(RunFrames(2));
  headless_host.virtual_ms += 3500;
  ASSERT_TRUE(RunFrames(1));
  ASSERT_TRUE(run_loop.cursor_hidden);
  ReportError(kTapeBufferOverflow);
  EXPECT_FALSE(run_loop.cursor_hidden);
  EXPECT_TRUE(headless_host.cursor_shown);
}

TEST_F(RunLoopTest, PauseHoldsTheMachineUntilPauseComesAgain) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(RunFrames(1));
  HandleMenuCommand(3000);
  ASSERT_TRUE(run_loop.paused);
  EXPECT_TRUE(HostMenuCheck(3000));
  headless_host.commands.push_back({3000, 1000});  // the user, later
  uint64_t instructions = run_loop.instructions;
  ASSERT_TRUE(RunFrames(12));
  EXPECT_FALSE(run_loop.paused);
  EXPECT_FALSE(HostMenuCheck(3000));
  EXPECT_GT(run_loop.instructions, instructions);
  EXPECT_GE(HostNowMs(), 10u) << "the hold sleeps 10 ms at a time";

  // Paused with nothing that could ever release it, the program ends.
  HandleMenuCommand(3000);
  EXPECT_FALSE(RunFrames(12));
  EXPECT_TRUE(run_loop.quit_requested);
}

TEST_F(RunLoopTest, ExitCommandEndsTheLoopAtTheNextShownFrame) {
  ASSERT_TRUE(Start());
  HandleMenuCommand(117);
  EXPECT_FALSE(RunFrames(20));
  EXPECT_TRUE(run_loop.ended);
  EXPECT_FALSE(run_loop.config_failed);
}

TEST_F(RunLoopTest, InputIsPolledWhenTheCountdownRunsOut) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Iterate(100));
  EXPECT_EQ(run_loop.poll_countdown, 0);
  for (int poll = 0; poll < 20; ++poll) {
    while (run_loop.poll_countdown != 0) ASSERT_TRUE(Iterate(1));
    ASSERT_TRUE(Iterate(1));
    EXPECT_EQ(run_loop.poll_countdown % 477, 0);
    EXPECT_LE(run_loop.poll_countdown, 7 * 477);
  }
}

// The trace shows the order of one iteration: the instruction, the vertical
// sync of its clock advance, and the IRQ it raises entered only at the end of
// the next iteration (after the IRQ line is formed at the end of this one).
TEST_F(RunLoopTest, IterationOrderSeenInTheTrace) {
  ASSERT_TRUE(Start());
  SpinAt1000(34);
  ASSERT_TRUE(RunToVsync());  // frame end done, IFR bit 1 set
  ViaRegisters(system_via)[kViaIFR] = 0;
  ViaRegisters(system_via)[kViaIER] = 0x02;  // CA1 enabled
  cpu.flags &= ~kFlagI;
  trace_log.tracing = true;
  trace_log.options.cpu = true;
  trace_log.line_count = 0;
  ASSERT_TRUE(RunToVsync());
  std::vector<std::string> lines;
  auto take = [&] {
    for (int i = 0; i < trace_log.line_count; ++i) lines.push_back(trace_log.lines[i]);
    trace_log.line_count = 0;
  };
  take();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("JMP"), std::string::npos) << lines[lines.size() - 2];
  EXPECT_NE(lines.back().find("***** Vertical sync interrupt due"), std::string::npos);
  EXPECT_TRUE(interrupts.irq_pending);
  EXPECT_EQ(cpu.pc, 0x1000) << "not entered in the iteration of the sync";
  lines.clear();
  ASSERT_TRUE(Iterate(2));
  take();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("JMP"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("***** IRQ interrupt event. *****  IFR: 82  IFR2:  0"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("INC"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("CPU: Service interrupt +5 cycles"), std::string::npos) << lines[3];
  trace_log.tracing = false;
}

}  // namespace
