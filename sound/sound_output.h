// Voices the sound chip through eight looping host sound buffers: slots 1-3
// tone, 0 and 4 noise, 5-7 digitised sample playback.
#pragma once
#include <cstdint>

constexpr int kSoundDataSize = 6068;

struct SoundSnapshot {
  int frequency[4];
  int volume[4];
  int noise_select;  // 0 or 4
};

struct SoundOutput {
  int buffers[8];     // host sound buffer handles, -1 = absent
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

void InitSoundOutputState();
bool InitSound();
void TakeSoundSnapshot(int counter);
void RecordSamples(int counter);
void UpdateSoundChannels(int tick);
void FlushSamples();
void MuteSound();
void UnmuteSound();
void ToggleSound();
void ResetSoundOutput();  // power-up and Break
void ShutDownSound();
