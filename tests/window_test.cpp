// The windows' events: each host event and the flags it leaves for the
// run loop; the full-screen menu bar toggled by clicks.
#include <gtest/gtest.h>

#include "formats/config.h"
#include "machine_folder.h"
#include "output/presentation.h"
#include "session/commands.h"

namespace {

// Passes host events and menu commands straight to the session's handlers, then reads the flags
// they leave in the session and the state kept by the headless host. Start comes first in each
// test, since the handlers act on a running session. Handling is synchronous, so flags can be
// checked right after Send; RunFrames is needed only where the run loop itself must act.
class WindowTest : public MachineFixture {
 protected:
  void Send(HostEventType type, int y = 0) {
    HostEvent m;
    m.type = type;
    m.y = y;
    HandleHostEvent(session, m);
  }
};

TEST_F(WindowTest, CloseEndsTheProgramThroughTheQuitMessage) {
  ASSERT_TRUE(Start());
  Send(HostEventType::kClose);
  EXPECT_TRUE(session.quit_requested);
  EXPECT_TRUE(headless_host.quit_posted);
  // The close event only raises flags; the run loop is what acts on them, so it has to run before
  // it can report the end.
  EXPECT_FALSE(RunFrames(20)) << "the loop sees the quit at the next shown frame";
}

TEST_F(WindowTest, ActivationHoldsAndReleasesTheMachine) {
  ASSERT_TRUE(Start());
  Send(HostEventType::kDeactivate);
  EXPECT_TRUE(session.halted);
  Send(HostEventType::kActivate);
  EXPECT_FALSE(session.halted);
  EXPECT_TRUE(session.frame_pending);
  EXPECT_TRUE(headless_host.windows[0].invalid);
  // The setting is consulted when the deactivate event arrives, so it is changed while the machine
  // is running and before the second event.
  session.settings.run_in_background = true;
  Send(HostEventType::kDeactivate);
  EXPECT_FALSE(session.halted) << "Run In Background keeps it going";
}

TEST_F(WindowTest, MenusHoldTheMachineAndGiveTheCursorBack) {
  ASSERT_TRUE(Start());
  session.cursor_hidden = true;
  Send(HostEventType::kEnterMenu);
  EXPECT_TRUE(session.halted);
  EXPECT_FALSE(session.cursor_hidden);
  Send(HostEventType::kExitMenu);
  EXPECT_FALSE(session.halted);
  EXPECT_TRUE(session.frame_pending);
}

TEST_F(WindowTest, PaintClearsFramePending) {
  ASSERT_TRUE(Start());
  session.frame_pending = true;
  Send(HostEventType::kPaint);
  EXPECT_FALSE(session.frame_pending);
}

TEST_F(WindowTest, SizeMovesAndPaletteChangesForceALayoutOrARepaint) {
  ASSERT_TRUE(Start());
  // Cleared first so that the check below passes only if the size event sets it.
  session.presentation.geometry_dirty = false;
  int w = 0, h = 0;
  HostClientSize(HostWindow::kMain, &w, &h);
  Send(HostEventType::kSize);
  EXPECT_TRUE(session.presentation.geometry_dirty);
  // The size is read again because handling the event must not resize the window in turn.
  int after_w = 0, after_h = 0;
  HostClientSize(HostWindow::kMain, &after_w, &after_h);
  EXPECT_EQ(after_w, w) << "the window keeps the size it was given";
  EXPECT_EQ(after_h, h);
  session.frame_pending = false;
  Send(HostEventType::kMoved);
  EXPECT_TRUE(session.frame_pending);
  // Both flags are lowered again, as the move event has just raised frame_pending and would hide a
  // missing repaint here.
  session.frame_pending = false;
  session.palette_changed = false;
  Send(HostEventType::kPaletteChanged);
  EXPECT_TRUE(session.palette_changed);
  EXPECT_TRUE(session.frame_pending);
}

TEST_F(WindowTest, FullScreenClicksBelowTheMenuRowToggleTheMenuBar) {
  ASSERT_TRUE(Start());
  HandleMenuCommand(session, 136);
  ASSERT_TRUE(RunFrames(1));
  ASSERT_EQ(session.current_window, HostWindow::kFullScreen);
  ASSERT_TRUE(HostHasMenu(HostWindow::kFullScreen));
  // The menu row ends at y = 20: a click there leaves the bar alone, while 21 is the first
  // position that toggles it. The later click at 400 brings the bar back.
  Send(HostEventType::kMouseDown, 20);
  EXPECT_TRUE(HostHasMenu(HostWindow::kFullScreen)) << "a click on the menu bar";
  Send(HostEventType::kMouseDown, 21);
  EXPECT_FALSE(HostHasMenu(HostWindow::kFullScreen));
  Send(HostEventType::kMouseDown, 400);
  EXPECT_TRUE(HostHasMenu(HostWindow::kFullScreen));
  // In the captioned window clicks leave the menu alone.
  HandleMenuCommand(session, 138);
  Send(HostEventType::kMouseDown, 400);
  EXPECT_TRUE(HostHasMenu(HostWindow::kMain));
}

TEST_F(WindowTest, CommandsReachTheMenuTable) {
  ASSERT_TRUE(Start());
  // Built by hand because Send fills in only the type and y, not the command.
  HostEvent m;
  m.type = HostEventType::kCommand;
  m.command = 0x10000 | 171;  // only the low 16 bits name the command
  HandleHostEvent(session, m);
  EXPECT_TRUE(session.break_requested);
}

TEST_F(WindowTest, OverlayCommandsKeepOverlaysOnInStep) {
  ASSERT_TRUE(Start());
  // Each command is sent twice, on then off, so every pass starts with all six off and overlays_on
  // has to follow that one overlay alone.
  for (int id : {997, 991, 992, 993, 994, 1002}) {
    session.presentation.geometry_dirty = false;
    HandleMenuCommand(session, id);
    EXPECT_TRUE(session.overlays.overlays_on) << id;
    EXPECT_TRUE(HostMenuCheck(id)) << id;
    EXPECT_TRUE(session.presentation.geometry_dirty) << id;
    HandleMenuCommand(session, id);
    EXPECT_FALSE(session.overlays.overlays_on) << id;
    EXPECT_FALSE(HostMenuCheck(id)) << id;
  }
  // The loop left every overlay off, so overlays_on would become true here only if this command
  // wrongly counted towards it.
  HandleMenuCommand(session, 144);
  EXPECT_TRUE(session.overlays.show_joystick_inputs);
  EXPECT_FALSE(session.overlays.overlays_on) << "joystick inputs are not one of the six";
}

}  // namespace
