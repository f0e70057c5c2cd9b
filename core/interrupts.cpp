#include "core/interrupts.h"

InterruptState interrupts;

void InitInterrupts() { interrupts = InterruptState{}; interrupts.first_read = true; }
// TODO(machine)
bool PowerUp() { return true; }
void Break() {}
void EnterInterrupt(uint16_t) {}
void UpdateIrqLine() {}
