#include "io/via6522.h"

Via6522 system_via;
Via6522 user_via;

// TODO(io)
void InitVias() {
  system_via = Via6522{};
  system_via.base = 0xFE40;
  system_via.is_system = true;
  user_via = Via6522{};
  user_via.base = 0xFE60;
}
uint8_t ViaRead(Via6522& via, int reg) { return ViaRegisters(via)[reg & 15]; }
void ViaWrite(Via6522& via, int reg, uint8_t value) { ViaRegisters(via)[reg & 15] = value; }
void ViaRefreshIrqBit(Via6522&) {}
void ViaCountDown(int) {}
void ViaSnapshotStatistics() {}
void ResetViasPowerUp() {}
void ResetViasBreak() {}
