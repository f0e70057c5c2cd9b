// Sound output: voices the sound chip through looping host sound buffers
// filled once from Sound/sound.dat. No waveform is generated here: a buffer's
// playback rate sets the pitch and its volume the loudness. The chip state is
// sampled once per emulated millisecond and replayed against the host clock by
// the run loop. Digitised sound (volume writes to inaudibly high tones) is
// collected at 5000 levels a second and played half a second late in blocks.
// Silence is volume -10000; buffers loop from start-up to shutdown.
#include "sound/sound_output.h"

#include <cstdio>
#include <cstring>

#include "shell/commands.h"
#include "shell/config.h"
#include "shell/host.h"
#include "shell/messages.h"
#include "sound/sound_chip.h"

SoundOutput sound_output;

namespace {

constexpr int kSoundCommand = 161;
constexpr int kVolumeUnknown = -999999;  // saved when a buffer's volume cannot be read

struct SlotSource {
  int slot;
  int offset;  // into the sound data; -1 = the channel's sample buffer
  int bytes;
};
// The order the buffers are made in: tones, white noise, periodic noise, samples.
constexpr SlotSource kSlotSources[8] = {
    {1, kToneBlockOffset, kToneLoopSize},
    {2, kToneBlockOffset, kToneLoopSize},
    {3, kToneBlockOffset, kToneLoopSize},
    {4, kWhiteNoiseOffset, kWhiteNoiseSize},
    {0, kPeriodicNoiseOffset, kPeriodicNoiseSize},
    {5, -1, kSampleBufferSize},
    {6, -1, kSampleBufferSize},
    {7, -1, kSampleBufferSize},
};

bool LoadSoundData() {
  std::string path = JoinPath(ProgramPath("Sound"), "sound.dat");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // A short file reads as 0xFF for every missing byte.
  for (uint8_t& byte : sound_output.data) {
    int c = std::fgetc(f);
    byte = c == EOF ? 0xFF : static_cast<uint8_t>(c);
  }
  std::fclose(f);
  return true;
}

// Copies bytes into a whole buffer; a lost buffer is restored and locked once
// more. A failed fill leaves the buffer as it was.
void FillBuffer(int buffer, const uint8_t* bytes, int count) {
  uint8_t *part1 = nullptr, *part2 = nullptr;
  int bytes1 = 0, bytes2 = 0;
  HostSoundResult r = HostLockSoundBuffer(buffer, &part1, &bytes1, &part2, &bytes2);
  if (r == HostSoundResult::kLost) {
    HostRestoreSoundBuffer(buffer);
    r = HostLockSoundBuffer(buffer, &part1, &bytes1, &part2, &bytes2);
  }
  if (r != HostSoundResult::kOk) return;
  int n1 = bytes1 < count ? bytes1 : count;
  if (part1 && n1 > 0) std::memcpy(part1, bytes, n1);
  int n2 = count - n1 < bytes2 ? count - n1 : bytes2;
  if (part2 && n2 > 0) std::memcpy(part2, bytes + n1, n2);
  HostUnlockSoundBuffer(buffer);
}

bool CreateBuffers() {
  SoundOutput& o = sound_output;
  for (const SlotSource& s : kSlotSources) {
    const uint8_t* source = o.data + s.offset;
    if (s.offset < 0) {
      std::memset(o.sample_buffers[s.slot - 4], 0, kSampleBufferSize);
      source = o.sample_buffers[s.slot - 4];
    }
    int buffer = HostCreateSoundBuffer(s.bytes, s.bytes);
    if (buffer < 0) return false;
    o.buffers[s.slot] = buffer;
    FillBuffer(buffer, source, s.bytes);
  }
  for (int buffer : o.buffers) {
    HostSetSoundVolume(buffer, -10000);
    HostPlaySoundBufferLooping(buffer);
  }
  return true;
}

void ReleaseBuffers() {
  for (int& buffer : sound_output.buffers) {
    if (buffer < 0) continue;
    HostStopSoundBuffer(buffer);
    HostReleaseSoundBuffer(buffer);
    buffer = -1;
  }
  HostReleaseSoundDevice();
}

}  // namespace

void InitSoundOutputState() {
  HostReleaseSoundDevice();
  SoundOutput& o = sound_output;
  o = SoundOutput{};  // zeros, and silent snapshots
  for (int& buffer : o.buffers) buffer = -1;
  for (int16_t& v : o.applied_volume) v = -10000;
  o.last_snapshot_tick = -1;
  o.last_sample_tick = -1;
}

bool InitSound() {
  SoundOutput& o = sound_output;
  ReleaseBuffers();  // a second start leaves no buffers of the first behind
  o.available = false;
  bool loaded = LoadSoundData();
  if (!loaded) ReportError(kSoundDataNotFound);
  bool started = loaded && HostCreateSoundDevice() && CreateBuffers();
  if (!started) {
    // Nothing half made stays behind: an unavailable output has no buffers.
    ReleaseBuffers();
    ReportError(kSoundInitFailed);
    return false;
  }
  o.available = true;
  return true;
}

void RecordSnapshot(int tick) {
  SoundOutput& o = sound_output;
  if (tick < 0 || tick >= 20) return;
  o.last_snapshot_tick = tick;
  SoundSnapshot& e = o.snapshots[tick];
  std::memcpy(e.frequency, sound_chip.frequency, sizeof e.frequency);
  std::memcpy(e.volume, sound_chip.volume, sizeof e.volume);
  e.noise_select = sound_chip.noise_feedback;
}

void RecordSampleLevels(int tick) {
  SoundOutput& o = sound_output;
  o.last_sample_tick = tick;
  if (o.sample_index < 0 || o.sample_index >= kSampleBufferSize) o.sample_index = 0;
  for (int c = 1; c <= 3; ++c) o.sample_buffers[c][o.sample_index] = sound_chip.sample_level[c];
  o.sample_index = o.sample_index + 1 == kSampleBufferSize ? 0 : o.sample_index + 1;
}

void UpdateSoundChannels(int tick) {
  SoundOutput& o = sound_output;
  if (tick < 0 || tick >= 20 || !settings.sound_enabled || !o.available) return;
  const SoundSnapshot& e = o.snapshots[tick];
  bool force = false;
  int noise_select = e.noise_select == 4 ? 4 : 0;
  if (noise_select != o.noise_slot) {
    HostSetSoundVolume(o.buffers[o.noise_slot], -10000);
    o.noise_slot = noise_select;
    force = true;
  }
  for (int c = 0; c < 4; ++c) {
    int buffer = o.buffers[c == 0 ? o.noise_slot : c];
    if (force || e.frequency[c] != o.applied_frequency[c]) {
      HostSetSoundFrequency(buffer, e.frequency[c]);
      o.applied_frequency[c] = e.frequency[c];
    }
    int16_t volume = static_cast<int16_t>(e.volume[c]);
    if (force || volume != o.applied_volume[c]) {
      HostSetSoundVolume(buffer, e.volume[c]);
      o.applied_volume[c] = volume;
    }
  }
}

bool SoundChannelsSettledFrom(int tick) {
  const SoundOutput& o = sound_output;
  if (!settings.sound_enabled || !o.available) return true;
  for (int t = tick < 0 ? 0 : tick; t < 20; ++t) {
    const SoundSnapshot& e = o.snapshots[t];
    if ((e.noise_select == 4 ? 4 : 0) != o.noise_slot) return false;
    for (int c = 0; c < 4; ++c) {
      if (e.frequency[c] != o.applied_frequency[c]) return false;
      if (static_cast<int16_t>(e.volume[c]) != o.applied_volume[c]) return false;
    }
  }
  return true;
}

void FlushSamples() {
  SoundOutput& o = sound_output;
  for (int c = 1; c <= 3; ++c) {
    if (o.sample_playing[c] && !sound_chip.sample_pending[c]) {
      HostSetSoundVolume(o.buffers[4 + c], -10000);
      o.sample_playing[c] = false;
    }
  }
  if (!settings.sound_enabled) return;
  for (int c = 1; c <= 3; ++c) {
    if (!sound_chip.sample_pending[c]) continue;
    int buffer = o.buffers[4 + c];
    HostSetSoundVolume(buffer, -10000);
    FillBuffer(buffer, o.sample_buffers[c], kSampleBufferSize);
    HostSetSoundPosition(buffer, 0);
    HostSetSoundVolume(buffer, kSampleVolume);
    std::memset(o.sample_buffers[c], 0, kSampleBufferSize);
    sound_chip.sample_pending[c] = false;
    o.sample_playing[c] = true;
  }
}

void MuteSound() {
  SoundOutput& o = sound_output;
  // A second mute keeps the volumes the first one saved.
  if (o.muted) return;
  for (int slot = 0; slot < 8; ++slot) {
    int buffer = o.buffers[slot];
    if (buffer < 0) continue;
    if (!HostGetSoundVolume(buffer, &o.saved_volume[slot])) o.saved_volume[slot] = kVolumeUnknown;
    HostSetSoundVolume(buffer, -10000);
  }
  o.muted = true;
}

void UnmuteSound() {
  SoundOutput& o = sound_output;
  // Only a pending mute is undone: the saved volumes of an older mute would
  // no longer match the applied records. While sound is off the buffers stay
  // silent and the mute stays pending until ToggleSound turns it on.
  if (!o.muted || !settings.sound_enabled) return;
  for (int slot = 0; slot < 8; ++slot) {
    int buffer = o.buffers[slot];
    if (buffer < 0 || o.saved_volume[slot] == kVolumeUnknown) continue;
    HostSetSoundVolume(buffer, o.saved_volume[slot]);
  }
  o.muted = false;
}

void ToggleSound() {
  if (!sound_output.available) return;
  settings.sound_enabled = !settings.sound_enabled;
  if (settings.sound_enabled) {
    UnmuteSound();
  } else {
    MuteSound();
  }
  SetMenuCheck(kSoundCommand, settings.sound_enabled);
}

void ResetSoundOutput() {
  SoundOutput& o = sound_output;
  MuteSound();
  o.muted = false;  // the reset's silence leaves no mute pending
  o.noise_slot = 0;
  for (int c = 0; c < 4; ++c) {
    o.applied_frequency[c] = 0;
    o.applied_volume[c] = -10000;
  }
  o.sample_index = 0;
  o.last_sample_tick = 0;
  for (bool& pending : sound_chip.sample_pending) pending = false;
  FlushSamples();
}

void ShutDownSound() {
  ReleaseBuffers();
  sound_output.available = false;
}
