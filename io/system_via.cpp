#include "io/system_via.h"

SystemPeripherals peripherals;

// TODO(io)
void InitSystemPeripherals() { peripherals = SystemPeripherals{}; }
void SystemViaPortBWrite(uint8_t) {}
void PortAWrite(uint8_t) {}
void AdcStart(uint8_t) {}
uint32_t ScreenWrapSize() { return 0x4000; }
void AfterInputPoll() {}
