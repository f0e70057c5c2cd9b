// The project's own sound mixer: looping 8-bit buffers with their own rate,
// volume and play position, mixed into 16-bit PCM at 48,000 samples a second.
// It implements the sound-buffer operations of shell/host.h for every host.
//
// Threads: the host.h operations are called from the machine thread;
// MixSamples may be called from one other thread (an audio device callback)
// at the same time. Rate, volume, play state and position requests are
// atomics; buffer contents and existence are guarded by a per-buffer spinlock
// that either side holds only for a pointer swap or one short mixing chunk.
#pragma once
#include <cstdint>
#include <vector>

constexpr int kMixerRate = 48000;
constexpr int kMixerMaxBuffers = 32;
constexpr int kMixerMinRate = 100, kMixerMaxRate = 200000;  // a settable rate, or 0
constexpr int kMixerSilent = -10000;                        // volumes: -10000 to 0

// Releases every buffer and the device, clears the fault knobs.
void ResetMixer();
// Mixes the next count samples into out (one consumer at a time; safe to call
// from an audio thread while the machine thread changes the buffers).
void MixSamples(int16_t* out, int count);
// Gain of a volume in hundredths of a dB: 10^(v/2000), 0 at -10000 and below.
double MixerGain(int volume);

// ---- For tests: faults to provoke and a look inside ----
struct MixerFaults {
  bool fail_device = false;         // HostCreateSoundDevice fails
  int buffers_before_failure = -1;  // that many buffers are created, then creation fails
};
extern MixerFaults mixer_faults;
// Marks a buffer lost (as a device may on losing focus): it is silent and
// HostLockSoundBuffer reports kLost until HostRestoreSoundBuffer.
void MixerLoseBuffer(int buffer);
// Makes the next n locks of any buffer report kLost (whatever a restore does).
void MixerLoseNextLocks(int n);

struct MixerBufferInfo {
  int size = 0, own_rate = 0, rate = 0, volume = 0;
  bool playing = false, lost = false, locked = false;
  double position = 0;  // play position in samples
};
// False when the handle names no buffer.
bool MixerInspect(int buffer, MixerBufferInfo* info, std::vector<uint8_t>* contents = nullptr);
int MixerBufferCount();
