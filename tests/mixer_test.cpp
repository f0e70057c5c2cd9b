// The sound mixer: a stream of 16-bit PCM queued by the session and pulled by
// the host, first in first out, silence when it runs short, the latency bound,
// mute's clear, a second thread pulling while the machine thread queues, and
// the pacing by a device's clock.
#include "output/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "session/host.h"
#include "sound/sn76489.h"
#include "tests/sound_test_support.h"

namespace {

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMixer();
    ASSERT_TRUE(HostCreateSoundDevice());
  }
  void TearDown() override { ResetMixer(); }
  static std::vector<int16_t> Pull(int count) {
    std::vector<int16_t> out(count, 12345);
    MixSamples(out.data(), count);
    return out;
  }
  static std::vector<int16_t> Ramp(int from, int count) {
    std::vector<int16_t> v(count);
    std::iota(v.begin(), v.end(), static_cast<int16_t>(from));
    return v;
  }
};

TEST_F(MixerTest, PullsWhatWasQueuedInOrder) {
  HostQueueSound(Ramp(1, 100).data(), 100);
  HostQueueSound(Ramp(101, 50).data(), 50);
  EXPECT_EQ(MixerInspect().queued, 150);
  EXPECT_EQ(Pull(120), Ramp(1, 120));
  EXPECT_EQ(Pull(30), Ramp(121, 30));
  EXPECT_EQ(MixerInspect().queued, 0);
  EXPECT_EQ(MixerInspect().underrun, 0u);
}

TEST_F(MixerTest, ShortQueueGivesSilenceForTheRest) {
  HostQueueSound(Ramp(1, 10).data(), 10);
  std::vector<int16_t> out = Pull(25);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 10), Ramp(1, 10));
  for (int i = 10; i < 25; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(MixerInspect().underrun, 15u);
  // Nothing is owed: the next samples queued are the next heard.
  HostQueueSound(Ramp(500, 5).data(), 5);
  EXPECT_EQ(Pull(5), Ramp(500, 5));
}

// No sample waits behind more than 35 ms of others: queuing past the bound
// drops the oldest.
TEST_F(MixerTest, QueueNeverHoldsMoreThanTheLatencyBound) {
  struct Case {
    int first, second;
  };
  for (const Case& c : {Case{1000, 1000}, Case{kMixerMaxQueued, 1}, Case{5000, 0}}) {
    SCOPED_TRACE(c.first);
    ResetMixer();
    ASSERT_TRUE(HostCreateSoundDevice());
    HostQueueSound(Ramp(0, c.first).data(), c.first);
    if (c.second) HostQueueSound(Ramp(c.first, c.second).data(), c.second);
    const int total = c.first + c.second;
    const int kept = std::min(total, kMixerMaxQueued);
    EXPECT_EQ(MixerInspect().queued, kept);
    EXPECT_EQ(MixerInspect().dropped, static_cast<uint64_t>(total - kept));
    std::vector<int16_t> out = Pull(kept);
    EXPECT_EQ(out.front(), static_cast<int16_t>(total - kept));  // the newest are kept
    EXPECT_EQ(out.back(), static_cast<int16_t>(total - 1));
  }
  EXPECT_LT(kMixerMaxQueued * 1000.0 / kMixerRate, 40.0);
}

TEST_F(MixerTest, ClearDropsTheQueueAndAClosedDeviceTakesNothing) {
  HostQueueSound(Ramp(1, 100).data(), 100);
  HostClearSound();
  EXPECT_EQ(Pull(10), std::vector<int16_t>(10, 0));
  HostReleaseSoundDevice();
  HostQueueSound(Ramp(1, 100).data(), 100);
  EXPECT_EQ(MixerInspect().queued, 0);
  EXPECT_EQ(Pull(10), std::vector<int16_t>(10, 0));
  mixer_faults.fail_device = true;
  EXPECT_FALSE(HostCreateSoundDevice());
  EXPECT_FALSE(MixerInspect().device_open);
}

TEST_F(MixerTest, AnotherThreadPullsWhileTheMachineThreadQueues) {
  std::atomic<bool> stop{false};
  std::atomic<long> pulled{0};
  std::vector<int16_t> heard;
  std::thread audio([&] {
    std::vector<int16_t> out(480);
    while (!stop.load()) {
      MixSamples(out.data(), static_cast<int>(out.size()));
      for (int16_t v : out)
        if (v) heard.push_back(v);
      pulled += static_cast<long>(out.size());
    }
  });
  // Blocks small enough that the queue never reaches its bound while the
  // other thread pulls: every sample is heard once, in order.
  int next = 1;
  for (int i = 0; i < 2000; ++i) {
    while (MixerInspect().queued > kMixerMaxQueued - 64) std::this_thread::yield();
    std::vector<int16_t> block = Ramp(next, 16);
    for (int16_t& v : block) v = static_cast<int16_t>(v % 30000 + 1);
    HostQueueSound(block.data(), 16);
    next += 16;
  }
  while (MixerInspect().queued > 0) std::this_thread::yield();
  stop = true;
  audio.join();
  ASSERT_EQ(heard.size(), 32000u);
  for (size_t i = 0; i < heard.size(); ++i) {
    ASSERT_EQ(heard[i], static_cast<int16_t>((i + 1) % 30000 + 1)) << i;
  }
  EXPECT_EQ(MixerInspect().dropped, 0u);
}

}  // namespace

// The wait a followed device gives the next frame: nothing while the queue is
// at or below its target, else the time the device takes to play the excess
// (rounded up to the millisecond); -1 with no device followed or none open.
TEST_F(MixerTest, PaceWaitIsTheTimeToPlayTheQueueDownToItsTarget) {
  EXPECT_EQ(MixerPaceWaitMs(), -1);  // not followed: the host clock paces
  MixerFollowDevice(256);
  const int target = MixerPaceTarget(256);
  EXPECT_EQ(target, 640);
  struct Case {
    int queued, wait_ms;
  } cases[] = {{0, 0},           {target, 0},      {target + 1, 1},
               {target + 48, 1}, {target + 49, 2}, {target + 960, 20}};
  for (const Case& c : cases) {
    HostClearSound();
    std::vector<int16_t> v(c.queued, 1);
    HostQueueSound(v.data(), c.queued);
    EXPECT_EQ(MixerPaceWaitMs(), c.wait_ms) << c.queued;
  }
  HostReleaseSoundDevice();
  EXPECT_EQ(MixerPaceWaitMs(), -1);
  // Large pulls get a target of two pulls and a margin, and room above it.
  MixerFollowDevice(1024);
  ASSERT_TRUE(HostCreateSoundDevice());
  std::vector<int16_t> v(MixerPaceTarget(1024) + 960, 1);
  HostQueueSound(v.data(), static_cast<int>(v.size()));
  EXPECT_EQ(MixerInspect().queued, static_cast<int>(v.size()));
  EXPECT_EQ(MixerInspect().dropped, 0u);
  EXPECT_EQ(MixerPaceWaitMs(), 20);
  // Beyond the target and two frames (a device that stopped pulling) the
  // oldest samples go, as without a device.
  HostClearSound();
  const MixerCounts before = MixerInspect();
  std::vector<int16_t> flood(MixerPaceTarget(1024) + 2100, 1);
  HostQueueSound(flood.data(), static_cast<int>(flood.size()));
  EXPECT_EQ(MixerInspect().queued, MixerPaceTarget(1024) + 2000);
  EXPECT_EQ(MixerInspect().dropped - before.dropped, 100u);
}

// The machine paced by a device whose clock runs 1% fast or slow against the
// host's (and exactly): a simulated host clock, the synthesised chip playing
// a 1000 Hz tone a 20 ms frame at a time, each frame run when MixerPaceWaitMs
// says so, and a consumer taking 256 samples at its own rate. The queue stays
// within its bound and never runs dry, nothing is dropped, the machine runs at
// the device's rate, and the tone the device plays is 1000 Hz on its clock
// with every cycle whole.
TEST_F(MixerTest, DevicePacingHoldsTheQueueAndThePitchWithTheDeviceClockOff) {
  for (const double off : {-0.01, 0.0, 0.01}) {
    SCOPED_TRACE(off);
    ResetMixer();
    ASSERT_TRUE(HostCreateSoundDevice());
    constexpr int kPull = 256;
    MixerFollowDevice(kPull);
    auto chip = std::make_unique<Sn76489>();
    Sn76489Init(*chip, 0);
    Sn76489SetHeard(*chip, true);
    // Tone 1 at period 125 (250 kHz / 250 = 1000 Hz), loudest.
    for (uint8_t b : {uint8_t{0x8D}, uint8_t{0x07}, uint8_t{0x90}}) Sn76489Write(*chip, 0, b);

    // Host time in microseconds; the device pulls every 256 samples of its
    // own clock, which runs (1 + off) times as fast as the host's.
    const double pull_us = kPull * 1e6 / kMixerRate / (1 + off);
    double next_pull = pull_us;
    uint64_t now = 0, cycle = 0;
    int frames = 0, most_queued = 0;
    std::vector<int16_t> heard;
    int16_t pcm[kSn76489PcmSize];
    auto advance_to = [&](uint64_t t) {
      while (next_pull <= static_cast<double>(t)) {
        std::vector<int16_t> out(kPull);
        MixSamples(out.data(), kPull);
        heard.insert(heard.end(), out.begin(), out.end());
        next_pull += pull_us;
      }
      now = t;
    };
    constexpr uint64_t kRunUs = 10'000'000;
    while (now < kRunUs) {
      const int wait = MixerPaceWaitMs();
      ASSERT_GE(wait, 0);
      if (wait > 0) {
        advance_to(now + 1000 * static_cast<uint64_t>(wait));  // the host's timer
        continue;
      }
      cycle += 40000;  // a frame, made in 0.3 ms of host time
      advance_to(now + 300);
      int n;
      while ((n = Sn76489Render(*chip, cycle, pcm, kSn76489PcmSize)) > 0) HostQueueSound(pcm, n);
      most_queued = std::max(most_queued, MixerInspect().queued);
      ++frames;
    }
    const MixerCounts counts = MixerInspect();
    EXPECT_LE(most_queued, MixerPaceTarget(kPull) + 960 + 16);
    EXPECT_LE(most_queued, kMixerMaxQueued);
    // A sample waits behind at most the queue and the device's own pull.
    EXPECT_LT((most_queued + kPull) * 1000.0 / kMixerRate, 40.0);
    EXPECT_EQ(counts.dropped, 0u);
    // Only the very first pulls, before the first frame was queued, find it short.
    EXPECT_LE(counts.underrun, static_cast<uint64_t>(kPull));
    // The machine follows the device: 50 frames a second on its clock.
    EXPECT_NEAR(frames, 50 * 10 * (1 + off), 2);
    // The tone on the device's clock, after the high-pass has settled.
    const std::vector<int16_t> tone(heard.begin() + kMixerRate, heard.end());
    EXPECT_NEAR(sound_test::MeasureFrequency(tone), 1000.0, 0.5);
    double previous = -1, worst = 0;
    for (size_t i = 1; i < tone.size(); ++i) {
      if (tone[i - 1] < 0 && tone[i] >= 0) {
        const double t = (i - 1) + static_cast<double>(-tone[i - 1]) / (tone[i] - tone[i - 1]);
        if (previous >= 0) worst = std::max(worst, std::abs(t - previous - 48.0));
        previous = t;
      }
    }
    EXPECT_LT(worst, 0.5) << "a cycle broken by a gap, drop or repeat";
  }
}
