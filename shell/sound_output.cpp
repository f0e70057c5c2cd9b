// Sound output: voices the sound chip through looping host sound buffers
// filled once from Sound/sound.dat. No waveform is generated here: a buffer's
// playback rate sets the pitch and its volume the loudness. The chip state is
// sampled once per emulated millisecond and replayed against the host clock by
// the run loop. Digitised sound (volume writes to inaudibly high tones) is
// collected at 5000 levels a second and played half a second late in blocks.
// Silence is volume -10000; buffers loop from start-up to shutdown.
#include "shell/sound_output.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "shell/host.h"
#include "shell/messages.h"
#include "shell/safe_file.h"
#include "shell/session.h"

namespace {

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

bool LoadSoundData(Session& s) {
  SoundOutput& sound_output = s.sound;
  std::string path = JoinPath(ProgramPath(s, "Sound"), "sound.dat");
  // Only a regular file counts: a directory, FIFO or device is missing.
  std::vector<uint8_t> bytes;
  bool more = false;
  if (ReadRegularFileStart(path, sizeof sound_output.data, &bytes, &more) != FileReadStatus::kOk)
    return false;
  // A short file reads as 0xFF for every missing byte.
  std::memset(sound_output.data, 0xFF, sizeof sound_output.data);
  if (!bytes.empty()) std::memcpy(sound_output.data, bytes.data(), bytes.size());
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

bool CreateBuffers(Session& session) {
  SoundOutput& o = session.sound;
  static const uint8_t kSilentSamples[kSampleBufferSize] = {};
  for (const SlotSource& s : kSlotSources) {
    const uint8_t* source = s.offset < 0 ? kSilentSamples : o.data + s.offset;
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

void ReleaseBuffers(SoundOutput& o) {
  for (int& buffer : o.buffers) {
    if (buffer < 0) continue;
    HostStopSoundBuffer(buffer);
    HostReleaseSoundBuffer(buffer);
    buffer = -1;
  }
  HostReleaseSoundDevice();
}

// A digitised-sound write leaves the host buffer's volume as it is and takes
// the applied volume as silent, so the next real tone volume is applied.
void TakeSilencedChannels(Session& s) {
  uint8_t& silenced = s.machine->sound_chip.applied_silenced;
  if (!silenced) return;
  for (int c = 0; c < 4; ++c)
    if (silenced & (1u << c)) s.sound.applied_volume[c] = -10000;
  silenced = 0;
}

}  // namespace

void InitSoundOutputState(SoundOutput& o) {
  HostReleaseSoundDevice();
  o = SoundOutput{};
  for (int& buffer : o.buffers) buffer = -1;
  for (int16_t& v : o.applied_volume) v = -10000;
}

bool InitSound(Session& s) {
  SoundOutput& o = s.sound;
  ReleaseBuffers(o);  // a second start leaves no buffers of the first behind
  o.available = false;
  bool loaded = LoadSoundData(s);
  if (!loaded) ReportError(s, kSoundDataNotFound);
  bool started = loaded && HostCreateSoundDevice() && CreateBuffers(s);
  if (!started) {
    // Nothing half made stays behind: an unavailable output has no buffers.
    ReleaseBuffers(o);
    ReportError(s, kSoundInitFailed);
    return false;
  }
  o.available = true;
  return true;
}

void UpdateSoundChannels(Session& s, int tick) {
  SoundOutput& o = s.sound;
  TakeSilencedChannels(s);
  if (tick < 0 || tick >= 20 || !s.settings.sound_enabled || !o.available) return;
  const SoundSnapshot& e = s.machine->sound_record.snapshots[tick];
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

bool SoundChannelsSettledFrom(Session& s, int tick) {
  TakeSilencedChannels(s);
  const SoundOutput& o = s.sound;
  if (!s.settings.sound_enabled || !o.available) return true;
  for (int t = tick < 0 ? 0 : tick; t < 20; ++t) {
    const SoundSnapshot& e = s.machine->sound_record.snapshots[t];
    if ((e.noise_select == 4 ? 4 : 0) != o.noise_slot) return false;
    for (int c = 0; c < 4; ++c) {
      if (e.frequency[c] != o.applied_frequency[c]) return false;
      if (static_cast<int16_t>(e.volume[c]) != o.applied_volume[c]) return false;
    }
  }
  return true;
}

void FlushSamples(Session& s) {
  SoundOutput& o = s.sound;
  SoundChip& sound_chip = s.machine->sound_chip;
  SoundRecord& record = s.machine->sound_record;
  for (int c = 1; c <= 3; ++c) {
    if (o.sample_playing[c] && !sound_chip.sample_pending[c]) {
      HostSetSoundVolume(o.buffers[4 + c], -10000);
      o.sample_playing[c] = false;
    }
  }
  if (!s.settings.sound_enabled) return;
  for (int c = 1; c <= 3; ++c) {
    if (!sound_chip.sample_pending[c]) continue;
    int buffer = o.buffers[4 + c];
    HostSetSoundVolume(buffer, -10000);
    FillBuffer(buffer, record.sample_buffers[c], kSampleBufferSize);
    HostSetSoundPosition(buffer, 0);
    HostSetSoundVolume(buffer, kSampleVolume);
    std::memset(record.sample_buffers[c], 0, kSampleBufferSize);
    sound_chip.sample_pending[c] = false;
    o.sample_playing[c] = true;
  }
}

void MuteSound(Session& s) {
  SoundOutput& o = s.sound;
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

void UnmuteSound(Session& s) {
  SoundOutput& o = s.sound;
  // Only a pending mute is undone: the saved volumes of an older mute would
  // no longer match the applied records. While sound is off the buffers stay
  // silent and the mute stays pending until ToggleSound turns it on.
  if (!o.muted || !s.settings.sound_enabled) return;
  for (int slot = 0; slot < 8; ++slot) {
    int buffer = o.buffers[slot];
    if (buffer < 0 || o.saved_volume[slot] == kVolumeUnknown) continue;
    HostSetSoundVolume(buffer, o.saved_volume[slot]);
  }
  o.muted = false;
}

void ToggleSound(Session& s) {
  if (!s.sound.available) return;
  s.settings.sound_enabled = !s.settings.sound_enabled;
  SyncMachineOptions(s);
  if (s.settings.sound_enabled) {
    UnmuteSound(s);
  } else {
    MuteSound(s);
  }
}

void ResetSoundOutput(Session& s) {
  SoundOutput& o = s.sound;
  MuteSound(s);
  o.muted = false;  // the reset's silence leaves no mute pending
  o.noise_slot = 0;
  s.machine->sound_chip.applied_silenced = 0;
  for (int c = 0; c < 4; ++c) {
    o.applied_frequency[c] = 0;
    o.applied_volume[c] = -10000;
  }
  FlushSamples(s);
}

void ShutDownSound(Session& s) {
  ReleaseBuffers(s.sound);
  s.sound.available = false;
}
