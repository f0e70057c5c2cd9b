// The project's sound mixer: a stream of 48,000 Hz 16-bit mono PCM that the
// session queues (the sound chip's output, as the machine made it) and the
// host pulls with MixSamples. It implements the sound operations of
// session/host.h for every host.
//
// Threads: the host.h operations are called from the machine thread;
// MixSamples may be called from one other thread (an audio device callback)
// at the same time. The queue is a ring guarded by a spinlock that either
// side holds only for a copy of one chunk.
//
// Latency: the queue holds at most kMixerMaxQueued samples, queuing beyond
// that drops the oldest, so a sample is never more than 35 ms behind the
// newest one queued. With a followed device (below) the pacing keeps it
// within a frame of its target, and the bound is the target and two frames. A pull that finds the
// queue short gets silence for the rest (the chip's output sits around zero, so the gap does not
// click).
//
// Clocks: an audio device plays at its own clock, which is never quite the
// host's. A host whose consumer is such a device says so (MixerFollowDevice);
// the session then paces the machine's frames by the queue instead of the
// host clock (MixerPaceWaitMs): the next frame runs once the device has played
// the queue down to its target. So the machine runs at the device's rate, the
// queue stays near its target, and nothing is ever dropped, inserted or
// resampled: the pitch is exact on the device's clock.
#pragma once
#include <cstdint>

constexpr int kMixerRate = 48000;
constexpr int kMixerMaxQueued = kMixerRate * 35 / 1000;  // 1680 samples, 35 ms
// The queue a frame waits for with a device of pull size n: enough that one
// pull never finds it short while the next frame is made (two pulls and a
// margin), 640 samples (13 ms) for SDL's 256-sample pulls; with a 20 ms frame
// on top, 33 ms.
constexpr int MixerPaceTarget(int pull) {
  return pull * 2 + 128 > 640 ? pull * 2 + 128 : 640;
}

// Closes the device, empties the queue, clears the fault knobs and counts.
void ResetMixer();
// The next count samples of the stream into out (one consumer at a time;
// safe to call from an audio thread while the machine thread queues).
void MixSamples(int16_t* out, int count);
// The consumer is an audio device that pulls `pull` samples at a time at its
// own clock (0: it does not, as in the headless host, whose capture pulls at
// the host clock). Kept until ResetMixer.
void MixerFollowDevice(int pull);
// While a device is followed and its stream open: how many milliseconds it
// takes to play the queue down to the target (0 when it is there already);
// -1 when no device is followed (the host clock paces).
int MixerPaceWaitMs();

// ---- For tests: a fault to provoke and a look inside ----
struct MixerFaults {
  bool fail_device = false;  // HostCreateSoundDevice fails
};
extern MixerFaults mixer_faults;
struct MixerCounts {
  int queued = 0;         // samples waiting now
  uint64_t dropped = 0;   // samples dropped to keep the latency bound
  uint64_t underrun = 0;  // silent samples a pull got because the queue was short
  bool device_open = false;
  int pull = 0;  // the followed device's pull size, 0 for none
};
MixerCounts MixerInspect();
