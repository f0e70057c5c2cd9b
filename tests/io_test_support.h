// The I/O helpers (tests/io_fixture.h) with a session around the machine:
// for the tests of what comes in through the session (the host's keys).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hosts/headless/headless.h"
#include "session/session.h"
#include "tests/io_fixture.h"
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

// The fixture of the I/O tests with a session: its machine is the one the
// helpers work on.
class IoFixture : public IoHelpers<SessionTest> {
 protected:
  // The whole machine back to start-up, then what a power-up does to the I/O
  // page.
  void PowerUpIoPage() {
    ResetHeadlessHost();
    InitSession(session, TestFolder(), 1);
    HeadlessReleaseAllKeys();
    PowerUpIoImage();
  }

  // Runs whole iterations of the run loop until `frames` more frame wraps.
  void RunFrames(int frames) {
    uint64_t until = m.run_loop.frame_wraps + frames;
    while (m.run_loop.frame_wraps < until) ASSERT_TRUE(StepSession(session));
  }
};

}  // namespace io_test
