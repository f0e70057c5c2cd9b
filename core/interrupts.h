// Restarts (power-up, Break), interrupt entry and the IRQ line.
#pragma once
#include <cstdint>

struct Machine;

struct InterruptState {
  bool irq_pending;
  bool interrupt_entered;
  bool nmi_requested;
  int nmi_countdown;
  bool acia_event;  // the ACIA interrupt, from its event to the next poll
  bool illegal_alert_shown;
  bool crashed;  // the crash indication
};

void InitInterrupts(InterruptState& i);

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveInterrupts(const InterruptState& i, StateWriter& w);
bool LoadInterrupts(InterruptState& i, StateReader& r);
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
