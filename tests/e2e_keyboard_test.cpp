// End to end, in process: the monitor on the default program folder read
// through the host keyboard, with keys held for as long as a test likes
// (auto-repeat, CAPS LOCK and its light, SHIFT), and the chips as the monitor
// leaves them (start-up, every screen mode). The screen is read from the
// teletext page in memory.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "core/memory.h"
#include "e2e_machine.h"
#include "hosts/headless/headless.h"
#include "input/keyboard.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "session/host.h"
#include "session/session.h"
#include "sound/sound_chip.h"
#include "tests/input_polls.h"
#include "video/crtc6845.h"
#include "video/video_ula.h"

namespace {

class MonitorKeyboard : public e2e::MonitorMachine {
 protected:
  // The light is lit while its latch output is low.
  bool CapsLight() { return (m.peripherals.addressable_latch & (1 << kLatchCapsLock)) == 0; }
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
  const HostKey a = kHostKeyA, shift = kHostKeyShift;
  Press({a});
  Press({shift, a});
  Press({kHostKeyCapsLock});
  Press({a});
  Press({shift, a});
  EXPECT_EQ(Row(4), "> AaaA");
}

TEST_F(MonitorKeyboard, ALetterThatGoesDownWithShiftDuringAScanIsShifted) {
  // A host key and its Shift reach the BBC matrix at one input poll, and a
  // poll may come at any instruction, also in the middle of the monitor's
  // keyboard scan. Here SHIFT and T go down while a scan is at column 2:
  // after the scan started, before T's column (3). With CAPS LOCK on,
  // SHIFT+T is a small t.
  const HostKey t = HostLetterKey('T');
  auto scanning = [this] {
    return !(m.peripherals.addressable_latch & (1 << kLatchKeyboardEnable));
  };
  // Out of any scan first, so the one below is seen from its start.
  for (int i = 0; i < 100000 && scanning(); ++i) ASSERT_TRUE(StepSession(session));
  ASSERT_FALSE(scanning());
  bool reached = false;
  for (int i = 0; i < 200000 && !reached; ++i) {
    ASSERT_TRUE(StepSession(session));
    reached = scanning() && (IoImage(m)[0x4F] & 0x7F) == 0x02;
  }
  ASSERT_TRUE(reached) << "no keyboard scan reached column 2";
  HeadlessSetHostKey(kHostKeyShift, true);
  HeadlessSetHostKey(t, true);
  FeedInput(session);  // the poll reads the BBC keys the session fed in
  PollMachineKeyboard(m);
  AfterInputPoll(m);
  ASSERT_TRUE(RunFrames(3));
  HeadlessSetHostKey(kHostKeyShift, false);
  HeadlessSetHostKey(t, false);
  ASSERT_TRUE(RunFrames(3));
  EXPECT_EQ(Row(4), "> t");
}

TEST_F(MonitorKeyboard, ShiftGivesTheUkSymbols) {
  const HostKey shift = kHostKeyShift;
  Press({shift, HostDigitKey('1')});  // !
  Press({shift, HostDigitKey('2')});  // "
  Press({shift, HostDigitKey('8')});  // *
  Press({kHostKeyMinus});             // -
  Press({shift, kHostKeyEquals});     // +
  Press({kHostKeySlash});             // /
  EXPECT_EQ(Row(4), "> !\"*-+/");
}

// Shift and the apostrophe key pressed together and Shift let go first, in
// the same frame (as XTest's "key shift+apostrophe" sends them): one @.
TEST_F(MonitorKeyboard, ShiftLetGoBeforeItsKeyStillTypesOneCharacter) {
  for (int i = 0; i < 2; ++i) {
    HeadlessSetHostKey(kHostKeyShift, true);
    ASSERT_TRUE(RunFrames(1));
    HeadlessSetHostKey(kHostKeyApostrophe, true);
    ASSERT_TRUE(RunFrames(2));
    HeadlessSetHostKey(kHostKeyShift, false);
    ASSERT_TRUE(RunFrames(2));
    HeadlessSetHostKey(kHostKeyApostrophe, false);
    ASSERT_TRUE(RunFrames(3));
  }
  EXPECT_EQ(Row(4), "> @@");
}

TEST_F(MonitorKeyboard, TeletextShowsHashUnderscoreAndPoundAsTyped) {
  // The teletext character set has the pound sign at 23, the hash at 5F and
  // a long dash at 60: the monitor stores the codes that show what was typed.
  const HostKey shift = kHostKeyShift;
  Press({kHostKeyHash});              // the UK hash key
  Press({shift, kHostKeyMinus});      // underscore
  Press({shift, HostDigitKey('3')});  // the pound sign
  const uint8_t* row = &m.memory_map.ram[0x7C00 + 4 * 40];
  EXPECT_EQ(row[2], 0x5F);
  EXPECT_EQ(row[3], 0x60);
  EXPECT_EQ(row[4], 0x23);
}

TEST_F(MonitorKeyboard, AHeldKeyRepeatsAfterHalfASecond) {
  const HostKey x = HostLetterKey('X');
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
  for (char c : std::string("TIMX")) Press({HostLetterKey(c)});
  Press({kHostKeyBackspace});
  Press({HostLetterKey('E')});
  EXPECT_EQ(Row(4), "> TIME");
  Press({kHostKeyReturn});
  ASSERT_TRUE(RunFrames(5));
  EXPECT_EQ(Row(5).substr(0, 6), "Time: ") << Row(5);
  EXPECT_EQ(Row(6), ">");
}

TEST_F(MonitorKeyboard, CtrlUErasesTheLine) {
  Type("HELP");
  EXPECT_EQ(Row(4), "> HELP");
  Press({kHostKeyCtrl, HostLetterKey('U')});
  EXPECT_EQ(Row(4), ">");
  Type("TIME\n");
  ASSERT_TRUE(RunFrames(5));
  EXPECT_EQ(Row(5).substr(0, 6), "Time: ") << Row(5);
}

TEST_F(MonitorKeyboard, StartUpLeavesTheChipsAsTheMonitorSetThemUp) {
  const uint8_t* io = &m.memory_map.ram[0xFE00];
  // System VIA: timer 1 free-running with latch 9998 (100 Hz), timer 1,
  // vertical sync and keyboard interrupts enabled; the user VIA quiet.
  EXPECT_EQ(io[0x46] | io[0x47] << 8, 9998);
  EXPECT_EQ(io[0x4B], 0x40);
  EXPECT_EQ(io[0x4E], 0x43);
  EXPECT_EQ(io[0x6E], 0x00);
  EXPECT_TRUE(m.system_via.t1_armed);
  // 50 frames, 1 s of emulated time: the tick count at 0x10 is 100 or so.
  const int ticks = m.memory_map.ram[0x10] | m.memory_map.ram[0x11] << 8;
  EXPECT_NEAR(ticks, 100, 3);
  // The keyboard left in its self-scanning state; the sound chip silent.
  EXPECT_TRUE(m.peripherals.addressable_latch & (1 << kLatchKeyboardEnable));
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(m.sound.attenuation[ch], 15);
  }
  // Teletext with the screen at 7C00.
  const uint8_t teletext[14] = {0x3F, 0x28, 0x33, 0x24, 0x1E, 0x02, 0x19,
                                0x1B, 0x93, 0x12, 0x72, 0x13, 0x28, 0x00};
  for (int r = 0; r < 14; ++r) EXPECT_EQ(m.crtc.r[r], teletext[r]) << "R" << r;
  EXPECT_EQ(m.video_ula.control, 0x4B);
  // The cursor after the prompt: row 4, column 2.
  EXPECT_EQ((m.crtc.r[14] - m.crtc.r[12]) * 256 + m.crtc.r[15] - m.crtc.r[13], 4 * 40 + 2);
}

TEST_F(MonitorKeyboard, EveryModeProgramsTheCrtcUlaPaletteAndScreenSize) {
  struct Mode {
    uint8_t ula, r1, r4, r9, r12;
    uint32_t wrap;
    int colours;
  } modes[8] = {
      {0x9C, 0x50, 0x26, 0x07, 0x06, 0x5000, 2},  {0xD8, 0x50, 0x26, 0x07, 0x06, 0x5000, 4},
      {0xF4, 0x50, 0x26, 0x07, 0x06, 0x5000, 16}, {0x9C, 0x50, 0x1E, 0x09, 0x08, 0x4000, 2},
      {0x88, 0x28, 0x26, 0x07, 0x0B, 0x2800, 2},  {0xC4, 0x28, 0x26, 0x07, 0x0B, 0x2800, 4},
      {0x88, 0x28, 0x1E, 0x09, 0x0C, 0x2000, 2},  {0x4B, 0x28, 0x1E, 0x12, 0x28, 0x2800, 0},
  };
  for (int mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    Type("MODE " + std::to_string(mode) + "\n");
    ASSERT_TRUE(RunFrames(10));
    const Mode& e = modes[mode];
    EXPECT_EQ(m.video_ula.control & 0xFE, e.ula & 0xFE);  // bit 0 flashes in MODE 2
    EXPECT_EQ(m.crtc.r[1], e.r1);
    EXPECT_EQ(m.crtc.r[4], e.r4);
    EXPECT_EQ(m.crtc.r[9], e.r9);
    EXPECT_EQ(m.crtc.r[12], e.r12);
    EXPECT_EQ(m.crtc.r[13], 0);
    EXPECT_EQ(ScreenWrapSize(m.peripherals), e.wrap);
    if (e.colours == 2) {
      EXPECT_EQ(m.video_ula.palette[0], 0);
      EXPECT_EQ(m.video_ula.palette[1], 7);
    } else if (e.colours == 4) {
      const uint8_t four[4] = {0, 1, 3, 7};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(m.video_ula.palette[i], four[i]) << i;
    } else if (e.colours == 16) {
      for (int i = 0; i < 16; ++i) EXPECT_EQ(m.video_ula.palette[i], i) << i;
    }
  }
  // Back in teletext: the banner is drawn again.
  EXPECT_NE(Row(0).find("CORVALE MONITOR"), std::string::npos);
}

}  // namespace
