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
#include "session/session.h"
#include "tests/session_fixture.h"

class MachineTest : public SessionTest {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              (std::string("corvale_") + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    InitSession(session, folder_.string(), 1);
  }
  void TearDown() override {
    ShutDownSession(session);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Bytes straight into ram (bypassing the write routing).
  void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) m.memory_map.ram[address++] = b;
  }
  uint8_t Peek(uint16_t address) { return m.memory_map.ram[address]; }
  // Places the instruction at address and runs one step from there.
  StepResult Run(uint16_t address, std::initializer_list<uint8_t> bytes, bool want_text = false) {
    Poke(address, bytes);
    m.cpu.pc = address;
    return StepInstruction(m, want_text);
  }
  StepResult Step(bool want_text = false) { return StepInstruction(m, want_text); }
  uint8_t P() { return CpuStatus(m.cpu); }
  bool C() { return m.cpu.flags & kFlagC; }
  bool Z() { return m.cpu.nz & kFlagZ; }
  bool N() { return m.cpu.nz & kFlagN; }
  bool V() { return m.cpu.flags & kFlagV; }
  void SetC(bool c) { m.cpu.flags = uint8_t((m.cpu.flags & ~kFlagC) | (c ? kFlagC : 0)); }
  void SetD(bool d) { m.cpu.flags = uint8_t((m.cpu.flags & ~kFlagD) | (d ? kFlagD : 0)); }
  void SetV(bool v) { m.cpu.flags = uint8_t((m.cpu.flags & ~kFlagV) | (v ? kFlagV : 0)); }

  std::filesystem::path folder_;
};
