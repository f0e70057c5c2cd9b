// The project's sound mixer: a stream of 48,000 Hz 16-bit mono PCM that the
// session queues (the sound chip's output, as the machine made it) and the
// host pulls with MixSamples. It implements the sound operations of
// shell/host.h for every host.
//
// Threads: the host.h operations are called from the machine thread;
// MixSamples may be called from one other thread (an audio device callback)
// at the same time. The queue is a ring guarded by a spinlock that either
// side holds only for a copy of one chunk.
//
// Latency: the queue holds at most kMixerMaxQueued samples; queuing beyond
// that drops the oldest, so a sample is never more than 35 ms behind the
// newest one queued. A pull that finds the queue short gets silence for the
// rest (the chip's output sits around zero, so the gap does not click).
#pragma once
#include <cstdint>

constexpr int kMixerRate = 48000;
constexpr int kMixerMaxQueued = kMixerRate * 35 / 1000;  // 1680 samples, 35 ms

// Closes the device, empties the queue, clears the fault knobs and counts.
void ResetMixer();
// The next count samples of the stream into out (one consumer at a time;
// safe to call from an audio thread while the machine thread queues).
void MixSamples(int16_t* out, int count);

// ---- For tests: a fault to provoke and a look inside ----
struct MixerFaults {
  bool fail_device = false;  // HostCreateSoundDevice fails
};
extern MixerFaults mixer_faults;
struct MixerCounts {
  int queued = 0;            // samples waiting now
  uint64_t dropped = 0;      // samples dropped to keep the latency bound
  uint64_t underrun = 0;     // silent samples a pull got because the queue was short
  bool device_open = false;
};
MixerCounts MixerInspect();
