// The status bar's indicators and notices, worked out by the session from the
// machine and its own state: the keyboard's CAPS LOCK and SHIFT LOCK lights
// as the system VIA's addressable latch drives them, each drive's light (lit
// while its motor runs) and its disc's name, the cassette motor, the speed
// and frames a second, Pause, tracing, and a notice of what just happened
// (a state saved, a screenshot written) for a few seconds, or of what holds
// (the built-in monitor runs). RefreshStatus
// hands the host (HostShowStatus) what changed since the last call.
#pragma once
#include <cstdint>
#include <string>

#include "session/host.h"

struct Machine;
struct Session;

// How long a notice stays.
constexpr uint32_t kNoticeMs = 4000;

// The speed and the frames a second, measured over a second of host time
// from the last restart, resume or held wait.
struct SpeedMeter {
  bool restart = true;  // the next frame end starts a new measure
  uint32_t start_ms = 0;
  uint64_t start_cycles = 0, start_frames = 0;
  int speed_percent = -1;  // -1 until the first second measured
  int fps = -1;
};

struct StatusState {
  SpeedMeter meter;
  // Each drive's motor: it runs while the controller works with the drive
  // and for the head-unload time after, until this machine cycle.
  uint64_t motor_until[2] = {};
  bool motor_for_ever[2] = {};  // head-unload count 15: the head stays loaded
  std::string notice;
  uint32_t notice_until = 0;
  std::string standing;  // shown while no notice is: what holds for the run (the monitor)
  HostStatus shown;      // what the host was last told
  bool known = false;    // false until the host was told once
};

// The lights the machine drives: the latch outputs are low for a lit LED.
bool CapsLockLit(const Machine& m);
bool ShiftLockLit(const Machine& m);
bool TapeMotorRunning(const Machine& m);
// The controller is working with the drive (a command under way on it).
bool DriveBusy(const Machine& m, int drive);

// At each frame end: the drives' motors and the speed meter move on.
void NoteStatusFrame(Session& s);
// A restart, a resume or a wait: the speed is measured afresh from now (the
// figure shown stays until then).
void RestartSpeedMeter(Session& s);
// The machine was put back (a rewind) by that many cycles and frames
// presented: the measure goes on with what it runs, so going back is not
// counted as running; the drives' lights start afresh.
void NoteMachineRewound(Session& s, uint64_t cycles, uint64_t frames);
// A restart: the controller's reset unloads both heads.
void ResetDriveLights(Session& s);
// A notice in the status bar for kNoticeMs.
void ShowNotice(Session& s, const std::string& text);
// A notice that stays while it holds (empty: none), shown whenever no other is.
void SetStandingNotice(Session& s, const std::string& text);
// What the status bar shows now.
HostStatus CurrentStatus(const Session& s);
// Tells the host when anything the bar shows changed (a notice's end too).
void RefreshStatus(Session& s);
