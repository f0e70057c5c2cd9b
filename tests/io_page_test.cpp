// The I/O page: every address decoded through its device's mirrors, the
// empty bus, ROM select's writes, the VIA IRQ-bit refresh after every
// access, and a fuzz run over all 256 addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "input/joystick.h"
#include "input/keyboard.h"
#include "sound/sound_chip.h"
#include "storage/fdc8271.h"
#include "storage/tape_deck.h"
#include "tests/io_fixture.h"
#include "video/crtc6845.h"
#include "video/video_ula.h"

using namespace io_test;

namespace {

class IoPageTest : public io_test::IoMachineFixture {
 protected:
  void SetUp() override { PowerUpIoPage(); }
};

// Each device's block of SHEILA, every address of it: what a write there
// reaches and what a read returns. The empty bus reads 0xFE.
enum class Decode {
  kCrtcAddress,  // even: the register number (reads 0)
  kCrtcData,     // odd: the selected register
  kAciaControl,  // even: control / status
  kAciaData,     // odd
  kSerialUla,    // write-only
  kUlaControl,   // even, write-only
  kUlaPalette,   // odd, write-only
  kRomSelect,    // write-only
  kSystemVia,    // the register (address AND 15)
  kUserVia,
  kFdcStatus,  // +0: status / command
  kFdcResult,  // +1: result / parameter
  kFdcReset,   // +2: reads 0
  kFdcNone,    // +3: reads 0
  kFdcData,    // +4 to +7
  kEmpty,      // nothing fitted: the empty bus, writes ignored
  kAdcStatus,  // +0
  kAdcImage,   // +1 to +3: the result bytes, the test register
};

Decode DecodeOf(int low) {
  if (low < 0x08) return (low & 1) ? Decode::kCrtcData : Decode::kCrtcAddress;
  if (low < 0x10) return (low & 1) ? Decode::kAciaData : Decode::kAciaControl;
  if (low < 0x20) return Decode::kSerialUla;
  if (low < 0x30) return (low & 1) ? Decode::kUlaPalette : Decode::kUlaControl;
  if (low < 0x40) return Decode::kRomSelect;
  if (low < 0x60) return Decode::kSystemVia;
  if (low < 0x80) return Decode::kUserVia;
  if (low < 0xA0) {
    const Decode kFdc[8] = {Decode::kFdcStatus, Decode::kFdcResult, Decode::kFdcReset,
                            Decode::kFdcNone,   Decode::kFdcData,   Decode::kFdcData,
                            Decode::kFdcData,   Decode::kFdcData};
    return kFdc[low & 7];
  }
  if (low >= 0xC0 && low < 0xE0) return (low & 3) ? Decode::kAdcImage : Decode::kAdcStatus;
  return Decode::kEmpty;
}

TEST_F(IoPageTest, EveryAddressDecodesThroughItsDevicesMirrors) {
  for (int low = 0; low < 256; ++low) {
    SCOPED_TRACE(testing::Message() << "0xfe" << std::hex << low);
    PowerUpIoPage();
    for (int slot = 0; slot < kSlotCount; ++slot)
      m.memory_map.slots[slot][0] = uint8_t(0xA0 + slot);
    const uint16_t address = static_cast<uint16_t>(0xFE00 + low);
    const std::vector<uint8_t> image_before(IoImage(m), IoImage(m) + 256);
    switch (DecodeOf(low)) {
      case Decode::kCrtcAddress:
        IoWrite(m, address, 0x2E);  // R14 (five bits)
        IoWrite(m, 0xFE01, 0x15);
        EXPECT_EQ(m.crtc.r[14], 0x15);
        EXPECT_EQ(IoRead(m, address), 0x00);
        break;
      case Decode::kCrtcData:
        IoWrite(m, 0xFE00, 0x0F);  // R15
        IoWrite(m, address, 0x77);
        EXPECT_EQ(m.crtc.r[15], 0x77);
        EXPECT_EQ(IoRead(m, address), 0x77);
        IoWrite(m, 0xFE00, 0x01);  // R1: written, not read back
        IoWrite(m, address, 0x50);
        EXPECT_EQ(m.crtc.r[1], 0x50);
        EXPECT_EQ(IoRead(m, address), 0x00);
        break;
      case Decode::kAciaControl:
        m.acia.status = 0x02;
        EXPECT_EQ(IoRead(m, address), 0x02);
        IoWrite(m, address, 0x03);
        EXPECT_EQ(m.acia.control, 0x03);
        break;
      case Decode::kAciaData:  // the transmit register written, the receive register read
        m.acia.receive_data = 0x3C;
        IoWrite(m, address, 0x5A);
        EXPECT_EQ(m.acia.transmit_data, 0x5A);
        EXPECT_EQ(IoRead(m, address), 0x3C);
        break;
      case Decode::kSerialUla:
        IoWrite(m, address, 0x05);
        EXPECT_EQ(m.serial_ula.control, 0x05);
        EXPECT_EQ(IoRead(m, address), 0xFE);
        break;
      case Decode::kUlaControl:
        IoWrite(m, address, 0x9C);
        EXPECT_EQ(m.video_ula.control, 0x9C);
        EXPECT_EQ(IoRead(m, address), 0xFE);
        break;
      case Decode::kUlaPalette:
        IoWrite(m, address, 0x07);
        EXPECT_EQ(IoImage(m)[0x21], 0x07);
        EXPECT_EQ(IoRead(m, address), 0xFE);
        break;
      case Decode::kRomSelect:
        IoWrite(m, address, 0x25);
        EXPECT_EQ(m.memory_map.paged_slot, 5);
        EXPECT_EQ(m.memory_map.rom_latch, 5);
        EXPECT_EQ(m.memory_map.ram[0x8000], 0xA5);
        EXPECT_EQ(IoRead(m, address), 0xFE);
        break;
      case Decode::kSystemVia:
      case Decode::kUserVia: {
        const Via6522& via = DecodeOf(low) == Decode::kSystemVia ? m.system_via : m.user_via;
        const int reg = low & 0x0F;
        if (reg == kViaDDRA || reg == kViaDDRB || reg == kViaT1LL || reg == kViaPCR) {
          IoWrite(m, address, 0x3C);
          EXPECT_EQ(ViaRegisters(m, via)[reg], 0x3C);
          EXPECT_EQ(IoRead(m, address), 0x3C);
        }
        break;
      }
      case Decode::kFdcStatus:
        m.fdc.status = 0x10;
        EXPECT_EQ(IoRead(m, address), 0x10);
        IoWrite(m, address, 0x53);
        EXPECT_EQ(m.fdc.command, 0x13);
        break;
      case Decode::kFdcResult:
        m.fdc.result = 0x18;
        EXPECT_EQ(IoRead(m, address), 0x18);
        break;
      case Decode::kFdcReset:
      case Decode::kFdcNone: EXPECT_EQ(IoRead(m, address), 0x00); break;
      case Decode::kFdcData: EXPECT_EQ(IoRead(m, address), 0x00); break;  // no transfer
      case Decode::kEmpty:
        IoWrite(m, address, 0x12);
        EXPECT_EQ(IoRead(m, address), 0xFE);
        EXPECT_EQ(std::vector<uint8_t>(IoImage(m), IoImage(m) + 256), image_before);
        break;
      case Decode::kAdcStatus:
        m.adc.status = 0x42;
        EXPECT_EQ(IoRead(m, address), 0x42);
        break;
      case Decode::kAdcImage: {
        m.adc.high = 0x12;
        m.adc.low = 0x34;
        const uint8_t kResult[4] = {0, 0x12, 0x34, 0x00};  // +3 is the write-only test register
        EXPECT_EQ(IoRead(m, address), kResult[low & 3]);
        break;
      }
    }
  }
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

// ROM select is write-only through all of 0xFE30-0xFE3F: each write pages the
// slot (and makes it the one sideways writes go to); nothing reads it back.
TEST_F(IoPageTest, RomSelectIsWriteOnlyThroughItsBlock) {
  for (int slot = 0; slot < kSlotCount; ++slot) m.memory_map.slots[slot][0] = uint8_t(0xA0 + slot);
  IoWrite(m, 0xFE30, 0x25);
  EXPECT_EQ(m.memory_map.paged_slot, 5);
  EXPECT_EQ(m.memory_map.ram[0x8000], 0xA5);
  IoWrite(m, 0xFE32, 0x0C);
  EXPECT_EQ(m.memory_map.paged_slot, 12);
  EXPECT_EQ(m.memory_map.rom_latch, 12);
  EXPECT_EQ(m.memory_map.ram[0x8000], 0xAC);
  IoWrite(m, 0xFE3F, 0xF9);
  EXPECT_EQ(m.memory_map.paged_slot, 9);
  for (int low = 0x30; low < 0x40; ++low) {
    EXPECT_EQ(IoRead(m, static_cast<uint16_t>(0xFE00 + low)), 0xFE) << low;
    EXPECT_EQ(IoImage(m)[low], 0x80) << low;
  }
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
      "    0: Reading Mapped I/O address: 0xfea1 byte: 0xfe",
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
  m.adc.status = 0x42;
  EXPECT_EQ(IoRead(m, 0xFEC0), 0x42);
  EXPECT_EQ(IoRead(m, 0xFED4), 0x42);  // the four registers repeat up to 0xFEDF
}

// The sound chip takes port A's byte on the strobe, and only with sound on.
TEST_F(IoPageTest, SoundChipWritesThroughThePorts) {
  for (bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "sound on" : "sound off");
    PowerUpIoPage();
    m.options.sound_enabled = sound;  // "Sound", as the owner sets it
    IoWrite(m, 0xFE43, 0xFF);         // DDRA
    IoWrite(m, 0xFE42, 0x0F);         // DDRB: PB0-PB3 drive the latch
    IoWrite(m, 0xFE40, 0x0B);         // the keyboard scans itself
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
  m.options.sound_enabled = true;                                    // the sound strobe delivers
  m.joystick_state.joystick_present[0] = true;                       // the converter converts
  for (int i = 0; i < 256; i += 3) m.key_matrix.keys[i & 0x7F] = 1;  // scans find keys
  std::vector<uint8_t> before(m.memory_map.ram, m.memory_map.ram + 65536);
  for (int round = 0; round < 40; ++round) {
    // The second half with every trace category on (the lines stay in the
    // machine's batch: no owner writes them to a file).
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
