// The menu commands that flip an option: each flips its own option and no
// other, with its check mark; the VIA timers' debug options go off, marks
// and all, at Break.
#include "session/commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/machine.h"
#include "machine_folder.h"
#include "session/host.h"

namespace {

// Sends menu commands through HandleMenuCommand on a started machine and compares two records of
// one option: the flag in the session or machine, and the check mark that HostMenuCheck reports.
// The first test switches each option on and off again in turn. The second switches the four VIA
// timer options on together and lets Break clear flags and marks.
class CommandsTest : public MachineFixture {};

TEST_F(CommandsTest, EachOptionCommandFlipsItsOwnOption) {
  ASSERT_TRUE(Start());
  struct Case {
    int command;
    bool* option;
  } cases[] = {
      {kCmdShowCpu, &session.overlays.show_cpu},
      {kCmdShowVia, &session.overlays.show_via},
      {kCmdShowCrtc, &session.overlays.show_crtc},
      {kCmdShowPalette, &session.overlays.show_palette},
      {kCmdShowUla, &session.overlays.show_ula},
      {kCmdShowSound, &session.overlays.show_sound},
      {kCmdDisableSystemT1, &m.system_via.t1_disabled},
      {kCmdDisableSystemT2, &m.system_via.t2_disabled},
      {kCmdDisableUserT1, &m.user_via.t1_disabled},
      {kCmdDisableUserT2, &m.user_via.t2_disabled},
      {kCmdTraceCpu, &m.trace.options.cpu},
      {kCmdTraceCpuIllegal, &m.trace.options.cpu_illegal},
      {kCmdTraceInterrupts, &m.trace.options.interrupts},
      {kCmdTraceCrtc, &m.trace.options.crtc},
      {kCmdTraceMappedIo, &m.trace.options.mapped_io},
      {kCmdTraceDisk, &m.trace.options.disk},
      {kCmdTraceTape, &m.trace.options.tape},
      {kCmdTraceSound, &m.trace.options.sound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Options must be off here, since a flip is told by its result alone; the second command below
    // leaves the next pass the same all-off start.
    ASSERT_FALSE(*c.option);
    HandleMenuCommand(session, c.command);
    EXPECT_TRUE(*c.option);
    EXPECT_TRUE(HostMenuCheck(c.command));
    // A command wired to a second option shows here, because the other rows are still off.
    for (const Case& other : cases) {
      if (&other == &c) continue;
      EXPECT_FALSE(*other.option) << other.command;
    }
    HandleMenuCommand(session, c.command);
    EXPECT_FALSE(*c.option);
    EXPECT_FALSE(HostMenuCheck(c.command));
  }
}

TEST_F(CommandsTest, BreakSwitchesTheViaTimerOptionsOff) {
  ASSERT_TRUE(Start());
  const int commands[] = {kCmdDisableSystemT1, kCmdDisableSystemT2, kCmdDisableUserT1,
                          kCmdDisableUserT2};
  for (int command : commands) HandleMenuCommand(session, command);
  // Without seeing the marks on first, the checks after Break would pass even if the commands had
  // done nothing.
  for (int command : commands) EXPECT_TRUE(HostMenuCheck(command)) << command;
  Break(session);
  EXPECT_FALSE(m.system_via.t1_disabled || m.system_via.t2_disabled);
  EXPECT_FALSE(m.user_via.t1_disabled || m.user_via.t2_disabled);
  for (int command : commands) EXPECT_FALSE(HostMenuCheck(command)) << command;
}

}  // namespace
