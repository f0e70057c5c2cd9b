// Shared fixture of the processor tests: a fresh machine in a temporary
// program folder, small 6502 fragments poked into ram, single steps.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/cpu.h"
#include "core/memory.h"
#include "shell/startup.h"

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              (std::string("corvale_") + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    StartUpMachine(folder_.string(), 1);
  }
  void TearDown() override {
    ShutDownMachine();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Bytes straight into ram (bypassing the write routing).
  static void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memory_map.ram[address++] = b;
  }
  static uint8_t Peek(uint16_t address) { return memory_map.ram[address]; }
  // Places the instruction at address and runs one step from there.
  static StepResult Run(uint16_t address, std::initializer_list<uint8_t> bytes,
                        bool want_text = false) {
    Poke(address, bytes);
    cpu.pc = address;
    return StepInstruction(want_text);
  }
  static StepResult Step(bool want_text = false) { return StepInstruction(want_text); }
  static uint8_t P() { return CpuStatus(); }
  static bool C() { return cpu.flags & kFlagC; }
  static bool Z() { return cpu.nz & kFlagZ; }
  static bool N() { return cpu.nz & kFlagN; }
  static bool V() { return cpu.flags & kFlagV; }
  static void SetC(bool c) { cpu.flags = uint8_t((cpu.flags & ~kFlagC) | (c ? kFlagC : 0)); }
  static void SetD(bool d) { cpu.flags = uint8_t((cpu.flags & ~kFlagD) | (d ? kFlagD : 0)); }
  static void SetV(bool v) { cpu.flags = uint8_t((cpu.flags & ~kFlagV) | (v ? kFlagV : 0)); }

  std::filesystem::path folder_;
};
