// Whole-machine fixtures: a temporary program folder with corvale.config and
// Roms/, an operating-system image built byte by byte in the test, and a
// machine started up in it with the headless host reset.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/interrupts.h"
#include "core/machine.h"
#include "core/memory.h"
#include "hosts/headless/headless.h"
#include "hosts/headless/headless_host.h"
#include "scratch_folder.h"
#include "session/session.h"
#include "tests/session_fixture.h"

// A 16 KB image for C000-FFFF, addressed by its place in the address space.
struct OsImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16384, 0xEA);  // NOPs
  void Put(uint16_t address, std::initializer_list<uint8_t> code) {
    for (uint8_t b : code) bytes[(address++) - 0xC000] = b;
  }
  void Vector(uint16_t vector, uint16_t target) {
    bytes[vector - 0xC000] = static_cast<uint8_t>(target);
    bytes[vector + 1 - 0xC000] = static_cast<uint8_t>(target >> 8);
  }
};

// The test operating system: its reset routine counts restarts at 0x70
// (cleared by power-up, kept by Break), stores 0x42 at 0x2000 and spins.
// IRQ and NMI handlers count entries at 0x71 and 0x72 and return.
inline OsImage CountingOs() {
  OsImage os;
  os.Put(0xC000, {0x78,                // SEI
                  0xA2, 0xFF, 0x9A,    // LDX #&FF: TXS
                  0xE6, 0x70,          // INC &70
                  0xA9, 0x42,          // LDA #&42
                  0x8D, 0x00, 0x20,    // STA &2000
                  0x4C, 0x0B, 0xC0});  // C00B: JMP &C00B
  os.Put(0xC100, {0xE6, 0x71, 0x40});  // IRQ: INC &71: RTI
  os.Put(0xC110, {0xE6, 0x72, 0x40});  // NMI: INC &72: RTI
  os.Vector(0xFFFC, 0xC000);
  os.Vector(0xFFFE, 0xC100);
  os.Vector(0xFFFA, 0xC110);
  return os;
}

// A program folder with Roms/ and Trace/ below it.
class ProgramFolder : public ScratchFolder {
 public:
  explicit ProgramFolder(const std::string& tag) : ScratchFolder("corvale_machine_", tag) {
    std::filesystem::create_directories(Sub("Roms"));
    std::filesystem::create_directories(Sub("Trace"));
  }
};

// A machine in its own program folder holding the counting operating system.
class MachineFixture : public SessionTest {
 protected:
  MachineFixture()
      : folder_(std::string(
                    ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  void SetUp() override {
    folder_.WriteBytes("Roms/OS", os_.bytes);
    folder_.Write("corvale.config", "SOCKET MOS OS\n");
  }
  void TearDown() override { ShutDownSession(session); }

  // Starts the machine (host reset first) and runs the first power-up.
  bool Start() {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    InitSession(session, folder_.path(), 1);
    shown_boxes.clear();
    return StartSession(session);
  }
  // Iterates until n more instructions have run or the loop ends.
  bool Iterate(int n) {
    for (int i = 0; i < n; ++i)
      if (!StepSession(session)) return false;
    return true;
  }
  // Iterates until the frame count reaches frames (40,000-cycle wraps).
  bool RunFrames(uint64_t frames) {
    uint64_t target = m.run_loop.frame_wraps + frames;
    while (m.run_loop.frame_wraps < target)
      if (!StepSession(session)) return false;
    return true;
  }

  OsImage os_ = CountingOs();
  ProgramFolder folder_;
};
