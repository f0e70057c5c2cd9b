// The project's own sound mixer: looping 8-bit buffers with their own rate,
// volume and play position, mixed into 16-bit PCM at 48,000 samples a second.
// It implements the sound-buffer operations of shell/host.h for every host.
#pragma once
#include <cstdint>

constexpr int kMixerRate = 48000;

void ResetMixer();
// Mixes the next count samples (safe to call from an audio thread).
void MixSamples(int16_t* out, int count);
