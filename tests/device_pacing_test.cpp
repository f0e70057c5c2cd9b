// The whole machine paced by an audio device's clock (output/mixer.h): only
// while the sound is heard from a followed device, and a device that stops
// pulling holds each frame only a little past the host clock's deadline.
#include <gtest/gtest.h>

#include "e2e_machine.h"
#include "output/mixer.h"
#include "output/sound_output.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/session.h"

namespace {

class DevicePacingTest : public e2e::MonitorMachine {
 protected:
  void TearDown() override {
    MonitorMachine::TearDown();
    MixerFollowDevice(0);
  }
};

TEST_F(DevicePacingTest, TheDeviceClockPacesOnlyWhileTheSoundIsHeard) {
  ASSERT_TRUE(SoundHeard(session));
  EXPECT_EQ(SoundPaceWaitMs(session), -1);  // no device followed: the host clock
  MixerFollowDevice(256);
  EXPECT_GE(SoundPaceWaitMs(session), 0);
  EXPECT_EQ(SoundPaceWaitMs(session), MixerPaceWaitMs());
  MuteSound(session);
  EXPECT_EQ(SoundPaceWaitMs(session), -1);
  UnmuteSound(session);
  EXPECT_GE(SoundPaceWaitMs(session), 0);
  session.settings.speed_cap = false;
  EXPECT_EQ(SoundPaceWaitMs(session), -1);
  session.settings.speed_cap = true;
  HandleMenuCommand(session, 161);  // Sound off
  EXPECT_EQ(SoundPaceWaitMs(session), -1);
}

// Host time here is the headless host's virtual clock, moved by the pacing's
// sleeps only. (How the frames follow a device that pulls faster or slower
// is simulated in mixer_test.cpp, on a clock of its own.)
TEST_F(DevicePacingTest, ADeviceThatStopsPullingDoesNotStopTheMachine) {
  MixerFollowDevice(256);
  ASSERT_TRUE(RunFrames(2));
  const uint64_t dropped = MixerInspect().dropped;
  const uint32_t start = HostNowMs();
  ASSERT_TRUE(RunFrames(20));
  const uint32_t spent = HostNowMs() - start;
  // Each frame waits for the device until 15 ms past the host's deadline.
  EXPECT_GE(spent, 20u * 20);
  EXPECT_LE(spent, 20u * 36);
  EXPECT_GT(MixerInspect().dropped, dropped);  // nobody plays it: the oldest go
}

}  // namespace
