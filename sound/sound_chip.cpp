// SN76489 sound chip: three square-wave tone generators and a noise generator,
// written a byte at a time over the system VIA's slow data bus. Each write is
// turned at once into what the host plays: a buffer playback rate (the tone
// waveform has 21 samples a cycle) and a volume in hundredths of a dB; no
// samples are made here. Volume writes to a tone whose period is 0-3 (far
// above hearing) are taken as digitised sound and become sample levels.
// Not modelled: the chip's counters and noise shift register (the noise is a
// recorded loop played at one of three fixed rates or at tone 2's rate), and
// the chip's own output mixing.
#include "sound/sound_chip.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"

const int kSoundVolumeTable[16] = {-20,   -200,  -400,  -600,  -800,  -1000, -1200, -1400,
                                   -1600, -1800, -2000, -2300, -2600, -3000, -3600, -10000};
const int kNoiseRates[3] = {98000, 65000, 40000};

namespace {

// Register address (bits 6-4 of a latch byte) to channel: tone 0 is channel 3,
// tone 2 is channel 1, noise is channel 0.
constexpr int kChannelOfRegister[8] = {3, 3, 2, 2, 1, 1, 0, 0};

constexpr const char* kLatchTrace[8] = {
    "Sound Channel: 3 Freq: %d",   "Sound Channel: 3 Vol : %d", "Sound Channel: 2 Freq: %d",
    "Sound Channel: 2 Vol : %d",   "Sound Channel: 1 Freq: %d", "Sound Channel: 1 Vol : %d",
    "Sound Channel: 0 Value : %d", "Sound Channel: 0 Vol : %d",
};

struct SoundTables {
  int frequency[1024];
  int volume[16];
};

SoundTables BuildSoundTables() {
  SoundTables t{};
  t.frequency[0] = 0;
  for (int p = 1; p < 1024; ++p) t.frequency[p] = std::clamp(4000000 / (32 * p) * 21, 100, 200000);
  // Base values indexed by 15 - attenuation; all but silence doubled.
  static constexpr int kBase[16] = {-10000, -1800, -1500, -1300, -1150, -1000, -900, -800,
                                    -700,   -600,  -500,  -400,  -300,  -200,  -100, -10};
  for (int i = 0; i < 16; ++i) t.volume[15 - i] = i == 0 ? kBase[0] : kBase[i] * 2;
  return t;
}

const SoundTables kSoundTables = BuildSoundTables();

bool TracingSound(const Machine& m) {
  return m.trace.options.sound && Tracing(m);
}

int NoiseFrequency(const SoundChip& s) {
  return s.noise_rate == 3 ? s.frequency[1] : kNoiseRates[s.noise_rate];
}

void WriteAttenuation(SoundChip& s, int ch, int d) {
  s.volume_writes_this_frame += 1;
  s.latched_channel = ch;
  s.latched_kind = LatchKind::kVolume;
  s.volume[ch] = sound_volume_table[d];
  s.attenuation[ch] = static_cast<uint8_t>(d);
  if (ch == 0) return;
  if (s.period[ch] >= 0 && s.period[ch] <= 3) {
    // Digitised sound: the tone is inaudible, the volume is the sample. The
    // host buffer keeps its volume; the applied record says it is silent so
    // the next real tone volume is applied.
    s.sample_level[ch] = static_cast<uint8_t>((15 - d) * 16);
    s.volume[ch] = -10000;
    s.sample_pending[ch] = true;
    s.applied_silenced |= static_cast<uint8_t>(1u << ch);
  } else {
    s.sample_level[ch] = 0;
  }
}

}  // namespace

const int (&sound_frequency_table)[1024] = kSoundTables.frequency;
const int (&sound_volume_table)[16] = kSoundTables.volume;

void InitSoundChip(SoundChip& s) {
  s = SoundChip{};
  s.latched_kind = LatchKind::kNone;
  ResetSoundChip(s);
}

void WriteSoundByte(Machine& m, uint8_t byte) {
  SoundChip& s = m.sound_chip;
  if (byte & 0x80) {
    int reg = (byte >> 4) & 7;
    int d = byte & 0x0F;
    if (TracingSound(m)) TraceLinef(m, kLatchTrace[reg], d);
    int ch = kChannelOfRegister[reg];
    if (reg == 6) {
      s.latched_channel = 0;
      s.latched_kind = LatchKind::kFrequency;
      s.noise_feedback = byte & 4;
      s.noise_rate = byte & 3;
      s.frequency[0] = NoiseFrequency(s);
    } else if (reg & 1) {
      WriteAttenuation(s, ch, d);
    } else {
      s.latched_channel = ch;
      s.latched_kind = LatchKind::kFrequency;
      s.period_low[ch] = static_cast<uint8_t>(d);
      s.freq_writes_this_frame += 1;
    }
    return;
  }
  if (TracingSound(m)) {
    TraceLinef(m, "Sound Channel: %d Data %d (2nd byte)", s.latched_channel, byte);
  }
  int ch = s.latched_channel;
  if (s.latched_kind != LatchKind::kFrequency || ch < 1 || ch > 3) return;
  s.period[ch] = (s.period_low[ch] + (byte & 0x3F) * 16) & 0x3FF;
  s.frequency[ch] = sound_frequency_table[s.period[ch]];
  if (ch == 1 && s.noise_rate == 3) s.frequency[0] = s.frequency[1];
}

void EndOfFrameCounters(Machine& m) {
  SoundChip& s = m.sound_chip;
  s.freq_writes_max = std::max(s.freq_writes_max, s.freq_writes_this_frame);
  s.volume_writes_max = std::max(s.volume_writes_max, s.volume_writes_this_frame);
  if (TracingSound(m)) {
    TraceLinef(m, "Freq: Num pokes per frame: %d Max: %d", s.freq_writes_this_frame,
               s.freq_writes_max);
    TraceLinef(m, "Vol : Num pokes per frame: %d Max: %d", s.volume_writes_this_frame,
               s.volume_writes_max);
  }
  s.freq_writes_this_frame = 0;
  s.volume_writes_this_frame = 0;
}

void ResetSoundChip(SoundChip& s) {
  // latched_kind, sample_level and the per-frame counts keep their values.
  s.latched_channel = 1;
  for (int c = 0; c < 4; ++c) {
    s.period_low[c] = 0;
    s.period[c] = -1;
    s.frequency[c] = 0;
    s.volume[c] = -10000;
    s.attenuation[c] = 0;
    s.sample_pending[c] = false;
  }
  s.noise_feedback = 0;
  s.noise_rate = 0;
  s.freq_writes_max = 0;
  s.volume_writes_max = 0;
}

void InitSoundRecord(SoundRecord& r) {
  std::memset(&r, 0, sizeof r);
  for (SoundSnapshot& e : r.snapshots)
    for (int& v : e.volume) v = -10000;
  r.last_snapshot_tick = -1;
  r.last_sample_tick = -1;
}

void ResetSoundRecord(SoundRecord& r, SoundChip& s) {
  r.sample_index = 0;
  r.last_sample_tick = 0;
  for (bool& pending : s.sample_pending) pending = false;
}

void RestartSampleRecord(SoundRecord& r) {
  r.sample_index = 0;
  r.last_sample_tick = -1;
}

void RecordSnapshot(SoundRecord& r, const SoundChip& s, int tick) {
  if (tick < 0 || tick >= 20) return;
  r.last_snapshot_tick = tick;
  SoundSnapshot& e = r.snapshots[tick];
  std::memcpy(e.frequency, s.frequency, sizeof e.frequency);
  std::memcpy(e.volume, s.volume, sizeof e.volume);
  e.noise_select = s.noise_feedback;
}

void RecordSampleLevels(SoundRecord& r, const SoundChip& s, int tick) {
  r.last_sample_tick = tick;
  if (r.sample_index < 0 || r.sample_index >= kSampleBufferSize) r.sample_index = 0;
  for (int c = 1; c <= 3; ++c) r.sample_buffers[c][r.sample_index] = s.sample_level[c];
  r.sample_index = r.sample_index + 1 == kSampleBufferSize ? 0 : r.sample_index + 1;
}
