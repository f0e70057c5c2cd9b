// Small helpers for the I/O page, VIA, peripheral and keyboard tests.
#pragma once
#include <cstring>

#include "core/interrupts.h"
#include "core/memory.h"
#include "io/io_page.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "shell/headless/headless.h"
#include "shell/startup.h"

namespace io_test {

// The whole machine back to start-up, then what a power-up does to the I/O
// page: the image filled with 0x80 and the VIAs' power-up and Break values.
inline void PowerUpIoPage() {
  StartUpMachine(CORVALE_PROGRAM_DIR, 1);
  HeadlessReleaseAllKeys();
  std::memset(io_image, 0x80, 256);
  ResetViasPowerUp();
  ResetViasBreak();
}

// One step as the run loop makes it: the step's events cleared, the timers
// counted down, the events merged into the IFRs.
inline void StepVias(int cycles) {
  system_via.t1_event = system_via.t2_event = false;
  user_via.t1_event = user_via.t2_event = false;
  ViaCountDown(cycles);
  uint8_t* sys = ViaRegisters(system_via);
  uint8_t* usr = ViaRegisters(user_via);
  if (system_via.t1_event) sys[kViaIFR] |= kViaT1;
  if (system_via.t2_event) sys[kViaIFR] |= kViaT2;
  if (user_via.t1_event) usr[kViaIFR] |= kViaT1;
  if (user_via.t2_event) usr[kViaIFR] |= kViaT2;
  ViaRefreshIrqBit(system_via);
  ViaRefreshIrqBit(user_via);
}

inline uint8_t Ifr(const Via6522& via) {
  return ViaRegisters(via)[kViaIFR];
}
inline uint8_t Ier(const Via6522& via) {
  return ViaRegisters(via)[kViaIER];
}

}  // namespace io_test
