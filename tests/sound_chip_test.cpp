// The SN76489 model: decoding of latch and data bytes into periods, host
// playback frequencies and volumes, noise control, the digitised-sound path,
// the per-frame write counts and the reset.
#include "sound/sound_chip.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/machine.h"
#include "core/trace.h"
#include "shell/session.h"
#include "shell/sound_output.h"
#include "sound_test_support.h"
#include "tests/session_fixture.h"

namespace {

// Sends bytes to the chip of a freshly initialised session and reads its state back. The chip's
// arrays count channels opposite to the byte's bits 5-6: channel = 3 - bits, so tone 0 is channel
// 3, tone 2 is channel 1 and the noise is channel 0. A latch stays in force between writes, so the
// order of bytes matters throughout.
class SoundChipTest : public SessionTest {
 protected:
  // Runs once before the first test, so the data file is written a single time and SetUp can hand
  // the same folder to every session.
  static void SetUpTestSuite() {
    folder_ = sound_test::MakeTempFolder("chip");
    sound_test::WriteSoundDat(folder_, sound_test::TestSoundData());
  }
  void SetUp() override { InitSession(session, folder_, 1); }
  // Bytes go in one by one and the latch carries over to the next call, so a test may split a
  // latch from its data byte. An empty list changes nothing.
  void Write(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) WriteSoundByte(m, b);
  }
  static std::string folder_;
};
std::string SoundChipTest::folder_;

TEST_F(SoundChipTest, FrequencyTable) {
  struct Case {
    int period, frequency;
  };
  // Entries are the whole-number pitch times 21, capped at 200000: period 254 gives 125000 / 254 =
  // 492, times 21 = 10332. Period 13 would give 9615 * 21 = 201915 and meets the cap. Period 0 has
  // the entry 0.
  const Case cases[] = {
      {0, 0},       {1, 200000},  {13, 200000}, {14, 187488}, {15, 174993},
      {100, 26250}, {254, 10332}, {255, 10290}, {1000, 2625}, {1023, 2562},
  };
  for (const Case& c : cases) EXPECT_EQ(sound_frequency_table[c.period], c.frequency) << c.period;
  // Longer periods never play faster.
  for (int p = 2; p < 1024; ++p) {
    EXPECT_LE(sound_frequency_table[p], sound_frequency_table[p - 1]) << p;
    // The cap is no multiple of 21 (it leaves 17), so periods up to 13 are expected to have that
    // remainder instead of 0.
    EXPECT_EQ(sound_frequency_table[p] % 21, p <= 13 ? 200000 % 21 : 0) << p;  // 21 samples a cycle
  }
}

TEST_F(SoundChipTest, VolumeTableByAttenuation) {
  // Steps are even, 200 each, from attenuation 1 to 10, then widen; 15 is silence. Both tables are
  // held to this one list, so they cannot drift apart.
  const int expected[16] = {-20,   -200,  -400,  -600,  -800,  -1000, -1200, -1400,
                            -1600, -1800, -2000, -2300, -2600, -3000, -3600, -10000};
  for (int a = 0; a < 16; ++a) {
    EXPECT_EQ(sound_volume_table[a], expected[a]) << a;
    EXPECT_EQ(kSoundVolumeTable[a], expected[a]) << a;
  }
}

TEST_F(SoundChipTest, ToneLatchAndDataSetPeriodAndFrequency) {
  struct Case {
    uint8_t latch, data;
    int channel, period, frequency;
  };
  // The latch gives the low four bits and the data byte the six above them: 0xA5, 0x3F is 5 + 63 *
  // 16 = 1013.
  const Case cases[] = {
      {0x8E, 0x0F, 3, 254, 10332},  // tone 0
      {0xA5, 0x3F, 2, 1013, 2583},  // tone 1
      {0xC1, 0x00, 1, 1, 200000},   // tone 2, above hearing
      {0xCE, 0x00, 1, 14, 187488}, {0x8F, 0x3F, 3, 1023, 2562},
      {0x8F, 0x7F, 3, 1023, 2562},  // bit 6 of a data byte is not part of the period
      {0xA0, 0x00, 2, 0, 0},       {0xC3, 0x14, 1, 0x143, 8106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latch);
    ResetSoundChip(m.sound_chip);
    // Read after the reset and compared as a difference, because the count runs on from case to
    // case.
    int freq_writes = m.sound_chip.freq_writes_this_frame;  // kept by the reset
    Write({c.latch, c.data});
    EXPECT_EQ(m.sound_chip.period[c.channel], c.period);
    EXPECT_EQ(m.sound_chip.frequency[c.channel], c.frequency);
    EXPECT_EQ(m.sound_chip.latched_channel, c.channel);
    EXPECT_EQ(m.sound_chip.latched_kind, LatchKind::kFrequency);
    // Only the latch is counted; its data byte adds nothing.
    EXPECT_EQ(m.sound_chip.freq_writes_this_frame, freq_writes + 1);
    for (int other = 1; other <= 3; ++other) {
      if (other != c.channel) {
        // -1 means no period has been set, which is distinct from a period of 0.
        EXPECT_EQ(m.sound_chip.period[other], -1);
      }
    }
  }
}

TEST_F(SoundChipTest, LatchAloneWaitsForTheDataByte) {
  Write({0xC1});
  EXPECT_EQ(m.sound_chip.period[1], -1);
  EXPECT_EQ(m.sound_chip.frequency[1], 0);
  // The low bits wait here until a data byte completes the period.
  EXPECT_EQ(m.sound_chip.period_low[1], 1);
  Write({0xC5, 0x10});  // period 0x105
  Write({0xCA});        // a new low part alone leaves the old period playing
  EXPECT_EQ(m.sound_chip.period[1], 0x105);
  EXPECT_EQ(m.sound_chip.frequency[1], sound_frequency_table[0x105]);
  Write({0x02});  // a further data byte uses the new low part
  // The data byte replaces all the upper bits, so nothing of 0x105 remains: 2 * 16 + 0xA = 0x2A.
  EXPECT_EQ(m.sound_chip.period[1], 0x2A);
}

TEST_F(SoundChipTest, AttenuationSetsVolume) {
  struct Case {
    uint8_t latch;
    int channel, attenuation, volume;
  };
  // The low four bits are the attenuation and index the volume table: 0xB7 is channel 2,
  // attenuation 7, volume -1400.
  const Case cases[] = {
      {0x9F, 3, 15, -10000}, {0x90, 3, 0, -20},   {0xB7, 2, 7, -1400},
      {0xD3, 1, 3, -600},    {0xF5, 0, 5, -1000}, {0xFE, 0, 14, -3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latch);
    Write({c.latch});
    EXPECT_EQ(m.sound_chip.volume[c.channel], c.volume);
    EXPECT_EQ(m.sound_chip.attenuation[c.channel], c.attenuation);
    EXPECT_EQ(m.sound_chip.latched_channel, c.channel);
    EXPECT_EQ(m.sound_chip.latched_kind, LatchKind::kVolume);
  }
}

TEST_F(SoundChipTest, NoiseControl) {
  // Tone 2 needs a period first, or rate 3 would have only the frequency 0 to copy.
  Write({0xC8, 0x0F});  // tone 2 (channel 1) period 0xF8
  const int tone2 = sound_frequency_table[0xF8];
  struct Case {
    uint8_t latch;
    int feedback, rate, frequency;
  };
  // Feedback is bit 2 left in place, hence 4 rather than 1, and the rate is the low two bits: 0xE6
  // gives 4 and 2.
  const Case cases[] = {
      {0xE0, 0, 0, 98000}, {0xE1, 0, 1, 65000}, {0xE2, 0, 2, 40000}, {0xE3, 0, 3, tone2},
      {0xE4, 4, 0, 98000}, {0xE5, 4, 1, 65000}, {0xE6, 4, 2, 40000}, {0xE7, 4, 3, tone2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latch);
    int freq_writes = m.sound_chip.freq_writes_this_frame;
    int volume_writes = m.sound_chip.volume_writes_this_frame;
    Write({c.latch});
    EXPECT_EQ(m.sound_chip.noise_feedback, c.feedback);
    EXPECT_EQ(m.sound_chip.noise_rate, c.rate);
    EXPECT_EQ(m.sound_chip.frequency[0], c.frequency);
    EXPECT_EQ(m.sound_chip.latched_channel, 0);
    EXPECT_EQ(m.sound_chip.latched_kind, LatchKind::kFrequency);
    // A noise latch has the kind kFrequency but is counted neither as a frequency nor as a volume
    // write.
    EXPECT_EQ(m.sound_chip.freq_writes_this_frame, freq_writes);
    EXPECT_EQ(m.sound_chip.volume_writes_this_frame, volume_writes);
  }
}

TEST_F(SoundChipTest, NoiseRate3FollowsTone2) {
  // The noise latch comes before the tone has a period, so this shows that a later tone 2 change
  // is passed on to the noise.
  Write({0xE7, 0xC8, 0x10});  // HF = 3, then tone 2 period 0x108
  EXPECT_EQ(m.sound_chip.frequency[1], 9933);
  EXPECT_EQ(m.sound_chip.frequency[0], 9933);
  Write({0x86, 0x02});  // tone 0 does not drive the noise
  EXPECT_EQ(m.sound_chip.frequency[0], 9933);
  // Period 2 takes tone 2 to the cap, while the noise keeps the fixed frequency of its new rate.
  Write({0xE4, 0xC2, 0x00});  // HF = 0: tone 2 changes alone
  EXPECT_EQ(m.sound_chip.frequency[0], 98000);
  EXPECT_EQ(m.sound_chip.frequency[1], 200000);
}

TEST_F(SoundChipTest, DataByteAfterAttenuationOrNoiseLatchChangesNothing) {
  struct Case {
    std::vector<uint8_t> setup;
    uint8_t latch;
  };
  // The first case stays on one channel: if the data byte were wrongly applied, period 0x1E would
  // become 0x3FE.
  const Case cases[] = {{{0xAE, 0x01}, 0xB5}, {{0xAE, 0x01}, 0xE4}, {{}, 0xF0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latch);
    ResetSoundChip(m.sound_chip);
    Write(c.setup);
    Write({c.latch});
    // Copied after the latch, so the latch's own change of volume or noise is not mistaken for an
    // effect of the data byte.
    SoundChip before = m.sound_chip;
    Write({0x3F});
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(m.sound_chip.period[ch], before.period[ch]);
      EXPECT_EQ(m.sound_chip.frequency[ch], before.frequency[ch]);
      EXPECT_EQ(m.sound_chip.volume[ch], before.volume[ch]);
    }
  }
  // Before any latch at all a data byte does nothing either.
  InitSoundChip(m.sound_chip);
  // A reset keeps the latched kind, so the chip is initialised anew to have no latch.
  Write({0x3F});
  EXPECT_EQ(m.sound_chip.period[1], -1);
}

TEST_F(SoundChipTest, VolumeWritesToAnInaudibleToneBecomeSampleLevels) {
  // Channel 1 with period 1, then attenuations 0, 8 and 15.
  Write({0xC1, 0x00});
  // Starts from an audible value so that the silencing can be seen.
  session.sound.applied_volume[1] = -20;
  struct Step {
    uint8_t latch;
    uint8_t level;
  };
  // The level is (15 - attenuation) * 16: attenuation 8 gives 7 * 16 = 0x70.
  const Step steps[] = {{0xD0, 0xF0}, {0xD8, 0x70}, {0xDF, 0x00}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.latch);
    Write({s.latch});
    EXPECT_EQ(m.sound_chip.sample_level[1], s.level);
    EXPECT_EQ(m.sound_chip.volume[1], -10000);
    EXPECT_TRUE(m.sound_chip.sample_pending[1]);
    // The chip marks the channel's applied volume as silent; the session takes
    // the mark at its next sound update (sound is off here, so the update
    // applies no snapshot of its own).
    EXPECT_TRUE(m.sound_chip.applied_silenced & (1u << 1));
    UpdateSoundChannels(session, 0);
    EXPECT_EQ(session.sound.applied_volume[1], -10000);
    // The attenuation is recorded as written even though the volume is forced to silence.
    EXPECT_EQ(m.sound_chip.attenuation[1], s.latch & 15);
  }
}

TEST_F(SoundChipTest, SampleLevelsNeedAPeriodOf0To3) {
  struct Case {
    std::vector<uint8_t> period_bytes;
    bool sample;
  };
  // Period 3 is the last to count. 0xA0, 0x01 is period 16, so the low bits alone do not decide,
  // and the unset -1 must not pass as a small period.
  const Case cases[] = {
      {{}, false},  // never set
      {{0xA0, 0x00}, true}, {{0xA3, 0x00}, true}, {{0xA4, 0x00}, false}, {{0xA0, 0x01}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period_bytes.size() ? c.period_bytes[0] * 256 + c.period_bytes[1] : -1);
    // A reset would keep the previous case's sample level, and the cases without a sample expect
    // 0.
    InitSession(session, folder_, 1);
    Write(c.period_bytes);
    Write({0xB4});  // channel 2, attenuation 4
    EXPECT_EQ(m.sound_chip.sample_pending[2], c.sample);
    // Attenuation 4 gives (15 - 4) * 16 = 0xB0 as a sample, or the table's -800 as a normal
    // volume.
    EXPECT_EQ(m.sound_chip.sample_level[2], c.sample ? 0xB0 : 0);
    EXPECT_EQ(m.sound_chip.volume[2], c.sample ? -10000 : -800);
    EXPECT_EQ(session.sound.applied_volume[2], -10000);  // untouched or silenced
  }
  // A normal tone volume write clears an old sample level.
  Write({0xA0, 0x00, 0xB0});
  EXPECT_EQ(m.sound_chip.sample_level[2], 0xF0);
  // The data byte makes the period 0x100, out of the sample range, so the same 0xB0 now sets a
  // volume.
  Write({0xA0, 0x10, 0xB0});
  EXPECT_EQ(m.sound_chip.sample_level[2], 0);
  EXPECT_EQ(m.sound_chip.volume[2], -20);
  // The noise channel never records samples.
  Write({0xF3});
  EXPECT_EQ(m.sound_chip.volume[0], -600);
}

TEST_F(SoundChipTest, EndOfFrameFoldsWriteCounts) {
  for (int i = 0; i < 10; ++i) Write({static_cast<uint8_t>(0x90 | i)});
  // Three tone latches and two data bytes, so three frequency writes.
  Write({0x81, 0x01, 0xA1, 0x01, 0xC1});
  EXPECT_EQ(m.sound_chip.volume_writes_this_frame, 10);
  EXPECT_EQ(m.sound_chip.freq_writes_this_frame, 3);
  // Raises each maximum to this frame's count if that is higher, then clears the count for the
  // next frame.
  EndOfFrameCounters(m);
  EXPECT_EQ(m.sound_chip.volume_writes_max, 10);
  EXPECT_EQ(m.sound_chip.freq_writes_max, 3);
  EXPECT_EQ(m.sound_chip.volume_writes_this_frame, 0);
  EXPECT_EQ(m.sound_chip.freq_writes_this_frame, 0);
  Write({0x90, 0x90, 0x80});
  EndOfFrameCounters(m);
  EXPECT_EQ(m.sound_chip.volume_writes_max, 10);  // the maximum stays
  EXPECT_EQ(m.sound_chip.freq_writes_max, 3);
  for (int i = 0; i < 12; ++i) Write({0xF0});
  EndOfFrameCounters(m);
  EXPECT_EQ(m.sound_chip.volume_writes_max, 12);
}

TEST_F(SoundChipTest, ResetRestoresResetValuesAndKeepsTheRest) {
  Write({0xC1, 0x00, 0xD0});  // a sample level on channel 1, latched volume
  Write({0x8E, 0x0F, 0x93, 0xE7, 0xF2, 0xA0});
  Write({0x90});
  EndOfFrameCounters(m);
  // One write of each kind after the frame ended, so the counts the reset must keep are not zero.
  // The last byte latches channel 3.
  Write({0x81, 0x91});
  ResetSoundChip(m.sound_chip);
  const SoundChip& s = m.sound_chip;
  // The latch was on channel 3, so 1 is a reset value, not a kept one.
  EXPECT_EQ(s.latched_channel, 1);
  EXPECT_EQ(s.latched_kind, LatchKind::kVolume);  // kept
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.period_low[c], 0);
    EXPECT_EQ(s.period[c], -1);
    EXPECT_EQ(s.frequency[c], 0);
    EXPECT_EQ(s.volume[c], -10000);
    // Does not mean loudest here: the volume stays at silence until an attenuation is written.
    EXPECT_EQ(s.attenuation[c], 0);
    EXPECT_FALSE(s.sample_pending[c]);
  }
  EXPECT_EQ(s.noise_feedback, 0);
  EXPECT_EQ(s.noise_rate, 0);
  EXPECT_EQ(s.freq_writes_max, 0);
  EXPECT_EQ(s.volume_writes_max, 0);
  EXPECT_EQ(s.sample_level[1], 0xF0);        // kept
  EXPECT_EQ(s.volume_writes_this_frame, 1);  // kept
  EXPECT_EQ(s.freq_writes_this_frame, 1);    // kept
}

TEST_F(SoundChipTest, TraceLinesWithIncludeSound) {
  m.trace.tracing = true;
  m.trace.options.sound = true;
  m.run_loop.frame_cycles = 1234;
  struct Case {
    uint8_t byte;
    const char* line;
  };
  // A data byte is reported under the latest latch's channel, whatever its kind, and unmasked:
  // 0x7F prints 127 though the period would use six bits. A tone latch prints only its low four
  // bits.
  const Case cases[] = {
      {0x8E, " 1234: Sound Channel: 3 Freq: 14"},
      {0x0F, " 1234: Sound Channel: 3 Data 15 (2nd byte)"},
      {0x9F, " 1234: Sound Channel: 3 Vol : 15"},
      {0xA1, " 1234: Sound Channel: 2 Freq: 1"},
      {0xB2, " 1234: Sound Channel: 2 Vol : 2"},
      {0xC3, " 1234: Sound Channel: 1 Freq: 3"},
      {0x7F, " 1234: Sound Channel: 1 Data 127 (2nd byte)"},
      {0xD4, " 1234: Sound Channel: 1 Vol : 4"},
      {0xE5, " 1234: Sound Channel: 0 Value : 5"},
      {0x00, " 1234: Sound Channel: 0 Data 0 (2nd byte)"},
      {0xF6, " 1234: Sound Channel: 0 Vol : 6"},
  };
  for (const Case& c : cases) {
    int before = m.trace.line_count;
    WriteSoundByte(m, c.byte);
    // Stops the test before it reads a line that was not written.
    ASSERT_EQ(m.trace.line_count, before + 1) << int(c.byte);
    EXPECT_STREQ(m.trace.lines[before], c.line);
  }
  int before = m.trace.line_count;
  EndOfFrameCounters(m);
  ASSERT_EQ(m.trace.line_count, before + 2);
  // The tone latches 0x8E, 0xA1 and 0xC3 make 3, and the four attenuation latches make 4; the
  // noise latch 0xE5 is in neither.
  EXPECT_STREQ(m.trace.lines[before], " 1234: Freq: Num pokes per frame: 3 Max: 3");
  EXPECT_STREQ(m.trace.lines[before + 1], " 1234: Vol : Num pokes per frame: 4 Max: 4");
  // Without the option, or without tracing, the chip writes no lines.
  for (bool option : {false, true}) {
    m.trace.options.sound = option;
    // Exactly one of the two switches is on in each pass, so neither is enough by itself.
    m.trace.tracing = !option;
    before = m.trace.line_count;
    WriteSoundByte(m, 0x90);
    WriteSoundByte(m, 0x01);
    EndOfFrameCounters(m);
    EXPECT_EQ(m.trace.line_count, before);
  }
  m.trace.tracing = false;
}

}  // namespace
