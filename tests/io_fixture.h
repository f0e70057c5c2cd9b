// Small helpers for the I/O page, VIA and peripheral tests, over a machine
// on its own (tests/io_test_support.h has them with a session around it).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/interrupts.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/trace.h"
#include "io/io_page.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "tests/machine_fixture.h"

namespace io_test {

// The helpers over the fixture's machine m.
template <typename Base>
class IoHelpers : public Base {
 protected:
  // What a power-up does to the I/O page: the image filled with 0x80 and the
  // VIAs' power-up and Break values.
  void PowerUpIoImage() {
    std::memset(IoImage(this->m), 0x80, 256);
    ResetViasPowerUp(this->m);
    ResetViasBreak(this->m);
  }

  // One step as the run loop makes it: the timers counted down, the IRQ line
  // worked out from the IFRs.
  void StepVias(int cycles) {
    ViaCountDown(this->m, cycles);
    UpdateIrqLine(this->m);
  }

  // The trace lines written since the buffer was last emptied.
  std::vector<std::string> TraceLines() {
    const TraceBuffer& t = this->m.trace;
    return std::vector<std::string>(t.lines, t.lines + t.line_count);
  }

  // Tracing on with only the given categories, into the buffer (no file).
  void TraceInto(bool mapped_io, bool interrupt_events) {
    TraceBuffer& t = this->m.trace;
    t.tracing = true;
    t.line_count = 0;
    t.options = TraceOptions{};
    t.options.mapped_io = mapped_io;
    t.options.interrupts = interrupt_events;
  }

  uint8_t Ifr(const Via6522& via) { return ViaRegisters(this->m, via)[kViaIFR]; }
  uint8_t Ier(const Via6522& via) { return ViaRegisters(this->m, via)[kViaIER]; }

  // A program for the processor: bytes straight into ram, the IRQ vector, and
  // the processor started at `start` with interrupts disabled.
  void Load6502(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) this->m.memory_map.ram[address++] = b;
  }
  void Start6502(uint16_t start, uint16_t irq_handler) {
    uint8_t* ram = this->m.memory_map.ram;
    ram[0xFFFE] = irq_handler & 0xFF;
    ram[0xFFFF] = irq_handler >> 8;
    this->m.cpu.pc = start;
    this->m.cpu.s = 0xFF;
    this->m.cpu.flags = kFlagI;
  }

  // The machine's cycle clock: 40,000-cycle frames since start-up plus the
  // cycles into the current one.
  int64_t MachineCycles() {
    const RunLoopState& r = this->m.run_loop;
    return int64_t(r.frame_wraps) * kCyclesPerFrame + r.frame_cycles;
  }
};

// The fixture of the machine's I/O tests: a machine on its own.
class IoMachineFixture : public IoHelpers<BareMachineTest> {
 protected:
  // The whole machine back to start-up, then what a power-up does to the I/O
  // page.
  void PowerUpIoPage() {
    InitMachine(m, 1);
    PowerUpIoImage();
  }

  // Runs whole iterations of the run loop until `frames` more frame wraps.
  void RunFrames(int frames) {
    const uint64_t until = m.run_loop.frame_wraps + frames;
    while (m.run_loop.frame_wraps < until) StepBareMachine(m);
  }
};

}  // namespace io_test
