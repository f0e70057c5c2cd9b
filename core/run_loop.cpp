// The run loop: one 6502 instruction per iteration, then every device advanced
// from the same clock of 2 MHz cycles. The CRTC's scan lines are as long as
// R0 and the ULA's character clock make them; at the end of each the chip's
// counters move on, the line is drawn, and the vertical sync they give drives
// the system VIA's CA1 (whose PCR picks the edge that flags) and starts the
// frame end, where the owner presents the frame and serves the host. Apart from the CRTC, every
// 40,000 cycles (20 ms) the frame wrap paces the run and serves frames that had no vertical sync.
// The run stops at the end of a step that needs the owner: the frame end, the frame wrap, an event,
// a crash or a full trace batch.
#include "core/run_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/disassembler.h"
#include "core/machine.h"
#include "core/state_io.h"
#include "io/io_page.h"
#include "video/frame_geometry.h"

void InitRunLoop(RunLoopState& r, uint32_t seed) {
  r = RunLoopState{};
  r.line_end = 128;
  r.line_total = 127;
  r.line_clock = 1;
  r.display_countdown = 10;
  r.poll_countdown = 100;
  r.poll_seed = seed;
}

namespace {

constexpr uint16_t kSkipPoint = 0xD9EE;  // OS 1.20's memory clear on Break

bool TraceVsyncOrIrq(const Machine& m) {
  const TraceOptions& o = m.trace.options;
  return Tracing(m) && (o.interrupts || o.cpu || o.crtc);
}

// The pseudo-random generator of the input poll's spacing (the C library's
// classic linear congruential one, kept in the machine so runs repeat).
int PollRandom(RunLoopState& r) {
  r.poll_seed = r.poll_seed * 1103515245u + 12345u;
  return static_cast<int>((r.poll_seed >> 16) & 0x7FFF);
}

// The frame end at vertical sync: the frame counts and whether this frame is
// presented (the teletext page is drawn for it). The owner presents it and
// serves the host when the run stops.
void FrameEnd(Machine& m) {
  RunLoopState& r = m.run_loop;
  ++r.frames_emulated;
  CountTeletextField(m.teletext);
  r.frame_shown = false;
  if (--r.display_countdown <= 0) {
    ++r.frames_displayed;
    ++r.frames_presented;
    r.display_countdown = TapeTransferPastFirstBlock(m.tape_deck) ? 25
                          : m.options.frame_rate_code == 5        ? 2
                                                                  : 1;
    r.frame_shown = true;
    if (TeletextSelected(m.video_ula)) RenderTeletextFrame(m);
  }
  r.stop |= kStopFrameEnd;
}

// Frame ends closer together than this (registers making frames of a few
// lines) raise their vertical sync interrupts but serve the owner once.
constexpr uint64_t kMinFrameEndCycles = kCyclesPerFrame / 2;

// The CRTC's vertical sync output starts: CA1 rises, and the frame end for
// the owner.
void VerticalSync(Machine& m) {
  RunLoopState& r = m.run_loop;
  r.vsync_in_frame = true;
  r.vsync_done = true;
  SystemViaVsync(m, true);
  r.attention |= kAttendEvents;
  if (TraceVsyncOrIrq(m)) TraceLine(m, "***** Vertical sync interrupt due");
  if (r.last_frame_end == 0 || r.cycles_total - r.last_frame_end >= kMinFrameEndCycles) {
    r.last_frame_end = r.cycles_total;
    FrameEnd(m);
  }
}

// The sync output ends, R3's vsync width after it started: CA1 falls (the
// edge the operating system's interrupt comes from).
void EndVerticalSync(Machine& m) {
  m.run_loop.vsync_done = false;
  SystemViaVsync(m, false);
}

// Time jumped past a sync edge due half a line in: a start is not served,
// an end is, so CA1 does not stay high.
void DropHalfLineSync(Machine& m) {
  if (m.run_loop.half_line_vsync == kHalfLineSyncEnd) EndVerticalSync(m);
  m.run_loop.half_line_vsync = kHalfLineSyncNone;
}

// Cycles a character takes: the video ULA clocks the CRTC at 2 MHz or 1 MHz.
inline int CharacterCycles(const VideoUla& ula) {
  return (ula.control & 0x10) ? 1 : 2;
}

void TimeLine(RunLoopState& r, const Machine& m) {
  r.line_total = m.crtc.r[kCrtcHorizontalTotal];
  r.line_clock = static_cast<uint8_t>(CharacterCycles(m.video_ula));
  r.line_end = r.line_start + static_cast<uint64_t>((r.line_total + 1) * r.line_clock);
}

// A scan line begins where the last ended: the CRTC's counters move on, the
// vertical sync ends or starts (at once, or half a line on in the delayed
// field of an interlaced frame), the television's line count moves on, and
// the line is drawn. kQuiet: a line a quiet run passed, known to start or end
// no sync and not to be drawn, with the line's timing as the last line's.
template <bool kQuiet>
[[gnu::always_inline]] inline void StartLine(Machine& m) {
  RunLoopState& r = m.run_loop;
  const uint8_t what = CrtcEndLine(m.crtc);
  r.line_start = r.line_end;
  if (kQuiet) {
    r.line_end = r.line_start + static_cast<uint64_t>((r.line_total + 1) * r.line_clock);
  } else {
    TimeLine(r, m);
  }
  const int old_line = r.scanline;
  r.scanline = m.crtc.line_in_frame < kFieldLines ? m.crtc.line_in_frame : kFieldLines;
  CarryLineHistory(m.video_ula, old_line, r.scanline);
  // Without sync the set's own timebase flies back after its 313 lines.
  if (++r.lines_since_vsync >= kLogicalRows) r.lines_since_vsync = 0;
  if (what & kCrtcFrameStart) r.cursor_blink_on = CrtcCursorBlinkOn(m.crtc);
  if (kQuiet) {
    // Where the picture starts on the television, for a line passed too.
    if (m.crtc.line_in_frame == 0) m.renderer.first_display_row = r.lines_since_vsync;
    return;
  }
  const uint64_t half_line = r.line_start + (r.line_end - r.line_start) / 2;
  if (what & kCrtcVsyncEnd) {
    // A sync that starts again at once (a frame of a few lines) ends first.
    if ((what & kCrtcVsyncEndHalfLine) && !(what & kCrtcVsyncStart)) {
      r.half_line_vsync = kHalfLineSyncEnd;
      r.half_line_vsync_at = half_line;
    } else {
      EndVerticalSync(m);
    }
  }
  if (what & kCrtcVsyncStart) {
    if (what & kCrtcVsyncHalfLine) {
      r.half_line_vsync = kHalfLineSyncStart;
      r.half_line_vsync_at = half_line;
    } else {
      r.lines_since_vsync = 0;
      VerticalSync(m);
    }
  }
  // Where the picture starts on the television, in teletext too (the
  // presentation places the page there).
  if (m.crtc.line_in_frame == 0) m.renderer.first_display_row = r.lines_since_vsync;
  if (!TeletextSelected(m.video_ula) && r.display_countdown == 1) RenderLine(m);
}

// Quiet lines whose line ends are plain ones for the CRTC (CrtcPlainLines)
// served together: the ends due by `now` (and short of quiet_line_end) of
// the plain lines from here, with what StartLine<true> does at each. The
// ULA's line history carries one line's entry on to each line after it, so
// every line served takes the entry of the line they start from. False when
// the next line end is not a plain one (it is served on its own).
bool StartPlainQuietLines(Machine& m, uint64_t now) {
  RunLoopState& r = m.run_loop;
  const int plain = CrtcPlainLines(m.crtc);
  if (plain == 0 || r.scanline < 0 || r.scanline >= kLogicalRows || r.lines_since_vsync < 0 ||
      r.lines_since_vsync >= kLogicalRows)
    return false;
  const uint64_t length = static_cast<uint64_t>((r.line_total + 1) * r.line_clock);
  const uint64_t last = std::min(now, r.quiet_line_end - 1);
  // (Within a frame and the look ahead of the line's end: 32 bits.)
  const uint32_t due = static_cast<uint32_t>(last - r.line_end) / static_cast<uint32_t>(length) + 1;
  const int n = due < static_cast<uint32_t>(plain) ? static_cast<int>(due) : plain;
  const int first_line = m.crtc.line_in_frame;
  CrtcPlainLinesEnd(m.crtc, n);
  r.line_start = r.line_end + static_cast<uint64_t>(n - 1) * length;
  r.line_end = r.line_start + length;
  // The entry taken first, so the line it comes from may be among those
  // written (a line count held at its last line).
  VideoUla& ula = m.video_ula;
  const uint8_t control = ula.control_by_line[r.scanline];
  uint8_t palette[16];
  std::memcpy(palette, ula.palette_by_line[r.scanline], 16);
  const int last_line = std::min(first_line + n, kFieldLines);
  for (int line = std::min(first_line + 1, kFieldLines); line <= last_line; ++line) {
    ula.control_by_line[line] = control;
    std::memcpy(ula.palette_by_line[line], palette, 16);
  }
  r.scanline = std::min<int>(m.crtc.line_in_frame, kFieldLines);
  r.lines_since_vsync = (r.lines_since_vsync + n) % kLogicalRows;
  return true;
}

// Line ends a look ahead for the vertical sync covers.
constexpr int kLookaheadLines = 64;
// The most a line end is served late: a quiet run's, within the frame wrap
// and the look ahead.
constexpr uint64_t kMaxLateLineCycles = kCyclesPerFrame + kLookaheadLines * 512;

// The first line work (in cycles_total) whose effect the machine or its owner
// sees before the next step could do it late: a delayed sync, the next line
// end when lines are drawn, else the first of the next kLookaheadLines line
// ends that starts or ends the vertical sync (found on a copy of the CRTC,
// whose registers no quiet run changes), else the one after them.
uint64_t ObservableLineWork(const Machine& m) {
  const RunLoopState& r = m.run_loop;
  if (r.half_line_vsync) return std::min(r.line_end, r.half_line_vsync_at);
  if (!TeletextSelected(m.video_ula) && r.display_countdown == 1) return r.line_end;
  const uint64_t length = static_cast<uint64_t>((r.line_total + 1) * r.line_clock);
  Crtc6845 crtc = m.crtc;
  uint64_t end = r.line_end;
  for (int k = 0; k < kLookaheadLines;) {
    // Plain line ends (most of them) find no sync: stepped over together.
    const int plain = std::min(CrtcPlainLines(crtc), kLookaheadLines - k);
    if (plain > 0) {
      CrtcPlainLinesEnd(crtc, plain);
      k += plain;
      end += static_cast<uint64_t>(plain) * length;
      continue;
    }
    if (CrtcEndLine(crtc) & (kCrtcVsyncStart | kCrtcVsyncEnd)) break;
    ++k;
    end += length;
  }
  return end;
}

// The chip events up to now (cycles_total), then the next one scheduled.
// Between the points scheduled nothing here changes, so the run loop comes
// here only when the count reaches one, or after a write to a CRTC register
// of the lines' timing or to the ULA's control register (InvalidateLineWork),
// which may move the line's end.
[[gnu::noinline]] void LineWork(Machine& m, int frame_cycles) {
  RunLoopState& r = m.run_loop;
  const uint64_t now = r.cycles_total;
  // Time jumped ahead (a restart or a crash ends the frame on the count, a
  // loaded state's clock): the lines skipped are not drawn; the line in
  // progress starts now. (Quiet runs leave at most a frame's lines to serve.)
  if (now > r.line_end + kMaxLateLineCycles) {
    r.line_start = now;
    TimeLine(r, m);
    DropHalfLineSync(m);
  }
  for (;;) {
    if (r.half_line_vsync && r.half_line_vsync_at <= r.line_end) {
      if (r.half_line_vsync_at > now) break;
      const uint8_t due = r.half_line_vsync;
      r.half_line_vsync = kHalfLineSyncNone;
      if (due == kHalfLineSyncEnd) {
        EndVerticalSync(m);
      } else {
        r.lines_since_vsync = kLogicalRows - 1;  // the next line is the first after sync
        VerticalSync(m);
      }
      continue;
    }
    if (r.line_end > now) break;
    // Short of the first line end anything sees (ObservableLineWork).
    if (r.line_end < r.quiet_line_end) {
      if (r.half_line_vsync || !StartPlainQuietLines(m, now)) StartLine<true>(m);
    } else {
      StartLine<false>(m);
    }
  }
  // A write to R0 or the character clock moves the end of the line in
  // progress; a total below the count already made runs the 8-bit counter
  // round first.
  if (r.line_total != m.crtc.r[kCrtcHorizontalTotal] ||
      r.line_clock != CharacterCycles(m.video_ula)) {
    TimeLine(r, m);
    if (r.line_end <= now) r.line_end += static_cast<uint64_t>(256 * r.line_clock);
  }

  if (frame_cycles >= kCyclesPerFrame) {
    frame_cycles -= kCyclesPerFrame;
    r.instructions_last_frame = r.instructions_in_frame;
    r.instructions_in_frame = 0;
    ++r.frame_wraps;
    // A frame without vertical sync is served by the owner here.
    r.attention |= kAttendEvents;
    r.wrap_had_vsync = r.vsync_in_frame;
    r.vsync_in_frame = false;
    r.stop |= kStopFrameWrap;
  }
  r.frame_cycles = static_cast<uint16_t>(frame_cycles);
  uint64_t next = r.line_end;
  if (r.half_line_vsync && r.half_line_vsync_at < next) next = r.half_line_vsync_at;
  const uint64_t room = next - now;
  const int wrap_room = kCyclesPerFrame - frame_cycles;
  r.next_line_work =
      frame_cycles + (room < static_cast<uint64_t>(wrap_room) ? static_cast<int>(room) : wrap_room);
  // Found again only once passed or forgotten (InvalidateLineWork): between
  // those what it depends on stays as it is.
  if (r.quiet_line_end <= now) r.quiet_line_end = ObservableLineWork(m);
  const uint64_t quiet_room = r.quiet_line_end - now;
  r.quiet_line_work =
      frame_cycles +
      (quiet_room < static_cast<uint64_t>(wrap_room) ? static_cast<int>(quiet_room) : wrap_room);
}

void SetAttention(Machine& m, uint8_t bit, bool on) {
  uint8_t& a = m.run_loop.attention;
  a = static_cast<uint8_t>(on ? a | bit : a & ~bit);
}

bool TextWanted(const Machine& m) {
  const TraceOptions& o = m.trace.options;
  return (Tracing(m) && (o.cpu || o.cpu_illegal)) ||
         (m.options.illegal_alert && !m.interrupts.illegal_alert_shown);
}

// Whether steps need the slow checks: the trace line or the illegal-opcode
// alert (both want the disassembly) and the memory-clear skip point. Worked
// out again after every slow path and at the start of every run, as only
// they (the owner, restarts, the alert) change what it depends on.
void UpdateSlowSteps(Machine& m) {
  SetAttention(m, kAttendSlowSteps, m.options.disable_clear_memory || TextWanted(m));
}

// An interrupt to take or to pay for: worked out wherever these can change.
void UpdateInterruptAttention(Machine& m) {
  const InterruptState& i = m.interrupts;
  SetAttention(m, kAttendInterrupt, i.irq_pending || i.nmi_requested || i.interrupt_entered);
}

[[gnu::noinline]] void PollInput(Machine& m) {
  // The next poll 1 to 3,340 instructions on, in steps of 477.
  m.run_loop.poll_countdown = ((PollRandom(m.run_loop) - 3) & 7) * (kPollSpacingMax / 7);
  m.run_loop.attention |= kAttendEvents;
  PollJoysticks(m.joystick_state, m.input.joysticks, m.input.key_joystick,
                m.keyboard.emulate_joystick);
  PollKeyboard(m.key_matrix, m.keyboard, m.input.keyboard, m.options.dip_switches,
               m.run_loop.cycles_total);
  AfterInputPoll(m);
}

[[gnu::noinline]] void TraceStep(Machine& m, StepResult step) {
  WriteInstructionTrace(m, step, m.interrupts.interrupt_entered);
  CheckIllegalOpcodeAlert(m, step);
  UpdateSlowSteps(m);
}

// A fatal opcode: the machine stops; the owner writes the dumps and asks.
[[gnu::noinline]] void Crash(Machine& m, StepResult step) {
  m.interrupts.crashed = true;
  EndFrameEarly(m, true);
  InvalidateLineWork(m);
  m.run_loop.crash_address = step.address;
  m.run_loop.crash_opcode = step.opcode;
  m.run_loop.stop |= kStopCrash;
  m.run_loop.attention = kAttendAll;  // whatever the owner does, look at everything afresh
}

// The IRQ line worked out again if anything may have changed it.
void RefreshIrqLine(Machine& m) {
  if (!(m.run_loop.attention & (kAttendEvents | kAttendIrqLine))) return;
  UpdateIrqLine(m);
  // Every source holds its interrupt until served (the VIAs in their IFRs,
  // the ACIA in its status): the next step has nothing to clear, and the
  // line it would work out is the one just worked out.
  m.run_loop.attention &= static_cast<uint8_t>(~(kAttendIrqLine | kAttendEvents));
}

void EnterNmi(Machine& m) {
  m.interrupts.nmi_requested = false;
  if (Tracing(m) && m.trace.options.cpu) TraceLine(m, "***** NMI interrupt event.");
  EnterInterrupt(m, 0xFFFA);
}

void EnterIrq(Machine& m) {
  if (TraceVsyncOrIrq(m))
    TraceLinef(m, "***** IRQ interrupt event. *****  IFR: %2x  IFR2: %2x",
               ViaRegisters(m, m.system_via)[kViaIFR], ViaRegisters(m, m.user_via)[kViaIFR]);
  EnterInterrupt(m, 0xFFFE);
}

// The byte clocks while either may be due.
void DeviceWork(Machine& m) {
  Fdc8271Step(m);
  if (m.tape_deck.tape_active) {
    m.run_loop.attention |= kAttendEvents;
    TapeStepActive(m);
  }
  SetAttention(m, kAttendDevices, m.fdc.bytes_left > 0 || m.tape_deck.tape_active);
}

// The tail of an iteration with every check: the devices, the interrupt
// poll, the VIA timers, the IRQ line for the next iteration and the
// interrupt entry. cycles are the step's cycles not yet on the clock. The
// processor polls IRQ and NMI at the end of the instruction's second-to-last
// cycle (StepResult::poll gives the exceptions), so the timers are counted to
// that point first: an interrupt raised in the last cycle waits for the next
// instruction. An interrupt taken is entered here, its 7 cycles on the clock,
// and the next step runs the handler's first instruction.
[[gnu::noinline]] void StepTail(Machine& m, int cycles, uint8_t poll) {
  RunLoopState& r = m.run_loop;
  InterruptState& i = m.interrupts;
  bool irq = false;
  if (poll & kPollDone) {
    irq = m.bus.irq_at_poll;  // polled before the last cycle's I/O access
  } else if (!(poll & kPollNone) && (i.irq_pending || r.attention || ViaDueWithin(m, cycles))) {
    const int before = cycles - ((poll & kPollEarly) ? 2 : 1);
    if (ViaAdvance(m, before)) r.attention |= kAttendEvents;
    cycles -= before;
    RefreshIrqLine(m);
    irq = i.irq_pending;
  }
  const bool masked = (poll & kPollOldI) ? (poll & kPollMasked) != 0 : (m.cpu.flags & kFlagI) != 0;
  const bool take_irq = irq && !masked && !(poll & kPollNone);
  bool take_nmi = false;
  if (i.nmi_requested) {
    --i.nmi_countdown;
    if (i.nmi_countdown == 1) m.fdc.status |= 0x08;  // the 8271's interrupt request, a step ahead
    // The NMI is an edge the processor has latched: taken once, at a poll.
    take_nmi = i.nmi_countdown <= 0 && !(poll & kPollNone);
  }
  // The devices' work of this step comes after its poll: what they raise
  // is seen by the next one.
  if (r.attention & kAttendDevices) DeviceWork(m);
  if (ViaAdvance(m, cycles)) r.attention |= kAttendEvents;
  RefreshIrqLine(m);
  if (take_nmi) {
    EnterNmi(m);
  } else if (take_irq) {
    EnterIrq(m);
  }
  UpdateInterruptAttention(m);
}

// The tail after a step that had nothing to attend to: with nothing raised
// since and no timer due in the step, the VIA clock's count alone.
[[gnu::always_inline]] inline void QuietTail(Machine& m, int cycles, uint8_t poll) {
  if (m.run_loop.attention || ViaDueWithin(m, cycles)) [[unlikely]] {
    StepTail(m, cycles, poll);
    return;
  }
  m.via_clock.pending += static_cast<uint32_t>(cycles);
}

// The per-line work when it is due, then the poll and the tail. A scanline
// raises nothing; a frame end or wrap, after which the owner may change
// anything, asks for every check.
[[gnu::noinline]] void LineTail(Machine& m, int frame_cycles, int cycles, uint8_t poll) {
  LineWork(m, frame_cycles);
  if (m.run_loop.attention & kAttendEvents) UpdateSlowSteps(m);
  if (m.run_loop.poll_countdown-- == 0) PollInput(m);
  QuietTail(m, cycles, poll);
}

// An iteration with every check, for steps that follow events, want the
// disassembly, pay for an interrupt entry or have devices or an interrupt to
// serve. (kMark: the forms that mark the ram pages written, as in Iterate.)
template <bool kMark>
[[gnu::noinline]] void SlowIterate(Machine& m) {
  RunLoopState& r = m.run_loop;
  // After a step that may have raised something, the IRQ line is worked out
  // again at this one's end.
  if (r.attention & kAttendEvents)
    r.attention = static_cast<uint8_t>((r.attention & ~kAttendEvents) | kAttendIrqLine);

  // The instruction, or the skip point that keeps OS 1.20 from clearing memory.
  bool want_text = false;
  if (r.attention & kAttendSlowSteps) {
    if (m.options.disable_clear_memory && m.cpu.pc == kSkipPoint) {
      m.cpu.pc = static_cast<uint16_t>(m.cpu.pc + 2);
      return;
    }
    want_text = TextWanted(m);
  }
  StepResult step = StepInstruction<kMark>(m, want_text);
  ++r.instructions;

  // Trace line and illegal-opcode alert.
  if (want_text) TraceStep(m, step);

  // A fatal opcode.
  if (step.crashed) {
    Crash(m, step);
    return;
  }

  // The cycles the instruction has not yet put on the clock. The interrupt
  // entered at the end of the last iteration counted its own (its trace line
  // follows this instruction's).
  const int cycles = step.cycles - step.counted;
  m.interrupts.interrupt_entered = false;

  // Cycle accounting; the per-line work when a line or the wrap is due.
  const int frame_cycles = r.frame_cycles + cycles;
  r.cycles_total += static_cast<uint64_t>(cycles);
  ++r.instructions_in_frame;
  if (frame_cycles >= r.next_line_work) {
    LineTail(m, frame_cycles, cycles, step.poll);
    return;
  }
  r.frame_cycles = static_cast<uint16_t>(frame_cycles);

  // Keyboard and joysticks.
  if (r.poll_countdown-- == 0) PollInput(m);
  StepTail(m, cycles, step.poll);
}

// The rest of an iteration after an instruction of the given cycles, with
// nothing to attend to before it. With nothing to attend to after it either,
// that is the cycle counts and three compares.
[[gnu::always_inline]] inline void AfterQuietStep(Machine& m, int cycles, uint8_t poll) {
  RunLoopState& r = m.run_loop;
  ++r.instructions;
  const int frame_cycles = r.frame_cycles + cycles;
  r.cycles_total += static_cast<uint64_t>(cycles);
  ++r.instructions_in_frame;
  if (frame_cycles >= r.next_line_work) [[unlikely]] {
    LineTail(m, frame_cycles, cycles, poll);
    return;
  }
  r.frame_cycles = static_cast<uint16_t>(frame_cycles);
  if (r.poll_countdown-- == 0) [[unlikely]]
    PollInput(m);
  QuietTail(m, cycles, poll);
}

// One iteration. With nothing to attend to, a step is the instruction, the
// cycle counts and three compares; whatever the step itself starts (an I/O
// access, a device woken) sets a bit of run_loop.attention and is served in
// the step's tail. With kMark the processor's writes mark their ram pages
// (WrittenPages): the run is in that form while m.written_pages.on.
template <bool kMark>
[[gnu::always_inline]] inline void Iterate(Machine& m) {
  if (m.run_loop.attention) [[unlikely]] {
    SlowIterate<kMark>(m);
    return;
  }
  const StepResult step = StepInstruction<kMark>(m, false);
  if (step.crashed) [[unlikely]] {
    ++m.run_loop.instructions;
    Crash(m, step);
    return;
  }
  AfterQuietStep(m, step.cycles - step.counted, step.poll);
}

// Iterations with nothing to attend to, as one quiet run of instructions: all
// but the last come short of every limit a step's tail checks (a line or the
// wrap, the VIAs' horizon, the keyboard poll, the caller's cycle count), so
// they are counted together, and the last is given the step's tail. The
// end says whether the run took no instruction, stopped before one it could
// not take (an I/O access, say), or ran to a limit; an instruction it stopped
// before is then stepped as usual. With kBreaks the run also stops before an
// address the debugger's break map marks.
enum class QuietEnd : uint8_t { kNone, kBefore, kLimit };
template <bool kBreaks, bool kMark>
[[gnu::always_inline]] inline QuietEnd RunQuietIterations(Machine& m, uint64_t cycles_total_limit) {
  RunLoopState& r = m.run_loop;
  int room = r.quiet_line_work - r.frame_cycles;
  const ViaClock& vc = m.via_clock;
  const uint32_t via_room = vc.pending < vc.horizon ? vc.horizon - vc.pending : 0;
  if (room > 0 && via_room < static_cast<uint32_t>(room)) room = static_cast<int>(via_room);
  const uint64_t total_room = cycles_total_limit - r.cycles_total;
  if (room > 0 && total_room < static_cast<uint64_t>(room)) room = static_cast<int>(total_room);
  // The poll comes at the step that finds the countdown at 0.
  const int count_room =
      r.poll_countdown >= 0 ? r.poll_countdown + 1 : std::numeric_limits<int>::max();
  const StepRun run = kMark ? (kBreaks ? RunMarkingQuietStepsToBreak(m, room, count_room)
                                       : RunMarkingQuietSteps(m, room, count_room))
                            : (kBreaks ? RunQuietStepsToBreak(m, room, count_room)
                                       : RunQuietSteps(m, room, count_room));
  if (run.instructions == 0) return QuietEnd::kNone;
  // A run that stopped before an instruction it could not take has no last
  // instruction to give the tail: every one of its instructions came short.
  const int before_last = run.instructions - (run.last_cycles != 0);
  const int cycles_before_last = run.cycles - run.last_cycles;
  r.instructions += static_cast<uint64_t>(before_last);
  r.instructions_in_frame += before_last;
  r.poll_countdown -= before_last;
  r.frame_cycles = static_cast<uint16_t>(r.frame_cycles + cycles_before_last);
  r.cycles_total += static_cast<uint64_t>(cycles_before_last);
  m.via_clock.pending += static_cast<uint32_t>(cycles_before_last);
  // The line ends the run passed (none that anything saw), then the last
  // instruction's tail.
  if (r.frame_cycles >= r.next_line_work) LineWork(m, r.frame_cycles);
  if (run.last_cycles == 0) return QuietEnd::kBefore;
  AfterQuietStep(m, run.last_cycles, run.last_poll);
  return QuietEnd::kLimit;
}

// How far quiet runs may go with attention set, as a cycles_total limit (0:
// not at all). Only two things allow it. An IRQ pending with I set (an
// interrupt handler whose source is not yet served, say): each step would
// poll the IRQ, find it masked and take nothing, so until an instruction may
// clear I (which the quiet run stops before) they need no more than the
// quiet ones. And a disc transfer between its bytes: the step whose end
// reaches the 8271's next byte serves it, the steps before have nothing to
// do for it.
inline uint64_t QuietLimitWithAttention(const Machine& m, uint64_t until_cycle) {
  const uint8_t a = m.run_loop.attention;
  if (a & ~(kAttendInterrupt | kAttendDevices)) return 0;
  if ((a & kAttendInterrupt) &&
      (!(m.cpu.flags & kFlagI) || m.interrupts.nmi_requested || m.interrupts.interrupt_entered))
    return 0;
  if (!(a & kAttendDevices)) return until_cycle;
  if (m.tape_deck.tape_active) return 0;
  if (m.fdc.bytes_left <= 0) return until_cycle;
  return m.fdc.due_cycle > m.run_loop.cycles_total ? std::min(until_cycle, m.fdc.due_cycle) : 0;
}

// What a run owes its owner before it can start: events and trace lines not
// yet taken.
uint8_t PendingStops(const Machine& m) {
  uint8_t stop = 0;
  if (m.events.count > 0) stop |= kStopEvent;
  if (m.trace.line_count >= kTraceLines) stop |= kStopTrace;
  if (m.debug.history_count >= kHistoryBatch) stop |= kStopHistory;
  return stop;
}

// The run while the debugger has something set (core/debug.h): before each
// instruction the breakpoints and stops at its address; with every_step each
// instruction is stepped on its own and looked at after it too, otherwise
// quiet runs go on up to the next marked address.
template <bool kMark>
[[gnu::noinline]] StopReason RunDebugging(Machine& m, uint64_t until_cycle) {
  RunLoopState& r = m.run_loop;
  const DebugState& d = m.debug;
  while (r.cycles_total < until_cycle && !r.stop) {
    // (A BRK stop is every_step's.)
    if ((d.every_step || d.break_map[m.cpu.pc] || d.resuming || d.stop_on_halt) &&
        DebugBeforeStep(m))
      break;
    if (d.every_step) {
      DebugStepStart start;
      DebugStartStep(m, &start);
      const uint64_t instructions = r.instructions;
      Iterate<kMark>(m);
      DebugAfterStep(m, start, r.instructions != instructions);
    } else {
      const bool nmi = m.interrupts.nmi_requested;
      // (An instruction a run stopped before is looked at first.)
      if (r.attention || RunQuietIterations<true, kMark>(m, until_cycle) == QuietEnd::kNone)
        Iterate<kMark>(m);
      if (m.interrupts.interrupt_entered)
        DebugInterruptEntered(m, nmi && !m.interrupts.nmi_requested);
    }
    if (!d.active) break;  // a step ended: the rest of the run as usual
  }
  return static_cast<StopReason>(r.stop);
}

}  // namespace

void InvalidateLineWork(Machine& m) {
  m.run_loop.next_line_work = 0;
  m.run_loop.quiet_line_work = 0;
  m.run_loop.quiet_line_end = 0;
}

void AttendAll(Machine& m) {
  m.run_loop.attention = kAttendAll;
}

StopReason StepMachine(Machine& m) {
  RunLoopState& r = m.run_loop;
  r.stop = PendingStops(m);
  if (r.stop) return static_cast<StopReason>(r.stop);
  // A single step may follow changes made by hand (tests, tools): everything
  // is looked at afresh.
  r.attention = kAttendAll;
  UpdateSlowSteps(m);
  if (m.debug.active) {
    if (DebugBeforeStep(m)) return static_cast<StopReason>(r.stop);
    DebugStepStart start;
    DebugStartStep(m, &start);
    const uint64_t instructions = r.instructions;
    if (m.written_pages.on)
      Iterate<true>(m);
    else
      Iterate<false>(m);
    DebugAfterStep(m, start, r.instructions != instructions);
    return static_cast<StopReason>(r.stop);
  }
  if (m.written_pages.on)
    Iterate<true>(m);
  else
    Iterate<false>(m);
  return static_cast<StopReason>(r.stop);
}

namespace {

// The run in the form that marks the ram pages written (kMark) or the plain
// one, chosen once a run.
template <bool kMark>
[[gnu::noinline]] StopReason RunMachineAs(Machine& m, uint64_t until_cycle) {
  RunLoopState& r = m.run_loop;
  r.stop = PendingStops(m);
  if (r.stop) return static_cast<StopReason>(r.stop);
  // What the owner changed since the last run it has said with AttendAll.
  UpdateSlowSteps(m);
  if (m.debug.active) [[unlikely]] {
    RunDebugging<kMark>(m, until_cycle);
    if (r.stop || m.debug.active) return static_cast<StopReason>(r.stop);
  }
  while (r.cycles_total < until_cycle && !r.stop) {
    // A run that stopped short of every limit raised nothing: the instruction
    // it stopped before is stepped at once.
    const uint64_t limit = r.attention ? QuietLimitWithAttention(m, until_cycle) : until_cycle;
    if (limit > r.cycles_total && RunQuietIterations<false, kMark>(m, limit) == QuietEnd::kLimit)
      continue;
    Iterate<kMark>(m);
  }
  return static_cast<StopReason>(r.stop);
}

}  // namespace

StopReason RunMachine(Machine& m, uint64_t until_cycle) {
  return m.written_pages.on ? RunMachineAs<true>(m, until_cycle)
                            : RunMachineAs<false>(m, until_cycle);
}

uint64_t FramesElapsed(const Machine& m) {
  return m.run_loop.cycles_total / kCyclesPerFrame;
}

void EndFrameEarly(Machine& m, bool always_advance) {
  const uint64_t frame = static_cast<uint64_t>(kCyclesPerFrame);
  const uint64_t rest = m.run_loop.cycles_total % frame;
  RunLoopState& r = m.run_loop;
  if (rest != 0 || always_advance) r.cycles_total += frame - rest;
  // The CRTC's frame starts afresh with the new one.
  CrtcStartFrame(m.crtc);
  r.line_start = r.cycles_total;
  TimeLine(r, m);
  DropHalfLineSync(m);
  r.scanline = 0;
}

void FinishFrameEnd(Machine& m) {
  EndOfFrameCounters(m);
}

constexpr uint64_t kMaxCyclesTotal = uint64_t{1} << 56;

// The record up to the quiet runs' line work, which is worked out again
// (InvalidateLineWork).
constexpr size_t kRunLoopStateBytes = offsetof(RunLoopState, quiet_line_end);
static_assert(kRunLoopStateBytes == 144);

void SaveRunLoop(const RunLoopState& r, StateWriter& w) {
  StatePut(w, &r, kRunLoopStateBytes);
}

// The frame's counts and the line in progress index the machine's line
// tables and bound its loops; the countdowns and counts it steps by one stay
// where a running machine keeps them (a signed count stepped past its range
// would be undefined).
bool LoadRunLoop(RunLoopState& r, StateReader& in) {
  if (!StateTake(in, &r, kRunLoopStateBytes)) return false;
  r.quiet_line_end = 0;
  r.quiet_line_work = 0;
  if (!StateBoolsOk({&r.vsync_done, &r.cursor_blink_on, &r.frame_shown, &r.restarted,
                     &r.vsync_in_frame, &r.wrap_had_vsync}))
    return false;
  if (r.frame_cycles >= kCyclesPerFrame || r.scanline < 0 || r.scanline > 312) return false;
  if (r.lines_since_vsync < 0 || r.lines_since_vsync > 312) return false;
  if (r.next_line_work < 0 || r.next_line_work > kCyclesPerFrame + 400) return false;
  // The input poll counts down to 0 from at most 7 x 477 instructions, the
  // frame's presentation from at most 25 frames; the statistics are taken
  // once a second, the instructions counted a frame at a time.
  if (r.poll_countdown < 0 || r.poll_countdown > kPollSpacingMax || r.display_countdown < 0 ||
      r.display_countdown > 25)
    return false;
  for (int count :
       {r.frames_emulated, r.frames_displayed, r.instructions_in_frame, r.instructions_last_frame})
    if (count < 0 || count > kStateCountLimit) return false;
  // The clock: no machine runs for 2^56 cycles (over a thousand years), and
  // far below its top every time reckoned from it stays without overflow.
  if (r.cycles_total > kMaxCyclesTotal) return false;
  // The CRTC's line in progress: at most 256 + 256 characters of 1 us, begun
  // no later than now, at one of the two character clocks; a delayed sync
  // within it.
  return r.line_start <= r.cycles_total && r.line_end >= r.line_start &&
         r.line_end - r.line_start <= 1024 && r.half_line_vsync <= 1 &&
         (!r.half_line_vsync || r.half_line_vsync_at <= r.line_end) && r.line_clock >= 1 &&
         r.line_clock <= 2;
}
