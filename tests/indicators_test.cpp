// The status bar's sources: the keyboard's lights as the addressable latch
// drives them, each drive's light while its motor runs (a real disc read by
// the monitor), the cassette motor, the speed and frames a second measured
// over host time (right after Break and Pause too), the notices and their
// end, and the host told only of changes.
#include "session/indicators.h"

#include <gtest/gtest.h>

#include "core/machine.h"
#include "e2e_machine.h"
#include "hosts/headless/headless.h"
#include "media/disks.h"
#include "session/commands.h"
#include "session/session.h"

namespace {

class IndicatorsTest : public e2e::MonitorMachine {
 protected:
  // Runs frame by frame for up to `frames`, until `seen` holds of the status.
  template <typename Seen>
  bool RunUntil(int frames, Seen seen) {
    for (int i = 0; i < frames; ++i) {
      if (seen(CurrentStatus(session))) return true;
      if (!RunFrames(1)) return false;
    }
    return seen(CurrentStatus(session));
  }
  // The addressable latch's output n set to value through the system VIA's
  // port B, as the operating system writes it.
  void Latch(int n, bool value) {
    IoWrite(m, 0xFE42, 0x0F);
    IoWrite(m, 0xFE40, static_cast<uint8_t>(n | (value ? 8 : 0)));
  }
};

// The lights are lit while their latch outputs are low. The monitor starts
// with CAPS LOCK on, as the BBC's operating system does, and its key toggles it.
TEST_F(IndicatorsTest, KeyboardLightsFollowTheAddressableLatch) {
  EXPECT_TRUE(CurrentStatus(session).caps_lock) << "CAPS LOCK is on at the start";
  EXPECT_FALSE(CurrentStatus(session).shift_lock);
  EXPECT_TRUE(headless_status.caps_lock) << "and the host was told";
  struct Case {
    int output;
    bool value;
    bool caps, shift;
  };
  const Case cases[] = {
      {6, true, false, false},
      {7, false, false, true},
      {6, false, true, true},
      {7, true, true, false},
  };
  for (const Case& c : cases) {
    Latch(c.output, c.value);
    EXPECT_EQ(CapsLockLit(m), c.caps) << c.output << " " << c.value;
    EXPECT_EQ(ShiftLockLit(m), c.shift) << c.output << " " << c.value;
  }
  Press({kHostKeyCapsLock});
  EXPECT_FALSE(CurrentStatus(session).caps_lock) << "the monitor put it out";
  RefreshStatus(session);
  EXPECT_FALSE(headless_status.caps_lock);
}

// CAT reads the catalogue through the 8271 at the chip's own speed: drive 0's
// light is on while the controller works with it and goes out after the
// head-unload time; drive 1's stays out; each names its disc.
TEST_F(IndicatorsTest, ADriveIsLitWhileItsMotorRuns) {
  ASSERT_TRUE(m.drives[0].loaded);
  EXPECT_FALSE(CurrentStatus(session).drive_light[0]);
  EXPECT_EQ(CurrentStatus(session).disc_name[0], "demo");
  EXPECT_EQ(CurrentStatus(session).disc_name[1], "-");
  Type("CAT\n");
  bool drive1_lit = false;
  ASSERT_TRUE(RunUntil(200, [&](const HostStatus& s) {
    drive1_lit |= s.drive_light[1];
    return s.drive_light[0];
  })) << "drive 0's light came on during the read";
  ASSERT_TRUE(RunUntil(250, [&](const HostStatus& s) {
    drive1_lit |= s.drive_light[1];
    return !s.drive_light[0];
  })) << "and went out after it";
  EXPECT_FALSE(drive1_lit);
  EXPECT_FALSE(DriveBusy(m, 0));
  // An empty drive is never lit.
  RemoveDiskImage(session, 0);
  EXPECT_EQ(CurrentStatus(session).disc_name[0], "-");
}

// TAPE runs the cassette motor through the serial ULA's relay.
TEST_F(IndicatorsTest, TheCassetteMotor) {
  EXPECT_FALSE(CurrentStatus(session).tape_motor);
  Type("TAPE\n");
  EXPECT_TRUE(RunUntil(100, [](const HostStatus& s) { return s.tape_motor; }));
  IoWrite(m, 0xFE10, 0x05);  // the relay off
  EXPECT_FALSE(TapeMotorRunning(m));
}

// The speed is emulated time over host time, a second at a time; at real
// speed about 100% and 50 frames a second. A Break restarts the measure, so
// its short frames make no figure of their own (the vertical syncs counted
// once gave thousands of percent), and so does a pause (the time held is not
// the machine's).
TEST_F(IndicatorsTest, SpeedRightAfterBreakAndPause) {
  ASSERT_TRUE(RunFrames(120));
  const SpeedMeter& meter = session.status.meter;
  EXPECT_NEAR(meter.speed_percent, 100, 3);
  EXPECT_NEAR(meter.fps, 50, 2);
  HandleMenuCommand(session, kCmdHitBreak);
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(RunFrames(1));
    ASSERT_NEAR(meter.speed_percent, 100, 3) << "frame " << i << " after Break";
  }
  HandleMenuCommand(session, kCmdPause);
  EXPECT_TRUE(CurrentStatus(session).paused);
  HostSleepMs(3000);  // three seconds paused
  HandleMenuCommand(session, kCmdPause);
  EXPECT_FALSE(CurrentStatus(session).paused);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(RunFrames(1));
    ASSERT_NEAR(meter.speed_percent, 100, 3) << "frame " << i << " after Pause";
  }
}

TEST_F(IndicatorsTest, TracingShows) {
  EXPECT_FALSE(CurrentStatus(session).tracing);
  HandleMenuCommand(session, kCmdStartTracing);
  EXPECT_TRUE(CurrentStatus(session).tracing);
  EXPECT_TRUE(HostMenuCheck(kCmdStartTracing));
  HandleMenuCommand(session, kCmdStartTracing);  // the one item stops it again
  EXPECT_FALSE(CurrentStatus(session).tracing);
  EXPECT_FALSE(HostMenuCheck(kCmdStartTracing));
}

// A notice shows for a few seconds and goes; the one that stands while it
// holds (the built-in monitor's) is shown again then.
TEST_F(IndicatorsTest, NoticesComeAndGo) {
  SetStandingNotice(session, "standing");
  EXPECT_EQ(headless_status.notice, "standing");
  ShowNotice(session, "State saved: States/s1.state");
  EXPECT_EQ(headless_status.notice, "State saved: States/s1.state");
  ASSERT_FALSE(shown_notices.empty());
  EXPECT_EQ(shown_notices.back(), "State saved: States/s1.state");
  HostSleepMs(kNoticeMs - 100);
  RefreshStatus(session);
  EXPECT_EQ(headless_status.notice, "State saved: States/s1.state");
  HostSleepMs(200);
  RefreshStatus(session);
  EXPECT_EQ(headless_status.notice, "standing");
  SetStandingNotice(session, "");
  EXPECT_EQ(headless_status.notice, "");
  // The bar's setting.
  EXPECT_TRUE(headless_status.shown);
  HandleMenuCommand(session, kCmdShowStatusBar);
  EXPECT_FALSE(headless_status.shown);
  EXPECT_FALSE(HostMenuCheck(kCmdShowStatusBar));
}

// The host hears of each change once, and of nothing while nothing changes.
TEST_F(IndicatorsTest, TheHostIsToldOnlyOfChanges) {
  SetStandingNotice(session, "");
  RefreshStatus(session);
  headless_status.notice = "marker";  // what the host shows, as the session last told it
  RefreshStatus(session);
  EXPECT_EQ(headless_status.notice, "marker") << "nothing changed: nothing told";
  session.paused = true;
  RefreshStatus(session);
  EXPECT_TRUE(headless_status.paused);
  EXPECT_EQ(headless_status.notice, "");
}

}  // namespace
