// End to end, in process: the monitor on the default program folder read
// through the host keyboard, with keys held for as long as a test likes
// (auto-repeat, CAPS LOCK and its light, SHIFT). The screen is read from the
// teletext page in memory.
#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "core/run_loop.h"
#include "io/system_via.h"
#include "shell/headless/headless.h"
#include "shell/host.h"
#include "shell/startup.h"

namespace {

class MonitorKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    HeadlessReleaseAllKeys();
    StartUpMachine(CORVALE_PROGRAM_DIR, 1);
    ASSERT_TRUE(StartRunLoop());
    ASSERT_TRUE(RunFrames(50));
    ASSERT_EQ(Row(4), ">") << "the prompt after start-up";
  }
  void TearDown() override {
    HeadlessReleaseAllKeys();
    ShutDownMachine();
  }

  bool RunFrames(uint64_t frames) {
    const uint64_t target = run_loop.frame_wraps + frames;
    while (run_loop.frame_wraps < target) {
      if (!RunIteration()) return false;
    }
    return true;
  }
  // Holds the keys down for `hold` frames, then lets go for 3.
  void Press(std::initializer_list<uint8_t> keys, int hold = 3) {
    for (uint8_t k : keys) HeadlessSetHostKey(k, true);
    ASSERT_TRUE(RunFrames(hold));
    for (uint8_t k : keys) HeadlessSetHostKey(k, false);
    ASSERT_TRUE(RunFrames(3));
  }
  // Teletext row r as text: control codes read as blanks, trailing blanks cut.
  static std::string Row(int r) {
    std::string s;
    for (int c = 0; c < 40; ++c) {
      const uint8_t b = memory_map.ram[0x7C00 + 40 * r + c] & 0x7F;
      s += b < 0x20 ? ' ' : static_cast<char>(b);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The light is lit while its latch output is low.
  static bool CapsLight() { return (peripherals.addressable_latch & (1 << kLatchCapsLock)) == 0; }
};

TEST_F(MonitorKeyboard, CapsLockStartsOnWithItsLightLitAndToggles) {
  EXPECT_TRUE(CapsLight());
  Press({kHostKeyCapsLock});
  EXPECT_FALSE(CapsLight());
  Press({kHostKeyCapsLock});
  EXPECT_TRUE(CapsLight());
  EXPECT_EQ(Row(4), ">") << "CAPS LOCK types nothing";
}

TEST_F(MonitorKeyboard, LettersFollowCapsLockAndShift) {
  const uint8_t a = kHostKeyA, shift = kHostKeyShift;
  Press({a});
  Press({shift, a});
  Press({kHostKeyCapsLock});
  Press({a});
  Press({shift, a});
  EXPECT_EQ(Row(4), "> AaaA");
}

TEST_F(MonitorKeyboard, ShiftGivesTheUkSymbols) {
  const uint8_t shift = kHostKeyShift;
  Press({shift, static_cast<uint8_t>(kHostKey0 + 1)});  // !
  Press({shift, static_cast<uint8_t>(kHostKey0 + 2)});  // "
  Press({shift, static_cast<uint8_t>(kHostKey0 + 8)});  // *
  Press({kHostKeyOemMinus});                            // -
  Press({shift, kHostKeyOemPlus});                      // +
  Press({kHostKeyOem2});                                // /
  EXPECT_EQ(Row(4), "> !\"*-+/");
}

TEST_F(MonitorKeyboard, AHeldKeyRepeatsAfterHalfASecond) {
  const uint8_t x = static_cast<uint8_t>(kHostKeyA + ('X' - 'A'));
  HeadlessSetHostKey(x, true);
  ASSERT_TRUE(RunFrames(20));  // 0.4 s: still the one X
  EXPECT_EQ(Row(4), "> X");
  ASSERT_TRUE(RunFrames(80));  // 2 s in all: 0.5 s delay, then one every 80 ms
  HeadlessSetHostKey(x, false);
  ASSERT_TRUE(RunFrames(10));
  const std::string typed = Row(4).substr(2);
  EXPECT_EQ(typed, std::string(typed.size(), 'X'));
  EXPECT_GE(typed.size(), 17u);
  EXPECT_LE(typed.size(), 22u);
  ASSERT_TRUE(RunFrames(50));
  EXPECT_EQ(Row(4).substr(2), typed) << "nothing after the key came up";
}

TEST_F(MonitorKeyboard, ReturnRunsTheLineAndDeleteRubsOut) {
  // T I M E DELETE E RETURN: the line editor hands "TIME" to the command.
  for (char c : std::string("TIMX")) Press({static_cast<uint8_t>(kHostKeyA + (c - 'A'))});
  Press({kHostKeyBackspace});
  Press({static_cast<uint8_t>(kHostKeyA + ('E' - 'A'))});
  EXPECT_EQ(Row(4), "> TIME");
  Press({kHostKeyReturn});
  ASSERT_TRUE(RunFrames(5));
  EXPECT_EQ(Row(5).substr(0, 6), "Time: ") << Row(5);
  EXPECT_EQ(Row(6), ">");
}

}  // namespace
