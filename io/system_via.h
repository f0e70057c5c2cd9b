// The system VIA's peripherals: the addressable latch on port B, the slow
// data bus on port A to the keyboard and the sound chip, the fire buttons on
// port B inputs, and the analogue-to-digital converter at 0xFEC0-0xFEC2 whose
// end of conversion is CB1.
// Not modelled: the speech system (latch bits 1-2 are stored only), the
// keyboard LEDs (bits 6-7 stored only) and conversion time: a conversion
// completes at once.
#pragma once
#include <cstdint>

struct Machine;

// Addressable latch outputs.
enum LatchBit : uint8_t {
  kLatchSoundWrite = 0,
  kLatchSpeechRead = 1,
  kLatchSpeechWrite = 2,
  kLatchKeyboardEnable = 3,
  kLatchScreenC0 = 4,
  kLatchScreenC1 = 5,
  kLatchCapsLock = 6,
  kLatchShiftLock = 7,
};

struct SystemPeripherals {
  uint8_t addressable_latch;  // bit n = latch output n
  uint8_t adc_status;
  uint32_t sound_writes;    // bytes delivered to the sound chip since start-up
  uint8_t sound_last_byte;  // the last of them
};

void InitSystemPeripherals(SystemPeripherals& p);
void SystemViaPortBWrite(Machine& m, uint8_t value);  // register 0, after the flag changes
void PortAWrite(Machine& m, uint8_t value);           // register 1 and 15
void AdcStart(Machine& m, uint8_t value);             // write to 0xFEC0
// Bytes, from latch bits 5 and 4.
inline uint32_t ScreenWrapSize(const SystemPeripherals& p) {
  // Index C1 * 2 + C0.
  constexpr uint32_t kSizes[4] = {0x4000, 0x2000, 0x5000, 0x2800};
  return kSizes[(p.addressable_latch >> kLatchScreenC0) & 3];
}
// Right after each input poll: port_b_input, CB1 and CA2 events.
void AfterInputPoll(Machine& m);
