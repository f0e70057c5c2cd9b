// Sound output: the sound chip's PCM, taken from the machine between runs and
// queued on the host's sound stream (session/host.h, the project's mixer).
#pragma once
#include <cstdint>
#include <type_traits>
#include <vector>

#include "output/volume.h"

struct Session;

// The longest capture kept: an hour.
constexpr uint64_t kMaxCapturedSamples = uint64_t{48000} * 3600;

struct SoundOutput {
  bool available;      // the host's sound device is open
  bool muted;          // nothing is queued (menus, dialogs, pause, sound off)
  bool warning_due;    // the device failed: the start's notices say so
  VolumeStage volume;  // what is heard: the volume and its limiter
  // The capture of the machine's sound (StartSoundCapture): the chip's
  // samples in order, and the place in its output the capture has reached.
  bool capturing;
  bool capture_full;  // it reached kMaxCapturedSamples; the rest is not kept
  uint64_t capture_next;
  std::vector<int16_t> captured;
};

// Start-up state; also releases any host sound device a previous start-up made.
void InitSoundOutputState(SoundOutput& o);
// Opens the host's sound device; a failure is told as a notice once the
// first frame is painted (session/notices.h), never in a box that holds up the start.
bool InitSound(Session& s);
// Takes the chip's samples up to the machine's cycle and queues them, at the
// volume setting and limited (output/volume.h; a capture keeps the chip's
// own), while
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
void MuteSound(Session& s);    // also drops what is queued, so it stops at once
void UnmuteSound(Session& s);  // only while sound is on
// A modal dialog (a file or folder chooser, the About box, a message read
// at leisure): dialog() runs with the sound muted, unmuted after it. Gives
// what dialog() gives.
template <typename Dialog>
auto RunDialog(Session& s, Dialog&& dialog) {
  MuteSound(s);
  if constexpr (std::is_void_v<std::invoke_result_t<Dialog&>>) {
    dialog();
    UnmuteSound(s);
  } else {
    auto result = dialog();
    UnmuteSound(s);
    return result;
  }
}
void ToggleSound(Session& s);       // menu command 161
void ResetSoundOutput(Session& s);  // power-up, Break and a loaded state
// A capture of the machine's sound (the headless --wav), started before the
// run: from here on every sample the chip makes in emulated time is kept in
// order, heard or not, whatever the pacing (the speed cap off, a tape's frame
// skipping), so the capture lasts as long as the run. Time the chip made
// nothing for (a restart's jump to the next frame) is silence; a loaded
// state goes on from its own time. The host's output is paced as before.
void StartSoundCapture(Session& s);
// The capture to the machine's present cycle, at the end of a run: the
// chip's last samples, which lag its clock by a third of a millisecond, are
// made on a copy of it.
const std::vector<int16_t>& FinishSoundCapture(Session& s);
// A loaded state's chip goes on from its own time: so does the capture,
// without a gap or an overlap.
void ContinueSoundCapture(Session& s);
void ShutDownSound(Session& s);
