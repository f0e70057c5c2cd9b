// The sound output: the device opened at start-up (no sound data file
// needed), the chip's PCM taken from the machine and queued on the host's
// stream, mute and unmute, the Sound toggle and the reset.
#include "output/sound_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/machine.h"
#include "hosts/headless/headless.h"
#include "output/mixer.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/session.h"
#include "sound/sound_chip.h"
#include "sound_test_support.h"
#include "tests/session_fixture.h"

namespace {

class SoundOutputTest : public SessionTest {
 protected:
  void SetUp() override { StartUp(); }
  void TearDown() override {
    ShutDownSession(session);
    ResetMixer();
  }
  void StartUp() {
    ResetMixer();
    shown_boxes.clear();
    InitSession(session, sound_test::MakeTempFolder("output"), 1);
    session.settings.sound_enabled = session.sound.available;
    SyncMachineOptions(session);
  }
  void Write(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) WriteSoundByte(m, b);
  }
  // Lets ms of emulated time pass, 10 ms at a time, taking the chip's samples
  // to the host and pulling everything queued each time.
  std::vector<int16_t> Heard(int ms) {
    std::vector<int16_t> heard;
    for (int t = 0; t < ms; t += 10) {
      m.run_loop.cycles_total += static_cast<uint64_t>(std::min(10, ms - t)) * 2000;
      PlaySound(session);
      std::vector<int16_t> part = sound_test::Mix(MixerInspect().queued);
      heard.insert(heard.end(), part.begin(), part.end());
    }
    return heard;
  }
  // A 1000 Hz tone at full volume.
  void Beep() { Write({0x8D, 0x07, 0x90}); }
};

TEST_F(SoundOutputTest, StartsWithoutASoundDataFile) {
  EXPECT_TRUE(session.sound.available);
  EXPECT_TRUE(shown_boxes.empty());  // no sound.dat in the folder, and nothing to say
  EXPECT_TRUE(MixerInspect().device_open);
}

// The failure holds nothing up: no box, a notice after the first frame
// (tests/start_test.cpp follows it there).
TEST_F(SoundOutputTest, DeviceFailureIsNoBox) {
  ShutDownSession(session);
  ResetMixer();
  mixer_faults.fail_device = true;
  shown_boxes.clear();
  shown_notices.clear();
  InitSession(session, sound_test::MakeTempFolder("fail"), 1);
  EXPECT_FALSE(session.sound.available);
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_TRUE(session.sound.warning_due);
  HandleMenuCommand(session, 161);  // the toggle is ignored without a device
  EXPECT_FALSE(session.settings.sound_enabled);
}

TEST_F(SoundOutputTest, QueuesWhatTheChipMadeAsTimePasses) {
  Beep();
  std::vector<int16_t> pcm = Heard(100);
  // 100 ms less the 15 samples the band-limiting holds back.
  EXPECT_EQ(pcm.size(), 4800u - 15u);
  std::vector<int16_t> steady(pcm.begin() + 2400, pcm.end());
  EXPECT_NEAR(sound_test::MeasureFrequency(steady), 1000.0, 5.0);
  EXPECT_GT(sound_test::Rms(steady), 1000);
  // The next call carries on where this one stopped.
  EXPECT_EQ(Heard(20).size(), 960u);
}

TEST_F(SoundOutputTest, MuteDropsTheSoundAndUnmuteGoesOnFromNow) {
  Beep();
  m.run_loop.cycles_total += 2000 * 20;
  MuteSound(session);  // what was made before the mute is queued, then dropped at once
  EXPECT_TRUE(session.sound.muted);
  EXPECT_EQ(MixerInspect().queued, 0);
  EXPECT_TRUE(Heard(50).empty());
  UnmuteSound(session);
  EXPECT_FALSE(session.sound.muted);
  // Nothing of the muted 50 ms comes late; the next 20 ms are heard.
  EXPECT_EQ(Heard(20).size(), 960u);
}

TEST_F(SoundOutputTest, PauseAcrossFocusChangesEndsHeard) {
  Beep();
  HandleMenuCommand(session, 3000);
  ASSERT_TRUE(session.paused);
  EXPECT_TRUE(Heard(20).empty());
  HandleHostEvent(session, {HostEventType::kDeactivate});
  MuteSound(session);
  HandleHostEvent(session, {HostEventType::kActivate});
  MuteSound(session);  // the pump, still paused
  EXPECT_TRUE(Heard(20).empty());
  HandleHostEvent(session, {HostEventType::kEnterMenu});
  HandleMenuCommand(session, 3000);
  EXPECT_FALSE(session.paused);
  HandleHostEvent(session, {HostEventType::kExitMenu});
  EXPECT_GT(sound_test::Rms(Heard(20)), 1000);
}

TEST_F(SoundOutputTest, SoundOffStaysSilentThroughUnmutes) {
  Beep();
  ToggleSound(session);  // off
  EXPECT_FALSE(session.settings.sound_enabled);
  EXPECT_FALSE(m.options.sound_enabled);  // the chip takes no bytes
  EXPECT_TRUE(Heard(20).empty());
  UnmuteSound(session);  // a menu closing, the window activating
  EXPECT_TRUE(Heard(20).empty());
  MuteSound(session);
  UnmuteSound(session);
  EXPECT_TRUE(Heard(20).empty());
  ToggleSound(session);  // on: the tone the chip still holds is heard again
  EXPECT_TRUE(session.settings.sound_enabled);
  EXPECT_GT(sound_test::Rms(Heard(20)), 1000);
}

TEST_F(SoundOutputTest, ToggleSoundFlipsTheSettingAndItsCheckMark) {
  Beep();
  for (bool enabled : {false, true, false, true}) {
    HandleMenuCommand(session, 161);
    EXPECT_EQ(session.settings.sound_enabled, enabled);
    EXPECT_EQ(HostMenuCheck(161), enabled);
    EXPECT_EQ(Heard(20).empty(), !enabled);
  }
}

// Faster than real time nothing is heard and the chip makes no samples;
// back at real speed the sound goes on from the present.
TEST_F(SoundOutputTest, NothingIsMadeWithoutTheSpeedCap) {
  Beep();
  session.settings.speed_cap = false;
  EXPECT_TRUE(Heard(100).empty());
  EXPECT_TRUE(m.sound.unheard);
  EXPECT_EQ(m.sound.pcm_write, m.sound.pcm_read);
  session.settings.speed_cap = true;
  std::vector<int16_t> pcm = Heard(200);
  EXPECT_EQ(pcm.size(), 9600u);
  EXPECT_NEAR(sound_test::MeasureFrequency(std::vector<int16_t>(pcm.begin() + 4800, pcm.end())),
              1000.0, 5.0);
}

TEST_F(SoundOutputTest, ResetSilencesTheChipAndForgetsAMute) {
  Beep();
  Heard(20);
  MuteSound(session);
  ResetSoundChip(m);
  ResetSoundOutput(session);
  EXPECT_FALSE(session.sound.muted);
  std::vector<int16_t> after = Heard(200);
  ASSERT_EQ(after.size(), 9600u - 15u);
  // Silent, and with nothing of the old tone's DC left to pop.
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], 0) << i;
}

TEST_F(SoundOutputTest, ShutDownClosesTheDevice) {
  ShutDownSession(session);
  EXPECT_FALSE(session.sound.available);
  EXPECT_FALSE(MixerInspect().device_open);
}

}  // namespace
