// The desktop host's joysticks through SDL's virtual joysticks: found at the
// start, scaled to the ranges the machine reads, and found again when one is
// plugged in or pulled out while the program runs (the session's
// FindJoysticks over the desktop's HostJoystickPosition).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/machine.h"
#include "hosts/desktop/desktop.h"
#include "session/session.h"

namespace {
Session session;
}  // namespace

// What main.cpp gives the host's files; this test has no window.
Session& DesktopSession() {
  return session;
}
void DesktopInsertDisk(int, const std::string&) {}
void DesktopWakeSession() {}
bool DesktopInSlice() {
  return false;
}
void DesktopDebuggerFocus(bool) {}
void DesktopPreferencesFocus(bool) {}

namespace {

int Attach() {
  return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
}

// The SDL joystick at a device index, as the test moves it.
SDL_Joystick* Handle(int device_index) {
  return SDL_JoystickOpen(device_index);
}

TEST(DesktopJoysticks, FoundAtStartScaledAndFoundAgainWhenPlugged) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  const int first = Attach();
  ASSERT_GE(first, 0) << SDL_GetError();
  session.machine = std::make_unique<Machine>();
  InitMachine(*session.machine, 1);
  StartSdl();
  FindJoysticks(session);
  EXPECT_EQ(session.joystick_ids[0], 0) << "the joystick there at the start";
  EXPECT_EQ(session.joystick_ids[1], -1);

  // Full left and full down, the second button: 0, 65535 and bit 1.
  SDL_Joystick* j = Handle(first);
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualAxis(j, 0, -32768);
  SDL_JoystickSetVirtualAxis(j, 1, 32767);
  SDL_JoystickSetVirtualButton(j, 1, SDL_PRESSED);
  PollSdlEvents();
  uint32_t x = 1, y = 0, buttons = 0;
  ASSERT_TRUE(HostJoystickPosition(0, &x, &y, &buttons));
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 65535u);
  EXPECT_EQ(buttons, 2u);
  FeedInput(session);
  EXPECT_TRUE(session.machine->input.joysticks[0].answered);
  EXPECT_EQ(session.machine->input.joysticks[0].y, 65535u);

  // Plugged in while running: joystick 2.
  const int second = Attach();
  ASSERT_GE(second, 0) << SDL_GetError();
  EXPECT_TRUE(PollSdlEvents()) << "a joystick came";
  FindJoysticks(session);
  EXPECT_EQ(session.joystick_ids[0], 0);
  EXPECT_EQ(session.joystick_ids[1], 1);
  EXPECT_FALSE(PollSdlEvents()) << "nothing more changed";

  // The first pulled out: the other becomes joystick 1.
  SDL_JoystickClose(j);
  ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0) << SDL_GetError();
  EXPECT_TRUE(PollSdlEvents()) << "a joystick went";
  FindJoysticks(session);
  EXPECT_EQ(session.joystick_ids[0], 1);
  EXPECT_EQ(session.joystick_ids[1], -1);
  EXPECT_FALSE(HostJoystickPosition(0, &x, &y, &buttons)) << "the slot it had is empty";
  StopSdl();
}

}  // namespace
