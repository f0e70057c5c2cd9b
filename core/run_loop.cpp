// The run loop: one 6502 instruction per iteration, then every device advanced
// from the same clock of 2 MHz cycles. 40,000 cycles make a 20 ms frame of
// 312.5 scanlines of 128 cycles; vertical sync falls on the scanline R7 sets,
// and the frame end there presents the picture and serves the host. Frames are
// paced against the host's millisecond clock at each 40,000-cycle wrap.
#include "core/run_loop.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/cpu.h"
#include "core/disassembler.h"
#include "core/interrupts.h"
#include "diag/crash.h"
#include "diag/trace_log.h"
#include "input/joystick.h"
#include "input/keyboard.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/host.h"
#include "sound/sound_chip.h"
#include "sound/sound_output.h"
#include "storage/disk_drive.h"
#include "storage/fdc8271.h"
#include "storage/tape_deck.h"
#include "video/crtc6845.h"
#include "video/renderer.h"
#include "video/teletext.h"
#include "video/video_ula.h"

RunLoopState run_loop;
OverlayState overlays;

void InitRunLoop() {
  run_loop = RunLoopState{};
  run_loop.last_sound_tick = -1;
  run_loop.display_countdown = 10;
  run_loop.poll_countdown = 100;
  overlays = OverlayState{};
}

namespace {

constexpr uint16_t kSkipPoint = 0xD9EE;  // OS 1.20's memory clear on Break
constexpr uint32_t kCursorHideMs = 3000;
constexpr int kCaptionAndMenuHeight = 43;  // the cursor hides only below them

// Host time differences, safe across the 32-bit wrap of the clock.
int32_t MsUntil(uint32_t deadline, uint32_t now) {
  return static_cast<int32_t>(deadline - now);
}

// A cassette transfer past its first block runs the machine flat out and
// presents only every 25th frame.
bool TapeTransferPastFirstBlock() {
  return tape_deck.tape_active && tape_deck.block_index > 0;
}

bool TraceVsyncOrIrq() {
  const TraceOptions& o = trace_log.options;
  return Tracing() && (o.interrupts || o.cpu || o.crtc);
}

void CursorAutoHide() {
  int x = 0, y = 0;
  HostMousePosition(&x, &y);
  uint32_t now = HostNowMs();
  if (x != run_loop.last_mouse_x || y != run_loop.last_mouse_y) {
    run_loop.last_mouse_move = now;
    run_loop.last_mouse_x = x;
    run_loop.last_mouse_y = y;
    if (run_loop.cursor_hidden) {
      HostShowCursor(true);
      run_loop.cursor_hidden = false;
    }
    return;
  }
  if (run_loop.cursor_hidden || run_loop.halted) return;
  if (now - run_loop.last_mouse_move <= kCursorHideMs) return;
  HostRect r = HostWindowRect(current_window);
  if (x > r.left && x < r.right && y > r.top + kCaptionAndMenuHeight && y < r.bottom) {
    HostShowCursor(false);
    run_loop.cursor_hidden = true;
  }
}

// Power-up, Break (menu requests or F12 held) and the screen toggle. Returns
// true when a restart ran, which ends the iteration.
bool ServeRequests() {
  if (run_loop.power_up_requested) {
    PowerUp();
    return true;
  }
  if (run_loop.break_requested || HostKeyDownNow(kHostKeyF12)) {
    Break();
    return true;
  }
  if (run_loop.screen_toggle_requested) ToggleScreen();
  return false;
}

// The frame end at vertical sync. False when the loop is to end.
bool FrameEnd() {
  int blink_limit = (crtc.r[10] & 0x20) ? 15 : 31;
  if (++run_loop.cursor_blink_count > blink_limit) {
    run_loop.cursor_blink_count = 0;
    run_loop.cursor_blink_on = !run_loop.cursor_blink_on;
  }
  if (TraceVsyncOrIrq()) TraceLine("***** Vertical sync interrupt due");

  ++run_loop.frames_emulated;
  if (--run_loop.display_countdown <= 0) {
    ++run_loop.frames_displayed;
    ++run_loop.frames_presented;
    run_loop.display_countdown = TapeTransferPastFirstBlock() ? 25 : FrameRate() == 25 ? 2 : 1;
    run_loop.frame_pending = true;
    HostInvalidateWindow(current_window);
    if (TeletextSelected()) RenderTeletextFrame();
    while (run_loop.frame_pending) {
      PumpMessages();
      if (run_loop.quit_requested) {
        run_loop.ended = true;
        return false;
      }
    }
  }

  if (++run_loop.frame_count_25 >= 25) {
    run_loop.frame_count_25 = 0;
    if (sound_output.available) FlushSamples();
    sound_output.sample_index = 0;
    sound_output.last_sample_tick = -1;
    InvalidateLineWork();  // the next step takes the sample again
  }

  if (settings.show_fps || overlays.overlays_on) {
    uint32_t now = HostNowMs();
    if (MsUntil(run_loop.stats_deadline, now) < 0) {
      run_loop.fps = run_loop.frames_displayed;
      run_loop.vsync_count = run_loop.frames_emulated;
      run_loop.frames_displayed = 0;
      run_loop.frames_emulated = 0;
      ViaSnapshotStatistics();
      run_loop.stats_deadline = now + 1000;
    }
    if (overlays.overlays_on) {
      overlays.a = cpu.a;
      overlays.x = cpu.x;
      overlays.y = cpu.y;
      overlays.p = CpuStatus();
      overlays.s = cpu.s;
      overlays.pc = cpu.pc;
    }
  }

  if (ServeRequests()) return !run_loop.ended;
  CursorAutoHide();
  EndOfFrameCounters();
  return true;
}

// Pacing at the frame wrap: wait in 1 ms sleeps until 20 ms of host time have
// passed since the last frame, replaying the frame's sound states meanwhile.
void PaceFrame() {
  if (settings.speed_cap && !run_loop.bullet_time && !TapeTransferPastFirstBlock()) {
    uint32_t now = HostNowMs();
    if (MsUntil(run_loop.pace_deadline, now) > 0) {
      int b = 19 - static_cast<int>(run_loop.pace_deadline);
      do {
        int tick = static_cast<int>(now) + b;
        UpdateSoundChannels(tick);
        uint32_t sleep = 1;
        if (Tracing() && trace_log.options.sound)
          TraceLinef("UpdateSoundChannels (2) called: tick offset: %d", tick);
        else if (SoundChannelsSettledFrom(tick + 1))
          // Nothing left for the sound to change this frame: the rest of
          // the wait in one sleep instead of a wake-up every millisecond.
          sleep = static_cast<uint32_t>(std::min(MsUntil(run_loop.pace_deadline, now), 20));
        HostSleepMs(sleep);
        now = HostNowMs();
      } while (MsUntil(run_loop.pace_deadline, now) > 0);
    }
    // A late frame is not made up.
    run_loop.pace_deadline = now + 20;
  } else {
    UpdateSoundChannels(19);
  }
  if (run_loop.bullet_time) HostSleepMs(500);
}

[[gnu::noinline]] void TakeInterrupt() {
  bool nmi_entered = false;
  if (interrupts.nmi_requested) {
    --interrupts.nmi_countdown;
    if (interrupts.nmi_countdown == 1) {
      fdc.status |= 0x08;  // the 8271's interrupt request, one iteration ahead
    } else if (interrupts.nmi_countdown <= 0) {
      interrupts.nmi_requested = false;
      if (Tracing() && trace_log.options.cpu) TraceLine("***** NMI interrupt event.");
      EnterInterrupt(0xFFFA);
      nmi_entered = true;
    }
  }
  if (!nmi_entered && interrupts.irq_pending && !(cpu.flags & kFlagI)) {
    if (TraceVsyncOrIrq())
      TraceLinef("***** IRQ interrupt event. *****  IFR: %2x  IFR2: %2x",
                 ViaRegisters(system_via)[kViaIFR], ViaRegisters(user_via)[kViaIFR]);
    EnterInterrupt(0xFFFE);
  }
}

}  // namespace

bool StartRunLoop() {
  uint32_t now = HostNowMs();
  run_loop.pace_deadline = now;
  run_loop.last_sound_tick = -1;
  run_loop.last_mouse_move = now;
  run_loop.cursor_hidden = false;
  run_loop.halted = false;
  run_loop.screen_toggle_requested = false;
  run_loop.bullet_time = false;
  run_loop.disable_clear_memory = false;
  overlays = OverlayState{};
  trace_log.options.cpu = false;
  SetMenuCheck(321, settings.speed_cap);
  SetMenuCheck(135, settings.maintain_aspect);
  SetMenuCheck(163, settings.show_fps);
  SetMenuCheck(2099, true);
  RemoveDiskImage(0);
  RemoveDiskImage(1);
  joystick_mapping.active = false;
  DetectJoysticks();
  for (SoundSnapshot& s : sound_output.snapshots) s = SoundSnapshot{};
  return PowerUp();
}

namespace {

// What a slow path (the per-line work, the devices) asks of its iteration.
enum class WorkResult { kGoOn, kRestarted, kEnded };

// The next cycle count at which the per-line work has something to do: the
// next scanline (128 cycles) or sample tick (400 cycles; every sound tick and
// the frame wrap fall on one too).
void ScheduleLineWork(int frame_cycles) {
  const int line_end = (frame_cycles / 128 + 1) * 128;
  const int tick_end = (frame_cycles / 400 + 1) * 400;
  run_loop.next_line_work = line_end < tick_end ? line_end : tick_end;
}

// Steps 5-7 of an iteration beyond the cycle count: the frame wrap, scanline,
// sound snapshot and sample ticks, the drawing of a line, vertical sync with
// the frame end, the pacing and the sound tick. Between the points
// ScheduleLineWork finds nothing here changes, so the run loop comes here
// only when the count reaches one (or a register write that moves them calls
// InvalidateLineWork).
[[gnu::noinline]] WorkResult LineWork(int frame_cycles) {
  bool wrapped = false;
  if (frame_cycles >= kCyclesPerFrame) {
    frame_cycles -= kCyclesPerFrame;
    run_loop.instructions_last_frame = run_loop.instructions_in_frame;
    run_loop.instructions_in_frame = 0;
    CrtcLatchScreenStart();
    ++run_loop.frame_wraps;
    wrapped = true;
  }
  run_loop.frame_cycles = static_cast<uint16_t>(frame_cycles);
  ScheduleLineWork(frame_cycles);
  int old_line = run_loop.scanline;
  const int old_sound_tick = run_loop.sound_tick;
  run_loop.scanline = frame_cycles / 128;  // trunc(cycles * 312.5 / 40,000)
  run_loop.sound_tick = frame_cycles / 2000;
  TakeSoundSnapshot(frame_cycles);
  run_loop.sample_tick = frame_cycles / 400;
  RecordSamples(frame_cycles);
  int row_height = LinesPerCharacterRow();
  if (row_height > 0 && run_loop.scanline != old_line) {
    CarryLineHistory(old_line, run_loop.scanline);
    if (!TeletextSelected() && run_loop.display_countdown == 1) RenderLine();
    if (++run_loop.lines_since_vsync > 312) run_loop.lines_since_vsync = 0;
  }
  if (run_loop.scanline == 1) run_loop.vsync_done = false;
  bool frame_ended = false;
  int vsync_line = crtc.r[7] * row_height + 3;
  if (crtc.r[7] == 0 || row_height <= 0) run_loop.vsync_done = true;  // no sync this frame
  if (vsync_line > 312) vsync_line -= 313;
  if (!run_loop.vsync_done && run_loop.scanline == vsync_line) {
    run_loop.vsync_done = true;
    run_loop.vsync_in_frame = true;
    run_loop.lines_since_vsync = 0;
    interrupts.event_vsync = true;
    frame_ended = true;
    // The frame end serves the host, whose commands may change anything.
    run_loop.attention |= kAttendEvents;
    if (!FrameEnd()) return WorkResult::kEnded;
    if (run_loop.restarted) return WorkResult::kRestarted;
  }

  // 6. Pacing at the frame wrap; a frame without vertical sync is served here.
  if (wrapped) {
    run_loop.attention |= kAttendEvents;
    if (!run_loop.vsync_in_frame) {
      ServeFrameWithoutVsync();
      if (run_loop.ended) return WorkResult::kEnded;
      if (run_loop.restarted) return WorkResult::kRestarted;
    }
    run_loop.vsync_in_frame = false;
    PaceFrame();
  }

  // 7. The sound tick: the millisecond of the current 20 ms period. The host
  // clock moves on only while the loop sleeps (the pacing at the wrap, a pause
  // held in the frame end) or, at real speed, by a fraction of a millisecond in
  // an emulated one, so it is read then rather than every step.
  if (sound_output.available && (wrapped || frame_ended || run_loop.sound_tick != old_sound_tick)) {
    int tick = 19 - MsUntil(run_loop.pace_deadline, HostNowMs());
    if (tick != run_loop.last_sound_tick) {
      UpdateSoundChannels(tick);
      run_loop.last_sound_tick = tick;
      if (Tracing() && trace_log.options.sound)
        TraceLinef("UpdateSoundChannels (1) called: tick offset: %d", tick);
    }
  }
  return WorkResult::kGoOn;
}

// Clears the events a step raised once UpdateIrqLine has merged them (or the
// step ended early), so a step that raises none pays nothing for them.
inline void ClearStepEvents() {
  system_via.t1_event = system_via.t2_event = false;
  user_via.t1_event = user_via.t2_event = false;
  interrupts.event_key = interrupts.event_vsync = interrupts.event_adc = false;
  interrupts.acia_event = false;
  // The line loses what the events gave it at the end of this step.
  run_loop.attention = static_cast<uint8_t>((run_loop.attention & ~kAttendEvents) | kAttendIrqLine);
}

bool StepEventsRaised() {
  return system_via.t1_event || system_via.t2_event || user_via.t1_event || user_via.t2_event ||
         interrupts.event_key || interrupts.event_vsync || interrupts.event_adc ||
         interrupts.acia_event;
}

void SetAttention(uint8_t bit, bool on) {
  run_loop.attention =
      static_cast<uint8_t>(on ? run_loop.attention | bit : run_loop.attention & ~bit);
}

// Whether steps need the slow checks: the trace line or the illegal-opcode
// alert (both want the disassembly) and the memory-clear skip point. Worked
// out again after every slow path, as only they (menu commands in the message
// pump, restarts, the alert) change what it depends on.
void UpdateSlowSteps() {
  const TraceOptions& o = trace_log.options;
  SetAttention(kAttendSlowSteps, run_loop.disable_clear_memory ||
                                     (Tracing() && (o.cpu || o.cpu_illegal)) ||
                                     (run_loop.illegal_alert && !interrupts.illegal_alert_shown));
}

// An interrupt to take or to pay for: worked out wherever these can change.
void UpdateInterruptAttention() {
  SetAttention(kAttendInterrupt,
               interrupts.irq_pending || interrupts.nmi_requested || interrupts.interrupt_entered);
}

[[gnu::noinline]] void PollInput() {
  // The next poll 1 to 3,340 instructions on, in steps of 477.
  run_loop.poll_countdown = ((std::rand() - 3) & 7) * 477;
  run_loop.attention |= kAttendEvents;
  PollJoysticks();
  PollKeyboard();
  AfterInputPoll();
}

[[gnu::noinline]] void TraceStep(StepResult step) {
  WriteInstructionTrace(step, interrupts.interrupt_entered);
  CheckIllegalOpcodeAlert(step);
  UpdateSlowSteps();
}

// A fatal opcode: dumps and the question; Yes ends the loop, No powers up.
[[gnu::noinline]] bool Crash(StepResult step) {
  interrupts.crashed = true;
  EndFrameEarly(true);
  InvalidateLineWork();
  if (HandleCrash(step.address, step.opcode)) {
    run_loop.exit_requested = true;
    run_loop.ended = true;
  }
  run_loop.attention = kAttendAll;  // after a restart everything is looked at afresh
  UpdateSlowSteps();
  return !run_loop.ended;
}

// Step 9: the byte clocks and the automatic boot, while any may be due.
WorkResult DeviceWork() {
  Fdc8271Step();
  if (tape_deck.tape_active) {
    run_loop.attention |= kAttendEvents;
    TapeStepActive();
  }
  if (boot_request) {
    run_loop.restarted = false;
    AutoBoot();
    UpdateSlowSteps();
    if (run_loop.ended) return WorkResult::kEnded;
    if (run_loop.restarted) {
      run_loop.attention = kAttendAll;
      return WorkResult::kRestarted;
    }
  }
  SetAttention(kAttendDevices, fdc.bytes_left > 0 || tape_deck.tape_active || boot_request);
  return WorkResult::kGoOn;
}

// Steps 9-11 of an iteration with every check: the devices, the interrupt
// entry, the VIA timers and the IRQ line for the next iteration.
[[gnu::noinline]] bool StepTail(int cycles) {
  if (run_loop.attention & kAttendDevices) {
    switch (DeviceWork()) {
      case WorkResult::kGoOn: break;
      case WorkResult::kRestarted: return true;
      case WorkResult::kEnded: return false;
    }
  }
  if (interrupts.nmi_requested || interrupts.irq_pending) TakeInterrupt();
  if (ViaAdvance(cycles)) run_loop.attention |= kAttendEvents;
  if (run_loop.attention & (kAttendEvents | kAttendIrqLine)) {
    UpdateIrqLine();
    run_loop.attention &= static_cast<uint8_t>(~kAttendIrqLine);
    // With no event raised after all there is nothing for the next step to
    // clear, and the line it would work out is the one just worked out.
    if (!StepEventsRaised()) run_loop.attention &= static_cast<uint8_t>(~kAttendEvents);
  }
  UpdateInterruptAttention();
  return true;
}

// Steps 10-11 after a step that had nothing to attend to: with nothing raised
// since, the VIA clock's count alone.
[[gnu::always_inline]] inline bool QuietTail(int cycles) {
  if (run_loop.attention) [[unlikely]]
    return StepTail(cycles);
  if (ViaAdvance(cycles)) [[unlikely]] {
    UpdateIrqLine();
    if (StepEventsRaised()) run_loop.attention |= kAttendEvents;
    UpdateInterruptAttention();
  }
  return true;
}

// Step 5's per-line work when it is due, then steps 8-11. A scanline or sample
// tick raises nothing; a frame end or wrap, which serve the host, ask for
// every check.
[[gnu::noinline]] bool LineTail(int frame_cycles, int cycles) {
  run_loop.restarted = false;
  switch (LineWork(frame_cycles)) {
    case WorkResult::kGoOn: break;
    case WorkResult::kRestarted:
      run_loop.attention = kAttendAll;
      UpdateSlowSteps();
      return true;
    case WorkResult::kEnded: return false;
  }
  if (run_loop.attention & kAttendEvents) UpdateSlowSteps();
  if (run_loop.poll_countdown-- == 0) PollInput();
  return QuietTail(cycles);
}

// An iteration with every check, for steps that follow events, want the
// disassembly, pay for an interrupt entry or have devices or an interrupt to
// serve.
[[gnu::noinline]] bool SlowIterate() {
  // The events of the last step were merged into the IRQ line at its end.
  if (run_loop.attention & kAttendEvents) ClearStepEvents();

  // 1. The instruction, or the skip point that keeps OS 1.20 from clearing memory.
  bool want_text = false;
  if (run_loop.attention & kAttendSlowSteps) {
    if (run_loop.disable_clear_memory && cpu.pc == kSkipPoint) {
      cpu.pc = static_cast<uint16_t>(cpu.pc + 2);
      return true;
    }
    const TraceOptions& o = trace_log.options;
    want_text = (Tracing() && (o.cpu || o.cpu_illegal)) ||
                (run_loop.illegal_alert && !interrupts.illegal_alert_shown);
  }
  StepResult step = StepInstruction(want_text);
  ++run_loop.instructions;

  // 2. Trace line and illegal-opcode alert.
  if (want_text) TraceStep(step);

  // 3. A fatal opcode.
  if (step.crashed) return Crash(step);

  // 4. The interrupt entered at the end of the last iteration costs 5 cycles.
  int cycles = step.cycles;
  if (interrupts.interrupt_entered) {
    cycles += 5;
    interrupts.interrupt_entered = false;
  }

  // 5. Cycle accounting; the rest of steps 5-7 when a line, tick or wrap is due.
  const int frame_cycles = run_loop.frame_cycles + cycles;
  run_loop.cycles_total += static_cast<uint64_t>(cycles);
  ++run_loop.instructions_in_frame;
  if (frame_cycles >= run_loop.next_line_work) return LineTail(frame_cycles, cycles);
  run_loop.frame_cycles = static_cast<uint16_t>(frame_cycles);

  // 8. Keyboard and joysticks.
  if (run_loop.poll_countdown-- == 0) PollInput();
  return StepTail(cycles);
}

// Steps 5-11 after an instruction of the given cycles, with nothing to attend
// to before it. With nothing to attend to after it either, that is the cycle
// counts and three compares.
[[gnu::always_inline]] inline bool AfterQuietStep(int cycles) {
  ++run_loop.instructions;
  const int frame_cycles = run_loop.frame_cycles + cycles;
  run_loop.cycles_total += static_cast<uint64_t>(cycles);
  ++run_loop.instructions_in_frame;
  if (frame_cycles >= run_loop.next_line_work) [[unlikely]]
    return LineTail(frame_cycles, cycles);
  run_loop.frame_cycles = static_cast<uint16_t>(frame_cycles);
  if (run_loop.poll_countdown-- == 0) [[unlikely]]
    PollInput();
  return QuietTail(cycles);
}

// One iteration. The callers check run_loop.ended first and clear
// run_loop.restarted; the slow paths clear it again before they run. With
// nothing to attend to, a step is the instruction, the cycle counts and three
// compares; whatever the step itself starts (an I/O access, a device woken)
// sets a bit of run_loop.attention and is served in the step's tail.
[[gnu::always_inline]] inline bool Iterate() {
  if (run_loop.attention) [[unlikely]]
    return SlowIterate();
  const StepResult step = StepInstruction(false);
  if (step.crashed) [[unlikely]] {
    ++run_loop.instructions;
    return Crash(step);
  }
  return AfterQuietStep(step.cycles);
}

// Iterations with nothing to attend to, as one quiet run of instructions: all
// but the last come short of every limit a step's tail checks (a line, tick or
// wrap, the VIAs' horizon, the keyboard poll, the caller's cycle count), so
// they are counted together, and the last is given the step's tail. False
// when the run could not take even the first instruction (an I/O access, say),
// which is then stepped as usual.
[[gnu::always_inline]] inline bool RunQuietIterations(uint64_t cycles_total_limit, bool* go_on) {
  int room = run_loop.next_line_work - run_loop.frame_cycles;
  const uint32_t via_room =
      via_clock.pending < via_clock.horizon ? via_clock.horizon - via_clock.pending : 0;
  if (room > 0 && via_room < static_cast<uint32_t>(room)) room = static_cast<int>(via_room);
  const uint64_t total_room = cycles_total_limit - run_loop.cycles_total;
  if (room > 0 && total_room < static_cast<uint64_t>(room)) room = static_cast<int>(total_room);
  // The poll comes at the step that finds the countdown at 0.
  const int count_room =
      run_loop.poll_countdown >= 0 ? run_loop.poll_countdown + 1 : std::numeric_limits<int>::max();
  const StepRun run = RunQuietSteps(room, count_room);
  if (run.instructions == 0) return false;
  const int before_last = run.instructions - 1;
  const int cycles_before_last = run.cycles - run.last_cycles;
  run_loop.instructions += static_cast<uint64_t>(before_last);
  run_loop.instructions_in_frame += before_last;
  run_loop.poll_countdown -= before_last;
  run_loop.frame_cycles = static_cast<uint16_t>(run_loop.frame_cycles + cycles_before_last);
  run_loop.cycles_total += static_cast<uint64_t>(cycles_before_last);
  via_clock.pending += static_cast<uint32_t>(cycles_before_last);
  *go_on = AfterQuietStep(run.last_cycles);
  return true;
}

}  // namespace

void InvalidateLineWork() {
  run_loop.next_line_work = 0;
}

bool RunIteration() {
  if (run_loop.ended) return false;
  run_loop.restarted = false;
  // A single step may follow changes made by hand (tests, tools): everything
  // is looked at afresh.
  run_loop.attention = kAttendAll;
  UpdateSlowSteps();
  return Iterate();
}

bool RunUntil(uint64_t cycles_total) {
  if (run_loop.ended) return false;
  run_loop.attention = kAttendAll;  // set by hand, perhaps, since the last call
  UpdateSlowSteps();
  while (run_loop.cycles_total < cycles_total) {
    bool go_on = true;
    if (run_loop.attention || !RunQuietIterations(cycles_total, &go_on)) go_on = Iterate();
    if (!go_on) return false;
  }
  return true;
}

void EndFrameEarly(bool always_advance) {
  uint64_t frame = static_cast<uint64_t>(kCyclesPerFrame);
  uint64_t rest = run_loop.cycles_total % frame;
  if (rest != 0 || always_advance) run_loop.cycles_total += frame - rest;
}

void ServeFrameWithoutVsync() {
  // Without vertical sync no frame end runs, so the host is served here once
  // per 40,000-cycle frame: every waiting message, the hold while paused or
  // halted, then the restart and screen requests.
  HostMessage message;
  run_loop.quit_requested = false;
  while (HostPeekMessage(&message)) {
    if (message.type == HostMessageType::kQuit) {
      run_loop.quit_requested = true;
      break;
    }
    HandleHostMessage(message);
  }
  if (!run_loop.quit_requested && (run_loop.halted || run_loop.paused)) PumpMessages();
  if (run_loop.quit_requested) {
    run_loop.ended = true;
    return;
  }
  run_loop.frame_pending = false;
  ServeRequests();
}

void PumpMessages() {
  run_loop.quit_requested = false;
  for (;;) {
    HostMessage message;
    HostWaitMessage(&message);
    if (message.type == HostMessageType::kQuit) {
      run_loop.quit_requested = true;
      return;
    }
    // Accelerators reach the window procedure as command messages.
    HandleHostMessage(message);
    if (!run_loop.halted && !run_loop.paused) return;
    MuteSound();
    HostSleepMs(10);
  }
}

void ExitRunLoop() {
  if (!run_loop.config_failed) OfferSaveModifiedImages();
}

void RunLoop() {
  if (!StartRunLoop()) return;
  while (RunUntil(UINT64_MAX)) {
  }
  ExitRunLoop();
}
