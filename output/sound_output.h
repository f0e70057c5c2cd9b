// Sound output: the sound chip's PCM, taken from the machine between runs and
// queued on the host's sound stream (session/host.h, the project's mixer).
#pragma once
#include <cstdint>

#include "output/volume.h"

struct Session;

struct SoundOutput {
  bool available;  // the host's sound device is open
  bool muted;      // nothing is queued (menus, dialogs, pause, sound off)
  VolumeStage volume;
};

// The notice when no sound device opens (the program runs silent).
inline constexpr const char* kSoundNotAvailableNotice =
    "Sound not available: no audio device could be opened";

// Start-up state; also releases any host sound device a previous start-up made.
void InitSoundOutputState(SoundOutput& o);
// Opens the host's sound device; on failure says so in a notice (nothing to
// answer, so no box) and the machine runs silent.
bool InitSound(Session& s);
// Takes the chip's samples up to the machine's cycle and queues them, at the
// volume setting and limited (output/volume.h), while
// sound is on, available, not muted and the machine runs at real speed; else
// the chip makes none (Sn76489SetHeard). The session calls it at every stop
// it serves, so the chip is never more than a frame ahead of its output.
void PlaySound(Session& s);
// Whether what the chip makes now is heard: sound on and available, not muted,
// and the machine paced to real time.
bool SoundHeard(const Session& s);
// While the sound is heard from an audio device with its own clock, that
// device paces the frames: the milliseconds until it has played the queue down
// to its target (0: the next frame runs now). -1 when the host clock paces.
int SoundPaceWaitMs(const Session& s);
void MuteSound(Session& s);         // also drops what is queued, so it stops at once
void UnmuteSound(Session& s);       // only while sound is on
void ToggleSound(Session& s);       // menu command 161
void ResetSoundOutput(Session& s);  // power-up, Break and a loaded state
void ShutDownSound(Session& s);
