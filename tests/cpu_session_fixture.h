// The processor tests' helpers with a session around the machine, in a
// temporary program folder: for what the session does with a step (the
// illegal-opcode alert it shows, the trace file it writes).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "session/session.h"
#include "tests/cpu_fixture.h"
#include "tests/session_fixture.h"

class SessionMachineTest : public CpuTestHelpers<SessionTest> {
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

  std::filesystem::path folder_;
};
