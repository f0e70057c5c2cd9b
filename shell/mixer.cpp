// The sound mixer behind the host's sound-buffer operations. Every buffer is a
// loop of unsigned 8-bit mono samples (0x80 is silence) played at its own rate,
// resampled by linear interpolation onto the 48,000 Hz output, scaled by its
// volume and summed with saturation into signed 16-bit samples. A silent
// buffer still advances, so its play position moves as a heard one would.
//
// Sharing with an audio thread: rate, volume, play state and position requests
// are atomics the mixer reads once per chunk of output; the samples and the
// buffer's existence are guarded by a spinlock. The machine thread fills a
// staging copy between lock and unlock and swaps it in under the spinlock, so
// neither side ever waits for more than one chunk of mixing or a pointer swap.
#include "shell/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "shell/host.h"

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

struct MixerBuffer {
  // Machine thread only.
  bool exists = false;
  bool locked = false;
  bool lost = false;
  std::vector<uint8_t> staging;
  // Guarded by lock (written by the machine thread, read by the mixer).
  SpinLock lock;
  bool present = false;
  std::vector<uint8_t> samples;
  int own_rate = 0;
  // Mixer side, guarded by lock: position in 32.32 fixed point.
  uint64_t phase = 0;
  int cached_volume = 1;  // the volume gain was computed for
  double gain = 0;
  // Shared parameters.
  std::atomic<int> rate{0};  // 0 = own_rate
  std::atomic<int> volume{0};
  std::atomic<bool> playing{false};
  std::atomic<bool> audible{true};  // false while lost
  std::atomic<int> position_request{-1};
};

MixerBuffer mixer_buffers[kMixerMaxBuffers];
bool device_open = false;
int buffers_created = 0;  // since the device opened (for the fault knob)
int lose_next_locks = 0;

MixerBuffer* Find(int buffer) {
  if (buffer < 0 || buffer >= kMixerMaxBuffers || !mixer_buffers[buffer].exists) return nullptr;
  return &mixer_buffers[buffer];
}

void Release(MixerBuffer& b) {
  {
    Guard g(b.lock);
    b.present = false;
    std::vector<uint8_t>().swap(b.samples);
  }
  std::vector<uint8_t>().swap(b.staging);
  b.exists = b.locked = b.lost = false;
  b.playing.store(false, std::memory_order_relaxed);
}

constexpr int kChunk = 512;

// Adds one chunk of buffer b into acc (caller holds b.lock).
void MixChunk(MixerBuffer& b, float* acc, int count) {
  const uint64_t size = b.samples.size();
  const uint64_t size_fp = size << 32;
  int request = b.position_request.exchange(-1, std::memory_order_relaxed);
  if (request >= 0) b.phase = static_cast<uint64_t>(request) << 32;
  if (!b.playing.load(std::memory_order_relaxed)) return;
  int rate = b.rate.load(std::memory_order_relaxed);
  if (rate == 0) rate = b.own_rate;
  const uint64_t step = (static_cast<uint64_t>(rate) << 32) / kMixerRate;
  int volume = b.volume.load(std::memory_order_relaxed);
  if (volume != b.cached_volume) {
    b.cached_volume = volume;
    b.gain = MixerGain(volume);
  }
  uint64_t phase = b.phase;
  if (b.gain > 0 && b.audible.load(std::memory_order_relaxed)) {
    const uint8_t* s = b.samples.data();
    // 8-bit sample to 16-bit full scale, and the 16-bit fraction of the phase.
    const float scale = static_cast<float>(b.gain / 256.0);
    for (int i = 0; i < count; ++i) {
      uint64_t at = phase >> 32;
      uint64_t next = at + 1 == size ? 0 : at + 1;
      int frac = static_cast<int>((phase >> 16) & 0xFFFF);
      int s0 = s[at] - 128, s1 = s[next] - 128;
      acc[i] += scale * static_cast<float>(s0 * 65536 + (s1 - s0) * frac);
      phase += step;
      if (phase >= size_fp) phase %= size_fp;
    }
  } else {
    phase = (phase + step * count) % size_fp;
  }
  b.phase = phase;
}

}  // namespace

double MixerGain(int volume) {
  if (volume <= kMixerSilent) return 0;
  return std::pow(10.0, volume / 2000.0);
}

void ResetMixer() {
  HostReleaseSoundDevice();
  mixer_faults = MixerFaults{};
  lose_next_locks = 0;
}

void MixSamples(int16_t* out, int count) {
  float acc[kChunk];
  while (count > 0) {
    int n = std::min(count, kChunk);
    std::fill(acc, acc + n, 0.0f);
    for (MixerBuffer& b : mixer_buffers) {
      Guard g(b.lock);
      if (b.present) MixChunk(b, acc, n);
    }
    for (int i = 0; i < n; ++i) {
      float v = std::clamp(acc[i], -32768.0f, 32767.0f);
      out[i] = static_cast<int16_t>(std::lrint(v));
    }
    out += n;
    count -= n;
  }
}

void MixerLoseBuffer(int buffer) {
  if (MixerBuffer* b = Find(buffer)) {
    b->lost = true;
    b->audible.store(false, std::memory_order_relaxed);
  }
}

void MixerLoseNextLocks(int n) {
  lose_next_locks = n;
}

bool MixerInspect(int buffer, MixerBufferInfo* info, std::vector<uint8_t>* contents) {
  MixerBuffer* b = Find(buffer);
  if (!b) return false;
  Guard g(b->lock);
  info->size = static_cast<int>(b->samples.size());
  info->own_rate = b->own_rate;
  info->rate = b->rate.load(std::memory_order_relaxed);
  info->volume = b->volume.load(std::memory_order_relaxed);
  info->playing = b->playing.load(std::memory_order_relaxed);
  info->lost = b->lost;
  info->locked = b->locked;
  int request = b->position_request.load(std::memory_order_relaxed);
  info->position = request >= 0 ? request : static_cast<double>(b->phase) / 4294967296.0;
  if (contents) *contents = b->samples;
  return true;
}

int MixerBufferCount() {
  int n = 0;
  for (const MixerBuffer& b : mixer_buffers) n += b.exists;
  return n;
}

// ---- The host's sound-buffer operations ----

bool HostCreateSoundDevice() {
  if (mixer_faults.fail_device) return false;
  device_open = true;
  buffers_created = 0;
  return true;
}

int HostCreateSoundBuffer(int bytes, int sample_rate) {
  if (!device_open || bytes <= 0 || bytes > (1 << 24)) return -1;
  if (sample_rate < kMixerMinRate || sample_rate > kMixerMaxRate) return -1;
  if (mixer_faults.buffers_before_failure >= 0 &&
      buffers_created >= mixer_faults.buffers_before_failure) {
    return -1;
  }
  for (int i = 0; i < kMixerMaxBuffers; ++i) {
    MixerBuffer& b = mixer_buffers[i];
    if (b.exists) continue;
    b.exists = true;
    b.locked = b.lost = false;
    b.staging.assign(bytes, 0x80);
    b.rate.store(0, std::memory_order_relaxed);
    b.volume.store(0, std::memory_order_relaxed);
    b.playing.store(false, std::memory_order_relaxed);
    b.audible.store(true, std::memory_order_relaxed);
    b.position_request.store(-1, std::memory_order_relaxed);
    {
      Guard g(b.lock);
      b.samples.assign(bytes, 0x80);
      b.own_rate = sample_rate;
      b.phase = 0;
      b.present = true;
    }
    ++buffers_created;
    return i;
  }
  return -1;
}

HostSoundResult HostLockSoundBuffer(int buffer, uint8_t** part1, int* bytes1, uint8_t** part2,
                                    int* bytes2) {
  MixerBuffer* b = Find(buffer);
  if (!b || b->locked) return HostSoundResult::kFailed;
  if (lose_next_locks > 0) {
    --lose_next_locks;
    return HostSoundResult::kLost;
  }
  if (b->lost) return HostSoundResult::kLost;
  // Only this thread writes samples, so reading them here needs no lock.
  b->staging = b->samples;
  b->locked = true;
  *part1 = b->staging.data();
  *bytes1 = static_cast<int>(b->staging.size());
  if (part2) *part2 = nullptr;
  if (bytes2) *bytes2 = 0;
  return HostSoundResult::kOk;
}

void HostUnlockSoundBuffer(int buffer) {
  MixerBuffer* b = Find(buffer);
  if (!b || !b->locked) return;
  {
    Guard g(b->lock);
    b->samples.swap(b->staging);
  }
  b->locked = false;
}

bool HostRestoreSoundBuffer(int buffer) {
  MixerBuffer* b = Find(buffer);
  if (!b) return false;
  if (b->lost) {
    // A restored buffer has lost its contents.
    Guard g(b->lock);
    std::fill(b->samples.begin(), b->samples.end(), 0x80);
  }
  b->lost = false;
  b->audible.store(true, std::memory_order_relaxed);
  return true;
}

bool HostPlaySoundBufferLooping(int buffer) {
  MixerBuffer* b = Find(buffer);
  if (!b || b->lost) return false;
  b->playing.store(true, std::memory_order_relaxed);
  return true;
}

bool HostStopSoundBuffer(int buffer) {
  MixerBuffer* b = Find(buffer);
  if (!b) return false;
  b->playing.store(false, std::memory_order_relaxed);
  return true;
}

bool HostSetSoundVolume(int buffer, int volume) {
  MixerBuffer* b = Find(buffer);
  if (!b || volume < kMixerSilent || volume > 0) return false;
  b->volume.store(volume, std::memory_order_relaxed);
  return true;
}

bool HostGetSoundVolume(int buffer, int* volume) {
  MixerBuffer* b = Find(buffer);
  if (!b) return false;
  *volume = b->volume.load(std::memory_order_relaxed);
  return true;
}

bool HostSetSoundFrequency(int buffer, int frequency) {
  MixerBuffer* b = Find(buffer);
  if (!b) return false;
  if (frequency != 0 && (frequency < kMixerMinRate || frequency > kMixerMaxRate)) return false;
  b->rate.store(frequency, std::memory_order_relaxed);
  return true;
}

bool HostGetSoundFrequency(int buffer, int* frequency) {
  MixerBuffer* b = Find(buffer);
  if (!b) return false;
  int rate = b->rate.load(std::memory_order_relaxed);
  // own_rate changes only on this thread.
  *frequency = rate == 0 ? b->own_rate : rate;
  return true;
}

bool HostSetSoundPosition(int buffer, int position) {
  MixerBuffer* b = Find(buffer);
  if (!b || position < 0 || position >= static_cast<int>(b->samples.size())) return false;
  b->position_request.store(position, std::memory_order_relaxed);
  return true;
}

void HostReleaseSoundBuffer(int buffer) {
  if (MixerBuffer* b = Find(buffer)) Release(*b);
}

void HostReleaseSoundDevice() {
  for (MixerBuffer& b : mixer_buffers) {
    if (b.exists) Release(b);
  }
  device_open = false;
}
