// 6522 VIA: ports with their data direction and input latching, the four
// control lines with their edges and handshakes, two timers, the shift
// register, and the interrupt flag (IFR) and enable (IER) registers. One
// model serves the system VIA (0xFE40) and the user VIA (0xFE60).
//
// Both VIAs run from the 1 MHz clock (one VIA cycle = two CPU cycles). Every
// timer, shift and flag is worked out from "the VIA cycle now", the cycle of
// the access as the processor's clock gives it: the timers are kept as the
// cycle they were loaded and the value they were loaded with, so a counter
// read is a subtraction, and nothing is counted per instruction. What falls
// due at a cycle (a time-out, the eighth bit of a shift, an edge of the
// keyboard's CA2, the converter's end of conversion) is found by ViaSync when
// the clock reaches it.
//
// A timer loaded with N in VIA cycle W reads N in cycle W + 1 and counts down,
// reads 0xFFFF in cycle W + N + 2 and sets its flag then; free-running timer 1
// reads the latch again in W + N + 3 (a period of N + 2 cycles).
#pragma once
#include <cstdint>

struct Machine;

// Data-sheet register numbers.
enum ViaRegister : uint8_t {
  kViaORB = 0,
  kViaORA = 1,
  kViaDDRB = 2,
  kViaDDRA = 3,
  kViaT1CL = 4,
  kViaT1CH = 5,
  kViaT1LL = 6,
  kViaT1LH = 7,
  kViaT2CL = 8,
  kViaT2CH = 9,
  kViaSR = 10,
  kViaACR = 11,
  kViaPCR = 12,
  kViaIFR = 13,
  kViaIER = 14,
  kViaORAnh = 15,
};

// IFR / IER bits.
enum ViaFlag : uint8_t {
  kViaCA2 = 0x01,
  kViaCA1 = 0x02,
  kViaSRFlag = 0x04,
  kViaCB2 = 0x08,
  kViaCB1 = 0x10,
  kViaT2 = 0x20,
  kViaT1 = 0x40,
  kViaIrq = 0x80,
};

// The control lines.
enum ViaLine : uint8_t { kViaLineCA1, kViaLineCA2, kViaLineCB1, kViaLineCB2 };

// A VIA cycle that never comes.
constexpr uint64_t kViaNever = ~uint64_t{0};

// Where the two VIAs' registers sit on the I/O page.
constexpr uint16_t kSystemViaBase = 0xFE40;
constexpr uint16_t kUserViaBase = 0xFE60;

struct Via6522 {
  uint16_t base;  // 0xFE40 or 0xFE60
  bool is_system;
  // Timer 1 reads t1_start in VIA cycle t1_base and one less each cycle on
  // (modulo 2^16); t1_due is the cycle of its next 0xFFFF that matters (the
  // flag, a PB7 change or a free-running reload), kViaNever when none does.
  uint64_t t1_base, t1_due;
  // Timer 2 likewise; while it counts PB6 pulses (ACR bit 5) it holds t2_start.
  uint64_t t2_base, t2_due;
  uint16_t t1_start, t2_start;
  bool t1_armed, t2_armed;        // the next time-out sets the flag
  bool t1_disabled, t2_disabled;  // debug options 995/996/999/1000: never signal
  int32_t t1_timeouts, t2_timeouts, t1_loads, t2_loads;  // since the last snapshot
  int32_t t1_timeouts_last, t2_timeouts_last, t1_loads_last, t2_loads_last;  // last second
  // The port pins as the outside world drives them where the VIA does not
  // (input bits): system port B the fire buttons (bits 4-5, 0 = pressed) and
  // the absent speech system (bits 6-7 high); the user port floats high.
  uint8_t port_b_input;
  uint8_t pb7;        // timer 1's PB7 output level in bit 7
  uint8_t ira_latch;  // port A pins at the last active CA1 edge (ACR bit 0)
  uint8_t irb_latch;  // port B input pins at the last active CB1 edge (ACR bit 1)
  uint8_t line_in;    // the levels on CA1, CA2, CB1, CB2 (bit n = ViaLine n)
  uint8_t line_out;   // CA2 (bit 1) and CB2 (bit 3) driven in the output modes
  // The shift register: sr_count bits shifted since the last SR access, the
  // next shift in VIA cycle sr_next (kViaNever while it waits or is off).
  uint64_t sr_next;
  uint8_t sr_count;
};

// The register bytes live in the I/O page image (ViaRegisters, core/machine.h):
// ORB, ORA, DDRB, DDRA, the latches, SR, ACR, PCR, IFR and IER as written.
void InitVias(Machine& m);
uint8_t ViaRead(Machine& m, Via6522& via, int reg);
// What ViaRead would return now, with none of its effects (a flag cleared, a
// handshake, the shift count restarted). Nothing may be due by the VIA cycle
// of now (ViaClock::due): a read would serve that first.
uint8_t ViaPeek(const Machine& m, const Via6522& via, int reg);
void ViaWrite(Machine& m, Via6522& via, int reg, uint8_t value);
// IFR bit 7 := any enabled flag set.
void ViaRefreshIrqBit(Machine& m, Via6522& via);
// A control line driven to a level from outside; the active edge (PCR) sets
// its flag, latches the port (ACR) and ends a handshake.
void ViaSetLine(Machine& m, Via6522& via, ViaLine line, bool level);

// ---- What the ports are wired to ----
// The board's (io/system_via.cpp): the system VIA's ports carry the
// addressable latch, the slow data bus and the keyboard; the user VIA's
// printer port floats high with nothing on it. The VIA asks the board for
// the levels on port A's pins (a read of IRA, the latch at an active CA1
// edge) and tells it what changed.
enum class ViaPortChange : uint8_t {
  kPortA,       // ORA or DDRA written
  kPortB,       // ORB or DDRB written
  kCa2Cleared,  // CA2's flag was cleared: its next active edge counts
  kCa2Mode,     // the PCR was written
};
uint8_t ViaPortAPins(const Machine& m, const Via6522& via);
void ViaPortChanged(Machine& m, const Via6522& via, ViaPortChange change);

// Advances the VIA clock by a step's cycles as the run loop does (ViaAdvance).
void ViaCountDown(Machine& m, int cycles);
// The VIA cycle of an access made now, with everything due by then served.
uint64_t ViaNow(Machine& m);
// The run loop counts the VIA clock lazily: the cycles of each step go into
// pending, and only when they reach horizon (the first cycle at which
// something falls due) is the clock brought up to date. Register accesses
// bring it up to date first when something is due in their VIA cycle.
//
// When ViaRead or ViaWrite runs for an access of the processor, pending
// already holds the cycles up to that access: the instruction's cycles
// before it, and for these 1 MHz devices the wait that aligns it to the
// 1 MHz clock (1 MHz cycles begin on even counts of cycles_total). So
// ViaNow is the VIA cycle the access falls in; its own two cycles are
// counted after the handler returns.
struct ViaClock {
  uint32_t pending;  // CPU cycles not yet counted into now
  uint32_t horizon;  // pending at which the next event falls due
  uint64_t now;      // CPU (2 MHz) cycles counted; VIA cycle v starts at 2v
  uint64_t due;      // the VIA cycle of the next event, kViaNever when none
};
// Counts the pending cycles into now, serves what fell due and works out the
// new horizon.
void ViaSync(Machine& m);
// The horizon again after a change of what is due (a timer load, a
// conversion started).
void ViaSchedule(Machine& m);
// The VIA cycle of an access made now: 1 MHz cycles start on even CPU
// cycles, and an access on an odd one is stretched into the next.
inline uint64_t ViaCycleNow(const ViaClock& c) {
  return (c.now + c.pending + 1) >> 1;
}
// The counters as a read in the current VIA cycle sees them.
uint16_t ViaTimer1Value(Machine& m, Via6522& via);
uint16_t ViaTimer2Value(Machine& m, Via6522& via);
// Timer 1 or 2 for a display, without serving what is due: a time-out not
// yet served shows as the count running on past it.
uint16_t ViaShowTimer(const Machine& m, const Via6522& via, int timer);
// Copies the running time-out and load counts into the last-second fields and
// zeroes them; the owner calls it once a second while statistics are shown.
void ViaSnapshotStatistics(Machine& m);
// Power-up additions: system T1 counter 0xFFFF, system IER 0.
void ResetViasPowerUp(Machine& m);
// Power-up and Break: timers unarmed, debug options off, IFRs 0, user IER 0,
// system ACR 0x20, system T2 counter 100, user port B image 0xFF.
void ResetViasBreak(Machine& m);

// The records in a save state (core/state_io.h). A VIA's registers are in
// the memory map's record, with the I/O page; LoadVia takes only the record
// of the VIA at base. The clock's horizon is worked out again after a load
// (ViaSchedule), from what the VIAs have due.
struct StateWriter;
struct StateReader;
void SaveVia(const Via6522& via, StateWriter& w);
bool LoadVia(Via6522& via, StateReader& r, uint16_t base);
void SaveViaClock(const ViaClock& clock, StateWriter& w);
bool LoadViaClock(ViaClock& clock, StateReader& r);
