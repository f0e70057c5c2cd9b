// The system VIA's peripherals: the addressable latch on port B, the slow
// data bus on port A to the keyboard and the sound chip, the fire buttons on
// port B inputs, the keyboard's CA2, vertical sync on CA1, and the uPD7002
// analogue-to-digital converter (io/upd7002.h) at 0xFEC0-0xFEDF with the
// joysticks' axes on its channels and its end of conversion on CB1.
// Not modelled: the speech system (latch bits 1-2 are stored only; PB6/PB7
// read high as with none fitted), the keyboard LEDs (bits 6-7 stored only)
// and the light pen on CB2.
#pragma once
#include <cstdint>

struct Machine;

// Addressable latch outputs.
enum LatchBit : uint8_t {
  kLatchSoundWrite = 0,
  kLatchSpeechRead = 1,
  kLatchSpeechWrite = 2,
  kLatchKeyboardEnable = 3,  // 1: the keyboard scans itself; 0: PA0-6 name a key, PA7 reads it
  kLatchScreenC0 = 4,
  kLatchScreenC1 = 5,
  kLatchCapsLock = 6,
  kLatchShiftLock = 7,
};

struct SystemPeripherals {
  uint8_t addressable_latch;  // bit n = latch output n
  uint32_t sound_writes;      // bytes delivered to the sound chip since start-up
  uint8_t sound_last_byte;    // the last of them
  // The keyboard's column counter: while it scans itself it counts at 1 MHz
  // from scan_column at VIA cycle scan_origin; CA2 is high while the column
  // it drives has a key down in rows 1-7.
  uint8_t scan_column;
  uint64_t scan_origin;
  uint16_t busy_columns;  // bit c: column c has a key down in rows 1-7 (from the key matrix)
  uint64_t ca2_due;       // the next active CA2 edge of the scan, kViaNever when none counts
};

void InitSystemPeripherals(SystemPeripherals& p);
// Register 0 or 2 written: the latch follows PB0-PB3.
void SystemViaPortBChanged(Machine& m);
// Register 1, 3 or 15 written: the slow data bus changed.
void SystemViaPortAChanged(Machine& m);
// Port A and port B as their pins stand (what a read of IRA / IRB's inputs sees).
uint8_t SystemViaPortAPins(const Machine& m);
// The system VIA's CA2 flag was cleared or its PCR written: the next edge of the
// keyboard's scan.
void SystemViaRearmKeyboard(Machine& m);
// The key matrix changed (an input poll; a test that sets keys by hand).
void SystemViaKeysChanged(Machine& m);
// Vertical sync from the CRTC, active high: CA1 rises as it starts and falls
// as it ends, so with the operating system's PCR (CA1 on its negative edge)
// the flag comes at the end of the pulse.
void SystemViaVsync(Machine& m, bool in_sync);
// What fell due by VIA cycle v: the keyboard's CA2 edge and the end of conversion.
void SystemViaServeDue(Machine& m, uint64_t v);
// The earliest of those.
uint64_t SystemViaNextDue(const Machine& m);
// The converter on the I/O page: a write to 0xFEC0 starts a conversion;
// reads of its four registers.
void AdcStart(Machine& m, uint8_t value);
uint8_t AdcRead(Machine& m, int reg);
// Bytes, from latch bits 5 and 4.
inline uint32_t ScreenWrapSize(const SystemPeripherals& p) {
  // Index C1 * 2 + C0.
  constexpr uint32_t kSizes[4] = {0x4000, 0x2000, 0x5000, 0x2800};
  return kSizes[(p.addressable_latch >> kLatchScreenC0) & 3];
}
// Right after each input poll: the fire buttons on port B and the key matrix.
void AfterInputPoll(Machine& m);

// The record in a save state (core/state_io.h): the peripherals' with the
// converter's, which its section holds in the layout of one record, as
// they were when the converter's fields were the peripherals'.
struct StateWriter;
struct StateReader;
struct Upd7002;
void SavePeripherals(const SystemPeripherals& p, const Upd7002& adc, StateWriter& w);
bool LoadPeripherals(SystemPeripherals& p, Upd7002& adc, StateReader& r);
