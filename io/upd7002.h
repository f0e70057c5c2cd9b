// uPD7002 analogue-to-digital converter at 0xFEC0-0xFEDF (four registers,
// repeating): a write to the status register starts a conversion of one of
// four channels, 8 bits in 4 ms or 12 bits (10 of them accurate) in 10 ms;
// the result's high byte is at 0xFEC1, its low bits at 0xFEC2. EOC,
// the end-of-conversion output, goes low when a result is ready and high
// again when it is read or a new conversion starts. The board wires the
// channels to the two joysticks' axes and EOC to the system VIA's CB1
// (io/system_via.cpp).
// Not modelled: the noise in a result's low bits; the test register
// (write-only, reads 0).
#pragma once
#include <cstdint>

// The conversion times in VIA (1 MHz) cycles.
constexpr uint64_t kAdcCycles8Bit = 4000;
constexpr uint64_t kAdcCycles12Bit = 10000;
// What a channel converts to with nothing plugged in: the middle of the range.
constexpr uint16_t kAdcCentre = 0x8000;

struct Upd7002 {
  // 0xFEC0 as read: bits 0-1 the channel, 2 the flag, 3 the 12-bit mode (as
  // written), 4-5 the result's top two bits, 6 not busy, 7 not complete
  // (EOC's level).
  uint8_t status;
  uint8_t high, low;  // 0xFEC1, 0xFEC2
  uint64_t due;       // VIA cycle the conversion under way ends, kViaNever when none
};

// Idle: not busy, no conversion complete.
void InitUpd7002(Upd7002& adc);
// A write of control to 0xFEC0 in VIA cycle v: the conversion it names
// starts (busy, not complete) and EOC goes high.
void Upd7002Start(Upd7002& adc, uint8_t control, uint64_t v);
// The channel of the conversion under way (0-3).
inline int Upd7002Channel(const Upd7002& adc) {
  return adc.status & 3;
}
// The conversion ends with its channel's input (0-0xFFFF, full scale at
// 0xFFFF); EOC goes low.
void Upd7002Complete(Upd7002& adc, uint16_t input);
// A read of register reg (0-3). Reading the high byte of a finished
// conversion ends EOC: *eoc_rises says it went high.
uint8_t Upd7002Read(Upd7002& adc, int reg, bool* eoc_rises);
// What the read would return, without its effect.
uint8_t Upd7002Peek(const Upd7002& adc, int reg);
