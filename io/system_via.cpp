// The system VIA's peripherals. Port B writes address one bit of the 74LS259
// latch (bits 0-2 the bit number, bit 3 its new level). Port A is the slow
// data bus: the sound chip takes the byte on the rising edge of latch bit 0,
// and while latch bit 3 is low the keyboard compares the key number on the
// bus with its matrix and pulls bit 7 high for a pressed key.
#include "io/system_via.h"

#include "core/machine.h"

namespace {

constexpr uint8_t kPortB = 0x40;    // io_image offset of the system VIA's ORB
constexpr uint8_t kPortA = 0x41;    // ORA
constexpr uint8_t kPortANh = 0x4F;  // ORA without handshake
constexpr uint8_t kAdcHigh = 0xC1;
constexpr uint8_t kAdcLow = 0xC2;

bool LatchOutput(const SystemPeripherals& p, int bit) {
  return (p.addressable_latch >> bit) & 1;
}

}  // namespace

void InitSystemPeripherals(SystemPeripherals& p) {
  p = SystemPeripherals{};
}

void SystemViaPortBWrite(Machine& m, uint8_t value) {
  SystemPeripherals& peripherals = m.peripherals;
  uint8_t* const io_image = IoImage(m);
  bool old0 = LatchOutput(peripherals, kLatchSoundWrite);
  int bit = value & 7;
  uint8_t mask = static_cast<uint8_t>(1u << bit);
  if ((value >> 3) & 1)
    peripherals.addressable_latch |= mask;
  else
    peripherals.addressable_latch &= ~mask;
  // Sound chip write enable going high strobes the port-A byte into the chip.
  if (m.options.sound_enabled && bit == kLatchSoundWrite && !old0 &&
      LatchOutput(peripherals, kLatchSoundWrite)) {
    WriteSoundByte(m, io_image[kPortA]);
    peripherals.sound_writes += 1;
    peripherals.sound_last_byte = io_image[kPortA];
  }
  io_image[kPortB] = value;
}

void PortAWrite(Machine& m, uint8_t value) {
  uint8_t* const io_image = IoImage(m);
  const KeyMatrix& key_matrix = m.key_matrix;
  io_image[kPortA] = value;
  io_image[kPortANh] = value & 0x7F;
  uint8_t* ifr = &ViaRegisters(m, m.system_via)[kViaIFR];
  *ifr &= ~kViaCA2;
  // 0x0F is the operating system's "no key" value; latch bit 3 high disables
  // the keyboard's comparator.
  if (value == 0x0F || LatchOutput(m.peripherals, kLatchKeyboardEnable)) return;
  uint8_t k = value & 0x7F;
  if (key_matrix.keys[k]) {
    io_image[kPortANh] = io_image[kPortA] = k | 0x80;
    *ifr |= kViaCA2;
    return;
  }
  // Row 0 selected: the column line reports any pressed key in that column.
  if ((k & 0x70) == 0) {
    for (int j = k & 0x0F; j < 256; j += 16) {
      if (key_matrix.keys[j]) {
        *ifr |= kViaCA2;
        return;
      }
    }
  }
}

void AdcStart(Machine& m, uint8_t value) {
  const JoystickState& joystick_state = m.joystick_state;
  SystemPeripherals& peripherals = m.peripherals;
  uint8_t* const io_image = IoImage(m);
  if (!m.keyboard.emulate_joystick && !joystick_state.joystick_present[0] &&
      !joystick_state.joystick_present[1]) {
    peripherals.adc_status = 0x68;
    return;
  }
  uint16_t p = joystick_state.axis[value & 3];
  io_image[kAdcHigh] = p >> 8;
  io_image[kAdcLow] = p & 0xF0;
  peripherals.adc_status = (value & 0x0F) | 0x40 | ((p >> 10) & 0x30);
}

void AfterInputPoll(Machine& m) {
  const JoystickState& joystick_state = m.joystick_state;
  Via6522& system_via = m.system_via;
  InterruptState& interrupts = m.interrupts;
  KeyMatrix& key_matrix = m.key_matrix;
  system_via.port_b_input = 0x30;
  if (!m.joystick_state.mapping_active &&
      (m.keyboard.emulate_joystick || joystick_state.joystick_present[0] ||
       joystick_state.joystick_present[1])) {
    interrupts.event_adc = true;
    if (joystick_state.fire[0]) system_via.port_b_input = 0x20;
    if (joystick_state.fire[1]) system_via.port_b_input &= ~0x20;
  }
  if (key_matrix.key_event) {
    interrupts.event_key = true;
    key_matrix.key_event = false;
  }
}
