// The desktop keyboard's holds: a tap, or a letter typed twice in quick
// succession, reaches the machine as a press and a release that each last
// two frame wraps and 40 ms, however the host's clock and the machine's
// frames fall (the machine's poll must see both, or BEEP is read as BEP).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "hosts/desktop/desktop.h"
#include "session/host.h"

namespace {

constexpr uint16_t kKeycodeE = 18 + 8;  // evdev KEY_E, as X11 numbers it
constexpr uint16_t kKeycodeP = 25 + 8;

bool Down(char letter) {
  HostKeyboard keyboard;
  HostKeyboardSnapshot(&keyboard);
  return keyboard.down[HostLetterKey(letter)];
}
bool EDown() {
  return Down('E');
}

void Frames(int n) {
  for (int i = 0; i < n; ++i) DesktopTypingFrame();
}

void Wait50Ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(DesktopKeyboard, EachChangeLastsTwoFramesAnd40Ms) {
  DesktopReleaseAllKeys();
  Frames(2);
  Wait50Ms();
  // A tap: down and up within a millisecond.
  DesktopKeyEvent(kKeycodeE, true);
  DesktopKeyEvent(kKeycodeE, false);
  EXPECT_TRUE(EDown()) << "the press is seen at once";
  Wait50Ms();
  EXPECT_TRUE(EDown()) << "40 ms of the host's time alone does not end it (a slow frame)";
  Frames(1);
  EXPECT_TRUE(EDown()) << "nor one frame wrap";
  Frames(1);
  EXPECT_FALSE(EDown()) << "two frame wraps and 40 ms do";
  // The same letter again at once: the release is held in turn.
  DesktopKeyEvent(kKeycodeE, true);
  DesktopKeyEvent(kKeycodeE, false);
  EXPECT_FALSE(EDown());
  Frames(2);
  EXPECT_FALSE(EDown()) << "two frames within 40 ms keep the release too (the speed cap off)";
  Wait50Ms();
  EXPECT_TRUE(EDown()) << "the second press, in its turn";
  Frames(2);
  Wait50Ms();
  EXPECT_FALSE(EDown()) << "and its release";
}

// BEEP typed quickly: the second E is held back for the release before it,
// and the P typed after it must not go down with it (the OS takes one new key
// a scan), so P waits its turn.
TEST(DesktopKeyboard, KeysKeepTheirOrderAcrossKeys) {
  DesktopReleaseAllKeys();
  Frames(2);
  Wait50Ms();
  DesktopKeyEvent(kKeycodeE, true);
  DesktopKeyEvent(kKeycodeE, false);
  Frames(2);
  Wait50Ms();
  ASSERT_FALSE(EDown());
  DesktopKeyEvent(kKeycodeE, true);
  DesktopKeyEvent(kKeycodeE, false);
  DesktopKeyEvent(kKeycodeP, true);
  DesktopKeyEvent(kKeycodeP, false);
  EXPECT_FALSE(EDown());
  EXPECT_FALSE(Down('P')) << "P waits behind the held-back E";
  Wait50Ms();
  Frames(2);
  EXPECT_TRUE(EDown());
  EXPECT_FALSE(Down('P')) << "and does not go down with it";
  Frames(1);
  EXPECT_TRUE(EDown());
  EXPECT_FALSE(Down('P'));
  Frames(1);
  Wait50Ms();
  EXPECT_FALSE(EDown());
  EXPECT_TRUE(Down('P')) << "E's release and then P's press, in the order typed";
  Frames(2);
  Wait50Ms();
  EXPECT_FALSE(Down('P'));
}

TEST(DesktopKeyboard, LosingTheFocusLetsGoAtOnce) {
  DesktopReleaseAllKeys();
  Frames(2);
  Wait50Ms();
  DesktopKeyEvent(kKeycodeE, true);
  EXPECT_TRUE(EDown());
  DesktopReleaseAllKeys();
  EXPECT_FALSE(EDown());
}

}  // namespace
