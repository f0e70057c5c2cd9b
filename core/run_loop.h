// The run loop: one instruction per iteration, the clock in 2 MHz cycles,
// scanlines, vertical sync, frame pacing and the host message pump.
#pragma once
#include <cstdint>

constexpr int kCyclesPerFrame = 40000;

struct RunLoopState {
  uint16_t frame_cycles;  // 0-39,999
  // The frame_cycles value at which the next scanline, sample tick or frame
  // wrap is due: until then a step only counts cycles.
  int next_line_work;
  int scanline;           // 0-312
  int sound_tick;         // 0-19
  int sample_tick;        // 0-99
  int lines_since_vsync;  // 0-312
  bool vsync_done;
  uint8_t cursor_blink_count;
  bool cursor_blink_on;
  int frames_emulated, frames_displayed;
  int display_countdown;
  bool frame_pending;
  bool quit_requested;
  bool halted;
  bool paused;
  uint32_t pace_deadline;  // host ms
  int last_sound_tick;
  int poll_countdown;
  int frame_count_25;
  uint32_t stats_deadline;
  int instructions_in_frame, instructions_last_frame;
  bool cursor_hidden;
  int last_mouse_x, last_mouse_y;
  uint32_t last_mouse_move;
  bool power_up_requested, break_requested, screen_toggle_requested;
  bool bullet_time;
  bool disable_clear_memory;  // "Disable Clear Memory on Break (OS 1.20)" (1001)
  bool illegal_alert;         // "Alert If Illegal Opcode Executed" (1003)
  // Statistics for the overlays and the headless runner.
  int fps, vsync_count;
  uint64_t frame_wraps;   // 40,000-cycle frames since start-up
  uint64_t instructions;  // instructions since start-up
  // Emulated time in 2 MHz cycles since start-up. A restart or a crash ends
  // the frame in progress, so this stays a whole number of frames plus
  // frame_cycles, and cycles_total / 40,000 counts the frames begun.
  uint64_t cycles_total;
  uint64_t frames_presented;  // frames handed to the window since start-up
  bool exit_requested;        // leave RunLoop through Exit (crash answered Yes)
  bool config_failed;         // the run ended because the configuration failed
  bool ended;                 // the loop is over (quit, crash answered Yes, configuration)
  bool restarted;             // PowerUp or Break ran in this iteration: back to the top
  bool vsync_in_frame;        // a vertical sync happened since the last frame wrap
  // What steps must attend to beyond the instruction and the cycle count: the
  // kAttend bits below. Zero in the usual case, so one test covers them all.
  uint8_t attention;
};

extern RunLoopState run_loop;

// Frames of emulated time since start-up: one per frame wrap, and one more for
// each restart or crash that cut a frame short (the headless --frames count).
inline uint64_t FramesElapsed() {
  return run_loop.cycles_total / kCyclesPerFrame;
}
// Ends the frame in progress on the emulated-time count (restarts); a crash
// passes always_advance, as the stopped machine took at least a frame.
void EndFrameEarly(bool always_advance);

// The debug overlay options (menus 997, 991-994, 1002, 144) and the register
// snapshot the CPU overlay shows, copied at each frame end while overlays_on.
struct OverlayState {
  bool show_cpu, show_via, show_crtc, show_palette, show_ula, show_sound;
  bool show_joystick_inputs;
  bool overlays_on;  // any of the first six
  uint8_t a, x, y, p, s;
  uint16_t pc;
};

extern OverlayState overlays;

void InitRunLoop();
// Makes the next step run the per-line work (scanline, ticks, vertical sync)
// whatever the count: after a change to what decides it (a CRTC register, the
// ULA's teletext bit, a restart, frame_cycles set directly).
void InvalidateLineWork();
// The bits of run_loop.attention.
enum : uint8_t {
  kAttendEvents = 0x01,     // the step may raise interrupt events (cleared at the next step)
  kAttendIrqLine = 0x02,    // the IFR or IER may have changed: work out the IRQ line again
  kAttendDevices = 0x04,    // a disc transfer, tape process or automatic boot may be due
  kAttendSlowSteps = 0x08,  // tracing, the illegal-opcode alert or the skip point is on
  kAttendInterrupt = 0x10,  // an IRQ or NMI is pending, or an interrupt entry is to be paid
  kAttendAll = 0x1F,
};
// A disc transfer, tape process or automatic boot has begun: steps serve the
// byte clocks and the boot again until all three are idle.
inline void WakeDeviceWork() {
  run_loop.attention |= kAttendDevices;
}
// A register access may have changed an IFR or IER.
inline void AttendIrqLine() {
  run_loop.attention |= kAttendIrqLine;
}
// The one-time set-up and the first power-up; false if the configuration failed.
bool StartRunLoop();
// One iteration; false when the loop is to end.
bool RunIteration();
// Iterates until cycles_total reaches the given count (a frame boundary, say;
// a restart or crash ends the frame early and so reaches it too); false when
// the loop is to end.
bool RunUntil(uint64_t cycles_total);
// StartRunLoop, iterate until the end, then Exit (offer to save disks).
void RunLoop();
// Exit: the offer to save modified disk images (not after a configuration failure).
void ExitRunLoop();
void PumpMessages();
// Serves host messages and the restart requests in a frame that had no
// vertical sync (R7 = 0), so the machine stays controllable.
void ServeFrameWithoutVsync();
