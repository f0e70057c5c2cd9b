// The sound mixer: looping 8-bit buffers resampled to 48,000 Hz, volumes in
// hundredths of a dB, play positions, the lock protocol and a second thread.
#include "shell/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "shell/host.h"
#include "sound_test_support.h"
#include "tests/session_fixture.h"

using sound_test::MeasureFrequency;
using sound_test::Mix;

namespace {

// Drives the mixer through the host sound calls and compares the samples it produces with values
// worked out by hand. MakeBuffer creates, fills and starts a looping buffer, and Mix then pulls
// output, which moves the play positions on, so the order of Mix calls matters within a test.
// Bytes are unsigned with 128 as silence: at full volume byte v comes out as (v - 128) * 256.
// Mixer state outlives a test, so it is reset both before and after each one.
class MixerTest : public SessionTest {
 protected:
  void SetUp() override {
    ResetMixer();
    ASSERT_TRUE(HostCreateSoundDevice());
  }
  void TearDown() override { ResetMixer(); }

  // A playing buffer at full volume holding bytes.
  int MakeBuffer(const std::vector<uint8_t>& bytes, int rate) {
    int b = HostCreateSoundBuffer(static_cast<int>(bytes.size()), rate);
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so cannot be
    // used in a function returning int.
    EXPECT_GE(b, 0);
    Fill(b, bytes);
    EXPECT_TRUE(HostSetSoundVolume(b, 0));
    EXPECT_TRUE(HostPlaySoundBufferLooping(b));
    return b;
  }
  // Rewrites the whole buffer through the lock protocol. A lock may hand out the buffer as two
  // spans, so the bytes are split at n1, and the new contents are heard only after the unlock.
  static void Fill(int b, const std::vector<uint8_t>& bytes) {
    uint8_t *p1, *p2;
    int n1, n2;
    ASSERT_EQ(HostLockSoundBuffer(b, &p1, &n1, &p2, &n2), HostSoundResult::kOk);
    ASSERT_EQ(n1 + n2, static_cast<int>(bytes.size()));
    std::memcpy(p1, bytes.data(), n1);
    if (n2) std::memcpy(p2, bytes.data() + n1, n2);
    HostUnlockSoundBuffer(b);
  }
};

// Each cycle has 10 high and 11 low samples, at +112 and -112 around 128. Whole cycles only, so a
// looped buffer has no seam that would disturb the measured pitch.
std::vector<uint8_t> Square21(int cycles) {
  std::vector<uint8_t> v;
  for (int i = 0; i < 21 * cycles; ++i) v.push_back(i % 21 < 10 ? 0xF0 : 0x10);
  return v;
}

TEST_F(MixerTest, PlaybackRateSetsPitch) {
  // A 21-sample cycle played at 21 f sounds at f, from the lowest rate to the highest.
  struct Case {
    int rate;
  };
  const Case cases[] = {{2562}, {10332}, {44100}, {98000}, {187488}, {200000}};
  int b = MakeBuffer(Square21(26), 546);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(HostSetSoundFrequency(b, c.rate));
    double f = MeasureFrequency(Mix(kMixerRate));
    // For example, 2562 / 21 is 122 Hz and 44100 / 21 is 2100 Hz. The same buffer plays on through
    // all cases, so each rate takes effect without a restart.
    double expected = c.rate / 21.0;
    EXPECT_NEAR(f, expected, expected * 0.001);
  }
}

TEST_F(MixerTest, RateZeroPlaysAtTheBuffersOwnRate) {
  std::vector<uint8_t> ramp;
  for (int i = 0; i < 100; ++i) ramp.push_back(static_cast<uint8_t>(28 + 2 * i));
  int b = MakeBuffer(ramp, 24000);
  ASSERT_TRUE(HostSetSoundFrequency(b, 0));
  std::vector<int16_t> out = Mix(8);
  // Half speed: every other output sample lies half way between two bytes.
  for (int i = 0; i < 8; ++i) {
    // At 24000 Hz the position moves half a byte per output sample while the bytes rise by 2, so
    // the level rises by 1. Sample 1 lies between 28 and 30: (29 - 128) * 256 = -25344.
    double expected = (28 + i - 128) * 256.0;
    EXPECT_NEAR(out[i], expected, 1.0) << i;
  }
  int rate = -1;
  ASSERT_TRUE(HostGetSoundFrequency(b, &rate));
  // Rate 0 is not stored as such: the getter reports the buffer's creation rate.
  EXPECT_EQ(rate, 24000);
  ASSERT_TRUE(HostSetSoundFrequency(b, 12000));
  ASSERT_TRUE(HostGetSoundFrequency(b, &rate));
  EXPECT_EQ(rate, 12000);
}

TEST_F(MixerTest, VolumeIsHundredthsOfADecibel) {
  struct Case {
    int volume;
    double gain;
  };
  // The gain is 10 to the power volume / 2000, so -600 gives 0.501187. The bottom value -10000 is
  // an exception: it is exact silence, not the 1e-5 the formula would give.
  const Case cases[] = {{0, 1.0},           {-20, 0.977237},      {-600, 0.501187}, {-2000, 0.1},
                        {-3600, 0.0158489}, {-9999, 1.001152e-5}, {-10000, 0.0}};
  int b = MakeBuffer(std::vector<uint8_t>(50, 128 + 100), 48000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    // The small absolute term keeps a tolerance when the expected gain is 0.
    EXPECT_NEAR(MixerGain(c.volume), c.gain, c.gain * 1e-4 + 1e-9);
    ASSERT_TRUE(HostSetSoundVolume(b, c.volume));
    std::vector<int16_t> out = Mix(10);
    // Output is whole numbers, so 0.6 leaves room for rounding to the nearest one.
    for (int16_t v : out) EXPECT_NEAR(v, 100 * 256 * c.gain, 0.6);
    int got = 1;
    ASSERT_TRUE(HostGetSoundVolume(b, &got));
    EXPECT_EQ(got, c.volume);
  }
}

TEST_F(MixerTest, RejectsParametersOutsideTheirRanges) {
  int b = MakeBuffer(std::vector<uint8_t>(10, 200), 1000);
  // Valid settings go in first so that the getters below can show that the rejected calls changed
  // nothing.
  ASSERT_TRUE(HostSetSoundVolume(b, -300));
  ASSERT_TRUE(HostSetSoundFrequency(b, 5000));
  EXPECT_FALSE(HostSetSoundVolume(b, 1));
  EXPECT_FALSE(HostSetSoundVolume(b, -10001));
  EXPECT_FALSE(HostSetSoundVolume(b, -999999));
  EXPECT_FALSE(HostSetSoundFrequency(b, 99));
  EXPECT_FALSE(HostSetSoundFrequency(b, 200001));
  EXPECT_FALSE(HostSetSoundFrequency(b, -1));
  // The buffer holds 10 bytes, so 9 is the last valid position.
  EXPECT_FALSE(HostSetSoundPosition(b, 10));
  EXPECT_FALSE(HostSetSoundPosition(b, -1));
  int v = 0, f = 0;
  ASSERT_TRUE(HostGetSoundVolume(b, &v));
  ASSERT_TRUE(HostGetSoundFrequency(b, &f));
  EXPECT_EQ(v, -300);
  EXPECT_EQ(f, 5000);
  // Handles that name no buffer.
  for (int bad : {-1, b + 1, kMixerMaxBuffers, 1000}) {
    EXPECT_FALSE(HostSetSoundVolume(bad, 0));
    EXPECT_FALSE(HostGetSoundVolume(bad, &v));
    EXPECT_FALSE(HostSetSoundFrequency(bad, 1000));
    EXPECT_FALSE(HostPlaySoundBufferLooping(bad));
    EXPECT_FALSE(HostSetSoundPosition(bad, 0));
  }
  EXPECT_EQ(HostCreateSoundBuffer(0, 1000), -1);
  EXPECT_EQ(HostCreateSoundBuffer(100, 50), -1);
}

TEST_F(MixerTest, LoopsAndStartsFromASetPosition) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 7; ++i) bytes.push_back(static_cast<uint8_t>(128 + 10 * i));
  int b = MakeBuffer(bytes, 48000);
  std::vector<int16_t> out = Mix(20);
  // At 48000 Hz one output sample uses one byte. Sample 9 is byte 2 of the second pass: 20 * 256 =
  // 5120.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], 10 * (i % 7) * 256) << i;
  ASSERT_TRUE(HostSetSoundPosition(b, 5));
  MixerBufferInfo info;
  ASSERT_TRUE(MixerInspect(b, &info));
  EXPECT_EQ(info.position, 5);
  out = Mix(4);
  EXPECT_EQ(out[0], 50 * 256);
  EXPECT_EQ(out[1], 60 * 256);
  EXPECT_EQ(out[2], 0);  // wrapped
  EXPECT_EQ(out[3], 10 * 256);
}

TEST_F(MixerTest, SilentBufferKeepsItsPlace) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<uint8_t>(28 + 2 * i));
  int b = MakeBuffer(bytes, 48000);
  ASSERT_TRUE(HostSetSoundVolume(b, -10000));
  std::vector<int16_t> out = Mix(30);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  ASSERT_TRUE(HostSetSoundVolume(b, 0));
  out = Mix(1);
  // The 30 muted samples still moved the position on, so the next byte is number 30: 28 + 60 = 88,
  // heard as -10240.
  EXPECT_EQ(out[0], (28 + 60 - 128) * 256);
}

TEST_F(MixerTest, StoppedBufferIsSilentAndHoldsItsPosition) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 50; ++i) bytes.push_back(static_cast<uint8_t>(100 + i));
  int b = MakeBuffer(bytes, 48000);
  Mix(10);
  ASSERT_TRUE(HostStopSoundBuffer(b));
  std::vector<int16_t> out = Mix(10);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  ASSERT_TRUE(HostPlaySoundBufferLooping(b));
  out = Mix(1);
  // Only the 10 samples before the stop count. Playing again does not rewind, so byte 10, which is
  // 110, comes next.
  EXPECT_EQ(out[0], (110 - 128) * 256);
}

TEST_F(MixerTest, SumsBuffersAndSaturates) {
  int a = MakeBuffer(std::vector<uint8_t>(10, 128 + 40), 48000);
  int b = MakeBuffer(std::vector<uint8_t>(10, 128 - 10), 48000);
  EXPECT_EQ(Mix(1)[0], 30 * 256);
  Fill(a, std::vector<uint8_t>(10, 255));
  Fill(b, std::vector<uint8_t>(10, 255));
  // Each buffer gives 127 * 256 = 32512; the sum 65024 is clamped to the 16-bit limit instead of
  // wrapping round.
  EXPECT_EQ(Mix(1)[0], 32767);
  Fill(a, std::vector<uint8_t>(10, 0));
  Fill(b, std::vector<uint8_t>(10, 0));
  EXPECT_EQ(Mix(1)[0], -32768);
}

TEST_F(MixerTest, ContentsChangeOnlyAtUnlock) {
  int b = MakeBuffer(std::vector<uint8_t>(16, 128 + 20), 48000);
  uint8_t *p1, *p2;
  int n1, n2;
  ASSERT_EQ(HostLockSoundBuffer(b, &p1, &n1, &p2, &n2), HostSoundResult::kOk);
  ASSERT_EQ(n1, 16);
  EXPECT_EQ(p1[3], 128 + 20);  // a lock hands out the current contents
  std::memset(p1, 128 - 20, n1);
  // The new bytes are already written through p1, but the mixer plays the old ones until the
  // unlock.
  EXPECT_EQ(Mix(1)[0], 20 * 256);
  // A second lock of a locked buffer fails.
  EXPECT_EQ(HostLockSoundBuffer(b, &p1, &n1, &p2, &n2), HostSoundResult::kFailed);
  HostUnlockSoundBuffer(b);
  EXPECT_EQ(Mix(1)[0], -20 * 256);
}

TEST_F(MixerTest, LostBufferIsSilentUntilRestored) {
  int b = MakeBuffer(std::vector<uint8_t>(16, 128 + 20), 48000);
  MixerLoseBuffer(b);
  uint8_t *p1, *p2;
  int n1, n2;
  EXPECT_EQ(HostLockSoundBuffer(b, &p1, &n1, &p2, &n2), HostSoundResult::kLost);
  EXPECT_EQ(Mix(1)[0], 0);
  ASSERT_TRUE(HostRestoreSoundBuffer(b));
  // Restored, it has lost its contents: silence until filled again.
  EXPECT_EQ(Mix(1)[0], 0);
  Fill(b, std::vector<uint8_t>(16, 128 + 30));
  // No new play or volume call was needed: both settings outlive the loss, and only the contents
  // have to be supplied again.
  EXPECT_EQ(Mix(1)[0], 30 * 256);
}

TEST_F(MixerTest, FaultKnobsFailTheDeviceAndBuffers) {
  // Drops the device made in SetUp, so that the failed creation below leaves none at all.
  ResetMixer();
  mixer_faults.fail_device = true;
  EXPECT_FALSE(HostCreateSoundDevice());
  EXPECT_EQ(HostCreateSoundBuffer(100, 1000), -1);  // no device
  mixer_faults.fail_device = false;
  mixer_faults.buffers_before_failure = 2;
  ASSERT_TRUE(HostCreateSoundDevice());
  EXPECT_GE(HostCreateSoundBuffer(100, 1000), 0);
  EXPECT_GE(HostCreateSoundBuffer(100, 1000), 0);
  EXPECT_EQ(HostCreateSoundBuffer(100, 1000), -1);
  // The failed third creation is not counted.
  EXPECT_EQ(MixerBufferCount(), 2);
  HostReleaseSoundDevice();
  EXPECT_EQ(MixerBufferCount(), 0);
}

TEST_F(MixerTest, ReleasedHandleIsReused) {
  int a = MakeBuffer(std::vector<uint8_t>(10, 200), 1000);
  int b = MakeBuffer(std::vector<uint8_t>(10, 200), 1000);
  HostReleaseSoundBuffer(a);
  EXPECT_FALSE(HostSetSoundVolume(a, 0));
  EXPECT_EQ(MixerBufferCount(), 1);
  int c = HostCreateSoundBuffer(20, 2000);
  EXPECT_EQ(c, a);
  MixerBufferInfo info;
  ASSERT_TRUE(MixerInspect(c, &info));
  EXPECT_EQ(info.size, 20);
  // The old buffer under this handle was playing with 10 bytes; the new one inherits neither its
  // size nor its state.
  EXPECT_FALSE(info.playing);
  EXPECT_NE(b, c);
}

// The machine thread changes every parameter, refills, makes and releases
// buffers while another thread pulls mixed samples, as an audio device would.
TEST_F(MixerTest, AnotherThreadPullsWhileParametersChange) {
  int tone = MakeBuffer(Square21(26), 546);
  int pulse = MakeBuffer(std::vector<uint8_t>(5000, 128), 5000);
  std::atomic<bool> stop{false};
  std::atomic<long> pulled{0};
  // The lambda captures locals by reference, so the thread must be joined before they go out of
  // scope.
  std::thread audio([&] {
    std::vector<int16_t> out(480);
    while (!stop.load()) {
      MixSamples(out.data(), static_cast<int>(out.size()));
      pulled += static_cast<long>(out.size());
    }
  });
  std::vector<uint8_t> level(5000);
  for (int i = 0; i < 3000; ++i) {
    // Stays between 2562 and 192561, within the accepted rates.
    HostSetSoundFrequency(tone, 2562 + (i * 97) % 190000);
    // The minus applies before the remainder, which keeps its sign, so the result runs from 0 down
    // to -10000. At i = 300, -11100 % 10001 is -1099.
    HostSetSoundVolume(tone, -(i * 37) % 10001);
    HostSetSoundPosition(pulse, i % 5000);
    if (i % 50 == 0) {
      std::fill(level.begin(), level.end(), static_cast<uint8_t>(i));
      Fill(pulse, level);
    }
    if (i % 300 == 0) {
      int extra = HostCreateSoundBuffer(1000, 1000);
      HostPlaySoundBufferLooping(extra);
      HostReleaseSoundBuffer(extra);
    }
  }
  // Let the mixer catch up, then check it follows the last settings.
  HostSetSoundVolume(tone, -10000);
  Fill(pulse, std::vector<uint8_t>(5000, 128 + 50));
  // Blocks are counted after mixing, 480 samples at a time, so 2000 more means several blocks were
  // mixed wholly after the last settings.
  long seen = pulled.load();
  while (pulled.load() < seen + 2000) std::this_thread::yield();
  stop = true;
  audio.join();
  std::vector<int16_t> out = Mix(10);
  // The tone is muted and the pulse is level, so neither the position nor the resampling affects
  // the expected value.
  for (int16_t v : out) EXPECT_EQ(v, 50 * 256);
  EXPECT_GT(pulled.load(), 0);
}

}  // namespace
