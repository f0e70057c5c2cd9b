// The I/O page: mirror folding, the address table's fallback bytes and
// constants, the paging registers' read-back, the VIA IRQ-bit refresh after
// every access, and a fuzz run over all 256 addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "input/joystick.h"
#include "input/keyboard.h"
#include "io_test_support.h"
#include "shell/config.h"
#include "sound/sound_chip.h"
#include "storage/fdc8271.h"
#include "storage/tape_deck.h"
#include "tests/session_fixture.h"
#include "video/crtc6845.h"
#include "video/video_ula.h"

using namespace io_test;

namespace {

class IoPageTest : public io_test::IoFixture {
 protected:
  void SetUp() override { PowerUpIoPage(); }
};

// What an address without a device of its own does.
enum class Plain {
  kDevice,      // served by a device model (tested elsewhere)
  kImage,       // reads back the last byte written
  kIgnored,     // reads the image, writes ignored
  kZero,        // reads 0x00, writes ignored
  kHigh,        // reads 0x80, writes ignored
  kZeroStored,  // reads 0x00, writes stored in the image
};

struct Range {
  int first, last;
  Plain plain;
};

// The address table, after folding the mirrors.
constexpr Range kTable[] = {
    {0x00, 0x01, Plain::kDevice},
    {0x02, 0x07, Plain::kImage},
    {0x08, 0x09, Plain::kDevice},
    {0x0A, 0x0F, Plain::kImage},
    {0x10, 0x10, Plain::kImage},  // serial ULA: image, with the motor
                                  // as a side effect
    {0x11, 0x1F, Plain::kImage},
    {0x20, 0x21, Plain::kImage},  // video ULA, likewise
    {0x22, 0x2F, Plain::kImage},
    {0x30, 0x30, Plain::kDevice},
    {0x31, 0x31, Plain::kIgnored},
    {0x32, 0x32, Plain::kDevice},
    {0x33, 0x3F, Plain::kIgnored},
    {0x40, 0x7F, Plain::kDevice},
    {0x80, 0x81, Plain::kDevice},
    {0x82, 0x83, Plain::kZero},
    {0x84, 0x84, Plain::kDevice},
    {0x85, 0x9F, Plain::kImage},
    {0xA0, 0xA3, Plain::kHigh},
    {0xA4, 0xBF, Plain::kImage},
    {0xC0, 0xDF, Plain::kDevice},  // the converter's four registers, repeating
    {0xE0, 0xE7, Plain::kZeroStored},
    {0xE8, 0xFF, Plain::kImage},
};

Plain PlainOf(int low) {
  for (const Range& r : kTable)
    if (low >= r.first && low <= r.last) return r.plain;
  ADD_FAILURE() << "address not in the table: " << low;
  return Plain::kDevice;
}

TEST_F(IoPageTest, AddressesWithoutADevice) {
  for (int low = 0; low < 256; ++low) {
    Plain plain = PlainOf(low);
    if (plain == Plain::kDevice) continue;
    SCOPED_TRACE(testing::Message() << "0xfe" << std::hex << low);
    uint16_t address = static_cast<uint16_t>(0xFE00 + low);
    uint8_t value = static_cast<uint8_t>(low ^ 0x5A);
    uint8_t before = (plain == Plain::kZero || plain == Plain::kZeroStored) ? 0x00 : 0x80;
    EXPECT_EQ(IoRead(m, address), before);  // after power-up
    IoWrite(m, address, value);
    switch (plain) {
      case Plain::kImage:
        EXPECT_EQ(IoImage(m)[low], value);
        EXPECT_EQ(IoRead(m, address), value);
        break;
      case Plain::kIgnored:
      case Plain::kZero:
      case Plain::kHigh:
        EXPECT_EQ(IoImage(m)[low], 0x80);
        EXPECT_EQ(IoRead(m, address), before);
        break;
      case Plain::kZeroStored:
        EXPECT_EQ(IoImage(m)[low], value);
        EXPECT_EQ(IoRead(m, address), 0x00);
        break;
      case Plain::kDevice: break;
    }
  }
}

TEST_F(IoPageTest, NamedCases) {
  EXPECT_EQ(IoRead(m, 0xFE85), 0x80);
  IoWrite(m, 0xFE85, 0x12);
  EXPECT_EQ(IoRead(m, 0xFE85), 0x12);
  IoWrite(m, 0xFEE3, 0x55);
  EXPECT_EQ(IoRead(m, 0xFEE3), 0x00);
  EXPECT_EQ(IoRead(m, 0xFEA1), 0x80);
  IoWrite(m, 0xFE34, 0x12);
  EXPECT_EQ(IoRead(m, 0xFE34), 0x80);
}

// The VIA mirrors fold onto the primary registers in both directions.
TEST_F(IoPageTest, ViaMirrorsFold) {
  struct Case {
    uint16_t address;
    uint8_t primary;  // I/O image offset of the register reached
  } cases[] = {{0xFE52, 0x42}, {0xFE53, 0x43}, {0xFE5A, 0x4A}, {0xFE5B, 0x4B},
               {0xFE5C, 0x4C}, {0xFE72, 0x62}, {0xFE73, 0x63}, {0xFE7A, 0x6A},
               {0xFE7B, 0x6B}, {0xFE7C, 0x6C}, {0xFE42, 0x42}, {0xFE63, 0x63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    uint8_t value = static_cast<uint8_t>(c.address * 7 + 1);
    IoWrite(m, c.address, value);
    EXPECT_EQ(IoImage(m)[c.primary], value);
    EXPECT_EQ(IoRead(m, c.address), value);
    EXPECT_EQ(IoRead(m, 0xFE00 | c.primary), value);
    EXPECT_EQ(IoRead(m, 0xFE00 | (c.primary + 0x10)), value);
  }
  // The image bytes behind the mirrors are never touched.
  for (int low = 0x50; low < 0x60; ++low) EXPECT_EQ(IoImage(m)[low], 0x80) << low;
  for (int low = 0x70; low < 0x80; ++low) EXPECT_EQ(IoImage(m)[low], 0x80) << low;
  // A timer loaded through a mirror is the primary VIA's timer.
  IoWrite(m, 0xFE74, 0x10);
  IoWrite(m, 0xFE75, 0x00);
  EXPECT_TRUE(m.user_via.t1_armed);
  EXPECT_EQ(m.user_via.t1_start, 0x0010);
  IoWrite(m, 0xFE5E, 0xFF);
  EXPECT_EQ(IoRead(m, 0xFE4E), 0xFF);  // IER reads bit 7 as 1
}

// Bit 7 of both IFRs is brought up to date after every read and write,
// whatever the address.
TEST_F(IoPageTest, EveryAccessRefreshesTheViaIrqBits) {
  const uint16_t addresses[] = {0xFE02, 0xFE34, 0xFE85, 0xFEA0, 0xFEC1, 0xFEE0, 0xFEFF, 0xFE40};
  uint8_t* s = ViaRegisters(m, m.system_via);
  uint8_t* u = ViaRegisters(m, m.user_via);
  for (uint16_t address : addresses) {
    for (bool write : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << address << (write ? " write" : " read"));
      // Flags and enables set behind the model's back: bit 7 is stale.
      s[kViaIER] = kViaCA1;
      s[kViaIFR] = kViaCA1;
      u[kViaIER] = kViaT2;
      u[kViaIFR] = kViaT2;
      if (write)
        IoWrite(m, address, 0x00);
      else
        IoRead(m, address);
      EXPECT_EQ(s[kViaIFR], 0x80 | kViaCA1);
      EXPECT_EQ(u[kViaIFR], 0x80 | kViaT2);
      s[kViaIER] = 0;
      u[kViaIER] = kViaT1;
      if (write)
        IoWrite(m, address, 0x00);
      else
        IoRead(m, address);
      EXPECT_EQ(s[kViaIFR], kViaCA1);
      EXPECT_EQ(u[kViaIFR], kViaT2);
    }
  }
}

// 0xFE30 and 0xFE32 read the memory map's registers as they stand; their
// writes never reach the image, and the neighbours are not mirrors.
TEST_F(IoPageTest, PagingRegistersReadBack) {
  EXPECT_EQ(IoRead(m, 0xFE30), 0xFF);
  EXPECT_EQ(IoRead(m, 0xFE32), 0xFF);
  m.memory_map.paged_slot = 12;
  m.memory_map.rom_latch = 4;
  EXPECT_EQ(IoRead(m, 0xFE30), 12);
  EXPECT_EQ(IoRead(m, 0xFE32), 4);
  IoWrite(m, 0xFE3C, 0x07);
  IoWrite(m, 0xFE31, 0x07);
  IoWrite(m, 0xFE33, 0x07);
  EXPECT_EQ(m.memory_map.paged_slot, 12);
  EXPECT_EQ(m.memory_map.rom_latch, 4);
  IoWrite(m, 0xFE30, 0x25);
  IoWrite(m, 0xFE32, 0x04);
  EXPECT_EQ(IoImage(m)[0x30], 0x80);
  EXPECT_EQ(IoImage(m)[0x32], 0x80);
  EXPECT_EQ(IoRead(m, 0xFE31), 0x80);
  EXPECT_EQ(IoRead(m, 0xFE3C), 0x80);
}

// 0xFE30 pages a slot (and latches it for writes); 0xFE32 only latches.
TEST_F(IoPageTest, PagingThroughTheIoPage) {
  for (int slot = 0; slot < kSlotCount; ++slot) m.memory_map.slots[slot][0] = uint8_t(0xA0 + slot);
  IoWrite(m, 0xFE30, 0x25);
  EXPECT_EQ(m.memory_map.paged_slot, 5);
  EXPECT_EQ(m.memory_map.ram[0x8000], 0xA5);
  EXPECT_EQ(IoRead(m, 0xFE30), 5);
  EXPECT_EQ(IoRead(m, 0xFE32), 5);
  IoWrite(m, 0xFE30, 0x0C);
  EXPECT_EQ(m.memory_map.ram[0x8000], 0xAC);
  IoWrite(m, 0xFE32, 0x04);
  EXPECT_EQ(IoRead(m, 0xFE32), 4);
  EXPECT_EQ(IoRead(m, 0xFE30), 12);
  EXPECT_EQ(m.memory_map.ram[0x8000], 0xAC);  // nothing is copied
  IoWrite(m, 0xFE32, 0xF9);
  EXPECT_EQ(IoRead(m, 0xFE32), 9);
  IoWrite(m, 0xFE3C, 0x07);
  IoWrite(m, 0xFE31, 0x03);
  EXPECT_EQ(IoRead(m, 0xFE30), 12);
  EXPECT_EQ(IoRead(m, 0xFE32), 9);
  EXPECT_EQ(m.memory_map.ram[0x8000], 0xAC);
}

// "Include Mapped I/O Read/Writes": a write is traced before it is served,
// with the address as issued; a read after it, with the folded address.
TEST_F(IoPageTest, MappedIoTraceLines) {
  TraceInto(true, true);
  IoWrite(m, 0xFE53, 0x05);
  IoRead(m, 0xFE73);
  IoWrite(m, 0xFE45, 0x00);  // a timer load traces its own line after the write's
  IoRead(m, 0xFEA1);
  EXPECT_EQ(IoImage(m)[0x43], 0x05);
  std::vector<std::string> expected = {
      "    0: Writing Mapped I/O address: 0xfe53 byte: 0x 5",
      "    0: Reading Mapped I/O address: 0xfe63 byte: 0x80",
      "    0: Writing Mapped I/O address: 0xfe45 byte: 0x 0",
      "    0: VIA ST1 loaded:   128",
      "    0: Reading Mapped I/O address: 0xfea1 byte: 0x80",
  };
  EXPECT_EQ(TraceLines(), expected);
  // The option off, or tracing off: no lines.
  TraceInto(false, false);
  IoWrite(m, 0xFE53, 0x05);
  IoRead(m, 0xFE73);
  EXPECT_TRUE(TraceLines().empty());
  TraceInto(true, false);
  m.trace.tracing = false;
  IoWrite(m, 0xFE53, 0x05);
  IoRead(m, 0xFE73);
  EXPECT_EQ(m.trace.line_count, 0);
}

// The CRTC address register is a plain image byte; the converter's start is not.
TEST_F(IoPageTest, CrtcAddressAndConverterStartImage) {
  IoWrite(m, 0xFE00, 0x25);
  EXPECT_EQ(IoImage(m)[0x00], 0x25);
  IoWrite(m, 0xFEC0, 0x01);
  EXPECT_EQ(IoImage(m)[0xC0], 0x80);
  EXPECT_EQ(IoRead(m, 0xFEC0), 0x81);  // channel 1, busy, not complete
  m.peripherals.adc_status = 0x42;
  EXPECT_EQ(IoRead(m, 0xFEC0), 0x42);
  EXPECT_EQ(IoRead(m, 0xFED4), 0x42);  // the four registers repeat up to 0xFEDF
}

// 0xFE00 reads the vertical-sync status, never what was written there.
TEST_F(IoPageTest, CrtcStatusFollowsVerticalSyncOnly) {
  for (uint8_t written : {0x00, 0x20, 0xFF, 0x0C}) {
    IoWrite(m, 0xFE00, written);
    m.run_loop.vsync_done = true;
    EXPECT_EQ(IoRead(m, 0xFE00), 0x20) << int(written);
    m.run_loop.vsync_done = false;
    EXPECT_EQ(IoRead(m, 0xFE00), 0x00) << int(written);
  }
}

// Each device address reaches its own model.
TEST_F(IoPageTest, DeviceAddressesReachTheirModels) {
  // CRTC: the register selected through 0xFE00 (5 bits), data through 0xFE01.
  IoWrite(m, 0xFE00, 0x25);
  IoWrite(m, 0xFE01, 0x03);
  EXPECT_EQ(m.crtc.r[5], 0x03);
  EXPECT_EQ(IoRead(m, 0xFE01), 0x03);
  EXPECT_EQ(IoImage(m)[0x01], 0x80);  // the data register is not kept in the image
  IoWrite(m, 0xFE02, 0x01);           // not a mirror of the CRTC
  EXPECT_EQ(IoRead(m, 0xFE01), 0x03);
  // Video ULA: control and palette, both kept in the image as well.
  IoWrite(m, 0xFE20, 0x9C);
  EXPECT_EQ(m.video_ula.control, 0x9C);
  EXPECT_EQ(IoRead(m, 0xFE20), 0x9C);
  IoWrite(m, 0xFE21, 0x07);
  EXPECT_EQ(IoRead(m, 0xFE21), 0x07);
  // ACIA: status and control at 0xFE08, data at 0xFE09.
  m.tape_deck.acia_status = 0x02;
  EXPECT_EQ(IoRead(m, 0xFE08), 0x02);
  IoWrite(m, 0xFE08, 0x03);
  EXPECT_EQ(m.tape_deck.acia_control, 0x03);
  EXPECT_EQ(IoImage(m)[0x08], 0x80);
  IoWrite(m, 0xFE09, 0x5A);
  EXPECT_EQ(IoImage(m)[0x09], 0x5A);
  EXPECT_EQ(IoRead(m, 0xFE09), 0x5A);
  // Serial ULA: the image keeps the byte.
  IoWrite(m, 0xFE10, 0x85);
  EXPECT_EQ(IoRead(m, 0xFE10), 0x85);
  // 8271: status and result reads, a command write.
  m.fdc.status = 0x10;
  m.fdc.result = 0x18;
  EXPECT_EQ(IoRead(m, 0xFE80), 0x10);
  EXPECT_EQ(IoRead(m, 0xFE81), 0x18);
  IoWrite(m, 0xFE80, 0x53);
  EXPECT_EQ(m.fdc.command, 0x13);
  EXPECT_EQ(IoRead(m, 0xFE84), 0x00);  // no transfer
  EXPECT_EQ(IoImage(m)[0x80], 0x80);
}

// The sound chip takes port A's byte on the strobe, and only with sound on.
TEST_F(IoPageTest, SoundChipWritesThroughThePorts) {
  for (bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "sound on" : "sound off");
    PowerUpIoPage();
    session.settings.sound_enabled = sound;
    SyncMachineOptions(session);
    IoWrite(m, 0xFE43, 0xFF);  // DDRA
    IoWrite(m, 0xFE42, 0x0F);  // DDRB: PB0-PB3 drive the latch
    IoWrite(m, 0xFE40, 0x0B);  // the keyboard scans itself
    int silent = 0;
    for (uint8_t a : m.sound.attenuation) silent += a == 15;
    IoWrite(m, 0xFE4F, 0x90);  // tone 1 at full volume
    IoWrite(m, 0xFE40, 0x00);
    IoWrite(m, 0xFE40, 0x08);
    int after = 0;
    for (uint8_t a : m.sound.attenuation) after += a == 15;
    EXPECT_EQ(after, silent - (sound ? 1 : 0));
  }
}

// Any access of any address in any order stays inside the page image: the
// rest of memory outside the paged window is never touched.
TEST_F(IoPageTest, FuzzAllAddressesInRandomOrder) {
  std::mt19937 random(4);
  session.settings.sound_enabled = true;  // the sound strobe delivers
  SyncMachineOptions(session);
  m.joystick_state.joystick_present[0] = true;                       // the converter converts
  for (int i = 0; i < 256; i += 3) m.key_matrix.keys[i & 0x7F] = 1;  // scans find keys
  std::vector<uint8_t> before(m.memory_map.ram, m.memory_map.ram + 65536);
  for (int round = 0; round < 40; ++round) {
    // The second half with every trace category on (the lines cannot reach
    // a file here: the test folder has no Trace subfolder).
    if (round == 20) {
      TraceInto(true, true);
      m.trace.options.crtc = m.trace.options.disk = true;
      m.trace.options.tape = m.trace.options.sound = true;
    }
    std::vector<int> order(256);
    for (int i = 0; i < 256; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (int low : order) {
      uint16_t address = static_cast<uint16_t>(0xFE00 + low);
      switch (random() % 3) {
        case 0: IoRead(m, address); break;
        case 1: IoWrite(m, address, static_cast<uint8_t>(random())); break;
        default:  // a read-modify-write instruction
          IoWrite(m, address, static_cast<uint8_t>(IoRead(m, address) + 1));
          break;
      }
      StepVias(static_cast<int>(random() % 7) + 1);
    }
  }
  for (int a = 0; a < 65536; ++a) {
    if (a >= 0x8000 && a < 0xC000) continue;  // paging may copy a slot in
    if (a >= 0xFE00 && a < 0xFF00) continue;
    ASSERT_EQ(m.memory_map.ram[a], before[a]) << std::hex << a;
  }
  m.trace.tracing = false;
}

}  // namespace
