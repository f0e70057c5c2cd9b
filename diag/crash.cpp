#include "diag/crash.h"

CrashState crash_state;

// TODO(machine)
void WriteMemoryDumps() {}
bool HandleCrash(uint16_t address, uint8_t) {
  crash_state.crash_address = address;
  return true;
}
