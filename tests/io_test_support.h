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
#include "core/memory.h"
#include "core/run_loop.h"
#include "diag/trace_log.h"
#include "io/io_page.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "shell/headless/headless.h"
#include "shell/startup.h"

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

// The whole machine back to start-up, then what a power-up does to the I/O
// page: the image filled with 0x80 and the VIAs' power-up and Break values.
inline void PowerUpIoPage() {
  ResetHeadlessHost();
  StartUpMachine(TestFolder(), 1);
  HeadlessReleaseAllKeys();
  std::memset(io_image, 0x80, 256);
  ResetViasPowerUp();
  ResetViasBreak();
}

// One step as the run loop makes it: the step's events cleared, the timers
// counted down, the events merged into the IFRs and the IRQ line.
inline void StepVias(int cycles) {
  system_via.t1_event = system_via.t2_event = false;
  user_via.t1_event = user_via.t2_event = false;
  interrupts.event_key = interrupts.event_vsync = interrupts.event_adc = false;
  interrupts.acia_event = false;
  ViaCountDown(cycles);
  UpdateIrqLine();
}

// The trace lines written since the buffer was last emptied.
inline std::vector<std::string> TraceLines() {
  return std::vector<std::string>(trace_log.lines, trace_log.lines + trace_log.line_count);
}

// Tracing on with only the given categories, into the buffer (no file).
inline void TraceInto(bool mapped_io, bool interrupt_events) {
  trace_log.tracing = true;
  trace_log.line_count = 0;
  trace_log.options = TraceOptions{};
  trace_log.options.mapped_io = mapped_io;
  trace_log.options.interrupts = interrupt_events;
}

inline uint8_t Ifr(const Via6522& via) {
  return ViaRegisters(via)[kViaIFR];
}
inline uint8_t Ier(const Via6522& via) {
  return ViaRegisters(via)[kViaIER];
}

// A program for the processor: bytes straight into ram, the IRQ vector, and
// the processor started at `start` with interrupts disabled.
inline void Load6502(uint16_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) memory_map.ram[address++] = b;
}
inline void Start6502(uint16_t start, uint16_t irq_handler) {
  memory_map.ram[0xFFFE] = irq_handler & 0xFF;
  memory_map.ram[0xFFFF] = irq_handler >> 8;
  cpu.pc = start;
  cpu.s = 0xFF;
  cpu.flags = kFlagI;
}

// The machine's cycle clock: 40,000-cycle frames since start-up plus the
// cycles into the current one.
inline int64_t MachineCycles() {
  return int64_t(run_loop.frame_wraps) * kCyclesPerFrame + run_loop.frame_cycles;
}

// Runs whole iterations of the run loop until `frames` more frame wraps.
inline void RunFrames(int frames) {
  uint64_t until = run_loop.frame_wraps + frames;
  while (run_loop.frame_wraps < until) ASSERT_TRUE(RunIteration());
}

}  // namespace io_test
