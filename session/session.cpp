// The session's run: the machine runs until it stops for the session, which
// then presents and paces frames, pumps the host's messages and serves the
// devices' events, in the order the frame end and the frame wrap of the
// machine's run loop give them.
#include "session/session.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "diag/crash.h"
#include "diag/trace_log.h"
#include "files/folders.h"
#include "media/disks.h"
#include "media/save_state.h"
#include "media/tape_image.h"
#include "media/tapes.h"
#include "session/commands.h"
#include "session/key_mapping.h"
#include "session/messages.h"
#include "session/notices.h"
#include "session/settings_file.h"

namespace {

constexpr uint32_t kCursorHideMs = 3000;
constexpr int kCaptionAndMenuHeight = 43;  // the cursor hides only below them

// Host time differences, safe across the 32-bit wrap of the clock.
int32_t MsUntil(uint32_t deadline, uint32_t now) {
  return static_cast<int32_t>(deadline - now);
}

void CursorAutoHide(Session& s) {
  int x = 0, y = 0;
  HostMousePosition(&x, &y);
  const uint32_t now = HostNowMs();
  if (x != s.last_mouse_x || y != s.last_mouse_y) {
    s.last_mouse_move = now;
    s.last_mouse_x = x;
    s.last_mouse_y = y;
    if (s.cursor_hidden) {
      HostShowCursor(true);
      s.cursor_hidden = false;
    }
    return;
  }
  if (s.cursor_hidden || s.halted) return;
  if (now - s.last_mouse_move <= kCursorHideMs) return;
  const HostRect r = HostWindowRect(s.current_window);
  if (x > r.left && x < r.right && y > r.top + kCaptionAndMenuHeight && y < r.bottom) {
    HostShowCursor(false);
    s.cursor_hidden = true;
  }
}

// Break held now: the host's key or typed text's (joystick 1's mapped keys among them).
bool BreakHeld(Session& s) {
  HostKeyboard keyboard;
  HostKeyboardSnapshot(&keyboard);
  if (s.joystick_mapping.active)
    InjectMappedKeys(s.joystick_mapping, s.machine->joystick_state, keyboard.down);
  return BreakKeyHeld(keyboard);
}

// Power-up, Break (menu requests or the Break key held) and the screen
// toggle. True when a restart ran.
bool ServeRequests(Session& s) {
  if (s.power_up_requested) {
    PowerUp(s);
    return true;
  }
  if (s.break_requested || BreakHeld(s)) {
    Break(s);
    return true;
  }
  if (s.screen_toggle_requested) ToggleScreen(s);
  return false;
}

// The session's half of the frame end: the frame presented (the paint waited
// for), the statistics and overlays,
// the requests, the cursor. False when the run is to end.
// The frame in the frame buffer to the window. False when the run ends.
bool PresentFrame(Session& s) {
  TakePictureGeometry(s);
  NoteFramePresented(s);
  s.frame_pending = true;
  HostInvalidateWindow(s.current_window);
  // A host that runs its own loop paints between slices (RunSessionSlice).
  if (s.host_loop) s.slice_paint = true;
  while (!s.host_loop && s.frame_pending) {
    ServeHostEvents(s);
    if (s.quit_requested) {
      s.ended = true;
      return false;
    }
  }
  return true;
}

bool ServeFrameEnd(Session& s) {
  Machine& m = *s.machine;
  // While the frames ahead are shown (RunAhead), the machine's own are not.
  if (s.showing_ahead) {
    TakePictureGeometry(s);
  } else if (m.run_loop.frame_shown && !PresentFrame(s)) {
    return false;
  }

  NoteStatusFrame(s);
  if (s.overlays.overlays_on) {
    const uint32_t now = HostNowMs();
    if (MsUntil(s.stats_deadline, now) < 0) {
      ViaSnapshotStatistics(m);
      s.stats_deadline = now + 1000;
    }
    OverlayState& o = s.overlays;
    o.a = m.cpu.a;
    o.x = m.cpu.x;
    o.y = m.cpu.y;
    o.p = CpuStatus(m.cpu);
    o.s = m.cpu.s;
    o.pc = m.cpu.pc;
  }

  if (ServeRequests(s)) return !s.ended;
  CursorAutoHide(s);
  FinishFrameEnd(m);
  RefreshMenus(s);
  RefreshStatus(s);
  return true;
}

// How far past the host clock's deadline an audio device may hold a frame
// before the host clock takes over again (a device that stopped pulling).
constexpr int32_t kDevicePaceSlackMs = 15;

// One step of the pacing wait at the frame wrap: how long to sleep before the
// next step (0 once 20 ms of host time have passed since the last frame, or,
// while an audio device paces the sound, once it has played the queue down).
uint32_t PaceStep(Session& s, uint32_t now) {
  const int32_t late = -MsUntil(s.pace_deadline, now);
  if (late < kDevicePaceSlackMs) {
    const int device_wait = SoundPaceWaitMs(s);
    if (device_wait >= 0)
      return static_cast<uint32_t>(std::min(device_wait, kDevicePaceSlackMs - late));
  }
  if (MsUntil(s.pace_deadline, now) <= 0) return 0;
  return static_cast<uint32_t>(std::min(MsUntil(s.pace_deadline, now), 20));
}

bool PacingCapped(const Session& s) {
  return s.settings.speed_cap && !s.bullet_time &&
         !TapeTransferPastFirstBlock(s.machine->tape_deck);
}

// Pacing at the frame wrap: wait until 20 ms of host time have passed since
// the last frame (the frame's sound is queued by then). A host with its own
// loop does the waiting with its timer (ContinuePacing).
void PaceFrame(Session& s) {
  if (s.host_loop) {
    if (PacingCapped(s)) {
      s.pacing = PacingStage::kFrame;
      return;
    }
    if (s.bullet_time) {
      s.pacing = PacingStage::kBulletTime;
      s.bullet_deadline = HostNowMs() + 500;
    }
    return;
  }
  if (PacingCapped(s)) {
    uint32_t now = HostNowMs();
    while (const uint32_t sleep = PaceStep(s, now)) {
      HostSleepMs(sleep);
      now = HostNowMs();
    }
    // A late frame is not made up.
    s.pace_deadline = now + 20;
  }
  if (s.bullet_time) HostSleepMs(500);
}

// The host loop's pacing wait, a step at a time: how long to wait before the
// next step, 0 once the wait is over.
uint32_t ContinuePacing(Session& s) {
  const uint32_t now = HostNowMs();
  if (s.pacing == PacingStage::kFrame) {
    if (const uint32_t sleep = PaceStep(s, now)) return sleep;
    s.pace_deadline = now + 20;
    s.pacing = PacingStage::kNone;
    if (s.bullet_time) {
      s.pacing = PacingStage::kBulletTime;
      s.bullet_deadline = now + 500;
    }
  }
  if (s.pacing == PacingStage::kBulletTime) {
    if (MsUntil(s.bullet_deadline, now) > 0)
      return static_cast<uint32_t>(MsUntil(s.bullet_deadline, now));
    s.pacing = PacingStage::kNone;
  }
  return 0;
}

void ServeEvents(Session& s) {
  Machine& m = *s.machine;
  MachineEvent e;
  while (TakeEvent(m, &e)) {
    switch (e.kind) {
      case EventKind::kError: ReportError(s, e.code, e.text); break;
      case EventKind::kWarning: ShowMessage(s, e.text, kWarningCaption, HostIcon::kWarning); break;
      case EventKind::kTapePlayback: ServeTapePlayback(s); break;
      case EventKind::kTapeRecorded: SaveRecordedTape(s, e.count, e.count_b); break;
    }
  }
  m.events.dropped = 0;
}

// A fatal opcode: the trace ends with it, the dumps are written and the user
// chooses; Yes ends the run, No powers the machine up again.
void ServeCrash(Session& s) {
  Machine& m = *s.machine;
  const uint16_t address = m.run_loop.crash_address;
  if (Tracing(m) && m.trace.options.cpu) {
    TraceCrash(m, address, m.run_loop.crash_opcode);
    FlushSessionTrace(s);
    // Tracing stops with the crash, so the trace file ends with it and the
    // Trace menu reads as it is ("Include CPU" stays for the next trace).
    StopSessionTrace(s);
  }
  const std::vector<std::string> failed = WriteMemoryDumpsReporting(s);
  const HostAnswer answer =
      ShowMessage(s, CrashQuestion(address, failed), kWarningCaption, HostIcon::kError,
                  HostButtons::kYesNo, HostAnswer::kNo, true);
  if (answer == HostAnswer::kYes) {
    s.exit_requested = true;
    s.ended = true;
    return;
  }
  PowerUp(s);
}

// Run ahead shows what the machine would show settings.run_ahead frames on,
// so a program answers the input (taken to stay as it is) that much sooner:
// from the state at this frame wrap the machine runs on that far, its sound
// unheard and nothing served but the frame ends, the last of which it
// presents; then it is put back to that state and runs its own frame unseen.
// The events of the frames ahead are dropped (their own frame serves them).
// Not while the debugger or the trace watches the machine, nor while the
// machine is rewound.
bool RunAheadWanted(const Session& s) {
  const Machine& m = *s.machine;
  return s.settings.run_ahead > 0 && !m.debug.active && !Tracing(m) && !s.rewinding;
}

void RunAhead(Session& s, StateCopy& from) {
  Machine& m = *s.machine;
  const uint64_t target = (FramesElapsed(m) + s.settings.run_ahead) * kCyclesPerFrame;
  Sn76489SetHeard(m.sound, false);
  AttendAll(m);
  while (m.run_loop.cycles_total < target && !s.ended) {
    const uint8_t stop = RunMachine(m, target);
    if (stop & (kStopCrash | kStopDebug | kStopHistory)) break;
    if (stop & kStopFrameEnd) {
      // Only the last frame's picture is seen.
      const bool last = m.run_loop.cycles_total + kCyclesPerFrame >= target;
      if (last && m.run_loop.frame_shown && !PresentFrame(s)) break;
      FinishFrameEnd(m);
    }
    MachineEvent event;
    while (TakeEvent(m, &event)) {
    }
    AttendAll(m);
  }
  RestoreStateCopy(m, from, false);
}

// The rewind key (held) and Rewind 5 Seconds, at a frame wrap. While the key
// is held each frame wrap goes back two frames and the machine runs one of
// them again, so each frame is shown on the way back; the sound is muted
// until the key is let go.
void ServeRewind(Session& s) {
  // The key as the last input fed saw it (another snapshot would take the
  // host's queued key changes early).
  const bool held = s.settings.rewind && s.rewind_key_down && !DebuggerHolds(s);
  if (held) {
    if (!s.rewinding) {
      s.rewinding = true;
      s.rewind_muted = !s.sound.muted;
      MuteSound(s);
    }
    if (RewindReach(s.rewind) >= 2) RewindSession(s, 2);
  } else if (s.rewinding) {
    s.rewinding = false;
    // As it was before the key went down (the sound may be off meanwhile).
    if (s.rewind_muted && s.settings.sound_enabled) UnmuteSound(s);
    if (s.rewind_muted) s.sound.muted = false;
  }
  if (s.rewind_requested > 0) {
    const uint64_t frames = s.rewind_requested;
    s.rewind_requested = 0;
    RewindSession(s, frames);
  }
}

// At each frame wrap: the frame's state kept in the rewind's history, the
// rewind served, and the frames ahead shown.
void KeepMachineHistory(Session& s) {
  Machine& m = *s.machine;
  // The rewind's copy is the only one kept up to the machine while it is on
  // (the frames ahead start from it): the processor marks the pages it
  // writes for it. Else the copy of the frames ahead compares all of ram.
  KeepWrittenPages(m, s.settings.rewind);
  if (!s.settings.rewind) {
    s.rewinding = false;
    s.rewind_requested = 0;
  } else {
    KeepFrame(s.rewind, m);
    ServeRewind(s);
  }
  s.showing_ahead = RunAheadWanted(s);
  if (!s.showing_ahead) return;
  // The state the frames ahead start from: the rewind's newest, or a copy of
  // their own brought up to the machine.
  StateCopy* from = &s.rewind.current;
  if (!s.settings.rewind) {
    if (s.ahead_base_taken) {
      UpdateStateCopy(m, s.ahead_base, nullptr, nullptr);
    } else {
      TakeStateCopy(m, &s.ahead_base);
      s.ahead_base_taken = true;
    }
    from = &s.ahead_base;
  }
  RunAhead(s, *from);
}

// The end of serving a stop: the automatic boot.
bool ServeStopsTail(Session& s, uint8_t) {
  if (s.boot_request && !AutoBoot(s)) return false;
  return !s.ended;
}

// What the last run stopped for, served in the run loop's order. False when
// the run is to end.
bool ServeStops(Session& s, uint8_t stop) {
  Machine& m = *s.machine;
  s.restarted = false;
  PlaySound(s);  // before anything waits: the frame's sound is queued
  if (stop & kStopHistory) TakeHistory(s);
  if (stop & kStopDebug) {
    ServeDebugStop(s);
    if (s.ended) return false;
  }
  PollDebugger(s);
  if (stop & kStopTrace) FlushSessionTrace(s);
  if (stop & kStopEvent) ServeEvents(s);
  if (stop & kStopCrash) {
    ServeCrash(s);
    RefreshMenus(s);
    return !s.ended;
  }
  if (stop & kStopFrameEnd) {
    if (!ServeFrameEnd(s)) return false;
    if (s.restarted) return !s.ended;
  }
  if (stop & kStopFrameWrap) {
    KeepMachineHistory(s);
    if (s.ended) return false;
    if (!m.run_loop.wrap_had_vsync) {
      ServeFrameWithoutVsync(s);
      if (s.ended) return false;
      if (s.restarted) return true;
    }
    PaceFrame(s);
    if (s.pacing != PacingStage::kNone) {
      s.owed_stop = stop;  // the rest once the host loop's pacing wait is over
      return !s.ended;
    }
  }
  return ServeStopsTail(s, stop);
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + kPathSeparator + name;
}
std::string ProgramPath(const Session& s, const std::string& name) {
  return JoinPath(s.program_folder, name);
}

std::string ShortPath(const Session& s, const std::string& path) {
  const std::string prefix = s.program_folder + kPathSeparator;
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
    return path.substr(prefix.size());
  return path;
}

std::string DialogFolder(const Session& s, const std::string& title, const std::string& own) {
  const auto it = s.kept.dialog_folders.find(title);
  if (it != s.kept.dialog_folders.end() && FolderExists(it->second)) return it->second;
  return own;
}

void NoteDialogChoice(Session& s, const std::string& title, const std::string& path) {
  const std::string folder = FolderOf(path);
  if (folder.empty() || s.kept.dialog_folders[title] == folder) return;
  s.kept.dialog_folders[title] = folder;
  SaveKeptSettings(s);
}

namespace {

void TraceLimitReached(Session& s) {
  ShowMessage(s,
              "Trace file: " + s.trace_path + " has reached its size limit of " +
                  std::to_string(s.settings.trace_file_limit) + " bytes. Tracing has stopped.",
              kWarningCaption, HostIcon::kWarning);
  RefreshMenus(s);
}

}  // namespace

void StartSessionTrace(Session& s) {
  if (!StartTracing(*s.machine)) return;
  OpenSafeFolder(ProgramPath(s, "Trace"), &s.trace_folder);  // not made when it is not there
  if (!s.trace_folder.is_open()) return;
  if (EmptyInSafeFolder(s.trace_folder, kTraceFileName) == FileWriteStatus::kNotRegular)
    ReportError(s, kFileCannotBeOpened, s.trace_path);
}

void FlushSessionTrace(Session& s) {
  Machine& m = *s.machine;
  if (m.trace.line_count == 0) return;
  // A Trace folder made since tracing started is used from then on.
  if (!s.trace_folder.is_open()) OpenSafeFolder(ProgramPath(s, "Trace"), &s.trace_folder);
  const uint64_t limit = s.settings.trace_file_limit;
  bool full = false;
  const FileWriteStatus status =
      AppendInSafeFolder(s.trace_folder, kTraceFileName, [&](uint64_t size) {
        std::string text;
        full = TakeTraceText(m, limit > size ? limit - size : 0, &text);
        return text;
      });
  if (status != FileWriteStatus::kOk) DropFullTraceBatch(m);
  if (full) TraceLimitReached(s);
}

void StopSessionTrace(Session& s) {
  // The last lines go out as tracing stops.
  if (StopTracing(*s.machine)) FlushSessionTrace(s);
  s.trace_folder = SafeFolder();
}

std::vector<std::string> WriteMemoryDumpsReporting(Session& s) {
  // The Trace folder opened once; each dump written whole through a
  // temporary file inside it, never through a link at its name.
  const std::string folder_path = ProgramPath(s, "Trace");
  SafeFolder folder;
  OpenSafeFolder(folder_path, &folder);  // (the folder is not created)
  std::vector<std::string> failed;
  for (const MemoryDump& dump : MemoryDumps(*s.machine)) {
    if (ReplaceInSafeFolder(folder, dump.name, dump.bytes, dump.size) != FileWriteStatus::kOk)
      failed.push_back(JoinPath(folder_path, dump.name));
  }
  for (size_t i = 0; i < failed.size(); ++i) {
    if (i == 0)
      ReportError(s, kFileCannotBeOpened, failed[i]);
    else
      ShowMessage(s, ErrorText(kFileCannotBeOpened, failed[i]), kWarningCaption,
                  HostIcon::kWarning);
  }
  return failed;
}

void SyncMachineOptions(Session& s) {
  MachineOptions& o = s.machine->options;
  const Settings& settings = s.settings;
  o.sound_enabled = settings.sound_enabled;
  o.frame_rate_code = settings.frame_rate_code;
  std::memcpy(o.dip_switches, settings.dip_switches, sizeof o.dip_switches);
  o.disable_clear_memory = settings.disable_clear_memory;
  o.illegal_alert = settings.illegal_alert;
  o.instant_disc = settings.instant_disc;
  o.fast_tape = settings.fast_tape;
}

void FeedInput(Session& s) {
  Machine& m = *s.machine;
  HostKeyboard keyboard;
  HostKeyboardSnapshot(&keyboard);
  if (s.joystick_mapping.active)
    InjectMappedKeys(s.joystick_mapping, m.joystick_state, keyboard.down);
  const KeyMappingOptions options{s.settings.remap_colon, s.settings.remap_colon_whole_key,
                                  m.keyboard.zx_keys, m.keyboard.emulate_joystick};
  MapHostKeyboard(keyboard, options, &m.input.keyboard, &m.input.key_joystick, &s.key_shifts);
  s.rewind_key_down = keyboard.down[kRewindKey];
  for (int i = 0; i < 2; ++i) {
    JoystickInput& in = m.input.joysticks[i];
    in.answered = s.joystick_ids[i] >= 0 &&
                  HostJoystickPosition(s.joystick_ids[i], &in.x, &in.y, &in.buttons);
  }
}

void InitSession(Session& s, const std::string& program_folder, unsigned seed) {
  if (!s.machine) s.machine = std::make_unique_for_overwrite<Machine>();  // InitMachine clears it
  s.program_folder = program_folder;
  s.seed = seed;
  Machine& m = *s.machine;
  InitMachine(m, seed);
  s.settings = Settings{};
  s.halted = s.paused = s.quit_requested = s.frame_pending = false;
  s.ended = s.exit_requested = s.config_failed = s.restarted = false;
  s.power_up_requested = s.break_requested = s.screen_toggle_requested = false;
  s.bullet_time = false;
  s.first_read = true;
  s.boot_request = false;
  s.pace_deadline = 0;
  s.stats_deadline = 0;
  s.status = StatusState{};
  s.key_shifts = HostKeyShifts{};
  s.cursor_hidden = false;
  s.last_mouse_x = s.last_mouse_y = 0;
  s.last_mouse_move = 0;
  s.current_window = HostWindow::kMain;
  s.palette_changed = false;
  s.host_loop = s.slice_paint = false;
  s.pacing = PacingStage::kNone;
  s.owed_stop = 0;
  s.bullet_deadline = 0;
  s.overlays = OverlayState{};
  InitPresentation(s.presentation);
  InitSoundOutputState(s.sound);
  for (DiskMedia& d : s.disks) {
    d = DiskMedia{};
    d.name.assign(1, '-');
  }
  s.disks_not_saved.clear();
  s.trace_folder = SafeFolder();
  s.joystick_mapping = JoystickMapping{};
  s.joystick_ids[0] = s.joystick_ids[1] = -1;
  s.trace_path = TraceFilePath(program_folder, kPathSeparator);
  s.menus = MenuShadow{};
  const bool keep_settings = s.kept.enabled;
  s.kept = KeptState{};
  s.kept.enabled = keep_settings;
  s.notice_countdown = 0;
  // The machine's debugger tables are cleared with it; the symbols stay.
  Debugger& d = s.debugger;
  d.stopped = d.awaiting_configuration = d.end_run_at_stop = false;
  d.stop = DebugStop{};
  d.breakpoints.clear();
  d.watchpoints.clear();
  d.brk = d.halt = d.irq = d.nmi = d.history_on = false;
  d.history_next = d.history_count = 0;
  SyncMachineOptions(s);
  // Sound output (its warnings come here), then the tape folder under the program folder.
  InitSound(s);
  s.tape_folder = JoinPath(program_folder, "Tapes");
  s.tape_folder_chosen = false;
  s.fast_catalogue = false;
  s.frames_rewound = 0;
  RestartMachineHistory(s);
}

void RestartMachineHistory(Session& s) {
  s.rewind = RewindHistory{};  // begun afresh at the next frame wrap
  s.ahead_base = StateCopy{};
  s.ahead_base_taken = false;
  s.showing_ahead = false;
}

uint64_t RewindSession(Session& s, uint64_t frames) {
  Machine& m = *s.machine;
  const uint64_t cycles = m.run_loop.cycles_total, presented = m.run_loop.frames_presented;
  const uint64_t gone = RewindFrames(s.rewind, m, frames);
  if (gone == 0) return 0;
  NoteMachineRewound(s, cycles - m.run_loop.cycles_total, presented - m.run_loop.frames_presented);
  s.frames_rewound += gone;
  s.ahead_base_taken = false;
  const bool muted = s.sound.muted;
  ResetSoundOutput(s);
  if (muted) MuteSound(s);
  ContinueSoundCapture(s);
  s.presentation.geometry_dirty = true;
  AttendAll(m);
  RefreshMenus(s);
  return gone;
}

void FindJoysticks(Session& s) {
  s.joystick_ids[0] = s.joystick_ids[1] = -1;
  int found = 0;
  for (int id = 0; id < 16 && found < 2; ++id) {
    uint32_t x, y, buttons;
    if (HostJoystickPosition(id, &x, &y, &buttons)) s.joystick_ids[found++] = id;
  }
  FeedInput(s);
  DetectJoysticks(s.machine->joystick_state, s.machine->input.joysticks);
}

bool StartSession(Session& s) {
  Machine& m = *s.machine;
  const uint32_t now = HostNowMs();
  s.pace_deadline = now;
  s.last_mouse_move = now;
  s.cursor_hidden = false;
  s.halted = false;
  s.screen_toggle_requested = false;
  s.bullet_time = false;
  s.settings.disable_clear_memory = false;
  s.overlays = OverlayState{};
  m.trace.options.cpu = false;
  RemoveDiskImage(s, 0);
  RemoveDiskImage(s, 1);
  ClearJoystickMapping(s);
  FindJoysticks(s);
  const bool ok = PowerUp(s);
  if (ok) {
    RestoreKeptSettings(s);
    s.notice_countdown = 2;
  }
  LayOutWindow(s);  // the size chosen, once the configuration and the kept settings are read
  RefreshMenus(s);
  RefreshStatus(s);
  return ok;
}

namespace {

// After a power-up or a Break: no reset still asked for, running at its
// speed, the sound, the speed meter and the drive lights started afresh.
void SettleAfterReset(Session& s) {
  s.power_up_requested = s.break_requested = false;
  s.paused = false;
  s.bullet_time = false;
  ResetSoundOutput(s);
  RestartSpeedMeter(s);
  ResetDriveLights(s);
}

}  // namespace

bool PowerUp(Session& s) {
  Machine& m = *s.machine;
  s.restarted = true;
  SyncMachineOptions(s);
  if (!m.options.disable_clear_memory) {
    std::memset(m.memory_map.ram, 0, sizeof m.memory_map.ram);
    MarkAllPagesWritten(m.written_pages);
  }
  if (!ReadConfiguration(s, s.first_read)) {
    ShowMessage(s, ErrorText(kConfigProblems, ""), kAbortCaption, HostIcon::kError);
    s.config_failed = true;
    s.ended = true;
    return false;
  }
  if (!s.settings.rom14_enabled) std::memset(m.memory_map.slots[14], 0, 100);
  s.first_read = false;
  SyncMachineOptions(s);
  PowerUpMachine(m);
  RestartMachineHistory(s);
  SettleAfterReset(s);
  UpdateMonitorNotice(s);
  RefreshMenus(s);
  return true;
}

void Break(Session& s) {
  s.restarted = true;
  BreakMachine(*s.machine);
  SettleAfterReset(s);
  RefreshMenus(s);
}

bool RunSessionUntil(Session& s, uint64_t cycles_total) {
  if (s.ended) return false;
  Machine& m = *s.machine;
  if (s.boot_request && !AutoBoot(s)) return false;
  AttendAll(m);  // set by hand, perhaps, since the last call
  while (m.run_loop.cycles_total < cycles_total) {
    // Held by the debugger: a client may resume it; with none the run
    // stands where it stopped.
    if (DebuggerHolds(s)) {
      if (!WaitForDebugger(s)) return !s.ended;
      AttendAll(m);
      continue;
    }
    FeedInput(s);
    const uint8_t stop = RunMachine(m, cycles_total);
    if (stop == kStopLimit) break;
    const uint64_t rewound = s.frames_rewound;
    if (!ServeStops(s, stop)) return false;
    AttendAll(m);  // serving a stop may have changed anything
    // Gone back in its past: the count asked for belongs to the frames left.
    if (s.frames_rewound != rewound) break;
  }
  return true;
}

bool StepSession(Session& s) {
  if (s.ended) return false;
  if (DebuggerHolds(s)) return false;  // held by the debugger: no step can run
  if (s.boot_request && !AutoBoot(s)) return false;
  FeedInput(s);
  const uint8_t stop = StepMachine(*s.machine);
  if (stop != kStopLimit && !ServeStops(s, stop)) return false;
  return true;
}

void ServeFrameWithoutVsync(Session& s) {
  // Without vertical sync no frame end runs, so the host is served here once
  // per 40,000-cycle frame: every waiting message, the hold while paused or
  // halted, then the restart and screen requests.
  HostEvent message;
  s.quit_requested = false;
  while (HostPeekEvent(&message)) {
    if (message.type == HostEventType::kQuit) {
      s.quit_requested = true;
      break;
    }
    HandleHostEvent(s, message);
  }
  // The host loop holds between slices instead (RunSessionSlice).
  if (!s.quit_requested && (s.halted || s.paused) && !s.host_loop) ServeHostEvents(s);
  if (s.quit_requested) {
    s.ended = true;
    return;
  }
  s.frame_pending = false;
  ServeRequests(s);
}

void ServeHostEvents(Session& s) {
  s.quit_requested = false;
  for (;;) {
    HostEvent message;
    HostWaitEvent(&message, s.halted || s.paused);
    if (message.type == HostEventType::kQuit) {
      s.quit_requested = true;
      return;
    }
    // Accelerators arrive as command events.
    HandleHostEvent(s, message);
    if (!s.halted && !s.paused) return;
    MuteSound(s);
    RestartSpeedMeter(s);
    HostSleepMs(10);
  }
}

void ExitSession(Session& s) {
  // Whatever ended the run (a configuration that failed at a later power-up
  // too), the guest's disk writes are offered for saving first.
  OfferSaveModifiedImages(s);
  SaveKeptSettings(s);
}

void ShutDownSession(Session& s) {
  EndDebugger(s);  // a client is told the run is over
  ShutDownSound(s);
}

// The pacing wait of the last frame wrap, then what that stop still owed.
// False while the wait goes on (r.wait_ms) or when the run has ended.
static bool FinishPacing(Session& s, SessionSlice& r) {
  if (const uint32_t ms = ContinuePacing(s)) {
    r.wait_ms = static_cast<int>(ms);
    return false;
  }
  if (!ServeStopsTail(s, s.owed_stop)) {
    r.ended = true;
    return false;
  }
  return true;
}

SessionSlice RunSessionSlice(Session& s) {
  SessionSlice r;
  s.host_loop = true;
  if (s.ended) {
    r.ended = true;
    return r;
  }
  Machine& m = *s.machine;
  if (s.pacing != PacingStage::kNone && !FinishPacing(s, r)) return r;
  // Every waiting host event, handled in order.
  s.quit_requested = false;
  HostEvent message;
  while (HostPeekEvent(&message)) {
    if (message.type == HostEventType::kQuit) {
      s.quit_requested = true;
      s.ended = true;
      r.ended = true;
      return r;
    }
    HandleHostEvent(s, message);
  }
  // A DAP client is answered whatever holds the machine.
  PollDebugger(s);
  if (s.ended) {
    r.ended = true;
    return r;
  }
  if (s.halted || s.paused) {
    MuteSound(s);
    RestartSpeedMeter(s);  // the time held is not the machine's
    RefreshStatus(s);      // "Paused", and a notice's end
    r.held = true;
    return r;
  }
  if (s.frame_pending) {  // a paint owed (activation, a click, leaving a menu)
    r.paint = true;
    return r;
  }
  if (DebuggerHolds(s)) {
    // Power up and Break still restart the stopped machine.
    if (s.power_up_requested || s.break_requested) {
      ServeRequests(s);
      ++s.debugger.stops;  // the views show the restarted machine
    }
    MuteSound(s);
    RestartSpeedMeter(s);
    RefreshStatus(s);
    r.held = true;
    r.ended = s.ended;
    return r;
  }
  if (s.boot_request && !AutoBoot(s)) {
    r.ended = true;
    return r;
  }
  AttendAll(m);
  // Runs to the next stop that needs serving (a frame wrap comes at least
  // every 40,000 cycles).
  for (;;) {
    FeedInput(s);
    const uint8_t stop = RunMachine(m, UINT64_MAX);
    if (stop == kStopLimit) continue;
    if (stop == kStopHistory) {  // the debugger's history batch alone: no need of the host
      TakeHistory(s);
      AttendAll(m);
      continue;
    }
    s.slice_paint = false;
    const bool going = ServeStops(s, stop);
    AttendAll(m);
    r.paint = s.slice_paint;
    s.slice_paint = false;
    r.ended = !going && s.pacing == PacingStage::kNone;
    if (r.ended) s.ended = true;
    // A frame wrap's pacing wait, said at once rather than found by another
    // turn of the host's loop.
    if (!r.ended && !r.paint && s.pacing != PacingStage::kNone) FinishPacing(s, r);
    return r;
  }
}

bool OpenDroppedFile(Session& s, const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                        ? ""
                        : path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "ssd" || ext == "dsd") {
    InsertDiskImageFromPath(s, 0, path);
  } else if (ext == "uef" || ext == "csw") {
    InsertTapeImage(s, path);
  } else {
    return false;
  }
  RefreshMenus(s);
  return true;
}
