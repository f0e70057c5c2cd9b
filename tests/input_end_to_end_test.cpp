// Input end to end: the headless host's scripts drive the machine, and
// 6502 code reads what they did through the VIA and the converter, the way
// the operating system does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"

namespace {

namespace fs = std::filesystem;

// A program folder whose operating-system image is the given code at C000
// (reset vector C000; interrupts are never enabled).
class InputEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("corvale_input_e2e_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "Roms");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void WriteMos(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> rom(16384, 0xEA);
    std::copy(code.begin(), code.end(), rom.begin());
    rom[0x3FFA] = 0x00, rom[0x3FFB] = 0xC0;  // NMI
    rom[0x3FFC] = 0x00, rom[0x3FFD] = 0xC0;  // reset
    rom[0x3FFE] = 0x00, rom[0x3FFF] = 0xC0;  // IRQ
    std::ofstream(folder_ / "Roms" / "TESTMOS", std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    std::ofstream(folder_ / "corvale.config") << "SOCKET MOS TESTMOS\n";
  }
  // Runs the headless program and returns the 256 bytes of the log at 2000.
  std::vector<uint8_t> RunAndDumpLog(std::vector<std::string> args) {
    std::string dump = (folder_ / "log.bin").string();
    args.insert(args.begin(), {"--dir", folder_.string(), "--dump-memory", "2000:100:" + dump});
    EXPECT_EQ(HeadlessMain(args), 0);
    std::ifstream in(dump, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  fs::path folder_;
};

// Scans the whole matrix as an operating system does (key number out on port
// A, bit 7 back) and logs every stable change: the pressed key numbers in
// ascending order, then FF.
const std::vector<uint8_t> kKeyScanLogger = {
    0x78,              // C000 SEI
    0xD8,              // C001 CLD
    0xA2, 0xFF,        // C002 LDX #$FF
    0x9A,              // C004 TXS
    0xA9, 0x7F,        // C005 LDA #$7F
    0x8D, 0x43, 0xFE,  // C007 STA $FE43
    0xA9, 0x00,        // C00A LDA #$00
    0x85, 0x70,        // C00C STA $70
    0xA9, 0x20,        // C00E LDA #$20
    0x85, 0x71,        // C010 STA $71
    0xA9, 0x55,        // C012 LDA #$55
    0x8D, 0x80, 0x03,  // C014 STA $0380
    0xA2, 0x00,        // C017 LDX #$00
    0x8E, 0x4F, 0xFE,  // C019 STX $FE4F
    0xAD, 0x4F, 0xFE,  // C01C LDA $FE4F
    0x29, 0x80,        // C01F AND #$80
    0x9D, 0x00, 0x03,  // C021 STA $0300,X
    0xE8,              // C024 INX
    0x10, 0xF2,        // C025 BPL key
    0xA2, 0x00,        // C027 LDX #$00
    0xBD, 0x00, 0x03,  // C029 LDA $0300,X
    0xDD, 0x00, 0x04,  // C02C CMP $0400,X
    0xD0, 0x13,        // C02F BNE unstable
    0xE8,              // C031 INX
    0x10, 0xF5,        // C032 BPL same
    0xA2, 0x00,        // C034 LDX #$00
    0xBD, 0x00, 0x03,  // C036 LDA $0300,X
    0xDD, 0x80, 0x03,  // C039 CMP $0380,X
    0xD0, 0x14,        // C03C BNE changed
    0xE8,              // C03E INX
    0x10, 0xF5,        // C03F BPL logged
    0x4C, 0x17, 0xC0,  // C041 JMP scan
    0xA2, 0x00,        // C044 LDX #$00
    0xBD, 0x00, 0x03,  // C046 LDA $0300,X
    0x9D, 0x00, 0x04,  // C049 STA $0400,X
    0xE8,              // C04C INX
    0x10, 0xF7,        // C04D BPL keep
    0x4C, 0x17, 0xC0,  // C04F JMP scan
    0xA2, 0x00,        // C052 LDX #$00
    0xA0, 0x00,        // C054 LDY #$00
    0xBD, 0x00, 0x03,  // C056 LDA $0300,X
    0x9D, 0x80, 0x03,  // C059 STA $0380,X
    0xF0, 0x09,        // C05C BEQ next
    0x8A,              // C05E TXA
    0x91, 0x70,        // C05F STA ($70),Y
    0xE6, 0x70,        // C061 INC $70
    0xD0, 0x02,        // C063 BNE next
    0xE6, 0x71,        // C065 INC $71
    0xE8,              // C067 INX
    0x10, 0xEC,        // C068 BPL copy
    0xA9, 0xFF,        // C06A LDA #$FF
    0x91, 0x70,        // C06C STA ($70),Y
    0xE6, 0x70,        // C06E INC $70
    0xD0, 0x02,        // C070 BNE done
    0xE6, 0x71,        // C072 INC $71
    0x4C, 0x17, 0xC0,  // C074 JMP scan
};

TEST_F(InputEndToEnd, TypedTextReachesTheMatrixWithShiftWhereTheBbcNeedsIt) {
  WriteMos(kKeyScanLogger);
  std::vector<uint8_t> log = RunAndDumpLog({"--frames", "120", "--type", "Hello, World!\\n@50"});
  ASSERT_EQ(log.size(), 256u);
  // The log ends at its last FF; a 00 before it is SHIFT.
  std::vector<std::vector<int>> sets;
  std::vector<int> current;
  for (uint8_t b : log) {
    if (b == 0xFF) {
      sets.push_back(current);
      current.clear();
    } else {
      current.push_back(b);
    }
  }
  // Each character: its keys down, then nothing down.
  const std::vector<std::vector<int>> chars = {
      {0x00, 0x54},  // H with SHIFT
      {0x22},        // e
      {0x56},        // l
      {0x56},        // l
      {0x36},        // o
      {0x66},        // ,
      {0x62},        // space
      {0x00, 0x21},  // W with SHIFT
      {0x36},        // o
      {0x33},        // r
      {0x56},        // l
      {0x32},        // d
      {0x00, 0x30},  // ! is SHIFT and 1
      {0x49},        // RETURN
  };
  std::vector<std::vector<int>> expected = {{}};
  for (const auto& c : chars) {
    expected.push_back(c);
    expected.push_back({});
  }
  EXPECT_EQ(sets, expected);
}

// Converts channels 0 and 1 and reads port B; logs every change of (port B,
// X high byte, status, Y high byte, Y low byte), five bytes an entry.
const std::vector<uint8_t> kJoystickLogger = {
    0x78,              // C000 SEI
    0xD8,              // C001 CLD
    0xA2, 0xFF,        // C002 LDX #$FF
    0x9A,              // C004 TXS
    0xA9, 0x00,        // C005 LDA #$00
    0x85, 0x70,        // C007 STA $70
    0xA9, 0x20,        // C009 LDA #$20
    0x85, 0x71,        // C00B STA $71
    0xA9, 0x55,        // C00D LDA #$55
    0x85, 0x80,        // C00F STA $80
    0xAD, 0x40, 0xFE,  // C011 LDA $FE40
    0x85, 0x90,        // C014 STA $90
    0xA9, 0x00,        // C016 LDA #$00
    0x8D, 0xC0, 0xFE,  // C018 STA $FEC0
    0xAD, 0xC0, 0xFE,  // C01B LDA $FEC0: busy until the conversion ends
    0x30, 0xFB,        // C01E BMI busy
    0xAD, 0xC1, 0xFE,  // C020 LDA $FEC1
    0x85, 0x91,        // C023 STA $91
    0xA9, 0x01,        // C025 LDA #$01
    0x8D, 0xC0, 0xFE,  // C027 STA $FEC0
    0xAD, 0xC0, 0xFE,  // C02A LDA $FEC0
    0x30, 0xFB,        // C02D BMI busy
    0xAD, 0xC0, 0xFE,  // C02F LDA $FEC0
    0x85, 0x92,        // C032 STA $92
    0xAD, 0xC1, 0xFE,  // C034 LDA $FEC1
    0x85, 0x93,        // C037 STA $93
    0xAD, 0xC2, 0xFE,  // C039 LDA $FEC2
    0x85, 0x94,        // C03C STA $94
    0xAD, 0x40, 0xFE,  // C03E LDA $FE40
    0xC5, 0x90,        // C041 CMP $90
    0xD0, 0xCC,        // C043 BNE loop
    0xA2, 0x00,        // C045 LDX #$00
    0xB5, 0x90,        // C047 LDA $90,X
    0xD5, 0x80,        // C049 CMP $80,X
    0xD0, 0x08,        // C04B BNE changed
    0xE8,              // C04D INX
    0xE0, 0x05,        // C04E CPX #$05
    0xD0, 0xF5,        // C050 BNE cmp
    0x4C, 0x11, 0xC0,  // C052 JMP loop
    0xA2, 0x00,        // C055 LDX #$00
    0xA0, 0x00,        // C057 LDY #$00
    0xB5, 0x90,        // C059 LDA $90,X
    0x95, 0x80,        // C05B STA $80,X
    0x91, 0x70,        // C05D STA ($70),Y
    0xC8,              // C05F INY
    0xE8,              // C060 INX
    0xE0, 0x05,        // C061 CPX #$05
    0xD0, 0xF4,        // C063 BNE copy
    0x18,              // C065 CLC
    0xA5, 0x70,        // C066 LDA $70
    0x69, 0x05,        // C068 ADC #$05
    0x85, 0x70,        // C06A STA $70
    0x90, 0x02,        // C06C BCC loop2
    0xE6, 0x71,        // C06E INC $71
    0x4C, 0x11, 0xC0,  // C070 JMP loop
};

TEST_F(InputEndToEnd, ConverterAndFireButtonsFollowTheHeadlessJoystick) {
  WriteMos(kJoystickLogger);
  // Raw host positions: 0 at the left or top; the machine sees them inverted.
  std::vector<uint8_t> log =
      RunAndDumpLog({"--frames", "40", "--joystick", "1:32768,32768,0@0", "--joystick",
                     "1:65535,3804,1@10",  // Y = 0xF123
                     "--joystick", "1:0,65535,2@20", "--joystick", "1:4660,22136,15@30"});
  ASSERT_EQ(log.size(), 256u);
  struct Entry {
    uint8_t port_b, x_high, status, y_high, y_low;
  };
  const Entry expected[] = {
      {0xFF, 0x7F, 0x51, 0x7F, 0xF0},  // centre, no button
      {0xEF, 0x00, 0x71, 0xF1, 0x20},  // right, Y 0xF123, button 1: fire 1 (bit 4 low)
      {0xDF, 0xFF, 0x41, 0x00, 0x00},  // left and down, button 2: fire 2 (bit 5 low)
      {0xCF, 0xED, 0x61, 0xA9, 0x80},  // X 0xEDCB, Y 0xA987, buttons 1-4: both fire
  };
  // Entries before the first poll show the start-up values; skip to the centre.
  size_t start = 0;
  while (start + 5 <= log.size() && !(log[start] == 0xFF && log[start + 1] == 0x7F)) start += 5;
  ASSERT_LE(start, 10u) << "the centred joystick was never seen";
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const uint8_t* e = &log[start + 5 * i];
    EXPECT_EQ(e[0], expected[i].port_b);
    EXPECT_EQ(e[1], expected[i].x_high);
    EXPECT_EQ(e[2], expected[i].status);
    EXPECT_EQ(e[3], expected[i].y_high);
    EXPECT_EQ(e[4], expected[i].y_low);
  }
  const uint8_t* after = &log[start + 5 * std::size(expected)];
  EXPECT_EQ(after[0], 0) << "no further change was logged";
}

}  // namespace
