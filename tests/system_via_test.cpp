// The system VIA's peripherals: addressable latch and screen size, the sound
// chip strobe, the keyboard scan through port A, the converter, and the
// events after an input poll.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "input/joystick.h"
#include "input/keyboard.h"
#include "io_test_support.h"
#include "shell/config.h"
#include "tests/session_fixture.h"

using namespace io_test;

namespace {

class SystemViaTest : public io_test::IoFixture {
 protected:
  void SetUp() override { PowerUpIoPage(); }
  void PressOnly(std::initializer_list<int> keys) {
    std::memset(m.key_matrix.keys, 0, sizeof m.key_matrix.keys);
    for (int k : keys) m.key_matrix.keys[k] = 1;
  }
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
    for (uint8_t v : c.writes) IoWrite(m, 0xFE40, v);
    EXPECT_EQ(m.peripherals.addressable_latch, c.latch);
    EXPECT_EQ(ScreenWrapSize(m.peripherals), c.wrap);
    if (!c.writes.empty()) {
      EXPECT_EQ(IoImage(m)[0x40], c.writes.back());
    }
  }
  // Break leaves the latch.
  IoWrite(m, 0xFE40, 0x0C);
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
    session.settings.sound_enabled = c.sound;
    SyncMachineOptions(session);
    m.peripherals.addressable_latch = 0x08;  // keyboard disabled: the bus keeps the byte
    for (auto [address, value] : c.writes) IoWrite(m, address, value);
    EXPECT_EQ(m.peripherals.sound_writes, c.delivered);
    if (c.delivered) {
      EXPECT_EQ(m.peripherals.sound_last_byte, c.last);
    }
  }
}

// Port A writes with the keyboard enabled (latch bit 3 low) test a key.
TEST_F(SystemViaTest, KeyboardScan) {
  struct Case {
    std::initializer_list<int> down;
    bool keyboard_disabled;
    uint16_t address;
    uint8_t value;
    uint8_t fe4f, fe41;  // the image bytes afterwards
    bool ca2;
  } cases[] = {
      {{0x41}, false, 0xFE4F, 0x41, 0xC1, 0xC1, true},
      {{}, false, 0xFE4F, 0x41, 0x41, 0x41, false},
      {{0x42}, false, 0xFE4F, 0x41, 0x41, 0x41, false},
      {{0x41}, false, 0xFE41, 0x41, 0xC1, 0xC1, true},
      {{0x41}, false, 0xFE4F, 0xC1, 0xC1, 0xC1, true},  // bit 7 of the write is ignored
      {{}, false, 0xFE4F, 0xC1, 0x41, 0xC1, false},
      {{0x41}, true, 0xFE4F, 0x41, 0x41, 0x41, false},  // keyboard disabled
      {{0x00}, true, 0xFE41, 0x00, 0x00, 0x00, false},
      {{0x0F}, false, 0xFE4F, 0x0F, 0x0F, 0x0F, false},  // 0x0F never scans
      {{0x0F, 0x1F, 0x7F}, false, 0xFE41, 0x0F, 0x0F, 0x0F, false},
      {{0x33}, false, 0xFE4F, 0x03, 0x03, 0x03, true},  // row 0: any key in column 3
      {{0x73}, false, 0xFE4F, 0x03, 0x03, 0x03, true},
      {{0x33}, false, 0xFE4F, 0x04, 0x04, 0x04, false},
      {{0x33}, false, 0xFE4F, 0x13, 0x13, 0x13, false},  // not row 0
      {{0x03}, false, 0xFE4F, 0x03, 0x83, 0x83, true},
      {{0x00}, false, 0xFE4F, 0x00, 0x80, 0x80, true},  // SHIFT
      {{0x79}, false, 0xFE4F, 0x79, 0xF9, 0xF9, true},
      {{0x79}, false, 0xFE4F, 0x09, 0x09, 0x09, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " := " << int(c.value));
    PowerUpIoPage();
    PressOnly(c.down);
    m.peripherals.addressable_latch = c.keyboard_disabled ? 0x08 : 0x00;
    ViaRegisters(m, m.system_via)[kViaIFR] = kViaCA2;  // every port A write clears CA2 first
    IoWrite(m, c.address, c.value);
    EXPECT_EQ(IoImage(m)[0x4F], c.fe4f);
    EXPECT_EQ(IoImage(m)[0x41], c.fe41);
    EXPECT_EQ(bool(ViaRegisters(m, m.system_via)[kViaIFR] & kViaCA2), c.ca2);
    EXPECT_EQ(IoRead(m, 0xFE4F), c.fe4f);
  }
}

// The interrupt a scan raises reaches IFR bit 7 when CA2 is enabled.
TEST_F(SystemViaTest, ScanRaisesTheInterrupt) {
  IoWrite(m, 0xFE4E, 0x81);
  PressOnly({0x65});
  IoWrite(m, 0xFE4F, 0x65);
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x81);
  EXPECT_EQ(IoRead(m, 0xFE4F), 0xE5);
  PressOnly({});
  IoWrite(m, 0xFE4F, 0x65);
  EXPECT_EQ(IoRead(m, 0xFE4D), 0x00);
  EXPECT_EQ(IoRead(m, 0xFE4F), 0x65);
}

TEST_F(SystemViaTest, Converter) {
  struct Case {
    bool emulate, present1, present2;
    uint16_t axis[4];
    uint8_t write;
    uint8_t status, high, low;
  } cases[] = {
      {false, false, false, {0x1234, 0xF123, 0, 0}, 0x01, 0x68, 0x80, 0x80},
      {false, true, false, {0x1234, 0xF123, 0, 0}, 0x01, 0x71, 0xF1, 0x20},
      {false, true, false, {0x1234, 0xF123, 0, 0}, 0x00, 0x40, 0x12, 0x30},
      {false, false, true, {0, 0, 0xFFFF, 0x8000}, 0x02, 0x72, 0xFF, 0xF0},
      {false, false, true, {0, 0, 0xFFFF, 0x8000}, 0x03, 0x63, 0x80, 0x00},
      {true, false, false, {0x7FFF, 0, 0, 0}, 0x0C, 0x5C, 0x7F, 0xF0},  // bits 2-3 copied
      {true, false, false, {0x0000, 0, 0, 0}, 0xF4, 0x44, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "write " << std::hex << int(c.write));
    PowerUpIoPage();
    m.keyboard.emulate_joystick = c.emulate;
    m.joystick_state.joystick_present[0] = c.present1;
    m.joystick_state.joystick_present[1] = c.present2;
    for (int i = 0; i < 4; ++i) m.joystick_state.axis[i] = c.axis[i];
    IoWrite(m, 0xFEC0, c.write);
    EXPECT_EQ(IoRead(m, 0xFEC0), c.status);
    EXPECT_EQ(IoRead(m, 0xFEC1), c.high);
    EXPECT_EQ(IoRead(m, 0xFEC2), c.low);
    // The conversion raises no interrupt by itself.
    EXPECT_FALSE(m.interrupts.event_adc);
  }
}

TEST_F(SystemViaTest, AfterInputPoll) {
  struct Case {
    bool mapping, emulate, present1, present2, fire1, fire2, key_event;
    uint8_t port_b;
    bool cb1, ca2;
  } cases[] = {
      {false, false, false, false, true, true, false, 0x30, false, false},
      {false, true, false, false, false, false, false, 0x30, true, false},
      {false, false, true, false, true, false, false, 0x20, true, false},
      {false, false, false, true, false, true, false, 0x10, true, false},
      {false, false, true, true, true, true, false, 0x00, true, false},
      {true, true, true, true, true, true, false, 0x30, false, false},
      {false, false, false, false, false, false, true, 0x30, false, true},
      {true, false, true, false, false, false, true, 0x30, false, true},
  };
  for (const Case& c : cases) {
    PowerUpIoPage();
    m.system_via.port_b_input = 0xFF;  // PB7 set by timer 1 is lost too
    session.joystick_mapping.active = c.mapping;
    m.joystick_state.mapping_active = c.mapping;
    m.keyboard.emulate_joystick = c.emulate;
    m.joystick_state.joystick_present[0] = c.present1;
    m.joystick_state.joystick_present[1] = c.present2;
    m.joystick_state.fire[0] = c.fire1;
    m.joystick_state.fire[1] = c.fire2;
    m.key_matrix.key_event = c.key_event;
    m.interrupts.event_adc = m.interrupts.event_key = false;
    AfterInputPoll(m);
    EXPECT_EQ(m.system_via.port_b_input, c.port_b);
    EXPECT_EQ(IoRead(m, 0xFE40), c.port_b);
    EXPECT_EQ(m.interrupts.event_adc, c.cb1);
    EXPECT_EQ(m.interrupts.event_key, c.ca2);
    EXPECT_FALSE(m.key_matrix.key_event);
  }
}

}  // namespace
