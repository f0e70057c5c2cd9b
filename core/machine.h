// The machine as one value: every chip's record, the clock, the inputs the
// owner feeds in and the events it takes out. A Machine holds no pointers,
// strings, host handles or host time, so it can be copied, saved and
// restored whole, and several can live side by side. A chip gets its own
// record (with the lines it is wired to, where it needs more) or the
// machine as a parameter; nothing in here calls up into the session or a
// host. Each record is saved and loaded beside its chip (core/state_io.h).
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/cpu.h"
#include "core/debug.h"
#include "core/events.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/run_loop.h"
#include "core/trace.h"
#include "input/joystick.h"
#include "input/keyboard.h"
#include "input/machine_input.h"
#include "io/acia6850.h"
#include "io/serial_ula.h"
#include "io/system_via.h"
#include "io/upd7002.h"
#include "io/via6522.h"
#include "sound/sn76489.h"
#include "sound/sound_chip.h"
#include "storage/disk_drive.h"
#include "storage/fdc8271.h"
#include "storage/tape_deck.h"
#include "video/crtc6845.h"
#include "video/renderer.h"
#include "video/teletext.h"
#include "video/video_ula.h"

// The user options that reach inside the machine; the owner keeps them in
// step with its settings.
struct MachineOptions {
  bool sound_enabled;       // the sound chip takes the slow data bus's bytes (161)
  uint8_t frame_rate_code;  // 5 = 25 frames a second, 6 = 50
  bool dip_switches[8];
  bool disable_clear_memory;  // "Disable Clear Memory on Break (OS 1.20)" (1001)
  bool illegal_alert;         // "Alert If Illegal Opcode Executed" (1003)
  bool instant_disc;          // the 8271 passes each byte as soon as the last was taken
  bool fast_tape;             // tape bytes paced by steps, not at the baud rate (406)
};

// The large records start on cache lines: the renderers' and the processor's
// wide loads and stores stay aligned.
struct Machine {
  Cpu6502 cpu;
  BusCursor bus;  // the clock within the instruction on the routed path
  alignas(64) MemoryMap memory_map;
  InterruptState interrupts;
  RunLoopState run_loop;
  Via6522 system_via, user_via;
  ViaClock via_clock;
  SystemPeripherals peripherals;
  Upd7002 adc;
  Crtc6845 crtc;
  VideoUla video_ula;
  alignas(64) FrameBuffer frame_buffer;
  alignas(64) RendererState renderer;
  TeletextState teletext;
  SoundWrites sound_writes;
  alignas(64) Sn76489 sound;
  Fdc8271 fdc;
  Acia6850 acia;
  SerialUla serial_ula;
  alignas(64) DiskDrive drives[2];
  alignas(64) TapeDeck tape_deck;
  KeyMatrix key_matrix;
  KeyboardState keyboard;
  JoystickState joystick_state;
  MachineInput input;
  MachineOptions options;
  alignas(64) TraceBuffer trace;
  EventQueue events;
  char step_text[32];  // the disassembly of the step that asked for it
  // The debugger's breakpoints, watchpoints, steps and history batch (not
  // part of a saved state).
  alignas(64) DebugState debug;
  // The ram pages written since the state copy was last brought up to the
  // machine (not part of a state or a copy). Last, so the records before
  // keep their places.
  WrittenPages written_pages;
};
static_assert(std::is_trivially_copyable_v<Machine>);

// Every record to its start-up state (no ROMs: the owner loads them, then
// powers the machine up). seed starts the input poll's spacing.
void InitMachine(Machine& m, uint32_t seed);

// ---- Events ----
void PushEvent(Machine& m, const MachineEvent& event);
void PushError(Machine& m, ErrorCode code, const char* text = "");
void PushWarning(Machine& m, const char* text);
// Takes the oldest event; false when there is none.
bool TakeEvent(Machine& m, MachineEvent* event);

inline bool Tracing(const Machine& m) {
  return m.trace.tracing;
}

// ---- The bus: the I/O page and the processor's routed accesses ----
inline uint8_t* IoImage(Machine& m) {
  return m.memory_map.ram + 0xFE00;
}
inline uint8_t* ViaRegisters(Machine& m, const Via6522& via) {
  return m.memory_map.ram + via.base;
}
inline const uint8_t* ViaRegisters(const Machine& m, const Via6522& via) {
  return m.memory_map.ram + via.base;
}

uint8_t IoRead(Machine& m, uint16_t address);               // io/io_page.cpp
void IoWrite(Machine& m, uint16_t address, uint8_t value);  // io/io_page.cpp

// A data read as the bus decodes it, with no timing: the I/O page goes to
// IoRead, all else is ram (the processor's own accesses are timed, core/cpu.cpp).
inline uint8_t ReadMemory(Machine& m, uint16_t address) {
  if ((address >> 8) == 0xFE) return IoRead(m, address);
  return m.memory_map.ram[address];
}
// A data write as the bus decodes it: below 0x8000 a plain store.
inline void WriteMemory(Machine& m, uint16_t address, uint8_t value) {
  if (!(address & 0x8000)) {
    m.memory_map.ram[address] = value;
    return;
  }
  WriteMemorySlow(m, address, value);
}
inline void Push(Machine& m, uint8_t v) {
  m.memory_map.ram[0x0100 + m.cpu.s--] = v;
}

// One instruction. want_text asks for the disassembly text of the trace line
// and the illegal-opcode alert; it is formatted before the instruction runs.
// Inline, so the caller goes straight to the opcode's handler. While it runs,
// cpu.pc already holds the address after the instruction (device handlers
// see that value). Of the step's cycles, `counted` are already on the clock
// (CountCycles); the caller counts the rest.
// With kMark the handlers that mark the pages written (WrittenPages).
template <bool kMark = false>
inline StepResult StepInstruction(Machine& m, bool want_text) {
  const char* text = want_text ? FormatStepText(m) : nullptr;
  const uint16_t pc = m.cpu.pc;
  uint16_t op16;
  const uint8_t opcode = FetchInstruction(m.memory_map.ram, pc, &op16);
  return (kMark ? kMarkingStepHandlers : kStepHandlers)[opcode](m, pc, op16, text);
}

// Puts cycles on the machine's clock: the run loop's counts and the VIAs'
// pending cycles. An instruction's accesses to the I/O pages call it for the
// cycles before each access (core/cpu.cpp), the run loop for the rest of the
// step and for an interrupt entry; so while a device handler runs,
// cycles_total and via_clock.pending stand at the start of its access.
inline void CountCycles(Machine& m, int cycles) {
  m.run_loop.cycles_total += static_cast<uint64_t>(cycles);
  m.run_loop.frame_cycles = static_cast<uint16_t>(m.run_loop.frame_cycles + cycles);
  m.via_clock.pending += static_cast<uint32_t>(cycles);
}

inline bool ViaAdvance(Machine& m, int cycles) {
  ViaClock& c = m.via_clock;
  c.pending += static_cast<uint32_t>(cycles);
  if (c.pending < c.horizon) return false;
  ViaSync(m);
  return true;
}

// Whether counting cycles more would bring the VIA counters to their horizon
// (a time-out or wrap may come within them).
inline bool ViaDueWithin(const Machine& m, int cycles) {
  const ViaClock& c = m.via_clock;
  return c.pending + static_cast<uint32_t>(cycles) >= c.horizon;
}

// ---- What steps attend to ----
// A disc transfer or tape process has begun: steps serve the byte clocks and
// the tape again until both are idle.
inline void WakeDeviceWork(Machine& m) {
  m.run_loop.attention |= kAttendDevices;
}
// A register access may have changed an IFR or IER.
inline void AttendIrqLine(Machine& m) {
  m.run_loop.attention |= kAttendIrqLine;
}
