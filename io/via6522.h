// 6522 VIA: the register file in io_image, two timers counted in 2 MHz CPU
// cycles, the interrupt flag (IFR) and enable (IER) registers. One model
// serves the system VIA (0xFE40) and the user VIA (0xFE60).
// Not modelled: the shift register, data direction masking, input latching
// (ACR bits 0-1), handshake outputs and edge polarity on CA1/CA2/CB1/CB2; the
// few input events that exist are raised as flags by the run loop.
// A timer loaded with latch L times out 2 * L + 4 CPU cycles later (L + 2
// ticks of the 1 MHz clock); a free-running timer 1 carries the overshoot into
// its next period.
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

struct Via6522 {
  uint16_t base;  // 0xFE40 or 0xFE60
  bool is_system;
  uint32_t t1_counter;  // 2 MHz cycles; 2 * L + 4 after a load; wraps after a time-out
  uint32_t t2_counter;
  bool t1_armed, t2_armed;        // signal a time-out when the counter next reaches zero
  bool t1_disabled, t2_disabled;  // debug options 995/996/999/1000: never signal
  int32_t t1_timeouts, t2_timeouts, t1_loads, t2_loads;  // since the last snapshot
  int32_t t1_timeouts_last, t2_timeouts_last, t1_loads_last, t2_loads_last;  // last second
  uint8_t port_b_input;  // system VIA only: fire buttons in bits 4-5, PB7 in bit 7
  // Time-outs of the current step, merged by UpdateIrqLine.
  bool t1_event, t2_event;
};

// The register bytes live in the I/O page image (ViaRegisters, core/machine.h).
void InitVias(Machine& m);
uint8_t ViaRead(Machine& m, Via6522& via, int reg);
void ViaWrite(Machine& m, Via6522& via, int reg, uint8_t value);
// IFR bit 7 := any enabled flag set.
void ViaRefreshIrqBit(Machine& m, Via6522& via);
// Counts all four timers down by one step's cycles and sets t1_event/t2_event
// for each time-out (the events are cleared at the start of every step).
void ViaCountDown(Machine& m, int cycles);
// The run loop counts the timers lazily: the cycles of each step go into
// pending, and only when they reach horizon (the smallest counter, where the
// first time-out or wrap could come) are they counted down, in the step where
// a step-by-step countdown would have timed out. Counter accesses and resets
// bring the counters up to date first.
//
// When ViaRead or ViaWrite runs for an access of the processor, pending
// already holds the cycles up to that access: the instruction's cycles
// before it, and for these 1 MHz devices the wait that aligns it to the
// 1 MHz clock (1 MHz cycles begin on even counts of cycles_total). So after
// ViaSync the counters stand at the access's cycle, and cycles_total + 0 is
// the 2 MHz cycle the access begins on; its own two cycles are counted after
// the handler returns.
struct ViaClock {
  uint32_t pending;  // cycles not yet counted down
  uint32_t horizon;  // the smallest of the four counters at the last catch-up
};
// Counts the pending cycles down (which cannot time out a timer unless they
// reach horizon) and works out the new horizon. Call it after changing a
// counter directly.
void ViaSync(Machine& m);
// The run loop's per-step countdown; true when the counters were brought up
// to date, and so may have raised t1_event/t2_event.
bool ViaAdvance(Machine& m, int cycles);
// Copies the running time-out and load counts into the last-second fields and
// zeroes them; the owner calls it once a second while statistics are shown.
void ViaSnapshotStatistics(Machine& m);
// Power-up additions: system T1 counter 0xFFFF, system IER 0, addressable latch 0.
void ResetViasPowerUp(Machine& m);
// Power-up and Break: timers unarmed, debug options off, IFRs 0, user IER 0,
// system ACR 0x20, system T2 counter 100, user port B image 0xFF.
void ResetViasBreak(Machine& m);

// The timer read-back of the data sheet from a counter in CPU cycles.
inline uint8_t ViaCounterLow(uint32_t counter) {
  return ((counter - 4) >> 1) & 0xFF;
}
inline uint8_t ViaCounterHigh(uint32_t counter) {
  return ((counter - 4) >> 9) & 0xFF;
}
