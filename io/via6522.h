// 6522 VIA: register file in io_image, two timers counted in 2 MHz cycles,
// interrupt flag and enable registers. Not modelled: shift register, data
// direction masking, latching, handshake outputs, edge polarity.
#pragma once
#include <cstdint>
#include "core/memory.h"

// Data-sheet register numbers.
enum ViaRegister : uint8_t {
  kViaORB = 0, kViaORA = 1, kViaDDRB = 2, kViaDDRA = 3, kViaT1CL = 4, kViaT1CH = 5,
  kViaT1LL = 6, kViaT1LH = 7, kViaT2CL = 8, kViaT2CH = 9, kViaSR = 10, kViaACR = 11,
  kViaPCR = 12, kViaIFR = 13, kViaIER = 14, kViaORAnh = 15,
};

struct Via6522 {
  uint16_t base;          // 0xFE40 or 0xFE60
  bool is_system;
  uint32_t t1_counter;    // 2 MHz cycles; 2 * L + 4 after a load
  uint32_t t2_counter;
  bool t1_armed, t2_armed;
  bool t1_disabled, t2_disabled;
  int32_t t1_timeouts, t2_timeouts, t1_loads, t2_loads;
  int32_t t1_timeouts_last, t2_timeouts_last, t1_loads_last, t2_loads_last;
  uint8_t port_b_input;   // system VIA only
  // Time-outs of the current step, merged by UpdateIrqLine.
  bool t1_event, t2_event;
};

extern Via6522 system_via;
extern Via6522 user_via;

// The sixteen register bytes in io_image.
inline uint8_t* ViaRegisters(const Via6522& via) { return io_image + (via.base - 0xFE00); }

void InitVias();
uint8_t ViaRead(Via6522& via, int reg);
void ViaWrite(Via6522& via, int reg, uint8_t value);
void ViaRefreshIrqBit(Via6522& via);
void ViaCountDown(int cycles);
void ViaSnapshotStatistics();
void ResetViasPowerUp();  // power-up additions: system T1 counter 0xFFFF, IER 0
void ResetViasBreak();    // power-up and Break
