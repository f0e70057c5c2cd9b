// Voices the sound chip through eight looping host sound buffers: slots 1-3
// tone, 0 and 4 noise, 5-7 digitised sample playback. The machine records
// what the chip did (SoundRecord); this plays it against the host clock.
#pragma once
#include <cstdint>

struct Session;

// The sound data file Sound/sound.dat: three blocks of unsigned 8-bit samples.
constexpr int kSoundDataSize = 6068;
constexpr int kToneBlockOffset = 0, kToneBlockSize = 552;  // 21 samples a cycle
constexpr int kWhiteNoiseOffset = 552, kWhiteNoiseSize = 4202;
constexpr int kPeriodicNoiseOffset = 4754, kPeriodicNoiseSize = 1314;
// The tone buffers loop the whole 21-sample cycles of the tone block (26 of
// them): looping all 552 bytes would cut a cycle short at every wrap and put
// the tone 1.1% flat.
constexpr int kToneLoopSize = kToneBlockSize / 21 * 21;
constexpr int kSampleVolume = -50;

struct SoundOutput {
  int buffers[8];  // host sound buffer handles, -1 = absent
  int noise_slot;
  int applied_frequency[4];
  int16_t applied_volume[4];
  int saved_volume[8];
  bool muted;
  bool sample_playing[4];
  bool available;
  uint8_t data[kSoundDataSize];
};

// Start-up state; also releases any host sound device a previous start-up made.
void InitSoundOutputState(SoundOutput& o);
// Loads the sound data and creates the buffers; reports 134 and/or 129 on failure.
bool InitSound(Session& s);
void UpdateSoundChannels(Session& s, int tick);  // tick 0-19; others are ignored
// True when UpdateSoundChannels would change nothing for any tick from this
// one to 19: the frame's remaining snapshots all match what was applied.
bool SoundChannelsSettledFrom(Session& s, int tick);
// Plays the digitised-sound levels collected over the last 25 frames.
void FlushSamples(Session& s);
void MuteSound(Session& s);
void UnmuteSound(Session& s);
void ToggleSound(Session& s);       // menu command 161
void ResetSoundOutput(Session& s);  // power-up and Break, after the chip's reset
void ShutDownSound(Session& s);
