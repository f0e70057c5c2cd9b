// The system VIA's peripherals: addressable latch and screen size, the sound
// chip strobe, the keyboard through port A and CA2, the converter and its
// end of conversion on CB1, and the fire buttons after an input poll.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "input/joystick.h"
#include "input/keyboard.h"
#include "tests/io_fixture.h"

using namespace io_test;

namespace {

class SystemViaTest : public io_test::IoMachineFixture {
 protected:
  void SetUp() override { PowerUpIoPage(); }
  void PressOnly(std::initializer_list<int> keys) {
    std::memset(m.key_matrix.keys, 0, sizeof m.key_matrix.keys);
    for (int k : keys) m.key_matrix.keys[k] = 1;
    SystemViaKeysChanged(m);
  }
  // The operating system's set-up: PB0-PB3 drive the latch, CA2 on a rising
  // edge and CA1, CB1 on a falling edge; the keyboard reading keys (latch
  // bit 3 low) or scanning itself, with port A on column 15 (no keys).
  void KeyboardSetUp(bool auto_scan, uint8_t pcr = 0x04) {
    IoWrite(m, 0xFE42, 0x0F);
    IoWrite(m, 0xFE4F, 0x0F);
    IoWrite(m, 0xFE43, 0x7F);
    IoWrite(m, 0xFE4C, pcr);
    IoWrite(m, 0xFE40, auto_scan ? 0x0B : 0x03);
    IoWrite(m, 0xFE4D, 0x7F);
  }
  // The clock moved on to CPU cycle `cycle` as the processor leaves it for an access.
  void At(uint64_t cycle) {
    ASSERT_GE(cycle, m.via_clock.now + m.via_clock.pending);
    m.via_clock.pending = static_cast<uint32_t>(cycle - m.via_clock.now);
  }
  uint64_t Cycle() { return m.via_clock.now + m.via_clock.pending; }
  bool Ca2Flag() { return IoRead(m, 0xFE4D) & kViaCA2; }
};

// Port B addresses one latch bit: bits 0-2 its number, bit 3 its level.
TEST_F(SystemViaTest, AddressableLatch) {
  struct Case {
    std::vector<uint8_t> writes;
    uint8_t latch;
    uint32_t wrap;
  } cases[] = {
      {{}, 0x00, 0x4000},
      {{0x0C, 0x05}, 0x10, 0x2000},
      {{0x0D}, 0x20, 0x5000},
      {{0x0C, 0x0D}, 0x30, 0x2800},
      {{0x0C, 0x0D, 0x04}, 0x20, 0x5000},
      {{0x0F, 0x0E, 0x09, 0x0A}, 0xC6, 0x4000},
      {{0x0F, 0x07}, 0x00, 0x4000},
      {{0xFB}, 0x08, 0x4000},  // only bits 0-3 of the value count
      {{0xFB, 0x73}, 0x00, 0x4000},
      {{0x08, 0x0B, 0x03}, 0x01, 0x4000},
  };
  for (const Case& c : cases) {
    PowerUpIoPage();
    IoWrite(m, 0xFE42, 0x0F);  // PB0-PB3 outputs
    for (uint8_t v : c.writes) IoWrite(m, 0xFE40, v);
    EXPECT_EQ(m.peripherals.addressable_latch, c.latch);
    EXPECT_EQ(ScreenWrapSize(m.peripherals), c.wrap);
    if (!c.writes.empty()) {
      EXPECT_EQ(IoImage(m)[0x40], c.writes.back());
    }
  }
  // The latch follows the pins: PB0-PB3 as inputs float high (bit 7 := 1),
  // and DDRB changes them too.
  PowerUpIoPage();
  IoWrite(m, 0xFE42, 0x00);
  EXPECT_EQ(m.peripherals.addressable_latch, 0x80);
  IoWrite(m, 0xFE40, 0x04);
  IoWrite(m, 0xFE42, 0x0F);
  EXPECT_EQ(m.peripherals.addressable_latch, 0x80);  // bit 4 := 0, already 0
  IoWrite(m, 0xFE40, 0x0C);
  EXPECT_EQ(m.peripherals.addressable_latch, 0x90);
  // Break leaves the latch.
  ResetViasBreak(m);
  EXPECT_EQ(ScreenWrapSize(m.peripherals), 0x2000u);
}

// The port-A byte reaches the sound chip when latch bit 0 goes from 0 to 1.
TEST_F(SystemViaTest, SoundChipStrobe) {
  struct Case {
    bool sound;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint32_t delivered;
    uint8_t last;
  } cases[] = {
      {true, {{0xFE4F, 0x9F}, {0xFE40, 0x00}, {0xFE40, 0x08}}, 1, 0x9F},
      {true, {{0xFE41, 0x9F}, {0xFE40, 0x00}, {0xFE40, 0x08}}, 1, 0x9F},
      {true, {{0xFE4F, 0x9F}, {0xFE40, 0x08}, {0xFE40, 0x08}}, 1, 0x9F},  // 0 before the first
      {true, {{0xFE40, 0x08}, {0xFE4F, 0x9F}, {0xFE40, 0x08}}, 1, 0x80},  // only the first
      {true, {{0xFE4F, 0x9F}, {0xFE40, 0x00}}, 0, 0},
      {true, {{0xFE4F, 0x9F}, {0xFE40, 0x09}}, 0, 0},  // another latch bit
      {true,
       {{0xFE4F, 0x81},
        {0xFE40, 0x00},
        {0xFE40, 0x08},
        {0xFE4F, 0x3F},
        {0xFE40, 0x00},
        {0xFE40, 0x08}},
       2,
       0x3F},
      {false, {{0xFE4F, 0x9F}, {0xFE40, 0x00}, {0xFE40, 0x08}}, 0, 0},
  };
  for (const Case& c : cases) {
    PowerUpIoPage();
    m.options.sound_enabled = c.sound;  // "Sound", as the owner sets it
    IoWrite(m, 0xFE42, 0x0F);
    IoWrite(m, 0xFE43, 0xFF);  // the whole bus driven by port A
    m.peripherals.addressable_latch = 0x08;
    for (auto [address, value] : c.writes) IoWrite(m, address, value);
    EXPECT_EQ(m.peripherals.sound_writes, c.delivered);
    if (c.delivered) {
      EXPECT_EQ(m.peripherals.sound_last_byte, c.last);
    }
  }
}

// With latch bit 3 low, port A names a key (PA0-PA3 column, PA4-PA6 row)
// and PA7 reads it, row 0 included; CA2 is high while the column has a key
// down in rows 1-7, its rising edge setting the flag. With latch bit 3 high
// the keyboard drives nothing on PA7 (it floats high) and scans itself.
TEST_F(SystemViaTest, KeyboardDirectRead) {
  struct Case {
    std::initializer_list<int> down;
    bool auto_scan;
    uint16_t address;
    uint8_t value;
    uint8_t read;  // 0xFE4F afterwards
    bool ca2;
  } cases[] = {
      {{0x41}, false, 0xFE4F, 0x41, 0xC1, true},
      {{}, false, 0xFE4F, 0x41, 0x41, false},
      {{0x42}, false, 0xFE4F, 0x41, 0x41, false},
      {{0x41}, false, 0xFE41, 0x41, 0xC1, true},
      {{0x41}, false, 0xFE4F, 0xC1, 0xC1, true},  // PA7 is an input: the write's bit 7 is held
      {{}, false, 0xFE4F, 0xC1, 0x41, false},
      {{0x41}, true, 0xFE4F, 0x41, 0xC1, false},  // auto-scan: PA7 not the key's
      {{}, true, 0xFE4F, 0x41, 0xC1, false},
      {{0x0F, 0x1F, 0x7F}, false, 0xFE4F, 0x0F, 0x0F, false},  // column 15 has no keys
      {{0x3A}, false, 0xFE4F, 0x3A, 0x3A, false},
      {{0x33}, false, 0xFE4F, 0x03, 0x03, true},  // a column with a key in rows 1-7
      {{0x73}, false, 0xFE4F, 0x03, 0x03, true},
      {{0x33}, false, 0xFE4F, 0x04, 0x04, false},
      {{0x33}, false, 0xFE4F, 0x13, 0x13, true},   // any row of the column
      {{0x03}, false, 0xFE4F, 0x03, 0x83, false},  // row 0 reads but never interrupts
      {{0x00}, false, 0xFE4F, 0x00, 0x80, false},  // SHIFT
      {{0x01}, false, 0xFE4F, 0x01, 0x81, false},  // CTRL
      {{0x00, 0x01, 0x09}, false, 0xFE4F, 0x09, 0x89, false},
      {{0x79}, false, 0xFE4F, 0x79, 0xF9, true},
      {{0x79}, false, 0xFE4F, 0x09, 0x09, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " := " << int(c.value)
                                    << (c.auto_scan ? " auto-scan" : ""));
    PowerUpIoPage();
    PressOnly(c.down);
    KeyboardSetUp(c.auto_scan);
    IoWrite(m, c.address, c.value);
    EXPECT_EQ(bool(ViaRegisters(m, m.system_via)[kViaIFR] & kViaCA2), c.ca2);
    EXPECT_EQ(IoRead(m, 0xFE4F), c.read);
    EXPECT_EQ(IoImage(m)[0x41], c.value);  // ORA as written
  }
}

// A flag once set stays set until IFR or register 1 clears it; going from a
// busy column straight to another busy one is no edge.
TEST_F(SystemViaTest, KeyboardCa2Edges) {
  IoWrite(m, 0xFE4E, 0x81);
  PressOnly({0x65, 0x26});
  KeyboardSetUp(false);
  IoWrite(m, 0xFE4F, 0x65);
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x81);
  EXPECT_EQ(IoRead(m, 0xFE4F), 0xE5);
  IoWrite(m, 0xFE4F, 0x00);  // CA2 falls: the flag stays
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x81);
  IoWrite(m, 0xFE4D, 0x01);
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x00);
  IoWrite(m, 0xFE4F, 0x05);
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x81);
  IoRead(m, 0xFE41);  // register 1 clears it
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x00);
  IoWrite(m, 0xFE4F, 0x06);  // column 6 busy too: no edge
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x00);
  // A key going down in the column named is an edge at the poll.
  IoWrite(m, 0xFE4F, 0x07);
  PressOnly({0x17});
  AfterInputPoll(m);
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x81);
}

// Auto-scan: the column counter runs at 1 MHz from the column port A held
// when latch bit 3 went high, so a key in column c sets the flag c + 1 VIA
// cycles after a start from column 15, and (cleared) again every 16 cycles.
// Row 0 keys never do, nor anything while latch bit 3 is low.
TEST_F(SystemViaTest, KeyboardAutoScanCa2) {
  struct Case {
    std::initializer_list<int> down;
    uint8_t pcr;
    int first;  // VIA cycles after the latch write; -1 never
  } cases[] = {
      {{0x41}, 0x04, 2},  {{0x70}, 0x04, 1},
      {{0x79}, 0x04, 10}, {{0x41, 0x42}, 0x04, 2},
      {{0x41}, 0x00, 3},  {{0x41, 0x42}, 0x00, 4},
      {{0x00}, 0x04, -1}, {{0x01, 0x09, 0x05}, 0x04, -1},
      {{}, 0x04, -1},     {{0x41}, 0x0C, -1},  // CA2 an output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << std::hex << " pcr " << int(c.pcr));
    PowerUpIoPage();
    PressOnly(c.down);
    KeyboardSetUp(false, c.pcr);
    At(1000);
    IoWrite(m, 0xFE40, 0x0B);  // VIA cycle 500: the scan starts at column 15
    IoWrite(m, 0xFE4D, 0x7F);
    for (int k = 1; k <= 40; ++k) {
      At(2 * (500 + k));
      const bool expect = c.first > 0 && (k == c.first || k == c.first + 16 || k == c.first + 32);
      EXPECT_EQ(Ca2Flag(), expect) << k;
      IoWrite(m, 0xFE4D, 0x01);
    }
    // Back to reading keys: the scan stops.
    IoWrite(m, 0xFE40, 0x03);
    IoWrite(m, 0xFE4D, 0x7F);
    At(Cycle() + 200);
    EXPECT_FALSE(Ca2Flag());
  }
}

// Through the run loop's count with the interrupt enabled: a key held makes
// the interrupt; SHIFT alone does not.
TEST_F(SystemViaTest, KeyboardAutoScanInterrupt) {
  for (int key : {0x00, 0x10}) {
    SCOPED_TRACE(key);
    PowerUpIoPage();
    KeyboardSetUp(true);
    IoWrite(m, 0xFE4E, 0x81);
    PressOnly({key});
    AfterInputPoll(m);
    StepVias(40);
    EXPECT_EQ(m.interrupts.irq_pending, key != 0x00);
  }
}

// Vertical sync reaches CA1 as the 6845 drives it, active high: a rising
// edge as it starts and a falling one as it ends, so the operating system's
// PCR (bit 0 clear, the negative edge) flags at the end.
TEST_F(SystemViaTest, VerticalSyncOnCa1) {
  struct Case {
    uint8_t pcr;
    bool at_start, at_end;
  } cases[] = {{0x04, false, true}, {0x05, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pcr));
    PowerUpIoPage();
    IoWrite(m, 0xFE4C, c.pcr);
    IoWrite(m, 0xFE4D, 0x7F);
    SystemViaVsync(m, true);
    EXPECT_EQ(bool(IoRead(m, 0xFE4D) & kViaCA1), c.at_start);
    IoWrite(m, 0xFE4D, 0x7F);
    SystemViaVsync(m, false);
    EXPECT_EQ(bool(IoRead(m, 0xFE4D) & kViaCA1), c.at_end);
  }
  // Through the run loop: one flag a frame, at the sync's start for the
  // positive edge and two lines (the operating system's sync width) later
  // for the negative one.
  for (auto [pcr, lines] : {std::pair{0x01, 0}, {0x00, 2}}) {
    SCOPED_TRACE(pcr);
    PowerUpIoPage();
    IoWrite(m, 0xFE4C, static_cast<uint8_t>(pcr));
    IoWrite(m, 0xFE4D, 0x7F);
    // Mode 0's lines and rows: lines of 128 characters at 2 MHz, 39 rows of 8
    // lines, sync at row 34 for 2 lines.
    IoWrite(m, 0xFE20, 0x9C);
    for (auto [reg, value] :
         {std::pair{0, 127}, {3, 0x24}, {4, 38}, {5, 0}, {7, 34}, {8, 0}, {9, 7}}) {
      IoWrite(m, 0xFE00, static_cast<uint8_t>(reg));
      IoWrite(m, 0xFE01, static_cast<uint8_t>(value));
    }
    RunFrames(2);
    IoWrite(m, 0xFE4D, 0x7F);
    int flags = 0;
    const uint64_t until = m.run_loop.frame_wraps + 3;
    while (m.run_loop.frame_wraps < until) {
      StepBareMachine(m);
      if (IoRead(m, 0xFE4D) & kViaCA1) {
        ++flags;
        EXPECT_EQ(m.run_loop.lines_since_vsync, lines);
        IoWrite(m, 0xFE4D, 0x7F);
      }
    }
    EXPECT_EQ(flags, 3);
  }
}

// A conversion takes 4 ms (8-bit) or 10 ms (12-bit): busy until then, then
// the result, the status and EOC falling on CB1. With nothing plugged in a
// channel converts to the middle of the range, 0x8000.
TEST_F(SystemViaTest, Converter) {
  struct Case {
    bool emulate, present1, present2;
    uint16_t axis[4];
    uint8_t write;
    int cycles;  // VIA cycles of the conversion
    uint8_t status, high, low;
  } cases[] = {
      {false, false, false, {0x1234, 0xF123, 0, 0}, 0x01, 4000, 0x61, 0x80, 0x00},
      {false, false, false, {0x1234, 0xF123, 0, 0}, 0x09, 10000, 0x69, 0x80, 0x00},
      {false, true, false, {0x1234, 0xF123, 0, 0}, 0x09, 10000, 0x79, 0xF1, 0x20},
      {false, true, false, {0x1234, 0xF123, 0, 0}, 0x01, 4000, 0x71, 0xF1, 0x20},
      {false, true, false, {0x1234, 0xF123, 0, 0}, 0x08, 10000, 0x48, 0x12, 0x30},
      {false, true, false, {0x1234, 0xF123, 0xFFFF, 0}, 0x0A, 10000, 0x6A, 0x80, 0x00},
      {false, false, true, {0, 0, 0xFFFF, 0x8000}, 0x0A, 10000, 0x7A, 0xFF, 0xF0},
      {true, false, false, {0x7FFF, 0, 0, 0}, 0x0C, 10000, 0x5C, 0x7F, 0xF0},  // flag bit copied
      {true, false, false, {0x0000, 0, 0, 0}, 0xF4, 4000, 0x44, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "write " << std::hex << int(c.write));
    PowerUpIoPage();
    m.keyboard.emulate_joystick = c.emulate;
    m.joystick_state.joystick_present[0] = c.present1;
    m.joystick_state.joystick_present[1] = c.present2;
    for (int i = 0; i < 4; ++i) m.joystick_state.axis[i] = c.axis[i];
    IoWrite(m, 0xFE4C, 0x00);  // CB1 on a falling edge
    IoWrite(m, 0xFE4E, 0x90);
    IoWrite(m, 0xFE4D, 0x7F);
    const uint8_t high_before = IoRead(m, 0xFEC1);
    At(200);
    IoWrite(m, 0xFEC0, c.write);                            // VIA cycle 100
    At(2 * (100 + c.cycles) - 2);                           // the VIA cycle before the end
    EXPECT_EQ(IoRead(m, 0xFEC0), (c.write & 0x0F) | 0x80);  // busy, not complete
    EXPECT_EQ(IoRead(m, 0xFEC1), high_before);
    EXPECT_FALSE(IoRead(m, 0xFE4D) & kViaCB1);
    At(2 * (100 + c.cycles));
    EXPECT_EQ(IoRead(m, 0xFEC0), c.status);
    EXPECT_EQ(IoRead(m, 0xFE4D), 0x90);  // CB1, and the interrupt
    EXPECT_EQ(IoRead(m, 0xFEC2), c.low);
    EXPECT_EQ(IoRead(m, 0xFEDD), c.high);  // a mirror of 0xFEC1; the read ends EOC
    EXPECT_EQ(IoRead(m, 0xFEC0), c.status | 0x80);
    EXPECT_EQ(IoRead(m, 0xFEC1), c.high);
  }
}

// EOC through the run loop's count: the interrupt comes at the end of the
// conversion, and reading the result ends EOC (a rising edge on CB1).
TEST_F(SystemViaTest, ConverterEndOfConversionOnCb1) {
  IoWrite(m, 0xFE4C, 0x10);  // CB1 on a rising edge: the read ends EOC
  IoWrite(m, 0xFE4E, 0x90);
  IoWrite(m, 0xFEC0, 0x00);
  IoWrite(m, 0xFE4D, 0x7F);
  StepVias(8001);
  EXPECT_FALSE(m.interrupts.irq_pending);
  EXPECT_EQ(IoRead(m, 0xFEC0), 0x60);
  IoRead(m, 0xFEC1);
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x90);
  IoWrite(m, 0xFE4C, 0x00);
  IoWrite(m, 0xFE4D, 0x7F);
  StepVias(1);
  IoWrite(m, 0xFEC0, 0x08);  // CPU cycle 8002: the interrupt 10,000.5 VIA cycles on
  StepVias(20000);
  EXPECT_FALSE(m.interrupts.irq_pending);
  StepVias(1);
  EXPECT_TRUE(m.interrupts.irq_pending);
}

// After each input poll port B's pins show the fire buttons of a joystick
// source; PB6 and PB7 read high; timer 1's PB7 is not lost.
TEST_F(SystemViaTest, AfterInputPoll) {
  struct Case {
    bool mapping, emulate, present1, present2, fire1, fire2;
    uint8_t port_b;
  } cases[] = {
      {false, false, false, false, true, true, 0xFF},
      {false, true, false, false, false, false, 0xFF},
      {false, false, true, false, true, false, 0xEF},
      {false, false, false, true, false, true, 0xDF},
      {false, false, true, true, true, true, 0xCF},
      {true, true, true, true, true, true, 0xFF},
  };
  for (const Case& c : cases) {
    PowerUpIoPage();
    IoWrite(m, 0xFE42, 0x80);  // PB7 an output: timer 1's
    IoWrite(m, 0xFE4B, 0x80);
    IoWrite(m, 0xFE44, 0x01);
    IoWrite(m, 0xFE45, 0x00);
    StepVias(10);  // the one-shot's time-out sets PB7
    m.joystick_state.mapping_active = c.mapping;
    m.keyboard.emulate_joystick = c.emulate;
    m.joystick_state.joystick_present[0] = c.present1;
    m.joystick_state.joystick_present[1] = c.present2;
    m.joystick_state.fire[0] = c.fire1;
    m.joystick_state.fire[1] = c.fire2;
    m.key_matrix.key_event = true;
    AfterInputPoll(m);
    EXPECT_EQ(m.system_via.port_b_input, c.port_b);
    EXPECT_EQ(IoRead(m, 0xFE40), c.port_b);
    EXPECT_FALSE(m.key_matrix.key_event);
  }
}

}  // namespace
