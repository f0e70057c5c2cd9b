// Restarts (power-up, Break), interrupt entry and the IRQ line.
#pragma once
#include <cstdint>

struct InterruptState {
  bool irq_pending;
  bool interrupt_entered;
  bool nmi_requested;
  int nmi_countdown;
  bool acia_event;  // the ACIA interrupt of this iteration
  bool illegal_alert_shown;
  bool first_read;  // true until the first configuration read
  // Events of the current step, merged into the IFRs by UpdateIrqLine.
  bool event_key;    // system VIA CA2
  bool event_vsync;  // system VIA CA1
  bool event_adc;    // system VIA CB1
  bool crashed;      // the crash indication
};

extern InterruptState interrupts;

void InitInterrupts();
// Both return false when the configuration read of a power-up failed
// (the run loop then ends).
bool PowerUp();
void Break();
void EnterInterrupt(uint16_t vector_address);
void UpdateIrqLine();
