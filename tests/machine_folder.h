// Whole-machine fixtures: a temporary program folder with corvale.config and
// Roms/, an operating-system image built byte by byte in the test
// (tests/os_image.h), and a machine started up in it with the headless host
// reset.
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
#include "tests/os_image.h"
#include "tests/session_fixture.h"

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
