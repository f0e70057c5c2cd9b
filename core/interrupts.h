// Restarts (power-up, Break), interrupt entry and the IRQ line.
#pragma once
#include <cstdint>

struct Machine;

struct InterruptState {
  bool irq_pending;
  bool interrupt_entered;
  bool nmi_requested;
  int nmi_countdown;
  bool illegal_alert_shown;
  bool crashed;  // the crash indication
};

void InitInterrupts(InterruptState& i);
// The cold start once the owner has cleared memory (unless the skip option
// keeps it) and loaded the ROMs: the I/O page image refilled, the VIAs'
// power-up values, paging reset, then the Break sequence.
void PowerUpMachine(Machine& m);
// The warm reset every device shares (Break); paging keeps sideways RAM.
void BreakMachine(Machine& m);
// The interrupt sequence: PC and P (B clear) pushed, I set, the vector
// loaded, and its kInterruptCycles on the clock.
constexpr int kInterruptCycles = 7;
void EnterInterrupt(Machine& m, uint16_t vector_address);
void UpdateIrqLine(Machine& m);
