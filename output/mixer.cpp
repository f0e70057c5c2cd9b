// The sound mixer behind the host's sound operations: a ring of 16-bit PCM
// samples between the session (queuing what the sound chip made) and the
// host's audio pull. See the header for the threads and the latency bound.
#include "output/mixer.h"

#include <algorithm>
#include <atomic>

#include "session/host.h"

MixerFaults mixer_faults;

namespace {

class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};

class Guard {
 public:
  explicit Guard(SpinLock& lock) : lock_(lock) { lock_.lock(); }
  ~Guard() { lock_.unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  SpinLock& lock_;
};

constexpr int kLargestPull = 1024;  // a followed device's pulls count as at most this
// Room above a followed device's target: two 20 ms frames and a margin, so a
// frame made late or longer than usual is never cut.
constexpr int kPacedRoom = 2000;
constexpr int kRingSize = 8192;  // a power of two above any queue bound
static_assert(kRingSize >= kMixerMaxQueued &&
              kRingSize >= MixerPaceTarget(kLargestPull) + kPacedRoom);

struct Stream {
  SpinLock lock;
  int16_t ring[kRingSize] = {};
  uint64_t read = 0, write = 0;  // sample counts taken and queued
  uint64_t dropped = 0, underrun = 0;
  bool device_open = false;
  int pull = 0;  // MixerFollowDevice
};
Stream stream;

}  // namespace

void ResetMixer() {
  Guard g(stream.lock);
  stream.read = stream.write = 0;
  stream.dropped = stream.underrun = 0;
  stream.device_open = false;
  stream.pull = 0;
  mixer_faults = MixerFaults{};
}

void MixerFollowDevice(int pull) {
  Guard g(stream.lock);
  stream.pull = pull <= 0 ? 0 : pull > kLargestPull ? kLargestPull : pull;
}

namespace {

// The latency bound: 35 ms, or with a followed device its target and room
// above it (the pacing keeps the queue within a frame of the target, so the
// bound only stops a queue whose device has stopped pulling).
int MaxQueued(const Stream& st) {
  const int paced = st.pull ? MixerPaceTarget(st.pull) + kPacedRoom : 0;
  return paced > kMixerMaxQueued ? paced : kMixerMaxQueued;
}

}  // namespace

int MixerPaceWaitMs() {
  Guard g(stream.lock);
  if (stream.pull == 0 || !stream.device_open) return -1;
  const int over = static_cast<int>(stream.write - stream.read) - MixerPaceTarget(stream.pull);
  // Rounded up: the device's pulls come in steps, so waking a little late
  // costs nothing while waking early only asks again.
  return over <= 0 ? 0 : (over * 1000 + kMixerRate - 1) / kMixerRate;
}

void MixSamples(int16_t* out, int count) {
  if (count <= 0) return;
  Guard g(stream.lock);
  const int have = static_cast<int>(stream.write - stream.read);
  const int n = std::min(have, count);
  for (int i = 0; i < n; ++i) out[i] = stream.ring[(stream.read + i) % kRingSize];
  stream.read += static_cast<uint64_t>(n);
  std::fill(out + n, out + count, int16_t{0});
  if (stream.device_open) stream.underrun += static_cast<uint64_t>(count - n);
}

MixerCounts MixerInspect() {
  Guard g(stream.lock);
  MixerCounts c;
  c.queued = static_cast<int>(stream.write - stream.read);
  c.dropped = stream.dropped;
  c.underrun = stream.underrun;
  c.device_open = stream.device_open;
  c.pull = stream.pull;
  return c;
}

// ---- session/host.h ----

bool HostCreateSoundDevice() {
  if (mixer_faults.fail_device) return false;
  Guard g(stream.lock);
  stream.device_open = true;
  stream.read = stream.write;
  return true;
}

void HostQueueSound(const int16_t* samples, int count) {
  if (count <= 0) return;
  Guard g(stream.lock);
  if (!stream.device_open) return;
  // Only the newest samples within the latency bound can be kept.
  const int max_queued = MaxQueued(stream);
  if (count > max_queued) {
    stream.dropped += static_cast<uint64_t>(count - max_queued);
    samples += count - max_queued;
    count = max_queued;
  }
  for (int i = 0; i < count; ++i) stream.ring[(stream.write + i) % kRingSize] = samples[i];
  stream.write += static_cast<uint64_t>(count);
  const uint64_t queued = stream.write - stream.read;
  if (queued > static_cast<uint64_t>(max_queued)) {
    stream.dropped += queued - static_cast<uint64_t>(max_queued);
    stream.read = stream.write - static_cast<uint64_t>(max_queued);
  }
}

void HostClearSound() {
  Guard g(stream.lock);
  stream.read = stream.write;
}

void HostReleaseSoundDevice() {
  Guard g(stream.lock);
  stream.device_open = false;
  stream.read = stream.write;
}
