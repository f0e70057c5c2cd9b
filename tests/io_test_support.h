// Small helpers for the I/O page, VIA, peripheral and keyboard tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/interrupts.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/trace.h"
#include "hosts/headless/headless.h"
#include "io/io_page.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "session/session.h"
#include "tests/session_fixture.h"

namespace io_test {

// A program folder of the running test's own, so nothing a device writes
// (tape files, traces) reaches another test.
inline std::string TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      (std::string("corvale_io_") + info->test_suite_name() + "_" + info->name());
  std::filesystem::create_directories(folder);
  return folder.string();
}

// The fixture of the I/O tests: a session whose machine the helpers below work on.
class IoFixture : public SessionTest {
 protected:
  // The whole machine back to start-up, then what a power-up does to the I/O
  // page: the image filled with 0x80 and the VIAs' power-up and Break values.
  void PowerUpIoPage() {
    ResetHeadlessHost();
    InitSession(session, TestFolder(), 1);
    HeadlessReleaseAllKeys();
    std::memset(IoImage(m), 0x80, 256);
    ResetViasPowerUp(m);
    ResetViasBreak(m);
  }

  // One step as the run loop makes it: the timers counted down, the IRQ line
  // worked out from the IFRs.
  void StepVias(int cycles) {
    ViaCountDown(m, cycles);
    UpdateIrqLine(m);
  }

  // The trace lines written since the buffer was last emptied.
  std::vector<std::string> TraceLines() {
    return std::vector<std::string>(m.trace.lines, m.trace.lines + m.trace.line_count);
  }

  // Tracing on with only the given categories, into the buffer (no file).
  void TraceInto(bool mapped_io, bool interrupt_events) {
    m.trace.tracing = true;
    m.trace.line_count = 0;
    m.trace.options = TraceOptions{};
    m.trace.options.mapped_io = mapped_io;
    m.trace.options.interrupts = interrupt_events;
  }

  uint8_t Ifr(const Via6522& via) { return ViaRegisters(m, via)[kViaIFR]; }
  uint8_t Ier(const Via6522& via) { return ViaRegisters(m, via)[kViaIER]; }

  // A program for the processor: bytes straight into ram, the IRQ vector, and
  // the processor started at `start` with interrupts disabled.
  void Load6502(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) m.memory_map.ram[address++] = b;
  }
  void Start6502(uint16_t start, uint16_t irq_handler) {
    m.memory_map.ram[0xFFFE] = irq_handler & 0xFF;
    m.memory_map.ram[0xFFFF] = irq_handler >> 8;
    m.cpu.pc = start;
    m.cpu.s = 0xFF;
    m.cpu.flags = kFlagI;
  }

  // The machine's cycle clock: 40,000-cycle frames since start-up plus the
  // cycles into the current one.
  int64_t MachineCycles() {
    return int64_t(m.run_loop.frame_wraps) * kCyclesPerFrame + m.run_loop.frame_cycles;
  }

  // Runs whole iterations of the run loop until `frames` more frame wraps.
  void RunFrames(int frames) {
    uint64_t until = m.run_loop.frame_wraps + frames;
    while (m.run_loop.frame_wraps < until) ASSERT_TRUE(StepSession(session));
  }
};

}  // namespace io_test
