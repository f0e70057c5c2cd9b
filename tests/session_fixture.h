// The session and machine every fixture works on: each test has its own, so
// no state leaks from one test to the next.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "core/machine.h"
#include "session/session.h"

class SessionTest : public ::testing::Test {
 protected:
  Session session;
  Machine& m = *(session.machine = std::make_unique<Machine>());
};
