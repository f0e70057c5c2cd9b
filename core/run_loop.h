// The run loop: one instruction per iteration, the clock in 2 MHz cycles,
// scanlines, vertical sync and the frame end. RunMachine runs the machine
// until its owner is needed (a frame end, a frame wrap, an event, a crash, a
// full trace batch) or a cycle limit, and returns; the owner paces frames,
// presents them and serves the host between runs.
#pragma once
#include <cstdint>

struct Machine;

constexpr int kCyclesPerFrame = 40000;
// The input poll comes every 1 to 3,340 instructions: a countdown from a
// multiple of 477 up to this.
constexpr int kPollSpacingMax = 7 * 477;

struct RunLoopState {
  // The pacing clock: 40,000 cycles (20 ms) from one frame wrap to the next,
  // whatever the CRTC's own frame. 0-39,999.
  uint16_t frame_cycles;
  // The frame_cycles value at which the next chip event (the end of the
  // CRTC's scan line, a delayed vertical sync) or frame wrap is due: until
  // then a step only counts cycles.
  int next_line_work;
  // The CRTC's scan line in progress, in cycles_total: when it began and
  // when it ends ((R0 + 1) characters at the ULA's character clock), with
  // the R0 and clock its end was worked out from.
  uint64_t line_start, line_end;
  uint8_t line_total, line_clock;  // R0 and cycles a character (1 or 2)
  // In the delayed field of an interlaced frame the vertical sync starts and
  // ends half a line into a line: at half_line_vsync_at (kHalfLineSync).
  uint8_t half_line_vsync;
  uint64_t half_line_vsync_at;
  uint64_t last_frame_end;  // cycles_total at the last frame end served
  int scanline;             // the CRTC's line of its frame, 0-312 (longer frames stay on 312)
  int lines_since_vsync;    // the television's line: 0-312, 0 from vertical sync
  bool vsync_done;          // the CRTC's vertical sync output is on
  bool cursor_blink_on;     // the CRTC's cursor blink phase, as of the last frame start
  int frames_emulated, frames_displayed;  // since the owner last took its statistics
  int display_countdown;
  bool frame_shown;  // the last frame end presents its frame
  int poll_countdown;
  uint32_t poll_seed;  // the input poll's pseudo-random spacing
  int instructions_in_frame, instructions_last_frame;
  uint64_t frame_wraps;   // 40,000-cycle frames since start-up
  uint64_t instructions;  // instructions since start-up
  // Emulated time in 2 MHz cycles since start-up. A restart or a crash ends
  // the frame in progress, so this stays a whole number of frames plus
  // frame_cycles, and cycles_total / 40,000 counts the frames begun.
  uint64_t cycles_total;
  uint64_t frames_presented;  // frames handed to the window since start-up
  bool restarted;             // a restart ran in this iteration: back to the top
  bool vsync_in_frame;        // a vertical sync happened since the last frame wrap
  bool wrap_had_vsync;        // at the last frame wrap: the frame had a vertical sync
  // What steps must attend to beyond the instruction and the cycle count: the
  // kAttend bits below. Zero in the usual case, so one test covers them all.
  uint8_t attention;
  // Why the run must stop at the end of this step: StopReason bits.
  uint8_t stop;
  // The crash of the last kStopCrash.
  uint16_t crash_address;
  uint8_t crash_opcode;
  // (A saved state's record ends here: what follows is worked out again.)
  // The frame_cycles value up to which quiet runs may go without the line
  // work (at or after next_line_work): the first line end whose work is seen
  // before it could be done late (one that is drawn or starts or ends the
  // vertical sync), a delayed sync, or the frame wrap. The line ends passed
  // before it are served when the run ends, as nothing they depend on (the
  // CRTC and ULA registers, the frame's display countdown) changes in it.
  uint64_t quiet_line_end;  // that line work in cycles_total; 0 when to be found again
  int quiet_line_work;
};

// What run_loop.half_line_vsync has due.
enum : uint8_t { kHalfLineSyncNone = 0, kHalfLineSyncStart = 1, kHalfLineSyncEnd = 2 };

// What RunMachine stopped for (bits; more than one may be set).
enum StopReason : uint8_t {
  kStopLimit = 0,         // the cycle limit
  kStopFrameEnd = 0x01,   // vertical sync: present (if frame_shown), serve the host
  kStopFrameWrap = 0x02,  // the 40,000-cycle frame wrap: pace the frame
  kStopEvent = 0x04,      // the event queue has something to serve
  kStopCrash = 0x08,      // a fatal opcode ran (crash_address, crash_opcode)
  kStopTrace = 0x10,      // a batch of trace lines is full
  kStopDebug = 0x20,      // the debugger stopped the machine (debug.stop says why)
  kStopHistory = 0x40,    // the debugger's batch of history entries is full
};

// The bits of run_loop.attention.
enum : uint8_t {
  kAttendEvents = 0x01,     // the step may raise interrupt events (cleared at the next step)
  kAttendIrqLine = 0x02,    // the IFR or IER may have changed: work out the IRQ line again
  kAttendDevices = 0x04,    // a disc transfer or tape process may be due
  kAttendSlowSteps = 0x08,  // tracing, the illegal-opcode alert or the skip point is on
  kAttendInterrupt = 0x10,  // an IRQ or NMI is pending, or an interrupt entry is to be paid
  kAttendAll = 0x1F,
};

void InitRunLoop(RunLoopState& r, uint32_t seed);

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveRunLoop(const RunLoopState& r, StateWriter& w);
bool LoadRunLoop(RunLoopState& r, StateReader& in);
// Runs until cycles_total reaches until_cycle or something needs the owner.
// An owner that changed the machine between runs calls AttendAll first.
StopReason RunMachine(Machine& m, uint64_t until_cycle);
// One iteration (tests, tools: everything looked at afresh first).
StopReason StepMachine(Machine& m);
// Frames of emulated time since start-up: one per frame wrap, and one more for
// each restart or crash that cut a frame short (the headless --frames count).
uint64_t FramesElapsed(const Machine& m);
// Ends the frame in progress on the emulated-time count (restarts); a crash
// passes always_advance, as the stopped machine took at least a frame.
void EndFrameEarly(Machine& m, bool always_advance);
// Makes the next step run the per-line work (the CRTC's line end, vertical
// sync, the frame wrap) whatever the count: after a change to what decides it
// (a CRTC register, the ULA's clock or teletext bit, a restart, frame_cycles
// set directly).
void InvalidateLineWork(Machine& m);
// Something outside the run (the owner, a test) changed the machine: the next
// step looks at everything afresh.
void AttendAll(Machine& m);
// The rest of the frame end, after the owner has presented the frame and
// served the host: the sound chip's write counters.
void FinishFrameEnd(Machine& m);
