// SN76489: decodes bytes from the slow data bus into host playback frequencies
// (Hz) and volumes (hundredths of a dB). Channel 0 is noise, 1-3 tone. The
// machine records the chip's state at every emulated millisecond and its
// digitised-sound levels 5000 times a second (SoundRecord); the owner's sound
// output plays them.
#pragma once
#include <cstdint>

struct Machine;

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
  // Channels whose digitised-sound write leaves the host buffer's volume as
  // it is: the output takes its applied volume as silent (bit per channel).
  uint8_t applied_silenced;
  int freq_writes_this_frame, freq_writes_max;
  int volume_writes_this_frame, volume_writes_max;
};

// The buffer sizes of the digitised-sound path: 5000 levels a second.
constexpr int kSampleBufferSize = 5000;

// A snapshot not yet taken is silent, so replaying one never sounds a buffer
// at full volume.
struct SoundSnapshot {
  int frequency[4];
  int volume[4];
  int noise_select;  // 0 or 4
};

struct SoundRecord {
  SoundSnapshot snapshots[20];  // by emulated millisecond of the frame
  int last_snapshot_tick;
  uint8_t sample_buffers[4][kSampleBufferSize];  // channels 1-3
  int sample_index;
  int last_sample_tick;
};

// By 10-bit period: playback rate of the 21-sample tone cycle.
extern const int (&sound_frequency_table)[1024];
// By attenuation.
extern const int (&sound_volume_table)[16];
// The volume table as the attenuation steps give it.
extern const int kSoundVolumeTable[16];
// Noise playback rate by the noise control's HF bits (3 follows tone channel 1).
extern const int kNoiseRates[3];

void InitSoundChip(SoundChip& s);
void WriteSoundByte(Machine& m, uint8_t byte);
void EndOfFrameCounters(Machine& m);
void ResetSoundChip(SoundChip& s);

void InitSoundRecord(SoundRecord& r);
// Power-up and Break: the sample path restarted, nothing pending.
void ResetSoundRecord(SoundRecord& r, SoundChip& s);
// Every 25 frames, after the owner has played the levels: the next ones
// start at the buffers' beginning.
void RestartSampleRecord(SoundRecord& r);
void RecordSnapshot(SoundRecord& r, const SoundChip& s, int tick);  // tick 0-19
void RecordSampleLevels(SoundRecord& r, const SoundChip& s, int tick);
// At each per-line step, with frame_cycles: only a compare unless the
// emulated millisecond (or the 1/5000 s sample tick) has moved on.
inline void TakeSoundSnapshot(SoundRecord& r, const SoundChip& s, int counter) {
  if (counter / 2000 != r.last_snapshot_tick) RecordSnapshot(r, s, counter / 2000);
}
inline void RecordSamples(SoundRecord& r, const SoundChip& s, int counter) {
  if (counter / 400 != r.last_sample_tick) RecordSampleLevels(r, s, counter / 400);
}
