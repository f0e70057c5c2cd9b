// Voices the sound chip through eight looping host sound buffers: slots 1-3
// tone, 0 and 4 noise, 5-7 digitised sample playback.
#pragma once
#include <cstdint>

// The sound data file Sound/sound.dat: three blocks of unsigned 8-bit samples.
constexpr int kSoundDataSize = 6068;
constexpr int kToneBlockOffset = 0, kToneBlockSize = 552;  // 21 samples a cycle
constexpr int kWhiteNoiseOffset = 552, kWhiteNoiseSize = 4202;
constexpr int kPeriodicNoiseOffset = 4754, kPeriodicNoiseSize = 1314;
// The tone buffers loop the whole 21-sample cycles of the tone block (26 of
// them): looping all 552 bytes would cut a cycle short at every wrap and put
// the tone 1.1% flat.
constexpr int kToneLoopSize = kToneBlockSize / 21 * 21;
constexpr int kSampleBufferSize = 5000;  // 5000 levels a second
constexpr int kSampleVolume = -50;

// A snapshot not yet taken is silent, so replaying one (the run loop clears
// them at start-up) never sounds a buffer at full volume.
struct SoundSnapshot {
  int frequency[4] = {0, 0, 0, 0};
  int volume[4] = {-10000, -10000, -10000, -10000};
  int noise_select = 0;  // 0 or 4
};

struct SoundOutput {
  int buffers[8];  // host sound buffer handles, -1 = absent
  SoundSnapshot snapshots[20];
  int last_snapshot_tick;
  int noise_slot;
  int applied_frequency[4];
  int16_t applied_volume[4];
  int saved_volume[8];
  bool muted;
  uint8_t sample_buffers[4][5000];  // channels 1-3
  int sample_index;
  int last_sample_tick;
  bool sample_playing[4];
  bool available;
  uint8_t data[kSoundDataSize];
};

extern SoundOutput sound_output;

// Start-up state; also releases any host sound device a previous start-up made.
void InitSoundOutputState();
// Loads the sound data and creates the buffers; reports 134 and/or 129 on failure.
bool InitSound();
// After every instruction, with frame_cycles: only a compare unless the
// emulated millisecond (or the 1/5000 s sample tick) has moved on.
void RecordSnapshot(int tick);  // tick 0-19
void RecordSampleLevels(int tick);
inline void TakeSoundSnapshot(int counter) {
  if (counter / 2000 != sound_output.last_snapshot_tick) RecordSnapshot(counter / 2000);
}
inline void RecordSamples(int counter) {
  if (counter / 400 != sound_output.last_sample_tick) RecordSampleLevels(counter / 400);
}
void UpdateSoundChannels(int tick);  // tick 0-19; others are ignored
// True when UpdateSoundChannels would change nothing for any tick from this
// one to 19: the frame's remaining snapshots all match what was applied.
bool SoundChannelsSettledFrom(int tick);
void FlushSamples();
void MuteSound();
void UnmuteSound();
void ToggleSound();       // menu command 161
void ResetSoundOutput();  // power-up and Break, together with ResetSoundChip
void ShutDownSound();
