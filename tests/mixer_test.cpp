// The sound mixer: a stream of 16-bit PCM queued by the session and pulled by
// the host, first in first out, silence when it runs short, the latency bound,
// mute's clear, and a second thread pulling while the machine thread queues.
#include "shell/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "shell/host.h"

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
