// Joysticks: detection, polling with the fire-button rules, the emulation
// with cursor keys, joy.config and the mapped keys, and the headless script.
#include "input/joystick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "input/keyboard.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/key_mapping.h"
#include "session/session.h"
#include "tests/input_polls.h"
#include "tests/machine_folder.h"
#include "tests/session_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a session on a headless host and a folder of its own. A test sets the host
// joysticks, calls Detect so that the start finds them, then Poll to bring their state into the
// machine; ReadMapping does the first two steps itself and adds a joy.config.
class JoystickTest : public SessionTest {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so two tests of this group do not share a joy.config or
    // the system files Detect writes.
    folder_ =
        fs::temp_directory_path() /
        ("corvale_joystick_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    // The options are emptied before the script is reset, because the reset takes the script's
    // entries from them: the headless script test finds its frame 0 entry in force right after
    // such a reset.
    headless_options = HeadlessOptions{};
    ResetJoystickScript();
    HeadlessReleaseAllKeys();
    InitSession(session, folder_.string(), 1);
    shown_boxes.clear();
  }
  void TearDown() override {
    // Held keys and joystick positions belong to the headless host, not to the session, so they
    // are let go here; otherwise the next test could start with them.
    HeadlessReleaseAllKeys();
    HeadlessSetJoystick(1, false, 0, 0, 0);
    HeadlessSetJoystick(2, false, 0, 0, 0);
    // With an error code the removal reports a failure instead of throwing, so a folder that
    // cannot be deleted does not fail the test.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Replaces any earlier joy.config. Binary mode matters: the tests write CR LF line ends, NUL
  // bytes and random bytes that must reach the reader unchanged.
  void WriteConfig(const std::string& bytes) {
    std::ofstream out(folder_ / "joy.config", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The session started afresh with the host joysticks as they are now: the
  // start takes the first two host joysticks that answer for joysticks 1 and
  // 2 and detects them in the machine. The folder holds a configuration and
  // a small operating system so that the start's power-up succeeds.
  void Detect() {
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before StartSession reads the folder.
    std::ofstream(folder_ / "corvale.config", std::ios::binary) << "SOCKET MOS OS\n";
    fs::create_directories(folder_ / "Roms");
    // Kept in a local so that the pointer from data() stays valid during the write below.
    const std::vector<uint8_t> os = CountingOs().bytes;
    std::ofstream(folder_ / "Roms" / "OS", std::ios::binary)
        .write(reinterpret_cast<const char*>(os.data()), static_cast<std::streamsize>(os.size()));
    InitSession(session, folder_.string(), 1);
    // A failed ASSERT leaves Detect but not the test that called it, so later failures in the same
    // test may merely follow from this one.
    ASSERT_TRUE(StartSession(session));
    // Boxes shown during the start are dropped, so a test that counts boxes sees just those from
    // its own commands.
    shown_boxes.clear();
  }
  // The host joysticks and keys fed into the machine, then its joystick poll.
  void Poll() {
    // The feed has to come first: the machine's poll works on what the session last handed over,
    // not on the host itself.
    FeedInput(session);
    PollMachineJoysticks(m);
  }
  // An input poll of the machine as the run loop makes it (joysticks, keyboard,
  // then the system VIA's events), after the session has fed it the host's
  // state. The mapped keys the session adds are those of the joystick as the
  // machine's last poll left it, so a new position shows in the BBC keys at
  // the second of two polls.
  void PollMachineInput() {
    for (int i = 0; i < 2; ++i) {
      FeedInput(session);
      PollMachineJoysticks(m);
      PollMachineKeyboard(m);
      AfterInputPoll(m);
    }
  }
  // Joystick 1 present and detected, then joy.config read.
  void ReadMapping(const std::string& bytes) {
    // 0x8000 is the middle of both axes. Inverted it becomes 0x7FFF, which lies between the limits
    // for a direction, so a fresh mapping starts with no key pressed.
    HeadlessSetJoystick(1, true, 0x8000, 0x8000, 0);
    Detect();
    WriteConfig(bytes);
    // The read comes after Detect because a mapping is accepted only while joystick 1 is present
    // in the machine.
    ReadJoystickMapping(session, folder_.string());
  }
  fs::path folder_;
};

TEST_F(JoystickTest, DetectsUpToTwoJoysticksInHostOrder) {
  struct Case {
    bool host0, host1;
    bool present1, present2;
    int id1, id2;
  } cases[] = {
      {false, false, false, false, 0, 0},
      {true, false, true, false, 0, 0},
      {false, true, true, false, 1, 0},  // the first that answers is joystick 1
      {true, true, true, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.host0 << c.host1);
    // The headless setter numbers joysticks from 1, while the ids checked below count from 0: with
    // just the second one answering, joystick 1 of the machine gets id 1.
    HeadlessSetJoystick(1, c.host0, 1, 2, 0);
    HeadlessSetJoystick(2, c.host1, 3, 4, 0);
    Detect();
    EXPECT_EQ(m.joystick_state.joystick_present[0], c.present1);
    EXPECT_EQ(m.joystick_state.joystick_present[1], c.present2);
    // An id is compared only for a joystick that is present; the 0 in the table for an absent one
    // is a filler and is not checked.
    if (c.present1) {
      EXPECT_EQ(session.joystick_ids[0], c.id1);
    }
    if (c.present2) {
      EXPECT_EQ(session.joystick_ids[1], c.id2);
    }
  }
}

TEST_F(JoystickTest, AxesAreInvertedAndOneJoystickFeedsAllFourChannels) {
  // The machine holds each axis as the host value XOR 0xFFFF: 0x1234 becomes 0xEDCB. The second
  // argument is inverted beforehand, so 0x0EDC goes in and 0xF123 comes out.
  HeadlessSetJoystick(1, true, 0x1234, 0xF123 ^ 0xFFFF, 0);
  Detect();
  Poll();
  EXPECT_EQ(m.joystick_state.axis[0], 0xEDCB);
  EXPECT_EQ(m.joystick_state.axis[1], 0xF123);
  EXPECT_EQ(m.joystick_state.axis[2], 0xEDCB);
  EXPECT_EQ(m.joystick_state.axis[3], 0xF123);
  HeadlessSetJoystick(1, true, 0, 65535, 0);
  Poll();
  EXPECT_EQ(m.joystick_state.axis[0], 0xFFFF);  // left reads high
  EXPECT_EQ(m.joystick_state.axis[1], 0);       // down reads low
}

TEST_F(JoystickTest, ButtonMaskBitsAreButtonsOneToTen) {
  // Bit n of the mask is button n+1. 0x201 has bits 0 and 9, so buttons 1 and 10; 0x122 has bits
  // 1, 5 and 8, so buttons 2, 6 and 9.
  HeadlessSetJoystick(1, true, 0, 0, 0x201);
  HeadlessSetJoystick(2, true, 0, 0, 0x122);
  Detect();
  Poll();
  for (int b = 0; b < 10; ++b) {
    SCOPED_TRACE(b + 1);
    EXPECT_EQ(m.joystick_state.buttons1[b], b == 0 || b == 9);
    EXPECT_EQ(m.joystick_state.buttons2[b], b == 1 || b == 5 || b == 8);
  }
}

TEST_F(JoystickTest, FireButtonRulesForOneAndTwoJoysticks) {
  struct Case {
    bool two;
    uint32_t mask1, mask2;
    bool fire1, fire2;
  } cases[] = {
      // One joystick: buttons 1 and 3 fire 1, buttons 2 and 4 fire 2.
      {false, 0x0, 0, false, false},
      {false, 0x1, 0, true, false},
      {false, 0x2, 0, false, true},
      {false, 0x4, 0, true, false},
      {false, 0x8, 0, false, true},
      {false, 0x10, 0, false, false},
      {false, 0x3F0, 0, false, false},
      {false, 0xF, 0, true, true},
      // Two joysticks: buttons 1-4 of each fire its own button.
      {true, 0x1, 0, true, false},
      {true, 0x2, 0, true, false},
      {true, 0x4, 0, true, false},
      {true, 0x8, 0, true, false},
      {true, 0x10, 0, false, false},
      {true, 0, 0x1, false, true},
      {true, 0, 0x2, false, true},
      {true, 0, 0x4, false, true},
      {true, 0, 0x8, false, true},
      {true, 0, 0x20, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.two << " " << c.mask1 << " " << c.mask2);
    // The two joysticks stand at different positions, so the values in channels 2 and 3 tell which
    // of them was the source.
    HeadlessSetJoystick(1, true, 100, 200, c.mask1);
    HeadlessSetJoystick(2, c.two, 300, 400, c.mask2);
    Detect();
    Poll();
    EXPECT_EQ(m.joystick_state.fire[0], c.fire1);
    EXPECT_EQ(m.joystick_state.fire[1], c.fire2);
    // XOR binds tighter than the conditional, so each branch is a whole inverted value: 300 gives
    // 65235 with two joysticks, 100 gives 65435 with one.
    EXPECT_EQ(m.joystick_state.axis[2], c.two ? 300 ^ 0xFFFF : 100 ^ 0xFFFF);
    EXPECT_EQ(m.joystick_state.axis[3], c.two ? 400 ^ 0xFFFF : 200 ^ 0xFFFF);
  }
}

TEST_F(JoystickTest, EmulationWithCursorKeysCtrlAndShift) {
  struct Case {
    std::vector<HostKey> keys;
    uint16_t x, y;
    bool fire1, fire2;
  } cases[] = {
      {{}, 0x8000, 0x8000, false, false},
      {{kHostKeyLeft}, 0xFFFF, 0x8000, false, false},
      {{kHostKeyRight}, 0, 0x8000, false, false},
      {{kHostKeyLeft, kHostKeyRight}, 0, 0x8000, false, false},  // right wins
      {{kHostKeyUp}, 0x8000, 0xFFFF, false, false},
      {{kHostKeyDown}, 0x8000, 0, false, false},
      {{kHostKeyUp, kHostKeyDown}, 0x8000, 0, false, false},
      {{kHostKeyCtrl}, 0x8000, 0x8000, true, false},
      {{kHostKeyShift}, 0x8000, 0x8000, false, true},
      {{kHostKeyLeft, kHostKeyUp, kHostKeyCtrl, kHostKeyShift}, 0xFFFF, 0xFFFF, true, true},
  };
  Detect();  // none
  // Set after Detect, since Detect initialises the session again.
  m.keyboard.emulate_joystick = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, x " << c.x << " y " << c.y);
    // A host key stays held until it is released. Without this the Left of one row would still be
    // down in the next.
    HeadlessReleaseAllKeys();
    for (HostKey k : c.keys) HeadlessSetHostKey(k, true);
    Poll();
    EXPECT_EQ(m.joystick_state.axis[0], c.x);
    EXPECT_EQ(m.joystick_state.axis[1], c.y);
    EXPECT_EQ(m.joystick_state.axis[2], c.x);
    EXPECT_EQ(m.joystick_state.axis[3], c.y);
    EXPECT_EQ(m.joystick_state.fire[0], c.fire1);
    EXPECT_EQ(m.joystick_state.fire[1], c.fire2);
  }
}

TEST_F(JoystickTest, NoJoystickAndNoEmulationLeavesTheValuesAlone) {
  Detect();
  m.keyboard.emulate_joystick = false;
  m.joystick_state.axis[0] = 0x1234;
  m.joystick_state.fire[0] = true;
  // With emulation on, this key would drive axis 0 to 0xFFFF. The planted 0x1234 surviving the
  // poll shows that neither a stick nor the keys wrote to it.
  HeadlessSetHostKey(kHostKeyLeft, true);
  Poll();
  EXPECT_EQ(m.joystick_state.axis[0], 0x1234);
  EXPECT_TRUE(m.joystick_state.fire[0]);
}

TEST_F(JoystickTest, AJoystickThatStopsAnsweringIsDroppedForGood) {
  HeadlessSetJoystick(1, true, 0, 0, 0);
  HeadlessSetJoystick(2, true, 0, 0, 0);
  Detect();
  HeadlessSetJoystick(2, false, 0, 0, 0);
  // Button 2 tells the two rule sets apart: with two joysticks it fires button 1 of the machine,
  // with one joystick it fires button 2.
  HeadlessSetJoystick(1, true, 0x0100, 0x0200, 0x2);
  Poll();
  // This poll notices that joystick 2 has gone and clears its flag; the checks on channel 2 and
  // the second fire button wait for the poll after it.
  EXPECT_TRUE(m.joystick_state.joystick_present[0]);
  EXPECT_FALSE(m.joystick_state.joystick_present[1]);
  // Joystick 2 gone: joystick 1 feeds channels 2 and 3 and fires button 2 next time.
  Poll();
  EXPECT_EQ(m.joystick_state.axis[2], 0x0100 ^ 0xFFFF);
  EXPECT_TRUE(m.joystick_state.fire[1]);
  HeadlessSetJoystick(1, false, 0, 0, 0);
  Poll();
  EXPECT_FALSE(m.joystick_state.joystick_present[0]);
  HeadlessSetJoystick(1, true, 0, 0, 0);
  HeadlessSetJoystick(2, true, 0, 0, 0);
  Poll();  // not searched for again
  EXPECT_FALSE(m.joystick_state.joystick_present[0]);
  EXPECT_FALSE(m.joystick_state.joystick_present[1]);
}

TEST_F(JoystickTest, MappingWordRulesAndTargets) {
  // A line is an input, a target and an optional description. Input names must match in upper
  // case, so "left A" does not replace Z, and a lone "RIGHT" does not undo the x given earlier.
  // The comment line and the unknown FIRE map nothing.
  ReadMapping(
      "LEFT Z Left is Z\r\n"
      "RIGHT x\n"
      "UP : colon key\n"
      "DOWN SPACE\n"
      "BUTTON1 CTRL fire\n"
      "BUTTON2 SHIFT\n"
      "BUTTON4 CAPSLOCK\n"
      "BUTTON8 TAB\n"
      "BUTTON16 RETURN\n"
      "BUTTON32 CURSORLEFT\n"
      "BUTTON64 COPY\n"
      "BUTTON128 DELETE\n"
      "BUTTON256 F0\n"
      "BUTTON512 F9\n"
      "// LEFT A\n"
      "left A\n"
      "FIRE Q\n"
      "RIGHT\n"
      "\n");
  ASSERT_TRUE(session.joystick_mapping.active);
  // Slots 0 to 3 are LEFT, RIGHT, UP and DOWN; slots 4 to 13 are the ten buttons, named by their
  // mask value. BUTTON16 is bit 4 and so slot 8. Note that F0 is the host's F10, and COPY its Page
  // Down.
  const HostKey expected[14] = {HostLetterKey('Z'), HostLetterKey('X'),
                                kHostKeySemicolon,  kHostKeySpace,
                                kHostKeyCtrl,       kHostKeyShift,
                                kHostKeyCapsLock,   kHostKeyTab,
                                kHostKeyReturn,     kHostKeyLeft,
                                kHostKeyPageDown,   kHostKeyBackspace,
                                kHostKeyF10,        static_cast<HostKey>(kHostKeyF1 + 8)};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(session.joystick_mapping.key[i], expected[i]) << i;
  EXPECT_STREQ(session.joystick_mapping.entry_text[0], "LEFT: Left is Z\n");
  EXPECT_STREQ(session.joystick_mapping.entry_text[1], "RIGHT: x\n");  // no description: the target
  EXPECT_STREQ(session.joystick_mapping.entry_text[2], "UP: colon key\n");
  std::string text = JoystickMappingText(session.joystick_mapping);
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // text begins.
  EXPECT_EQ(text.rfind("LEFT: Left is Z\nRIGHT: x\nUP: colon key\nDOWN: SPACE\n", 0), 0u) << text;
  EXPECT_NE(text.find("BUTTON512: F9\n"), std::string::npos);
}

TEST_F(JoystickTest, MappingOfCursorTargetsAndFunctionKeys) {
  struct Case {
    const char* word;
    HostKey key;
  } cases[] = {
      {"CURSORLEFT", kHostKeyLeft},
      {"CURSORRIGHT", kHostKeyRight},
      {"CURSORUP", kHostKeyUp},
      {"CURSORDOWN", kHostKeyDown},
      // Typed text's spellings are names here too, and its Break and SHIFT latch.
      {"LEFT", kHostKeyLeft},
      {"RIGHT", kHostKeyRight},
      {"UP", kHostKeyUp},
      {"DOWN", kHostKeyDown},
      {"SHIFTLOCK", kHostKeyPageUp},
      {"BREAK", kHostKeyF12},
      {"ESCAPE", kHostKeyEscape},
      {"F1", kHostKeyF1},
      {"F5", static_cast<HostKey>(kHostKeyF1 + 4)},
      {"RETURN", kHostKeyReturn},
      {"copy", HostLetterKey('C')},
      {"5", HostDigitKey('5')},
      {"#", kHostKeyHash},
      {"\xE9t\xE9", kHostKeyNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ReadMapping(std::string("BUTTON1 ") + c.word + "\n");
    ASSERT_TRUE(session.joystick_mapping.active);
    // Slot 4 is BUTTON1. Key names count in upper case only: "copy" is no name and falls back to
    // its first character, the letter C. A word that fits no key leaves the slot empty, yet the
    // mapping is still active.
    EXPECT_EQ(session.joystick_mapping.key[4], c.key);
  }
}

TEST_F(JoystickTest, DescriptionStartsAtTheThirdWord) {
  // Words are taken by position, so a description may repeat an input or target name without being
  // read as one. The entries go to the slots of their inputs, whatever the order of the lines.
  ReadMapping("RIGHT X RIGHT X\nLEFT A A key\n");
  EXPECT_STREQ(session.joystick_mapping.entry_text[1], "RIGHT: RIGHT X\n");
  EXPECT_STREQ(session.joystick_mapping.entry_text[0], "LEFT: A key\n");
}

TEST_F(JoystickTest, MappingNeedsJoystickOneAndTheFile) {
  WriteConfig("LEFT Z\n");
  Detect();  // no joystick
  // Switched on by hand so that the check below shows the read turning it off, not merely leaving
  // it off.
  session.joystick_mapping.active = true;
  ReadJoystickMapping(session, folder_.string());
  EXPECT_FALSE(session.joystick_mapping.active);
  EXPECT_EQ(session.joystick_mapping.key[0], kHostKeyNone);

  HeadlessSetJoystick(1, true, 0, 0, 0);
  Detect();
  // A folder without the file and an empty folder name both end with the mapping off; the same
  // session then accepts the real folder.
  ReadJoystickMapping(session, (folder_ / "missing").string());
  EXPECT_FALSE(session.joystick_mapping.active);
  ReadJoystickMapping(session, "");
  EXPECT_FALSE(session.joystick_mapping.active);
  ReadJoystickMapping(session, folder_.string());
  EXPECT_TRUE(session.joystick_mapping.active);
  EXPECT_EQ(session.joystick_mapping.key[0], HostLetterKey('Z'));
}

TEST_F(JoystickTest, EmptyFileStillTurnsTheMappingOn) {
  // The file's presence decides whether the mapping is active, not its contents, so a mapping can
  // be on with all fourteen slots empty.
  ReadMapping("");
  EXPECT_TRUE(session.joystick_mapping.active);
  EXPECT_EQ(JoystickMappingText(session.joystick_mapping), "");
  for (HostKey k : session.joystick_mapping.key) EXPECT_EQ(k, kHostKeyNone);
}

TEST_F(JoystickTest, ARereadStartsFromNoKeys) {
  ReadMapping("LEFT Z\nRIGHT X\n");
  ReadMapping("UP Q\n");
  EXPECT_EQ(session.joystick_mapping.key[0], kHostKeyNone);
  EXPECT_EQ(session.joystick_mapping.key[1], kHostKeyNone);
  EXPECT_EQ(session.joystick_mapping.key[2], HostLetterKey('Q'));
  EXPECT_EQ(JoystickMappingText(session.joystick_mapping), "UP: Q\n");
}

TEST_F(JoystickTest, BadFilesNeverCrashOrMapMoreThanFourteenInputs) {
  // The description is far longer than an entry can hold, to exercise the cut at 99 characters.
  std::string overlong = "LEFT Z " + std::string(600, 'd') + "\n";
  // The tail of an overlong line is not a line of its own.
  std::string hidden = "DOWN Q" + std::string(260, ' ') + "RIGHT X\n";
  std::string garbage;
  // A fixed seed makes the bytes the same on each run, so a failure can be repeated. The unsigned
  // multiplication wraps by definition.
  uint32_t r = 12345;
  for (int i = 0; i < 4000; ++i) {
    r = r * 1103515245 + 12345;
    garbage.push_back(static_cast<char>(r >> 16));
  }
  std::string with_nul = std::string("UP \0Q", 5) + "\nBUTTON2 W a\0b\n";
  for (const std::string& bytes : {overlong, hidden, garbage, with_nul, std::string(300, '\n'),
                                   std::string("BUTTON1024 Z\nBUTTON0 Z\nLEFTX Z\n")}) {
    ReadMapping(bytes);
    EXPECT_TRUE(session.joystick_mapping.active);
    for (const auto& entry : session.joystick_mapping.entry_text)
      EXPECT_LT(std::strlen(entry), 100u);
    std::string text = JoystickMappingText(session.joystick_mapping);
    // Fourteen inputs with at most 99 characters each give 1386 as the upper bound for the whole
    // text.
    EXPECT_LE(text.size(), 14u * 99u);
  }
  ReadMapping(overlong);
  // A cut entry still ends in its newline: "LEFT: " takes 6 characters, 92 of the d's follow, and
  // the newline is the 99th. Without it the next entry would run on in the same line of the box.
  EXPECT_EQ(std::strlen(session.joystick_mapping.entry_text[0]), 99u);
  EXPECT_EQ(session.joystick_mapping.entry_text[0][98], '\n');
  ReadMapping(hidden);
  EXPECT_EQ(session.joystick_mapping.key[3], HostLetterKey('Q'));
  EXPECT_EQ(session.joystick_mapping.key[1], kHostKeyNone);
  // Names must match as whole words and stay within ten buttons: 1024 would be an eleventh, 0 is
  // no button, and LEFTX is not LEFT.
  ReadMapping(std::string("BUTTON1024 Z\nBUTTON0 Z\nLEFTX Z\n"));
  EXPECT_EQ(JoystickMappingText(session.joystick_mapping), "");
}

TEST_F(JoystickTest, MappedKeysFollowStickAndButtons) {
  ReadMapping("LEFT Z\nRIGHT X\nUP K\nDOWN M\nBUTTON1 SPACE\nBUTTON2 RETURN\nBUTTON512 F1\n");
  struct Case {
    uint16_t axis0, axis1;
    uint32_t buttons;
    std::vector<int> down;
  } cases[] = {
      {0x8000, 0x8000, 0, {}},
      {60001, 0x8000, 0, {HostLetterKey('Z')}},
      {60000, 0x8000, 0, {}},
      {4999, 0x8000, 0, {HostLetterKey('X')}},
      {5000, 0x8000, 0, {}},
      {0x8000, 65535, 0, {HostLetterKey('K')}},
      {0x8000, 0, 0, {HostLetterKey('M')}},
      {0x8000, 0x8000, 0x1, {kHostKeySpace}},
      {0x8000, 0x8000, 0x2, {kHostKeyReturn}},
      {0x8000, 0x8000, 0x4, {}},  // BUTTON4 not mapped
      {0x8000, 0x8000, 0x200, {kHostKeyF1}},
      {65535, 0, 0x3, {kHostKeyReturn, kHostKeySpace, HostLetterKey('M'), HostLetterKey('Z')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axis0 << " " << c.axis1 << " " << c.buttons);
    // The table holds the machine's values, so they are inverted for the host and the poll turns
    // them back: 60001 is sent as 5534. Both limits are exclusive: 60001 is left but 60000 is not,
    // 4999 is right but 5000 is not.
    HeadlessSetJoystick(1, true, c.axis0 ^ 0xFFFFu, c.axis1 ^ 0xFFFFu, c.buttons);
    Poll();
    bool snapshot[kHostKeyCount] = {};
    const HostKey a = HostLetterKey('A');
    // A key the host already holds, to prove that the injection adds keys to the snapshot and does
    // not clear those in it.
    snapshot[a] = true;
    InjectMappedKeys(session.joystick_mapping, m.joystick_state, snapshot);
    std::vector<int> down;
    for (int k = 0; k < kHostKeyCount; ++k)
      if (k != a && snapshot[k]) down.push_back(k);
    std::sort(down.begin(), down.end());
    std::vector<int> want = c.down;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(down, want);
    EXPECT_TRUE(snapshot[a]);
  }
  ClearJoystickMapping(session);
  // Inverted, this is 0 on both axes, right and down, with all ten buttons pressed. A cleared
  // mapping must still add no key.
  HeadlessSetJoystick(1, true, 0xFFFF, 0xFFFF, 0x3FF);
  Poll();
  bool snapshot[kHostKeyCount] = {};
  InjectMappedKeys(session.joystick_mapping, m.joystick_state, snapshot);
  for (bool b : snapshot) EXPECT_FALSE(b);
}

// A button mapped to BREAK holds Break as F12 does: the machine restarts at
// each frame while it is held, and runs on once it is let go.
TEST_F(JoystickTest, AButtonMappedToBreakBreaksTheMachine) {
  ReadMapping("BUTTON1 BREAK\n");
  ASSERT_EQ(session.joystick_mapping.key[4], kHostKeyF12);
  // The target is worked out again for each frame: with 7 frames elapsed the session runs until
  // cycle 8 * kCyclesPerFrame.
  auto run = [this](int frames) {
    for (int f = 0; f < frames; ++f)
      ASSERT_TRUE(RunSessionUntil(session, (FramesElapsed(m) + 1) * kCyclesPerFrame));
  };
  run(3);
  const uint8_t starts = m.memory_map.ram[0x70];  // the operating system counts its starts
  HeadlessSetJoystick(1, true, 0x8000, 0x8000, 1);
  run(4);
  // A lower bound, not an exact count, since the press takes a poll or so to come through the
  // mapping.
  EXPECT_GE(m.memory_map.ram[0x70], starts + 2);
  HeadlessSetJoystick(1, true, 0x8000, 0x8000, 0);
  // These frames let the release reach the machine and the last restart finish before the counter
  // is sampled; the three after it must then leave it unchanged.
  run(3);
  const uint8_t after = m.memory_map.ram[0x70];
  run(3);
  EXPECT_EQ(m.memory_map.ram[0x70], after);
}

TEST_F(JoystickTest, MenuCommandsShowAndClearTheMapping) {
  ReadMapping("LEFT Z left\nBUTTON1 SPACE fire\n");
  // Command 145 shows the mapping, 146 switches it off and 143 toggles the joystick emulation.
  HandleMenuCommand(session, 145);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].caption, "Corvale: Joystick 1 Mapping");
  EXPECT_EQ(shown_boxes[0].text, "LEFT: left\nBUTTON1: fire\n");
  EXPECT_EQ(shown_boxes[0].icon, HostIcon::kInformation);
  HandleMenuCommand(session, 146);
  EXPECT_FALSE(session.joystick_mapping.active);
  EXPECT_EQ(session.joystick_mapping.key[0], HostLetterKey('Z'));  // kept, only switched off
  // The slots still hold their keys, so the box goes by the active flag and not by what is mapped.
  HandleMenuCommand(session, 145);
  ASSERT_EQ(shown_boxes.size(), 2u);
  EXPECT_EQ(shown_boxes[1].text, "No mapping.");
  bool before = m.keyboard.emulate_joystick;
  HandleMenuCommand(session, 143);
  EXPECT_NE(m.keyboard.emulate_joystick, before);
  HandleMenuCommand(session, 143);
  EXPECT_EQ(m.keyboard.emulate_joystick, before);
}

TEST_F(JoystickTest, HeadlessScriptMakesJoysticksPresentFromTheirFrame) {
  // Each entry is joystick, x, y, buttons and starting frame. They need not be sorted: the one for
  // frame 5 stands before the one for frame 0.
  headless_options.joysticks = {{2, 10, 20, 3, 5}, {1, 100, 200, 1, 0}, {1, 300, 400, 0, 8}};
  ResetJoystickScript();
  uint32_t x = 0, y = 0, b = 0;
  ASSERT_TRUE(HostJoystickPosition(0, &x, &y, &b));  // frame 0 applies at once
  EXPECT_EQ(x, 100u);
  EXPECT_EQ(y, 200u);
  EXPECT_EQ(b, 1u);
  // Positions are asked for by an index from 0, so index 1 is the script's joystick 2, silent
  // until frame 5. Indexes outside the two joysticks get false.
  EXPECT_FALSE(HostJoystickPosition(1, &x, &y, &b));
  EXPECT_FALSE(HostJoystickPosition(2, &x, &y, &b));
  EXPECT_FALSE(HostJoystickPosition(-1, &x, &y, &b));
  JoystickScriptFrame(4);
  EXPECT_FALSE(HostJoystickPosition(1, &x, &y, &b));
  JoystickScriptFrame(5);
  ASSERT_TRUE(HostJoystickPosition(1, &x, &y, &b));
  EXPECT_EQ(x, 10u);
  EXPECT_EQ(b, 3u);
  JoystickScriptFrame(9);  // a frame missed: the entry of frame 8 still applies
  ASSERT_TRUE(HostJoystickPosition(0, &x, &y, &b));
  EXPECT_EQ(x, 300u);
  EXPECT_EQ(y, 400u);
  headless_options = HeadlessOptions{};
  ResetJoystickScript();
  EXPECT_FALSE(HostJoystickPosition(0, &x, &y, &b));
}

}  // namespace

namespace {

// Joystick 1 and the machine: mapped keys reach the BBC keyboard, and while
// the mapping is active the fire buttons do not reach the system VIA.
TEST_F(JoystickTest, MappedDirectionPressesTheBbcKeyAndFireStaysOffPortB) {
  ReadMapping("LEFT Z\nBUTTON1 :\n// RIGHT X\n");
  struct Case {
    uint32_t x, buttons;
    std::vector<int> bbc_keys;
  } cases[] = {
      {0x8000, 0, {}},      {0, 0, {0x61}},  // pushed left: host Z, the BBC Z
      {2000, 0, {0x61}},                     // still left of 5535
      {5535, 0, {}},        {65535, 0, {}},  // right: the // line mapped nothing
      {0x8000, 1, {0x57}},                   // ":" is the key of ; and :, unshifted the BBC ;
      {0, 1, {0x57, 0x61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.buttons);
    // Here x is the host's value, unlike the table of the previous mapping test: 5535 inverts to
    // 60000, just short of left, and 2000 to 63535, well past it.
    HeadlessSetJoystick(1, true, c.x, 0x8000, c.buttons);
    PollMachineInput();
    std::vector<int> down;
    // The scan runs upwards through the matrix, so the rows list their keys in ascending order and
    // need no sorting.
    for (int k = 0; k < 256; ++k)
      if (m.key_matrix.keys[k]) down.push_back(k);
    EXPECT_EQ(down, c.bbc_keys);
    EXPECT_EQ(m.system_via.port_b_input & 0x30, 0x30);  // fire never reaches port B
  }
  // Cleared, the fire button reaches the VIA again and the keys are no longer pressed.
  HandleMenuCommand(session, 146);
  // Stick and button stay as in the last row, so what changes below comes from clearing the
  // mapping alone.
  HeadlessSetJoystick(1, true, 0, 0x8000, 1);
  PollMachineInput();
  // The fire inputs are bits 4 and 5 and read low when pressed: 0x20 means button 1 down and
  // button 2 up.
  EXPECT_EQ(m.system_via.port_b_input & 0x30, 0x20);
  EXPECT_EQ(m.key_matrix.keys[0x61], 0);
  EXPECT_EQ(m.key_matrix.keys[0x57], 0);
}

}  // namespace
