// SN76489: decodes bytes from the slow data bus into host playback frequencies
// (Hz) and volumes (hundredths of a dB). Channel 0 is noise, 1-3 tone.
#pragma once
#include <cstdint>

enum class LatchKind : uint8_t { kNone, kFrequency, kVolume };

struct SoundChip {
  int latched_channel;
  LatchKind latched_kind;
  uint8_t period_low[4];
  int period[4];     // -1 = never set
  int frequency[4];  // Hz
  int volume[4];     // hundredths of a dB, -10000 silent
  uint8_t attenuation[4];
  int noise_feedback;       // 0 or 4
  int noise_rate;           // 0-3
  uint8_t sample_level[4];  // channels 1-3
  bool sample_pending[4];   // channels 1-3
  int freq_writes_this_frame, freq_writes_max;
  int volume_writes_this_frame, volume_writes_max;
};

extern SoundChip sound_chip;
// Built at start-up by BuildSoundTables.
extern int sound_frequency_table[1024];  // by 10-bit period: playback rate, 21 samples a cycle
extern int sound_volume_table[16];       // by attenuation
// The volume table as the attenuation steps give it (what BuildSoundTables makes).
extern const int kSoundVolumeTable[16];
// Noise playback rate by the noise control's HF bits (3 follows tone channel 1).
extern const int kNoiseRates[3];

void InitSoundChip();
void BuildSoundTables();
void WriteSoundByte(uint8_t byte);
void EndOfFrameCounters();
void ResetSoundChip();
