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

// The record in a save state (core/state_io.h), version 2: version 1 had
// the ACIA's one-step interrupt event among the flags (the ACIA holds its
// interrupt in its own record now).
constexpr uint32_t kInterruptsStateVersion = 2;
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
