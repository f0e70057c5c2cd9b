// Sound output: the machine's SN76489 makes 48 kHz PCM as it runs; here it is
// taken out between runs and queued on the host's stream. Mute and sound off
// drop the samples (the chip keeps running, so it never falls behind). A
// capture keeps every sample the chip makes, whatever is queued.
#include "output/sound_output.h"

#include "core/machine.h"
#include "output/mixer.h"
#include "session/host.h"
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
  o.warning_due = !o.available;
  return o.available;
}

namespace {

// Samples from the chip's sample `first` on into the capture, those before
// `end` only: a gap before them is silence, and what the capture already
// has (or comes before its start) is not taken twice.
void Capture(SoundOutput& o, uint64_t first, const int16_t* samples, int n, uint64_t end) {
  std::vector<int16_t>& c = o.captured;
  const auto keep = [&](uint64_t count) {
    const uint64_t room = kMaxCapturedSamples - c.size();
    if (count > room) o.capture_full = true;
    return count < room ? count : room;
  };
  const uint64_t last = first + static_cast<uint64_t>(n);
  const uint64_t from = first > o.capture_next ? first : o.capture_next;
  const uint64_t to = last < end ? last : end;
  const uint64_t gap_end = first < end ? first : end;
  if (gap_end > o.capture_next) c.resize(c.size() + keep(gap_end - o.capture_next), 0);
  if (to > from) {
    const int16_t* begin = samples + (from - first);
    c.insert(c.end(), begin, begin + keep(to - from));
  }
  if (last > o.capture_next) o.capture_next = last;
}

// The chip's samples up to the cycle, queued (heard) or dropped, and kept
// while a capture runs.
void TakeSamples(Session& s, Sn76489& chip, uint64_t until_cycle, bool heard,
                 uint64_t capture_end = UINT64_MAX) {
  int16_t samples[kSn76489PcmSize];
  int n;
  while ((n = Sn76489Render(chip, until_cycle, samples, kSn76489PcmSize)) > 0) {
    if (s.sound.capturing) {
      Capture(s.sound, Sn76489NextSample(chip) - static_cast<uint64_t>(n), samples, n, capture_end);
    }
    if (!heard) continue;
    ApplyVolume(s.sound.volume, s.settings.volume, samples, n);
    HostQueueSound(samples, n);
  }
}

void TakeSamples(Session& s, bool heard) {
  Machine& m = *s.machine;
  TakeSamples(s, m.sound, m.run_loop.cycles_total, heard);
}

}  // namespace

// Faster than real time, the stream could keep only a scrap of each frame.
bool SoundHeard(const Session& s) {
  return s.sound.available && !s.sound.muted && s.settings.sound_enabled && s.settings.speed_cap &&
         !TapeTransferPastFirstBlock(s.machine->tape_deck);
}

void PlaySound(Session& s) {
  const bool heard = SoundHeard(s);
  // Unheard and not captured, the chip makes no samples at all; heard again,
  // it starts afresh.
  Sn76489SetHeard(s.machine->sound, heard || s.sound.capturing);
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

void ContinueSoundCapture(Session& s) {
  if (!s.sound.capturing) return;
  Sn76489SetHeard(s.machine->sound, true);
  s.sound.capture_next = Sn76489SampleAtCycle(s.machine->run_loop.cycles_total);
}

void StartSoundCapture(Session& s) {
  SoundOutput& o = s.sound;
  o.capturing = true;
  o.capture_full = false;
  o.captured.clear();
  Sn76489SetHeard(s.machine->sound, true);
  o.capture_next = Sn76489SampleAtCycle(s.machine->run_loop.cycles_total);
}

const std::vector<int16_t>& FinishSoundCapture(Session& s) {
  SoundOutput& o = s.sound;
  if (!o.capturing) return o.captured;
  PlaySound(s);
  // Nothing changes the chip after the run: a copy of it run on gives the
  // samples its filter still holds, those of emulated time only kept.
  const Machine& m = *s.machine;
  Sn76489 tail = m.sound;
  const uint64_t end = Sn76489SampleAtCycle(m.run_loop.cycles_total);
  TakeSamples(s, tail, m.run_loop.cycles_total + kSn76489LagCycles, false, end);
  Capture(o, end, nullptr, 0, end);  // to the end, should the chip have stopped short of it
  return o.captured;
}

void ShutDownSound(Session& s) {
  HostReleaseSoundDevice();
  s.sound.available = false;
}
