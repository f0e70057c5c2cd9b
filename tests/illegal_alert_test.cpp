// "Alert If Illegal Opcode Executed": the machine's warning for the first
// undocumented or halting opcode after a restart, and the message the
// session shows for it.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/cpu.h"
#include "core/disassembler.h"
#include "core/machine.h"
#include "hosts/headless/headless.h"
#include "tests/cpu_session_fixture.h"

namespace {

class IllegalAlertTest : public SessionMachineTest {
 protected:
  void SetUp() override {
    SessionMachineTest::SetUp();
    shown_boxes.clear();
  }
  // "Alert If Illegal Opcode Executed" (1003), as the session hands it to the machine.
  void EnableAlert(bool on) {
    session.settings.illegal_alert = on;
    SyncMachineOptions(session);
  }
  // The alert is a warning event: the run stops for the session, which shows
  // it. With events queued the session's step serves them before running an
  // instruction, so no instruction runs here.
  void ServeEvents() {
    if (m.events.count == 0) return;
    const uint64_t instructions = m.run_loop.instructions;
    ASSERT_TRUE(StepSession(session));
    EXPECT_EQ(m.events.count, 0);
    EXPECT_EQ(m.run_loop.instructions, instructions);
  }
};

TEST_F(IllegalAlertTest, TheAlertIsShownOnceWithTheOpcodeAndText) {
  EnableAlert(true);
  StepResult r = Run(0x1000, {0x07, 0x70}, true);  // SLO zp
  CheckIllegalOpcodeAlert(m, r);
  ServeEvents();
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].caption, "Corvale: Warning Message");
  EXPECT_EQ(shown_boxes[0].text, "Illegal opcode executed: 0x 7  __SLO &70       ");
  EXPECT_EQ(shown_boxes[0].icon, HostIcon::kWarning);
  EXPECT_EQ(shown_boxes[0].buttons, HostButtons::kOk);
  EXPECT_TRUE(m.interrupts.illegal_alert_shown);
  r = Run(0x1000, {0x02}, true);
  CheckIllegalOpcodeAlert(m, r);
  ServeEvents();
  EXPECT_EQ(shown_boxes.size(), 1u);  // once between restarts
}

TEST_F(IllegalAlertTest, AFatalOpcodeAlertsBeforeItCrashes) {
  EnableAlert(true);
  const StepResult r = Run(0x1000, {0x02}, true);
  EXPECT_TRUE(r.crashed);
  CheckIllegalOpcodeAlert(m, r);
  ServeEvents();
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Illegal opcode executed: 0x 2  __HALT          ");
}

TEST_F(IllegalAlertTest, NoAlertForDocumentedCodeOrWhenOff) {
  EnableAlert(true);
  CheckIllegalOpcodeAlert(m, Run(0x1000, {0xEA}, true));
  ServeEvents();
  EXPECT_TRUE(shown_boxes.empty());
  EnableAlert(false);
  CheckIllegalOpcodeAlert(m, Run(0x1000, {0x07, 0x70}, true));
  ServeEvents();
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_FALSE(m.interrupts.illegal_alert_shown);
  // A step run without text is disassembled for the check.
  EnableAlert(true);
  CheckIllegalOpcodeAlert(m, Run(0x1000, {0x07, 0x70}, false));
  ServeEvents();
  EXPECT_EQ(shown_boxes.size(), 1u);
}

}  // namespace
