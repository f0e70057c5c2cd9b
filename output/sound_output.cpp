// Sound output: the machine's SN76489 makes 48 kHz PCM as it runs; here it is
// taken out between runs and queued on the host's stream. Mute and sound off
// drop the samples (the chip keeps running, so it never falls behind).
#include "output/sound_output.h"

#include "core/machine.h"
#include "output/mixer.h"
#include "session/host.h"
#include "session/indicators.h"
#include "session/messages.h"
#include "session/session.h"

void InitSoundOutputState(SoundOutput& o) {
  HostReleaseSoundDevice();
  o = SoundOutput{};
  ResetVolumeStage(o.volume);
}

bool InitSound(Session& s) {
  SoundOutput& o = s.sound;
  HostReleaseSoundDevice();
  o.available = HostCreateSoundDevice();
  if (!o.available) ShowNotice(s, kSoundNotAvailableNotice);
  return o.available;
}

namespace {

// The chip's samples up to the machine's cycle, queued or dropped.
void TakeSamples(Session& s, bool heard) {
  Machine& m = *s.machine;
  int16_t samples[kSn76489PcmSize];
  int n;
  while ((n = Sn76489Render(m.sound, m.run_loop.cycles_total, samples, kSn76489PcmSize)) > 0) {
    if (!heard) continue;
    ApplyVolume(s.sound.volume, s.settings.volume, samples, n);
    HostQueueSound(samples, n);
  }
}

}  // namespace

// Faster than real time, the stream could keep only a scrap of each frame.
bool SoundHeard(const Session& s) {
  return s.sound.available && !s.sound.muted && s.settings.sound_enabled && s.settings.speed_cap &&
         !TapeTransferPastFirstBlock(s.machine->tape_deck);
}

void PlaySound(Session& s) {
  const bool heard = SoundHeard(s);
  // Unheard, the chip makes no samples at all; heard again, it starts afresh.
  Sn76489SetHeard(s.machine->sound, heard);
  TakeSamples(s, heard);
}

int SoundPaceWaitMs(const Session& s) {
  return SoundHeard(s) ? MixerPaceWaitMs() : -1;
}

void MuteSound(Session& s) {
  if (s.sound.muted) return;
  PlaySound(s);  // what was made before the mute is heard, the rest is not
  s.sound.muted = true;
  if (s.sound.available) HostClearSound();
}

void UnmuteSound(Session& s) {
  // While sound is off the mute stays until ToggleSound turns it on.
  if (!s.sound.muted || !s.settings.sound_enabled) return;
  TakeSamples(s, false);  // what the chip made while muted is not heard late
  s.sound.muted = false;  // the next PlaySound starts the output from the present
}

void ToggleSound(Session& s) {
  if (!s.sound.available) return;
  PlaySound(s);
  s.settings.sound_enabled = !s.settings.sound_enabled;
  SyncMachineOptions(s);
  if (s.settings.sound_enabled) {
    UnmuteSound(s);
  } else {
    MuteSound(s);
  }
}

void ResetSoundOutput(Session& s) {
  s.sound.muted = false;
  ResetVolumeStage(s.sound.volume);
  if (s.sound.available) HostClearSound();
}

void ShutDownSound(Session& s) {
  HostReleaseSoundDevice();
  s.sound.available = false;
}
