// The UK layout of the host keys, typed text's BBC keys and the --type
// script's timeline.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "input/keyboard.h"
#include "session/host.h"
#include "session/key_mapping.h"
#include "session/session.h"
#include "tests/input_polls.h"

namespace {

// Follows typed text from single characters to keys down in the emulated machine. The character
// lookups give a host key or a BBC key, ParseTypedText turns a script into strokes, and the
// keyboard script plays those strokes frame by frame, which KeysDownPerFrame records as a
// timeline. One table goes further and feeds single strokes through a session into the key matrix.
// The options, the script and the held keys are global, so tests set the texts before
// ResetKeyboardScript and clear up when they end.
struct LayoutCase {
  char c;
  HostKey key;
  bool shift;
};

constexpr HostKey kSpace = kHostKeySpace, kApostrophe = kHostKeyApostrophe, kHash = kHostKeyHash;
constexpr HostKey kLeftBracket = kHostKeyLeftBracket, kRightBracket = kHostKeyRightBracket;
constexpr HostKey kSemicolon = kHostKeySemicolon, kEquals = kHostKeyEquals, kMinus = kHostKeyMinus;
constexpr HostKey kComma = kHostKeyComma, kPeriod = kHostKeyPeriod, kSlash = kHostKeySlash;
constexpr HostKey kBackslash = kHostKeyBackslash, kGrave = kHostKeyGrave;
constexpr HostKey kReturn = kHostKeyReturn, kEscape = kHostKeyEscape;
// Takes the digit on the key, not the symbol typed: '!' is listed as D('1') with shift true.
constexpr HostKey D(char c) {
  return HostDigitKey(c);
}
// Takes the capital for either case: 'a' and 'A' both name L('A') and differ only in shift.
constexpr HostKey L(char c) {
  return HostLetterKey(c);
}

TEST(UkLayout, EveryPrintableSymbolHasItsUkKey) {
  // The pound and not signs are single Latin-1 bytes here, 0xA3 and 0xAC. Script text spells them
  // as UTF-8 pairs instead, as in the stroke tables below.
  const LayoutCase cases[] = {
      {' ', kSpace, false},       {'!', D('1'), true},       {'"', D('2'), true},
      {'\xA3', D('3'), true},     {'$', D('4'), true},       {'%', D('5'), true},
      {'^', D('6'), true},        {'&', D('7'), true},       {'*', D('8'), true},
      {'(', D('9'), true},        {')', D('0'), true},       {'\'', kApostrophe, false},
      {'@', kApostrophe, true},   {'#', kHash, false},       {'~', kHash, true},
      {'[', kLeftBracket, false}, {'{', kLeftBracket, true}, {']', kRightBracket, false},
      {'}', kRightBracket, true}, {';', kSemicolon, false},  {':', kSemicolon, true},
      {'=', kEquals, false},      {'+', kEquals, true},      {'-', kMinus, false},
      {'_', kMinus, true},        {',', kComma, false},      {'<', kComma, true},
      {'.', kPeriod, false},      {'>', kPeriod, true},      {'/', kSlash, false},
      {'?', kSlash, true},        {'\\', kBackslash, false}, {'|', kBackslash, true},
      {'`', kGrave, false},       {'\xAC', kGrave, true},    {'a', L('A'), false},
      {'z', L('Z'), false},       {'A', L('A'), true},       {'Z', L('Z'), true},
      {'0', D('0'), false},       {'9', D('9'), false},      {'\r', kReturn, false},
      {'\x1B', kEscape, false},
  };
  for (const LayoutCase& t : cases) {
    SCOPED_TRACE(std::string("character ") + t.c);
    HostKey key = kHostKeyNone;
    // Starts as the opposite of the expected value, so a lookup that never writes the shift state
    // fails.
    bool shift = !t.shift;
    ASSERT_TRUE(UkKeyForCharacter(t.c, &key, &shift));
    EXPECT_EQ(key, t.key);
    EXPECT_EQ(shift, t.shift);
    EXPECT_EQ(HostKeyForCharacter(t.c), t.key);  // the lookup ignores the shift state
  }
}

TEST(UkLayout, EveryPrintableAsciiCharacterIsTypeable) {
  // Stops at 0x7E, since 0x7F is a control character and belongs to the next test.
  for (int c = 0x20; c < 0x7F; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NE(HostKeyForCharacter(static_cast<char>(c)), kHostKeyNone);
    uint8_t key = kTypedNoKey;
    bool shift = false;
    // Success does not promise a key: '`' passes here, yet the matrix table at the end expects it
    // to press nothing. That is why the key itself is not checked.
    EXPECT_TRUE(BbcKeyForCharacter(static_cast<char>(c), &key, &shift));
  }
}

TEST(UkLayout, CharactersWithoutAKeyAreMissing) {
  for (char c : {'\0', '\x7F', '\x80', '\xE9', '\xFF'}) {
    // Going through unsigned char shows bytes from 0x80 up as 128 to 255 even where char is
    // signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    HostKey key = kHostKeyNone;
    bool shift = false;
    EXPECT_FALSE(UkKeyForCharacter(c, &key, &shift));
    EXPECT_EQ(HostKeyForCharacter(c), kHostKeyNone);
    uint8_t bbc_key = kTypedNoKey;
    EXPECT_FALSE(BbcKeyForCharacter(c, &bbc_key, &shift));
  }
}

// A script text and the strokes it must parse to, each written as {key, shift, ctrl}.
struct StrokeCase {
  const char* text;
  std::vector<TypedStroke> strokes;
};

// Compares the sizes first, so that the loop can index both lists by the same counter.
bool SameStrokes(const std::vector<TypedStroke>& a, const std::vector<TypedStroke>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].key != b[i].key || a[i].shift != b[i].shift || a[i].ctrl != b[i].ctrl) return false;
  return true;
}

// Spells strokes out for failure messages: {0x41, true, true} becomes [41+S+C].
std::string Describe(const std::vector<TypedStroke>& strokes) {
  std::string s;
  for (const TypedStroke& t : strokes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%02X%s%s]", t.key, t.shift ? "+S" : "", t.ctrl ? "+C" : "");
    s += buf;
  }
  return s;
}

// The strokes hold BBC key numbers: H is 0x54, I 0x25, 1 0x30, A 0x41, B 0x64,
// RETURN 0x49, ESCAPE 0x70, \\ 0x78, [ 0x38, X 0x42, ] 0x58.
TEST(TypedText, ParsesCharactersEscapesAndNames) {
  // A modifier name joins the stroke after it, so {CTRL}{SHIFT}a is one stroke, and with nothing
  // after it becomes a stroke without a key. An escaped brace is typed as a character. An unknown
  // name is no error either: {nope} is typed as its six characters, braces included. The not sign
  // has no BBC key and leaves only SHIFT.
  const StrokeCase cases[] = {
      {"Hi!", {{0x54, true, false}, {0x25, false, false}, {0x30, true, false}}},
      {"a\\nb", {{0x41, false, false}, {0x49, false, false}, {0x64, false, false}}},
      {"\\e\\\\", {{0x70, false, false}, {0x78, false, false}}},
      {"\\{x}", {{0x38, true, false}, {0x42, false, false}, {0x58, true, false}}},
      {"{RETURN}{TAB}{DELETE}{COPY}",
       {{0x49, false, false}, {0x60, false, false}, {0x59, false, false}, {0x69, false, false}}},
      {"{F0}{F1}{F9}{BREAK}",
       {{0x20, false, false},
        {0x71, false, false},
        {0x77, false, false},
        {kTypedBreak, false, false}}},
      {"{UP}{DOWN}{LEFT}{RIGHT}{CAPSLOCK}{SHIFTLOCK}",
       {{0x39, false, false},
        {0x29, false, false},
        {0x19, false, false},
        {0x79, false, false},
        {0x40, false, false},
        {kTypedShiftLatch, false, false}}},
      // The joystick mapping file's spellings of the cursor keys are names too.
      {"{CURSORUP}{CURSORDOWN}{CURSORLEFT}{CURSORRIGHT}",
       {{0x39, false, false}, {0x29, false, false}, {0x19, false, false}, {0x79, false, false}}},
      {"{CTRL}g", {{0x53, false, true}}},
      {"{SHIFT}{BREAK}", {{kTypedBreak, true, false}}},
      {"{CTRL}{SHIFT}a", {{0x41, true, true}}},
      {"{SHIFT}{SHIFT}", {{kTypedNoKey, true, false}}},
      {"{CTRL}", {{kTypedNoKey, false, true}}},
      {"{nope}",
       {{0x38, true, false},
        {0x55, false, false},
        {0x36, false, false},
        {0x37, false, false},
        {0x22, false, false},
        {0x58, true, false}}},
      {"\xC2\xA3\xC2\xAC", {{0x28, true, false}, {kTypedNoKey, true, false}}},
      {"", {}},
  };
  for (const StrokeCase& t : cases) {
    SCOPED_TRACE(t.text);
    std::vector<TypedStroke> strokes;
    std::string error;
    ASSERT_TRUE(ParseTypedText(t.text, &strokes, &error)) << error;
    EXPECT_TRUE(SameStrokes(strokes, t.strokes)) << Describe(strokes);
  }
}

TEST(TypedText, RejectsCharactersWithoutKeysAndUnknownEscapes) {
  // Three different failures: a UTF-8 letter with no key, an unknown escape and a bare control
  // character. Unlike an unknown name in braces, none of them falls back to literal typing.
  for (const char* text : {"caf\xC3\xA9", "\\q", "a\x01"}) {
    SCOPED_TRACE(text);
    std::vector<TypedStroke> strokes;
    std::string error;
    EXPECT_FALSE(ParseTypedText(text, &strokes, &error));
    EXPECT_FALSE(error.empty());
  }
  HeadlessOptions o;
  std::string error;
  bool help = false;
  // The same bad escape must also fail while the options are parsed, with a message that names the
  // option at fault.
  EXPECT_FALSE(ParseHeadlessOptions({"--type", "\\q@3"}, &o, &error, &help));
  EXPECT_NE(error.find("--type"), std::string::npos);
}

// What a scripted run holds after each frame wrap: the BBC keys of its
// typed stroke (SHIFT 0x00 and CTRL 0x01 among them, Break as kTypedBreak).
// The script presses no host key.
std::vector<std::vector<int>> KeysDownPerFrame(const std::vector<ScheduledText>& typed,
                                               uint64_t frames) {
  // The script takes its texts from the options, so they must be in place before the reset.
  // Releasing the host keys first means that one found down later was pressed by the script.
  headless_options = HeadlessOptions{};
  headless_options.typed = typed;
  HeadlessReleaseAllKeys();
  ResetKeyboardScript();
  std::vector<std::vector<int>> timeline;
  for (uint64_t f = 0; f < frames; ++f) {
    // The script steps before the snapshot, so entry f of the timeline shows the keys as frame f
    // leaves them.
    KeyboardScriptFrame(f);
    HostKeyboard keyboard;
    HostKeyboardSnapshot(&keyboard);
    // EXPECT and not ASSERT, because a failed ASSERT returns void and this function has a result.
    for (bool down : keyboard.down) EXPECT_FALSE(down) << "frame " << f;
    std::vector<int> down;
    // SHIFT, then CTRL, then the key: expected lists must use this order, as in {kBbcShift, 0x64}.
    if (keyboard.typed.shift) down.push_back(kBbcShift);
    if (keyboard.typed.ctrl) down.push_back(kBbcCtrl);
    if (keyboard.typed.key != kTypedNoKey) down.push_back(keyboard.typed.key);
    timeline.push_back(down);
  }
  // Keeps the texts from leaking into later tests. The script itself is not reset, so a caller can
  // still ask KeyboardScriptDone.
  headless_options = HeadlessOptions{};
  return timeline;
}

TEST(TypedText, KeysGoDownForTwoFramesWithTwoFramesUpBetween) {
  // Due at frame 3, 'a' is down for 3 and 4 and up for 5 and 6, so 'B' follows at 7 and 8. The
  // frames after that show that nothing repeats.
  auto t = KeysDownPerFrame({{"aB", 3}}, 14);
  const std::vector<std::vector<int>> expected = {
      {},
      {},
      {},  // before frame 3
      {0x41},
      {0x41},
      {},
      {},  // a
      {kBbcShift, 0x64},
      {kBbcShift, 0x64},
      {},
      {},  // B with Shift
      {},
      {},
      {},
  };
  EXPECT_EQ(t, expected);
  EXPECT_TRUE(KeyboardScriptDone());
}

TEST(TypedText, LaterTextsWaitForEarlierOnesAndFollowFrameOrder) {
  // "y" is due at 1 but listed second; "x" due at 0 is still typing at 1 and 2.
  auto t = KeysDownPerFrame({{"z", 20}, {"y", 1}, {"x", 0}}, 24);
  // X is down for 0 and 1 and up for 2 and 3, so Y starts at 4 although it was due at 1.
  EXPECT_EQ(t[0], std::vector<int>{0x42});  // X
  EXPECT_EQ(t[1], std::vector<int>{0x42});
  EXPECT_TRUE(t[2].empty());
  EXPECT_TRUE(t[3].empty());
  EXPECT_EQ(t[4], std::vector<int>{0x44});  // Y
  EXPECT_EQ(t[5], std::vector<int>{0x44});
  // Y has finished by frame 8, but Z must not move forward into the idle time: it waits for its
  // own frame, 20.
  for (int f = 6; f < 20; ++f) EXPECT_TRUE(t[f].empty()) << f;
  EXPECT_EQ(t[20], std::vector<int>{0x61});  // Z
}

TEST(TypedText, ScriptLeavesOtherKeysAlone) {
  headless_options = HeadlessOptions{};
  headless_options.typed = {{"q", 0}};
  HeadlessReleaseAllKeys();
  ResetKeyboardScript();
  // Pressed after the release and the reset, so that only the script's own steps could let it go
  // again.
  HeadlessSetHostKey(kHostKeyAlt, true);
  // Six frames take in both the press of 'q' at 0 and its release at 2, the two moments when the
  // script might disturb other keys.
  for (uint64_t f = 0; f < 6; ++f) KeyboardScriptFrame(f);
  HostKeyboard keyboard;
  HostKeyboardSnapshot(&keyboard);
  EXPECT_TRUE(keyboard.down[kHostKeyAlt]);
  EXPECT_FALSE(keyboard.down[L('Q')]);
  // Held host keys outlive the test, so Alt is let go here.
  HeadlessReleaseAllKeys();
  headless_options = HeadlessOptions{};
}

}  // namespace

// Every character the script types, fed into the machine and polled into the
// matrix: the BBC keys down, SHIFT among them where the BBC needs it to give
// that character.
TEST(TypedText, EachCharacterPressesTheBbcKeysThatGiveIt) {
  // Keys are listed in rising order, as the matrix scan below finds them, which puts SHIFT (0x00)
  // and CTRL (0x01) first. SHIFT follows the BBC's layout and not the host's: '^' needs it on the
  // UK keyboard but is 0x18 alone here, while '=' is the other way round. '`' presses nothing and
  // the not sign only SHIFT.
  struct Case {
    const char* text;
    std::vector<int> keys;
  } cases[] = {
      {"a", {0x41}},
      {"A", {0x00, 0x41}},
      {"h", {0x54}},
      {"Z", {0x00, 0x61}},
      {"0", {0x27}},
      {")", {0x00, 0x26}},
      {"1", {0x30}},
      {"!", {0x00, 0x30}},
      {"2", {0x31}},
      {"\"", {0x00, 0x31}},
      {"3", {0x11}},
      {"\xC2\xA3", {0x00, 0x28}},
      {"4", {0x12}},
      {"$", {0x00, 0x12}},
      {"5", {0x13}},
      {"%", {0x00, 0x13}},
      {"6", {0x34}},
      {"^", {0x18}},
      {"7", {0x24}},
      {"&", {0x00, 0x34}},
      {"8", {0x15}},
      {"*", {0x00, 0x48}},
      {"9", {0x26}},
      {"(", {0x00, 0x15}},
      {"'", {0x00, 0x24}},
      {"@", {0x47}},
      {"#", {0x00, 0x11}},
      {"~", {0x00, 0x18}},
      {"[", {0x38}},
      {"{", {0x00, 0x38}},
      {"]", {0x58}},
      {"}", {0x00, 0x58}},
      {";", {0x57}},
      {":", {0x48}},
      {"=", {0x00, 0x17}},
      {"+", {0x00, 0x57}},
      {"-", {0x17}},
      {"_", {0x28}},
      {",", {0x66}},
      {"<", {0x00, 0x66}},
      {".", {0x67}},
      {">", {0x00, 0x67}},
      {"/", {0x68}},
      {"?", {0x00, 0x68}},
      {"\\\\", {0x78}},
      {"|", {0x00, 0x78}},
      {" ", {0x62}},
      {"\\n", {0x49}},
      {"\\e", {0x70}},
      {"{TAB}", {0x60}},
      {"{DELETE}", {0x59}},
      {"{COPY}", {0x69}},
      {"{F0}", {0x20}},
      {"{F1}", {0x71}},
      {"{F9}", {0x77}},
      {"{UP}", {0x39}},
      {"{DOWN}", {0x29}},
      {"{LEFT}", {0x19}},
      {"{RIGHT}", {0x79}},
      {"{CAPSLOCK}", {0x40}},
      {"{CTRL}g", {0x01, 0x53}},
      {"`", {}},
      {"\xC2\xAC", {0x00}},
  };
  auto session = std::make_unique<Session>();
  InitSession(*session, ".", 1);
  Machine& m = *session->machine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<TypedStroke> strokes;
    std::string error;
    ASSERT_TRUE(ParseTypedText(c.text, &strokes, &error)) << error;
    // Only the first stroke is held below, so a text that parsed to more would be tested in part.
    ASSERT_EQ(strokes.size(), 1u);
    HeadlessReleaseAllKeys();
    HeadlessHoldTyped(strokes[0]);
    // The order matters: the stroke is held on the host, fed into the machine, then polled into
    // the matrix. Reading the matrix before the poll would show the keys of the previous case.
    FeedInput(*session);
    PollMachineKeyboard(m);
    std::vector<int> down;
    for (int k = 0; k < 256; ++k)
      if (m.key_matrix.keys[k]) down.push_back(k);
    EXPECT_EQ(down, c.keys);
  }
  HeadlessReleaseAllKeys();
  ShutDownSession(*session);
}

TEST(TypedText, ShiftBreakLetsGoOfBreakFirst) {
  // SHIFT has to outlast Break, since a BBC looks at SHIFT once Break is released to decide
  // whether to boot from disc. The stroke therefore takes six frames instead of four: both keys at
  // 1 and 2, SHIFT alone at 3 and 4, nothing at 5 and 6. CTRL with G starts at 7.
  auto t = KeysDownPerFrame({{"{SHIFT}{BREAK}{CTRL}g", 1}}, 14);
  const std::vector<std::vector<int>> expected = {
      {},
      {kBbcShift, kTypedBreak},
      {kBbcShift, kTypedBreak},
      {kBbcShift},
      {kBbcShift},  // Break up, SHIFT still held
      {},
      {},
      {kBbcCtrl, 0x53},
      {kBbcCtrl, 0x53},  // CTRL with G comes up together
      {},
      {},
      {},
      {},
      {},
  };
  EXPECT_EQ(t, expected);
}
