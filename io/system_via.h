// The system VIA's peripherals: addressable latch, slow data bus to the
// keyboard and sound chip, fire buttons, and the analogue-to-digital converter.
#pragma once
#include <cstdint>

struct SystemPeripherals {
  uint8_t addressable_latch;  // bit n = latch output n
  uint8_t adc_status;
};

extern SystemPeripherals peripherals;

void InitSystemPeripherals();
void SystemViaPortBWrite(uint8_t value);  // register 0, after the flag changes
void PortAWrite(uint8_t value);           // register 1 and 15
void AdcStart(uint8_t value);             // write to 0xFEC0
uint32_t ScreenWrapSize();
// Right after each input poll: port_b_input, CB1 and CA2 events.
void AfterInputPoll();
