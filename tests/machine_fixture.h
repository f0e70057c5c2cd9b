// The machine a chip test works on, on its own: no session and no host
// around it. Each test has its own, at start-up (InitMachine gives the
// options a session's default settings would).
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "core/machine.h"
#include "core/run_loop.h"

class BareMachineTest : public ::testing::Test {
 protected:
  BareMachineTest() { InitMachine(m, 1); }

  std::unique_ptr<Machine> machine_ = std::make_unique_for_overwrite<Machine>();
  Machine& m = *machine_;
};

// One iteration of the run loop with the owner's part of its stops that the
// machine itself needs: the rest of a frame end (FinishFrameEnd), and the
// events taken off the queue unserved (a chip test has no messages to show).
inline void StepBareMachine(Machine& m) {
  const StopReason stop = StepMachine(m);
  if (stop & kStopEvent) {
    MachineEvent event;
    while (TakeEvent(m, &event)) {
    }
  }
  if (stop & kStopFrameEnd) FinishFrameEnd(m);
}
