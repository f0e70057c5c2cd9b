// The keyboard: host keys to BBC keys (the session's mapping) and the
// machine's poll into the key matrix, the shifted-symbol translations, the
// option keys, the SHIFT latch, Alt, the DIP switches and the automatic-boot
// SHIFT.
#include "input/keyboard.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "core/interrupts.h"
#include "formats/config.h"
#include "formats/key_names.h"
#include "formats/typed_text.h"
#include "io_test_support.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/key_mapping.h"
#include "tests/input_polls.h"
#include "tests/session_fixture.h"

using namespace io_test;

namespace {

std::string Describe(const std::set<int>& keys) {
  std::string text;
  char buffer[8];
  for (int k : keys) {
    std::snprintf(buffer, sizeof buffer, " %02x", k);
    text += buffer;
  }
  return text.empty() ? " none" : text;
}

struct Options {
  bool zx = false, emulate = false, remap_colon = false, whole_key = false;
};

struct Case {
  std::initializer_list<int> host;
  std::set<int> bbc;
  Options options = {};
};

class KeyboardTest : public io_test::IoFixture {
 protected:
  void SetUp() override { PowerUpIoPage(); }
  void TearDown() override { HeadlessReleaseAllKeys(); }

  std::set<int> Pressed() {
    std::set<int> keys;
    for (int i = 0; i < 256; ++i)
      if (m.key_matrix.keys[i]) keys.insert(i);
    return keys;
  }

  // Holds exactly these host keys, feeds them into the machine and polls.
  void Poll(std::initializer_list<int> host_keys) {
    HeadlessReleaseAllKeys();
    for (int k : host_keys) HeadlessSetHostKey(static_cast<HostKey>(k), true);
    FeedInput(session);
    PollMachineKeyboard(m);
  }

  void RunCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      PowerUpIoPage();
      m.keyboard.zx_keys = c.options.zx;
      m.keyboard.emulate_joystick = c.options.emulate;
      session.settings.remap_colon = c.options.remap_colon;
      session.settings.remap_colon_whole_key = c.options.whole_key;
      SyncMachineOptions(session);
      Poll(c.host);
      std::string host;
      for (int k : c.host) host.append(" ").append(std::to_string(k));
      EXPECT_EQ(Describe(Pressed()), Describe(c.bbc)) << "host keys" << host;
    }
  }
};

constexpr int kShift = kHostKeyShift;
constexpr int kCtrl = kHostKeyCtrl;
// The letter and digit keys by their character.
constexpr int K(char c) {
  return c >= 'A' && c <= 'Z' ? HostLetterKey(c) : HostDigitKey(c);
}

TEST_F(KeyboardTest, DigitsAndTheirShiftedSymbols) {
  RunCases({
      {{}, {}},
      {{K('0')}, {0x27}},
      {{kShift, K('0')}, {0x00, 0x26}},  // )
      {{K('1')}, {0x30}},
      {{kShift, K('1')}, {0x00, 0x30}},  // !
      {{K('2')}, {0x31}},
      {{kShift, K('2')}, {0x00, 0x31}},  // "
      {{K('3')}, {0x11}},
      {{kShift, K('3')}, {0x00, 0x28}},  // pound sign
      {{K('4')}, {0x12}},
      {{kShift, K('4')}, {0x00, 0x12}},
      {{K('5')}, {0x13}},
      {{kShift, K('5')}, {0x00, 0x13}},
      {{K('6')}, {0x34}},
      {{kShift, K('6')}, {0x18}},  // ^ with SHIFT released
      {{K('7')}, {0x24}},
      {{kShift, K('7')}, {0x00, 0x34}},  // &
      {{K('8')}, {0x15}},
      {{kShift, K('8')}, {0x00, 0x48}},  // *
      {{K('9')}, {0x26}},
      {{kShift, K('9')}, {0x00, 0x15}},  // (
      // A later release of SHIFT wins over the keys before it.
      {{kShift, K('2'), K('6')}, {0x18, 0x31}},
  });
}

// A key types the symbol it went down as: Shift let go while the key is
// still held (a quick tap of both, or XTest's "key shift+apostrophe", which
// lets Shift go first) leaves the BBC with the key it had, so no second
// character ('  after @) is typed; Shift pressed while a key is held does not
// change it either.
TEST_F(KeyboardTest, AKeyTypesTheSymbolItWentDownAs) {
  const struct {
    std::initializer_list<int> host;
    std::set<int> bbc;
  } steps[] = {
      {{kShift}, {0x00}},
      {{kShift, kHostKeyApostrophe}, {0x47}},  // @, SHIFT released
      {{kHostKeyApostrophe}, {0x47}},          // Shift up first: still @
      {{}, {}},
      {{kHostKeyApostrophe}, {0x00, 0x24}},          // ' is SHIFT+7
      {{kShift, kHostKeyApostrophe}, {0x00, 0x24}},  // Shift pressed meanwhile: still '
      {{}, {}},
      {{kShift, K('8')}, {0x00, 0x48}},  // *
      {{K('8')}, {0x48}},                // the same BBC key, SHIFT up: nothing new
      {{K('8'), K('9')}, {0x48, 0x26}},  // a key pressed now is a 9
  };
  for (const auto& step : steps) {
    Poll(step.host);
    EXPECT_EQ(Describe(Pressed()), Describe(step.bbc));
  }
  // Without the keys' own history the mapping follows the Shift held now.
  HostKeyboard keyboard;
  keyboard.down[kHostKeyApostrophe] = true;
  KeyboardInput input;
  KeyJoystickInput stick;
  MapHostKeyboard(keyboard, KeyMappingOptions{}, &input, &stick);
  EXPECT_TRUE(input.keys[0x24] && input.keys[0x00]);
}

TEST_F(KeyboardTest, LettersAndNamedKeys) {
  const struct {
    char letter;
    int key;
  } letters[] = {{'A', 0x41}, {'B', 0x64}, {'C', 0x52}, {'D', 0x32}, {'E', 0x22}, {'F', 0x43},
                 {'G', 0x53}, {'H', 0x54}, {'I', 0x25}, {'J', 0x45}, {'K', 0x46}, {'L', 0x56},
                 {'M', 0x65}, {'N', 0x55}, {'O', 0x36}, {'P', 0x37}, {'Q', 0x10}, {'R', 0x33},
                 {'S', 0x51}, {'T', 0x23}, {'U', 0x35}, {'V', 0x63}, {'W', 0x21}, {'X', 0x42},
                 {'Y', 0x44}, {'Z', 0x61}};
  for (const auto& l : letters) {
    SCOPED_TRACE(l.letter);
    PowerUpIoPage();
    Poll({K(l.letter)});
    EXPECT_EQ(Pressed(), std::set<int>{l.key});
    Poll({kShift, K(l.letter)});
    EXPECT_EQ(Pressed(), (std::set<int>{0x00, l.key}));
  }
  RunCases({
      {{kCtrl, K('A')}, {0x01, 0x41}},
      {{kHostKeyCapsLock}, {0x40}},
      {{kHostKeyEscape}, {0x70}},
      {{kHostKeyDelete}, {0x59}},
      {{kHostKeyBackspace}, {0x59}},
      {{kHostKeySpace}, {0x62}},
      {{kHostKeyReturn}, {0x49}},
      {{kHostKeyTab}, {0x60}},
      {{kHostKeyLeft}, {0x19}},
      {{kHostKeyRight}, {0x79}},
      {{kHostKeyUp}, {0x39}},
      {{kHostKeyDown}, {0x29}},
      {{kHostKeyPageDown}, {0x69}},
      {{kShift, kHostKeyReturn}, {0x00, 0x49}},
      // Keys the BBC does not have press nothing; F12 is Break.
      {{kHostKeyF11, kHostKeyF12, kHostKeyHome, kHostKeyEnd, kHostKeyInsert, kHostKeyGrave}, {}},
  });
}

TEST_F(KeyboardTest, FunctionKeysAndKeypad) {
  const int function_keys[] = {0x71, 0x72, 0x73, 0x14, 0x74, 0x75, 0x16, 0x76, 0x77};
  for (int n = 0; n < 9; ++n) {
    SCOPED_TRACE(n + 1);
    Poll({kHostKeyF1 + n});
    EXPECT_EQ(Pressed(), std::set<int>{function_keys[n]});
    Poll({kHostKeyKeypad0 + n + 1});
    EXPECT_EQ(Pressed(), std::set<int>{function_keys[n]});
  }
  Poll({kHostKeyF10});
  EXPECT_EQ(Pressed(), std::set<int>{0x20});
  Poll({kHostKeyKeypad0});
  EXPECT_EQ(Pressed(), std::set<int>{0x20});
}

TEST_F(KeyboardTest, OptionKeys) {
  Options zx;
  zx.zx = true;
  Options joystick;
  joystick.emulate = true;
  RunCases({
      {{K('Z')}, {0x40}, zx},
      {{K('X')}, {0x01}, zx},
      {{K('Z'), K('X'), K('A')}, {0x40, 0x01, 0x41}, zx},
      {{kShift, kCtrl, kHostKeyLeft, kHostKeyRight, kHostKeyUp, kHostKeyDown}, {}, joystick},
      {{kShift, K('6')}, {0x34}, joystick},  // not shifted either
      {{kHostKeyCapsLock, K('A'), kHostKeyReturn}, {0x40, 0x41, 0x49}, joystick},
  });
  // The menu commands toggle the options.
  PowerUpIoPage();
  HandleMenuCommand(session, 142);
  EXPECT_TRUE(m.keyboard.zx_keys);
  EXPECT_TRUE(HostMenuCheck(142));
  HandleMenuCommand(session, 143);
  EXPECT_TRUE(m.keyboard.emulate_joystick);
  EXPECT_TRUE(HostMenuCheck(143));
  ResetKeyboardBreak(m.keyboard);
  EXPECT_FALSE(m.keyboard.zx_keys || m.keyboard.emulate_joystick);
  RefreshMenus(session);
  EXPECT_FALSE(HostMenuCheck(142) || HostMenuCheck(143));
  HandleMenuCommand(session, 142);
  Break(session);  // the machine's Break switches both off as well
  EXPECT_FALSE(m.keyboard.zx_keys);
  EXPECT_FALSE(HostMenuCheck(142));
  // The two colon options exclude each other.
  struct Step {
    int command;
    bool colon, whole_key;
  } steps[] = {{141, true, false}, {147, false, true}, {147, false, false},
               {147, false, true}, {141, true, false}, {141, false, false}};
  for (const Step& st : steps) {
    HandleMenuCommand(session, st.command);
    EXPECT_EQ(session.settings.remap_colon, st.colon) << st.command;
    EXPECT_EQ(session.settings.remap_colon_whole_key, st.whole_key) << st.command;
    EXPECT_EQ(HostMenuCheck(141), st.colon);
    EXPECT_EQ(HostMenuCheck(147), st.whole_key);
  }
}

// The symbol keys, by the characters the UK layout puts on them.
TEST_F(KeyboardTest, KeysFoundByCharacter) {
  constexpr int kApostrophe = kHostKeyApostrophe, kHash = kHostKeyHash;
  constexpr int kLeftBracket = kHostKeyLeftBracket, kRightBracket = kHostKeyRightBracket;
  constexpr int kSemicolon = kHostKeySemicolon, kEquals = kHostKeyEquals, kMinus = kHostKeyMinus;
  constexpr int kComma = kHostKeyComma, kPeriod = kHostKeyPeriod, kSlash = kHostKeySlash;
  constexpr int kBackslash = kHostKeyBackslash;
  const struct {
    char c;
    int key;
  } layout[] = {{'\'', kApostrophe}, {'#', kHash},   {'[', kLeftBracket}, {']', kRightBracket},
                {';', kSemicolon},   {'=', kEquals}, {'-', kMinus},       {',', kComma},
                {'.', kPeriod},      {'/', kSlash},  {'\\', kBackslash}};
  for (const auto& l : layout) EXPECT_EQ(HostKeyForCharacter(l.c), l.key) << l.c;
  Options colon;
  colon.remap_colon = true;
  Options whole;
  whole.whole_key = true;
  RunCases({
      {{kLeftBracket}, {0x38}},
      {{kShift, kLeftBracket}, {0x00, 0x38}},
      {{kRightBracket}, {0x58}},
      {{kComma}, {0x66}},
      {{kShift, kComma}, {0x00, 0x66}},
      {{kPeriod}, {0x67}},
      {{kSlash}, {0x68}},
      {{kBackslash}, {0x78}},
      {{kMinus}, {0x17}},                 // -
      {{kShift, kMinus}, {0x28}},         // _ with SHIFT released
      {{kEquals}, {0x00, 0x17}},          // = is SHIFT+-
      {{kShift, kEquals}, {0x00, 0x57}},  // + is SHIFT+;
      {{kSemicolon}, {0x57}},             // ;
      {{kShift, kSemicolon}, {0x48}},     // : with SHIFT released
      {{kHash}, {0x00, 0x11}},            // # is SHIFT+3
      {{kShift, kHash}, {0x00, 0x18}},    // ~ is SHIFT+^
      // The apostrophe key.
      {{kApostrophe}, {0x00, 0x24}},    // ' is SHIFT+7
      {{kShift, kApostrophe}, {0x47}},  // @ with SHIFT released
      {{kApostrophe}, {0x48}, colon},   // :
      {{kShift, kApostrophe}, {0x47}, colon},
      {{kApostrophe}, {0x48}, whole},
      {{kShift, kApostrophe}, {0x00, 0x48}, whole},  // *
      // The apostrophe's SHIFT comes before the table: a later key may undo it.
      {{kApostrophe, kShift, kSemicolon}, {0x47, 0x48}},
      {{kApostrophe, K('6')}, {0x00, 0x24, 0x34}},
  });
}

// Alt releases every BBC key and leaves the new-key event alone.
TEST_F(KeyboardTest, AltReleasesEverything) {
  Poll({K('A'), kShift});
  EXPECT_TRUE(m.key_matrix.key_event);
  m.key_matrix.key_event = false;
  Poll({K('A'), kShift, kHostKeyAlt});
  EXPECT_TRUE(Pressed().empty());
  EXPECT_FALSE(m.key_matrix.key_event);
  m.key_matrix.key_event = true;
  Poll({K('A'), kHostKeyAlt});
  EXPECT_TRUE(m.key_matrix.key_event);
  m.key_matrix.key_event = false;
  session.settings.dip_switches[0] = true;
  SyncMachineOptions(session);
  Poll({kHostKeyAlt});
  EXPECT_TRUE(Pressed().empty());  // the DIP switches too
  // Released, the keys still held count as newly pressed.
  Poll({K('A')});
  EXPECT_TRUE(m.key_matrix.key_event);
  EXPECT_EQ(Pressed(), (std::set<int>{0x09, 0x41}));
}

TEST_F(KeyboardTest, NewKeyEvent) {
  struct Step {
    std::initializer_list<int> host;
    bool event;
  } steps[] = {{{}, false},
               {{K('A')}, true},
               {{K('A')}, false},
               {{K('A'), K('B')}, true},
               {{K('B')}, false},
               {{}, false},
               {{kShift}, true},
               {{kShift, K('6')}, true},
               {{kShift, K('6')}, false},
               {{kShift, K('2')}, true}};
  int n = 0;
  for (const Step& s : steps) {
    m.key_matrix.key_event = false;
    Poll(s.host);
    EXPECT_EQ(m.key_matrix.key_event, s.event) << "step " << n++;
  }
}

TEST_F(KeyboardTest, DipSwitches) {
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    PowerUpIoPage();
    session.settings.dip_switches[n] = true;
    SyncMachineOptions(session);
    Poll({});
    EXPECT_EQ(Pressed(), std::set<int>{9 - n});
    EXPECT_TRUE(m.key_matrix.key_event);
    m.key_matrix.key_event = false;
    Poll({K('Q')});
    EXPECT_EQ(Pressed(), (std::set<int>{9 - n, 0x10}));
  }
  for (bool& on : session.settings.dip_switches) on = true;
  SyncMachineOptions(session);
  Poll({});
  EXPECT_EQ(Pressed(), (std::set<int>{2, 3, 4, 5, 6, 7, 8, 9}));
}

// Page Up latches SHIFT; a second Page Up releases it, but not within a second
// of emulated time.
TEST_F(KeyboardTest, PageUpLatchesShift) {
  m.keyboard.shift_latch_guard = m.run_loop.cycles_total;
  Poll({kHostKeyPageUp});
  EXPECT_TRUE(m.keyboard.shift_latch);
  EXPECT_EQ(m.keyboard.shift_latch_guard, m.run_loop.cycles_total + kKeyboardHoldCycles);
  EXPECT_EQ(Pressed(), std::set<int>{0x00});
  Poll({K('A')});
  EXPECT_EQ(Pressed(), (std::set<int>{0x00, 0x41}));
  Poll({K('6')});
  EXPECT_EQ(Pressed(), std::set<int>{0x18});  // the latched SHIFT counts as the host's
  // Within the guard time Page Up does nothing.
  Poll({kHostKeyPageUp});
  EXPECT_TRUE(m.keyboard.shift_latch);
  m.keyboard.emulate_joystick = true;
  Poll({K('A')});
  EXPECT_EQ(Pressed(), std::set<int>{0x41});
  m.keyboard.emulate_joystick = false;
  // Past the guard time it toggles the latch off.
  m.keyboard.shift_latch_guard = m.run_loop.cycles_total;
  Poll({kHostKeyPageUp});
  EXPECT_FALSE(m.keyboard.shift_latch);
  EXPECT_TRUE(Pressed().empty());
  Poll({K('A')});
  EXPECT_EQ(Pressed(), std::set<int>{0x41});
  // Break clears the latch and its guard.
  m.keyboard.shift_latch = true;
  m.keyboard.shift_latch_guard = 12345;
  ResetKeyboardBreak(m.keyboard);
  EXPECT_FALSE(m.keyboard.shift_latch);
  EXPECT_EQ(m.keyboard.shift_latch_guard, 0u);
}

// Holding Page Up toggles the latch once a second, in emulated time (the
// times below are milliseconds of it: 2,000 cycles each).
TEST_F(KeyboardTest, HeldPageUpTogglesOnceASecond) {
  constexpr uint64_t kCyclesPerMs = 2000;
  std::vector<uint32_t> toggles;
  bool latched = m.keyboard.shift_latch;
  for (uint32_t t = 5000; t <= 8500; t += 50) {
    m.run_loop.cycles_total = t * kCyclesPerMs;
    Poll({kHostKeyPageUp});
    if (m.keyboard.shift_latch != latched) {
      latched = m.keyboard.shift_latch;
      toggles.push_back(t);
    }
    EXPECT_EQ(m.key_matrix.keys[0x00], latched ? 1 : 0) << t;
  }
  EXPECT_EQ(toggles, (std::vector<uint32_t>{5000, 6000, 7000, 8000}));
}

// SHIFT is held until the automatic boot's time, whatever the keyboard does.
TEST_F(KeyboardTest, AutobootHoldsShift) {
  m.keyboard.autoboot_shift_until = m.run_loop.cycles_total + kKeyboardHoldCycles;
  Poll({});
  EXPECT_EQ(Pressed(), std::set<int>{0x00});
  EXPECT_TRUE(m.key_matrix.key_event);
  Poll({kShift, K('6')});
  EXPECT_EQ(Pressed(), (std::set<int>{0x00, 0x18}));
  Poll({kHostKeyAlt});
  EXPECT_TRUE(Pressed().empty());
  m.run_loop.cycles_total += kKeyboardHoldCycles - 1;
  Poll({});
  EXPECT_EQ(Pressed(), std::set<int>{0x00});
  m.run_loop.cycles_total += 1;
  Poll({K('6')});
  EXPECT_EQ(Pressed(), std::set<int>{0x34});
}

// Typed text's stroke presses its BBC keys on top of the host keys, with the
// SHIFT its character needs whatever the host holds; the host's key options
// do not touch it, and Alt still releases everything.
TEST_F(KeyboardTest, TypedStrokesPressTheirOwnBbcKeys) {
  auto stroke = [](const char* text) {
    std::vector<TypedStroke> strokes;
    std::string error;
    EXPECT_TRUE(ParseTypedText(text, &strokes, &error)) << error;
    return strokes.empty() ? TypedStroke{} : strokes[0];
  };
  Options zx;
  zx.zx = true;
  Options joystick;
  joystick.emulate = true;
  Options colon;
  colon.remap_colon = true;
  const struct {
    const char* typed;
    std::initializer_list<int> host;
    std::set<int> bbc;
    Options options = {};
  } cases[] = {
      {"a", {}, {0x41}},
      {"a", {kShift}, {0x41}},  // the host's Shift does not make it a capital
      {"\"", {}, {0x00, 0x31}},
      {"^", {kShift}, {0x18}},
      {"{CTRL}g", {K('A')}, {0x01, 0x41, 0x53}},
      {"z", {}, {0x61}, zx},
      {"'", {}, {0x00, 0x24}, colon},
      {"{UP}", {}, {0x39}, joystick},
      {"A", {}, {0x00, 0x41}, joystick},
      {"{SHIFT}{SHIFT}", {K('6')}, {0x00, 0x34}},  // SHIFT on its own adds to the host keys
      {"a", {kHostKeyAlt}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    PowerUpIoPage();
    m.keyboard.zx_keys = c.options.zx;
    m.keyboard.emulate_joystick = c.options.emulate;
    session.settings.remap_colon = c.options.remap_colon;
    HeadlessReleaseAllKeys();
    for (int k : c.host) HeadlessSetHostKey(static_cast<HostKey>(k), true);
    HeadlessHoldTyped(stroke(c.typed));
    FeedInput(session);
    PollMachineKeyboard(m);
    EXPECT_EQ(Describe(Pressed()), Describe(c.bbc));
  }
  // With SHIFT latched a typed character keeps the SHIFT it needs too.
  PowerUpIoPage();
  m.keyboard.shift_latch = true;
  HeadlessHoldTyped(stroke("a"));
  FeedInput(session);
  PollMachineKeyboard(m);
  EXPECT_EQ(Pressed(), std::set<int>{0x41});
}

// Typed {SHIFTLOCK} is the latch's key, as Page Up is; typed {BREAK} is Break, as F12 is.
TEST_F(KeyboardTest, TypedShiftLockAndBreak) {
  HeadlessHoldTyped({kTypedShiftLatch});
  FeedInput(session);
  PollMachineKeyboard(m);
  EXPECT_TRUE(m.keyboard.shift_latch);
  EXPECT_EQ(Pressed(), std::set<int>{0x00});
  HostKeyboard keyboard;
  EXPECT_FALSE(BreakKeyHeld(keyboard));
  keyboard.typed.key = kTypedBreak;
  EXPECT_TRUE(BreakKeyHeld(keyboard));
  keyboard = HostKeyboard{};
  keyboard.down[kHostKeyF12] = true;
  EXPECT_TRUE(BreakKeyHeld(keyboard));
}

// One table names the keys for joy.config and typed text: a name's host key,
// pressed on its own, gives the BBC key that typed text presses for the name.
TEST(KeyNames, ANamesHostKeyAndTypedKeyAreTheSameBbcKey) {
  for (const KeyName& k : KeyNames()) {
    SCOPED_TRACE(k.name);
    HostKeyboard keyboard;
    keyboard.down[k.host] = true;
    KeyboardInput input;
    KeyJoystickInput stick;
    MapHostKeyboard(keyboard, KeyMappingOptions{}, &input, &stick);
    std::set<int> from_host;
    for (int i = 0; i < kBbcKeyCount; ++i)
      if (input.keys[i]) from_host.insert(i);
    std::vector<TypedStroke> strokes;
    std::string error;
    ASSERT_TRUE(ParseTypedText(std::string("{") + k.name + "}", &strokes, &error)) << error;
    ASSERT_EQ(strokes.size(), 1u);
    const TypedStroke& t = strokes[0];
    if (k.bbc == kTypedShiftLatch) {
      EXPECT_TRUE(input.latch_key);
      EXPECT_EQ(t.key, kTypedShiftLatch);
    } else if (k.bbc == kTypedBreak) {
      EXPECT_TRUE(BreakKeyHeld(keyboard));
      EXPECT_TRUE(from_host.empty());
      EXPECT_EQ(t.key, kTypedBreak);
    } else {
      EXPECT_EQ(from_host, std::set<int>{k.bbc});
      if (k.bbc == kBbcShift || k.bbc == kBbcCtrl) {
        EXPECT_EQ(t.key, kTypedNoKey);  // a modifier named at the end: pressed on its own
        EXPECT_TRUE(k.bbc == kBbcShift ? t.shift : t.ctrl);
      } else {
        EXPECT_EQ(t.key, k.bbc);
      }
    }
  }
  // Both spellings of the cursor keys.
  for (const auto& [one, other] : {std::pair{"UP", "CURSORUP"},
                                   {"DOWN", "CURSORDOWN"},
                                   {"LEFT", "CURSORLEFT"},
                                   {"RIGHT", "CURSORRIGHT"}}) {
    const KeyName* a = FindKeyName(one);
    const KeyName* b = FindKeyName(other);
    ASSERT_TRUE(a && b) << one;
    EXPECT_EQ(a->host, b->host);
    EXPECT_EQ(a->bbc, b->bbc);
  }
  EXPECT_EQ(FindKeyName("up"), nullptr);  // names are upper case
}

// The machine's poll alone: the fed keys, or the latched ones while SHIFT is
// latched; the latch key toggles at most once a second of emulated time; the
// host holding the keyboard leaves every key up and the latch as it is.
TEST(KeyboardPoll, TheLatchChoosesTheKeysFedWithIt) {
  KeyMatrix matrix;
  KeyboardState keyboard;
  InitKeyboard(matrix, keyboard);
  KeyboardInput input{};
  input.keys[0x24] = 1;                                     // 7
  input.latched_keys[0x00] = input.latched_keys[0x34] = 1;  // SHIFT+6: &
  const bool links[8] = {};
  const auto pressed = [&matrix] {
    std::set<int> keys;
    for (int i = 0; i < 256; ++i)
      if (matrix.keys[i]) keys.insert(i);
    return keys;
  };
  PollKeyboard(matrix, keyboard, input, links, 100);
  EXPECT_EQ(pressed(), std::set<int>{0x24});
  EXPECT_TRUE(matrix.key_event);
  input.latch_key = true;
  PollKeyboard(matrix, keyboard, input, links, 200);
  EXPECT_TRUE(keyboard.shift_latch);
  EXPECT_EQ(keyboard.shift_latch_guard, 200 + kKeyboardHoldCycles);
  EXPECT_EQ(pressed(), (std::set<int>{0x00, 0x34}));
  PollKeyboard(matrix, keyboard, input, links, 199 + kKeyboardHoldCycles);
  EXPECT_TRUE(keyboard.shift_latch);
  input.all_up = true;
  matrix.key_event = false;
  PollKeyboard(matrix, keyboard, input, links, 200 + kKeyboardHoldCycles);
  EXPECT_TRUE(keyboard.shift_latch);  // not toggled while the host has the keyboard
  EXPECT_TRUE(pressed().empty());
  EXPECT_FALSE(matrix.key_event);
  input.all_up = false;
  PollKeyboard(matrix, keyboard, input, links, 200 + kKeyboardHoldCycles);
  EXPECT_FALSE(keyboard.shift_latch);
  EXPECT_EQ(pressed(), std::set<int>{0x24});
}

// The matrix the poll builds is what a scan through port A reads.
TEST_F(KeyboardTest, PolledKeysAreScanned) {
  Poll({kShift, K('R')});
  IoWrite(m, 0xFE42, 0x0F);  // PB0-PB3 drive the latch
  IoWrite(m, 0xFE43, 0x7F);  // PA7 reads the key
  IoWrite(m, 0xFE40, 0x03);  // latch bit 3 low: the keyboard answers port A
  IoWrite(m, 0xFE4F, 0x33);
  EXPECT_EQ(IoRead(m, 0xFE4F), 0xB3);
  IoWrite(m, 0xFE4F, 0x00);
  EXPECT_EQ(IoRead(m, 0xFE4F), 0x80);
  IoWrite(m, 0xFE4F, 0x41);
  EXPECT_EQ(IoRead(m, 0xFE4F), 0x41);
  Poll({});
  IoWrite(m, 0xFE4F, 0x33);
  EXPECT_EQ(IoRead(m, 0xFE4F), 0x33);
}

// A key pressed on the host reaches the operating system's way of reading
// the keyboard: while the keyboard scans itself a key down in rows 1-7
// raises CA2; the interrupt handler switches the CA2 interrupt off (the
// scan raises CA2 again every 16 microseconds while the key is held), scans
// every key number through port A and keeps those that read back with bit 7
// set. The main loop switches the interrupt on again once no key is down.
TEST_F(KeyboardTest, ProcessorScansTheMatrixOnTheKeyInterrupt) {
  Load6502(0x2000, {
                       0x78,                          // SEI
                       0xA9, 0x0F, 0x8D, 0x42, 0xFE,  // DDRB: PB0-PB3 drive the latch
                       0xA9, 0x04, 0x8D, 0x4C, 0xFE,  // PCR: CA2 on a rising edge
                       0xA9, 0x0B, 0x8D, 0x40, 0xFE,  // latch bit 3 := 1: the keyboard scans itself
                       0xA9, 0x7F, 0x8D, 0x4E, 0xFE,  // IER: all off
                       0xA9, 0x7F, 0x8D, 0x4D, 0xFE,  // IFR: all clear
                       0x58,                          // CLI
                       0xA9, 0x01, 0x8D, 0x4D, 0xFE,  // loop: IFR: clear CA2
                       0xA2, 0x0A, 0xCA, 0xD0, 0xFD,  // LDX #10, DEX, BNE: over 16 us
                       0xAD, 0x4D, 0xFE, 0x29, 0x01,  // LDA IFR, AND #1
                       0xD0, 0xEF,                    // BNE loop: a key is down
                       0xA9, 0x81, 0x8D, 0x4E, 0xFE,  // IER: CA2 on
                       0x4C, 0x1B, 0x20,              // JMP loop
                   });
  Load6502(0x2100, {
                       0x48, 0x8A, 0x48, 0x98, 0x48,  // PHA TXA PHA TYA PHA
                       0xA9, 0x01, 0x8D, 0x4E, 0xFE,  // IER: CA2 off
                       0xA9, 0x7F, 0x8D, 0x43, 0xFE,  // DDRA: PA7 an input
                       0xA9, 0x03, 0x8D, 0x40, 0xFE,  // latch bit 3 := 0: keys read on port A
                       0xA0, 0x00,                    // LDY #0
                       0xA2, 0x00,                    // LDX #0
                       0x8E, 0x4F, 0xFE,              // scan: STX &FE4F
                       0xAD, 0x4F, 0xFE,              // LDA &FE4F
                       0x10, 0x04,                    // BPL next
                       0x99, 0x00, 0x03,              // STA &0300,Y
                       0xC8,                          // INY
                       0xE8,                          // next: INX
                       0x10, 0xF1,                    // BPL scan
                       0xA9, 0x0B, 0x8D, 0x40, 0xFE,  // latch bit 3 := 1
                       0xA9, 0x01, 0x8D, 0x4D, 0xFE,  // IFR: clear CA2
                       0x84, 0x70,                    // STY &70: keys found
                       0xE6, 0x71,                    // INC &71: scans made
                       0x68, 0xA8, 0x68, 0xAA, 0x68,  // PLA TAY PLA TAX PLA
                       0x40,                          // RTI
                   });
  Start6502(0x2000, 0x2100);
  RunFrames(1);
  EXPECT_EQ(m.memory_map.ram[0x71], 0);  // no key, no interrupt
  struct Case {
    std::initializer_list<int> host;
    std::vector<uint8_t> scanned;  // key numbers with bit 7, in scan order
  } cases[] = {
      {{K('R')}, {0xB3}},
      {{kShift, K('R')}, {0x80, 0xB3}},
      {{kShift, K('6')}, {0x98}},  // ^ with SHIFT released
      {{kShift, K('2')}, {0x80, 0xB1}},
      {{kCtrl, kHostKeyReturn, kHostKeyF1}, {0x81, 0xC9, 0xF1}},
      {{kHostKeyEscape, kHostKeySpace}, {0xE2, 0xF0}},
  };
  int scans = 0;
  for (const Case& c : cases) {
    std::string host;
    for (int k : c.host) host.append(" ").append(std::to_string(k));
    SCOPED_TRACE("host keys" + host);
    HeadlessReleaseAllKeys();
    RunFrames(1);  // every key up again
    for (int k : c.host) HeadlessSetHostKey(static_cast<HostKey>(k), true);
    RunFrames(1);
    EXPECT_EQ(m.memory_map.ram[0x71], ++scans);  // one interrupt for the new keys
    std::vector<uint8_t> found(m.memory_map.ram + 0x300,
                               m.memory_map.ram + 0x300 + m.memory_map.ram[0x70]);
    EXPECT_EQ(found, c.scanned);
    RunFrames(1);  // keys still held: no new interrupt
    EXPECT_EQ(m.memory_map.ram[0x71], scans);
  }
}

}  // namespace
