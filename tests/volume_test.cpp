// The volume and its limiter: the chip's output at each setting, linear while
// it stays below the ceiling, never past it at any setting (four channels at
// full volume at 200%), silent when muted, and the limiter letting go again
// once the sound is quiet; through the session the setting and its menu.
#include "output/volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "hosts/headless/headless.h"
#include "session/commands.h"
#include "session/session.h"
#include "sound/sn76489.h"
#include "sound_test_support.h"
#include "tests/session_fixture.h"

namespace {

// The chip's output for `ms` after the bytes were written at cycle 0.
std::vector<int16_t> ChipOutput(const std::vector<uint8_t>& bytes, int ms) {
  static Sn76489 chip;
  Sn76489Init(chip, 0);
  for (uint8_t b : bytes) Sn76489Write(chip, 0, b);
  std::vector<int16_t> out;
  int16_t block[kSn76489PcmSize];
  for (int t = 10; t <= ms; t += 10) {
    int n;
    while ((n = Sn76489Render(chip, static_cast<uint64_t>(t) * 2000, block, kSn76489PcmSize)) > 0)
      out.insert(out.end(), block, block + n);
  }
  return out;
}

// Tone 1 at 1000 Hz, full volume; the four channels at full volume (tones of
// 1000, 1333 and 1600 Hz and white noise).
const std::vector<uint8_t> kOneChannel = {0x8D, 0x07, 0x90, 0xBF, 0xDF, 0xFF};
const std::vector<uint8_t> kFourChannels = {0x8D, 0x07, 0xA4, 0x05, 0xCE, 0x04,
                                            0xE4, 0x90, 0xB0, 0xD0, 0xF0};

int Peak(const std::vector<int16_t>& s) {
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

std::vector<int16_t> AtVolume(std::vector<int16_t> s, int percent) {
  VolumeStage v;
  ResetVolumeStage(v);
  // In the pieces the session hands over.
  for (size_t at = 0; at < s.size(); at += 960)
    ApplyVolume(v, percent, s.data() + at, static_cast<int>(std::min<size_t>(960, s.size() - at)));
  return s;
}

TEST(Volume, NoSettingEverClips) {
  const std::vector<int16_t> four = ChipOutput(kFourChannels, 2000);
  ASSERT_GT(Peak(four), 12000) << "the chip's four channels: about -6 dBFS";
  for (int percent = 0; percent <= kVolumeMaxPercent; percent += 25) {
    const std::vector<int16_t> out = AtVolume(four, percent);
    EXPECT_LE(Peak(out), kVolumeCeiling) << percent << "%";
  }
  // At 200% it is limited, not quietened: still close to the ceiling.
  const std::vector<int16_t> loudest = AtVolume(four, 200);
  EXPECT_GT(Peak(loudest), kVolumeCeiling * 9 / 10);
  EXPECT_GT(sound_test::Rms(loudest), sound_test::Rms(four));
}

// Below the ceiling the volume is a plain gain: 100% lifts the chip by 9.5 dB
// (one channel at full volume about -8 dBFS), a third of it leaves the chip's own.
TEST(Volume, BelowTheCeilingTheVolumeIsAGain) {
  const std::vector<int16_t> one = ChipOutput(kOneChannel, 500);
  const int peak = Peak(one);
  ASSERT_GT(peak, 3500);
  ASSERT_LT(peak, 6000) << "one channel alone: about -18 dBFS from the chip";
  struct Case {
    int percent;
    double gain;
  };
  for (const Case& c : {Case{100, 3.0}, Case{50, 1.5}, Case{25, 0.75}, Case{150, 4.5}}) {
    const std::vector<int16_t> out = AtVolume(one, c.percent);
    for (size_t i = 0; i < one.size(); i += 7)
      ASSERT_NEAR(out[i], one[i] * c.gain, 1.0) << c.percent << "% sample " << i;
  }
  for (int16_t v : AtVolume(one, 0)) ASSERT_EQ(v, 0) << "muted";
}

// After a loud burst the limiter lets go within a fraction of a second: the
// quiet sound that follows comes out at its own gain again.
TEST(Volume, TheLimiterRecovers) {
  std::vector<int16_t> s = ChipOutput(kFourChannels, 500);
  const std::vector<int16_t> quiet = ChipOutput(kOneChannel, 1000);
  s.insert(s.end(), quiet.begin(), quiet.end());
  const std::vector<int16_t> out = AtVolume(s, 100);
  const size_t tail = s.size() - 4800;  // the last 100 ms
  for (size_t i = tail; i < s.size(); i += 5) ASSERT_NEAR(out[i], s[i] * 3.0, 2.0) << i;
}

class VolumeSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    InitSession(session, sound_test::MakeTempFolder("volume"), 1);
  }
};

// The Sound menu's steps from mute to 200%, one marked, kept as a setting.
TEST_F(VolumeSessionTest, TheMenuStepsSetTheVolume) {
  EXPECT_EQ(session.settings.volume, 100) << "the default";
  RefreshMenus(session);
  EXPECT_TRUE(HostMenuCheck(VolumeCommand(100)));
  for (int percent = 0; percent <= 200; percent += kVolumeStepPercent) {
    HandleMenuCommand(session, VolumeCommand(percent));
    EXPECT_EQ(session.settings.volume, percent);
    for (int other = 0; other <= 200; other += kVolumeStepPercent)
      EXPECT_EQ(HostMenuCheck(VolumeCommand(other)), other == percent) << percent << " " << other;
    EXPECT_TRUE(MenuItemIsRadio(VolumeCommand(percent)));
  }
  EXPECT_EQ(MenuItemText(session, kCmdVolumeMute), "Mute");
  EXPECT_EQ(MenuItemText(session, kCmdVolume200), "200%");
}

}  // namespace
