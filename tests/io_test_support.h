// Small helpers for the I/O page, VIA, peripheral and keyboard tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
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

}  // namespace io_test
