// Memory dumps and crash handling.
#pragma once
#include <cstdint>

struct CrashState {
  uint16_t crash_address;
};

extern CrashState crash_state;

void WriteMemoryDumps();
// Returns true when the run loop is to exit (answer Yes), false after PowerUp.
bool HandleCrash(uint16_t address, uint8_t opcode);
