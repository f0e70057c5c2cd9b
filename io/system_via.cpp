// The system VIA's peripherals. Port B's pins PB0-PB3 address one bit of the
// 74LS259 latch (bits 0-2 the bit number, bit 3 its new level), which follows
// them whenever they change. Port A is the slow data bus: the sound chip
// takes the byte on the rising edge of latch bit 0, and the keyboard reads
// it. With latch bit 3 low the keyboard's column counter holds PA0-PA3 and
// PA7 reads the key that PA4-PA6 and PA0-PA3 name; with it high the counter
// runs at 1 MHz through the 16 columns. Either way CA2 is high while the
// column driven has a key down in rows 1-7 (row 0, SHIFT, CTRL and the
// links, is left out), so a key held in auto-scan makes a CA2 edge every 16
// microseconds. The converter's channels are the joysticks' axes, its EOC
// line is CB1.
#include "io/system_via.h"

#include <cstddef>
#include <cstring>

#include "core/machine.h"
#include "core/state_io.h"
#include "io/upd7002.h"

namespace {

bool LatchOutput(const SystemPeripherals& p, int bit) {
  return (p.addressable_latch >> bit) & 1;
}

bool AutoScan(const SystemPeripherals& p) {
  return LatchOutput(p, kLatchKeyboardEnable);
}

// PA0-PA6 as driven: outputs from ORA, inputs floating high.
uint8_t DrivenPortA(const Machine& m) {
  const uint8_t* r = ViaRegisters(m, m.system_via);
  return static_cast<uint8_t>(((r[kViaORA] & r[kViaDDRA]) | ~r[kViaDDRA]) & 0x7F);
}

// The ten columns' key switches; a matrix entry beyond column 9 has no switch.
bool KeyDown(const KeyMatrix& k, uint8_t key) {
  return (key & 0x0F) < 10 && k.keys[key & 0x7F];
}

// Bit c: column c has a key down in rows 1-7. Worked out when the matrix
// changes, as the keyboard's CA2 is looked at on every port A write.
uint16_t BusyColumns(const KeyMatrix& k) {
  uint16_t busy = 0;
  for (int c = 0; c < 10; ++c)
    for (int row = 1; row < 8; ++row)
      if (k.keys[row * 16 + c]) busy = static_cast<uint16_t>(busy | 1u << c);
  return busy;
}

uint8_t ScanColumnAt(const SystemPeripherals& p, uint64_t v) {
  return static_cast<uint8_t>((p.scan_column + (v - p.scan_origin)) & 15);
}

// The CA2 level now: the driven column has a key down in rows 1-7.
bool KeyboardCa2(Machine& m, uint64_t v) {
  const uint8_t column =
      AutoScan(m.peripherals) ? ScanColumnAt(m.peripherals, v) : DrivenPortA(m) & 15;
  return (m.peripherals.busy_columns >> column) & 1;
}

// The keys, the latch's keyboard bit or the column on port A changed. While
// the keyboard scans itself the line's edges come from SystemViaRearmKeyboard;
// a column named on port A gives its edge at once.
void KeyboardChanged(Machine& m, bool was_auto) {
  SystemPeripherals& p = m.peripherals;
  Via6522& via = m.system_via;
  const uint64_t v = ViaCycleNow(m.via_clock);
  const bool is_auto = AutoScan(p);
  if (is_auto && !was_auto) {
    p.scan_column = DrivenPortA(m) & 15;  // the counter counts on from the column loaded
    p.scan_origin = v;
  }
  const bool level = KeyboardCa2(m, v);
  if (is_auto)
    via.line_in = static_cast<uint8_t>(level ? via.line_in | 2 : via.line_in & ~2);
  else
    ViaSetLine(m, via, kViaLineCA2, level);
  SystemViaRearmKeyboard(m);
}

// The end of conversion: the result of the channel's joystick axis (the
// middle with none plugged in), EOC low on CB1.
void AdcComplete(Machine& m) {
  const JoystickState& j = m.joystick_state;
  const int channel = Upd7002Channel(m.adc);
  const int stick = channel >> 1;
  const bool plugged = (j.joystick_present[stick] || (stick == 0 && m.keyboard.emulate_joystick)) &&
                       !(stick == 0 && j.mapping_active);
  Upd7002Complete(m.adc, plugged ? j.axis[channel] : kAdcCentre);
  ViaSetLine(m, m.system_via, kViaLineCB1, false);
}

}  // namespace

void InitSystemPeripherals(SystemPeripherals& p) {
  p = SystemPeripherals{};
  p.ca2_due = kViaNever;
}

uint8_t SystemViaPortAPins(const Machine& m) {
  const uint8_t* r = ViaRegisters(m, m.system_via);
  const uint8_t driven = DrivenPortA(m);
  if (r[kViaDDRA] & 0x80) return static_cast<uint8_t>(driven | (r[kViaORA] & 0x80));
  // PA7 is the keyboard's while it reads a key, else nothing drives it.
  if (AutoScan(m.peripherals) || KeyDown(m.key_matrix, driven)) return driven | 0x80;
  return driven;
}

void SystemViaPortBChanged(Machine& m) {
  SystemPeripherals& peripherals = m.peripherals;
  const uint8_t* r = ViaRegisters(m, m.system_via);
  const uint8_t pins =
      static_cast<uint8_t>((r[kViaORB] & r[kViaDDRB]) | (m.system_via.port_b_input & ~r[kViaDDRB]));
  const uint8_t old = peripherals.addressable_latch;
  const int bit = pins & 7;
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  if ((pins >> 3) & 1)
    peripherals.addressable_latch |= mask;
  else
    peripherals.addressable_latch &= ~mask;
  const uint8_t rose = static_cast<uint8_t>(peripherals.addressable_latch & ~old);
  // Sound chip write enable going high strobes the slow data bus into the chip.
  if (m.options.sound_enabled && (rose & (1u << kLatchSoundWrite))) {
    const uint8_t byte = SystemViaPortAPins(m);
    WriteSoundByte(m, byte);
    peripherals.sound_writes += 1;
    peripherals.sound_last_byte = byte;
  }
  if ((old ^ peripherals.addressable_latch) & (1u << kLatchKeyboardEnable))
    KeyboardChanged(m, (old >> kLatchKeyboardEnable) & 1);
}

void SystemViaPortAChanged(Machine& m) {
  if (!AutoScan(m.peripherals)) KeyboardChanged(m, false);
}

void SystemViaKeysChanged(Machine& m) {
  m.peripherals.busy_columns = BusyColumns(m.key_matrix);
  KeyboardChanged(m, AutoScan(m.peripherals));
}

void SystemViaRearmKeyboard(Machine& m) {
  SystemPeripherals& p = m.peripherals;
  const uint8_t* r = ViaRegisters(m, m.system_via);
  uint64_t due = kViaNever;
  // CA2 an input (PCR bit 3 clear) whose flag is clear: the next active edge.
  if (AutoScan(p) && !(r[kViaPCR] & 0x08) && !(r[kViaIFR] & kViaCA2)) {
    const uint16_t busy = p.busy_columns;
    if (busy) {
      const bool rising = r[kViaPCR] & 0x04;
      const uint64_t v = ViaCycleNow(m.via_clock);
      const uint8_t now_column = ScanColumnAt(p, v);
      for (int d = 1; d <= 16; ++d) {
        const int c = (now_column + d) & 15;
        const bool here = (busy >> c) & 1, before = (busy >> ((c - 1) & 15)) & 1;
        if (rising ? here && !before : before && !here) {
          due = v + static_cast<uint64_t>(d);
          break;
        }
      }
    }
  }
  if (due == p.ca2_due) return;
  p.ca2_due = due;
  ViaSchedule(m);
}

void SystemViaVsync(Machine& m, bool in_sync) {
  ViaSetLine(m, m.system_via, kViaLineCA1, in_sync);  // the 6845's VSYNC as it leaves the chip
}

void SystemViaServeDue(Machine& m, uint64_t v) {
  SystemPeripherals& p = m.peripherals;
  if (p.ca2_due <= v) {
    ViaRegisters(m, m.system_via)[kViaIFR] |= kViaCA2;
    p.ca2_due = kViaNever;
  }
  if (m.adc.due <= v) AdcComplete(m);
}

uint64_t SystemViaNextDue(const Machine& m) {
  const uint64_t ca2 = m.peripherals.ca2_due;
  return ca2 < m.adc.due ? ca2 : m.adc.due;
}

void AdcStart(Machine& m, uint8_t value) {
  Upd7002Start(m.adc, value, ViaNow(m));
  ViaSetLine(m, m.system_via, kViaLineCB1, true);
  ViaSchedule(m);
}

uint8_t AdcRead(Machine& m, int reg) {
  ViaNow(m);
  bool eoc_rises;
  const uint8_t value = Upd7002Read(m.adc, reg, &eoc_rises);
  if (eoc_rises) ViaSetLine(m, m.system_via, kViaLineCB1, true);
  return value;
}

// ---- The VIAs' ports on the board ----

uint8_t ViaPortAPins(const Machine& m, const Via6522& via) {
  if (&via == &m.system_via) return SystemViaPortAPins(m);
  const uint8_t* r = ViaRegisters(m, via);
  return static_cast<uint8_t>((r[kViaORA] & r[kViaDDRA]) |
                              ~r[kViaDDRA]);  // the printer port floats high
}

void ViaPortChanged(Machine& m, const Via6522& via, ViaPortChange change) {
  if (&via != &m.system_via) return;  // nothing on the user VIA's ports answers
  switch (change) {
    case ViaPortChange::kPortA: SystemViaPortAChanged(m); break;
    case ViaPortChange::kPortB: SystemViaPortBChanged(m); break;
    case ViaPortChange::kCa2Cleared:
    case ViaPortChange::kCa2Mode: SystemViaRearmKeyboard(m); break;
  }
}

void AfterInputPoll(Machine& m) {
  const JoystickState& joystick_state = m.joystick_state;
  Via6522& system_via = m.system_via;
  KeyMatrix& key_matrix = m.key_matrix;
  ViaNow(m);
  system_via.port_b_input = 0xFF;  // no speech system: PB6 and PB7 high
  if (!m.joystick_state.mapping_active &&
      (m.keyboard.emulate_joystick || joystick_state.joystick_present[0] ||
       joystick_state.joystick_present[1])) {
    if (joystick_state.fire[0]) system_via.port_b_input &= ~0x10;
    if (joystick_state.fire[1]) system_via.port_b_input &= ~0x20;
  }
  key_matrix.key_event = false;
  SystemViaKeysChanged(m);
}

namespace {

// The peripherals' section: the fields of both records in the order and
// places they had as one record (its padding saved as zeros).
struct PeripheralsSection {
  uint8_t addressable_latch;
  uint8_t adc_status;
  uint8_t adc_high, adc_low;
  uint64_t adc_due;
  uint32_t sound_writes;
  uint8_t sound_last_byte;
  uint8_t scan_column;
  uint64_t scan_origin;
  uint16_t busy_columns;
  uint64_t ca2_due;
};
static_assert(sizeof(PeripheralsSection) == 48 && offsetof(PeripheralsSection, adc_due) == 8 &&
              offsetof(PeripheralsSection, sound_writes) == 16 &&
              offsetof(PeripheralsSection, scan_origin) == 24 &&
              offsetof(PeripheralsSection, busy_columns) == 32 &&
              offsetof(PeripheralsSection, ca2_due) == 40);

}  // namespace

void SavePeripherals(const SystemPeripherals& p, const Upd7002& adc, StateWriter& w) {
  PeripheralsSection s;
  std::memset(&s, 0, sizeof s);
  s.addressable_latch = p.addressable_latch;
  s.adc_status = adc.status;
  s.adc_high = adc.high;
  s.adc_low = adc.low;
  s.adc_due = adc.due;
  s.sound_writes = p.sound_writes;
  s.sound_last_byte = p.sound_last_byte;
  s.scan_column = p.scan_column;
  s.scan_origin = p.scan_origin;
  s.busy_columns = p.busy_columns;
  s.ca2_due = p.ca2_due;
  StatePut(w, &s, sizeof s);
}

bool LoadPeripherals(SystemPeripherals& p, Upd7002& adc, StateReader& r) {
  PeripheralsSection s;
  if (!StateTake(r, &s, sizeof s)) return false;
  p.addressable_latch = s.addressable_latch;
  adc.status = s.adc_status;
  adc.high = s.adc_high;
  adc.low = s.adc_low;
  adc.due = s.adc_due;
  p.sound_writes = s.sound_writes;
  p.sound_last_byte = s.sound_last_byte;
  p.scan_column = s.scan_column;
  p.scan_origin = s.scan_origin;
  p.busy_columns = s.busy_columns;
  p.ca2_due = s.ca2_due;
  return true;
}
