// Shared fixture of the processor tests: a fresh machine, small 6502
// fragments poked into ram, single steps.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "core/cpu.h"
#include "core/memory.h"
#include "tests/machine_fixture.h"

// The helpers over the fixture's machine m, for a fixture with or without a
// session around it (tests/cpu_session_fixture.h).
template <typename Base>
class CpuTestHelpers : public Base {
 protected:
  // Bytes straight into ram (bypassing the write routing).
  void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) this->m.memory_map.ram[address++] = b;
  }
  uint8_t Peek(uint16_t address) { return this->m.memory_map.ram[address]; }
  // Places the instruction at address and runs one step from there.
  StepResult Run(uint16_t address, std::initializer_list<uint8_t> bytes, bool want_text = false) {
    Poke(address, bytes);
    this->m.cpu.pc = address;
    return StepInstruction(this->m, want_text);
  }
  StepResult Step(bool want_text = false) { return StepInstruction(this->m, want_text); }
  uint8_t P() { return CpuStatus(this->m.cpu); }
  bool C() { return this->m.cpu.flags & kFlagC; }
  bool Z() { return this->m.cpu.nz & kFlagZ; }
  bool N() { return this->m.cpu.nz & kFlagN; }
  bool V() { return this->m.cpu.flags & kFlagV; }
  void SetFlag(uint8_t flag, bool on) {
    this->m.cpu.flags = uint8_t((this->m.cpu.flags & ~flag) | (on ? flag : 0));
  }
  void SetC(bool c) { SetFlag(kFlagC, c); }
  void SetD(bool d) { SetFlag(kFlagD, d); }
  void SetV(bool v) { SetFlag(kFlagV, v); }
};

// The machine on its own.
class MachineTest : public CpuTestHelpers<BareMachineTest> {};
