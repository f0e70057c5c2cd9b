// The headless host's UK layout and the --type script's key timeline.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "input/keyboard.h"
#include "session/host.h"
#include "session/session.h"

namespace {

struct LayoutCase {
  char c;
  int key;
  bool shift;
};

TEST(UkLayout, EveryPrintableSymbolHasItsUkKey) {
  const LayoutCase cases[] = {
      {' ', 0x20, false}, {'!', '1', true},    {'"', '2', true},      {'\xA3', '3', true},
      {'$', '4', true},   {'%', '5', true},    {'^', '6', true},      {'&', '7', true},
      {'*', '8', true},   {'(', '9', true},    {')', '0', true},      {'\'', 0xC0, false},
      {'@', 0xC0, true},  {'#', 0xDE, false},  {'~', 0xDE, true},     {'[', 0xDB, false},
      {'{', 0xDB, true},  {']', 0xDD, false},  {'}', 0xDD, true},     {';', 0xBA, false},
      {':', 0xBA, true},  {'=', 0xBB, false},  {'+', 0xBB, true},     {'-', 0xBD, false},
      {'_', 0xBD, true},  {',', 0xBC, false},  {'<', 0xBC, true},     {'.', 0xBE, false},
      {'>', 0xBE, true},  {'/', 0xBF, false},  {'?', 0xBF, true},     {'\\', 0xE2, false},
      {'|', 0xE2, true},  {'`', 0xDF, false},  {'\xAC', 0xDF, true},  {'a', 'A', false},
      {'z', 'Z', false},  {'A', 'A', true},    {'Z', 'Z', true},      {'0', '0', false},
      {'9', '9', false},  {'\r', 0x0D, false}, {'\x1B', 0x1B, false},
  };
  for (const LayoutCase& t : cases) {
    SCOPED_TRACE(std::string("character ") + t.c);
    uint8_t key = 0;
    bool shift = !t.shift;
    ASSERT_TRUE(UkKeyForCharacter(t.c, &key, &shift));
    EXPECT_EQ(key, t.key);
    EXPECT_EQ(shift, t.shift);
    EXPECT_EQ(HostKeyForCharacter(t.c), t.key);  // the lookup ignores the shift state
  }
}

TEST(UkLayout, EveryPrintableAsciiCharacterIsTypeable) {
  for (int c = 0x20; c < 0x7F; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GE(HostKeyForCharacter(static_cast<char>(c)), 0);
  }
}

TEST(UkLayout, CharactersWithoutAKeyAreMissing) {
  for (char c : {'\0', '\x7F', '\x80', '\xE9', '\xFF'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    uint8_t key = 0;
    bool shift = false;
    EXPECT_FALSE(UkKeyForCharacter(c, &key, &shift));
    EXPECT_EQ(HostKeyForCharacter(c), -1);
  }
}

struct StrokeCase {
  const char* text;
  std::vector<TypedStroke> strokes;
};

bool SameStrokes(const std::vector<TypedStroke>& a, const std::vector<TypedStroke>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].key != b[i].key || a[i].shift != b[i].shift || a[i].ctrl != b[i].ctrl) return false;
  return true;
}

std::string Describe(const std::vector<TypedStroke>& strokes) {
  std::string s;
  for (const TypedStroke& t : strokes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%02X%s%s]", t.key, t.shift ? "+S" : "", t.ctrl ? "+C" : "");
    s += buf;
  }
  return s;
}

TEST(TypedText, ParsesCharactersEscapesAndNames) {
  const StrokeCase cases[] = {
      {"Hi!", {{'H', true, false}, {'I', false, false}, {'1', true, false}}},
      {"a\\nb", {{'A', false, false}, {0x0D, false, false}, {'B', false, false}}},
      {"\\e\\\\", {{0x1B, false, false}, {0xE2, false, false}}},
      {"\\{x}", {{0xDB, true, false}, {'X', false, false}, {0xDD, true, false}}},
      {"{RETURN}{TAB}{DELETE}{COPY}",
       {{0x0D, false, false}, {0x09, false, false}, {0x08, false, false}, {0x22, false, false}}},
      {"{F0}{F1}{F9}{BREAK}",
       {{0x79, false, false}, {0x70, false, false}, {0x78, false, false}, {0x7B, false, false}}},
      {"{UP}{DOWN}{LEFT}{RIGHT}{CAPSLOCK}{SHIFTLOCK}",
       {{0x26, false, false},
        {0x28, false, false},
        {0x25, false, false},
        {0x27, false, false},
        {0x14, false, false},
        {0x21, false, false}}},
      {"{CTRL}g", {{'G', false, true}}},
      {"{SHIFT}{BREAK}", {{0x7B, true, false}}},
      {"{CTRL}{SHIFT}a", {{'A', true, true}}},
      {"{SHIFT}{SHIFT}", {{0, true, false}}},
      {"{CTRL}", {{0, false, true}}},
      {"{nope}",
       {{0xDB, true, false},
        {'N', false, false},
        {'O', false, false},
        {'P', false, false},
        {'E', false, false},
        {0xDD, true, false}}},
      {"\xC2\xA3\xC2\xAC", {{'3', true, false}, {0xDF, true, false}}},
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
  EXPECT_FALSE(ParseHeadlessOptions({"--type", "\\q@3"}, &o, &error, &help));
  EXPECT_NE(error.find("--type"), std::string::npos);
}

// The host keys that are down after each frame wrap of a scripted run.
std::vector<std::vector<int>> KeysDownPerFrame(const std::vector<ScheduledText>& typed,
                                               uint64_t frames) {
  headless_options = HeadlessOptions{};
  headless_options.typed = typed;
  HeadlessReleaseAllKeys();
  ResetKeyboardScript();
  std::vector<std::vector<int>> timeline;
  for (uint64_t f = 0; f < frames; ++f) {
    KeyboardScriptFrame(f);
    uint8_t state[256];
    HostKeyboardSnapshot(state);
    std::vector<int> down;
    for (int k = 0; k < 256; ++k)
      if (state[k] & 0x80) down.push_back(k);
    timeline.push_back(down);
  }
  headless_options = HeadlessOptions{};
  return timeline;
}

TEST(TypedText, KeysGoDownForTwoFramesWithTwoFramesUpBetween) {
  auto t = KeysDownPerFrame({{"aB", 3}}, 14);
  const std::vector<std::vector<int>> expected = {
      {},
      {},
      {},  // before frame 3
      {'A'},
      {'A'},
      {},
      {},  // a
      {kHostKeyShift, 'B'},
      {kHostKeyShift, 'B'},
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
  EXPECT_EQ(t[0], std::vector<int>{'X'});
  EXPECT_EQ(t[1], std::vector<int>{'X'});
  EXPECT_TRUE(t[2].empty());
  EXPECT_TRUE(t[3].empty());
  EXPECT_EQ(t[4], std::vector<int>{'Y'});
  EXPECT_EQ(t[5], std::vector<int>{'Y'});
  for (int f = 6; f < 20; ++f) EXPECT_TRUE(t[f].empty()) << f;
  EXPECT_EQ(t[20], std::vector<int>{'Z'});
}

TEST(TypedText, ScriptLeavesOtherKeysAlone) {
  headless_options = HeadlessOptions{};
  headless_options.typed = {{"q", 0}};
  HeadlessReleaseAllKeys();
  ResetKeyboardScript();
  HeadlessSetHostKey(kHostKeyAlt, true);
  for (uint64_t f = 0; f < 6; ++f) KeyboardScriptFrame(f);
  EXPECT_TRUE(HostKeyDownNow(kHostKeyAlt));
  EXPECT_FALSE(HostKeyDownNow('Q'));
  HeadlessReleaseAllKeys();
  headless_options = HeadlessOptions{};
}

}  // namespace

// Every character the script types, through the host keyboard and the BBC
// keyboard mapping into the matrix: the BBC keys down, SHIFT among them where
// the BBC needs it to give that character.
TEST(TypedText, EachCharacterPressesTheBbcKeysThatGiveIt) {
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
    ASSERT_EQ(strokes.size(), 1u);
    HeadlessReleaseAllKeys();
    if (strokes[0].shift) HeadlessSetHostKey(kHostKeyShift, true);
    if (strokes[0].ctrl) HeadlessSetHostKey(kHostKeyCtrl, true);
    HeadlessSetHostKey(strokes[0].key, true);
    FeedInput(*session);
    PollKeyboard(m);
    std::vector<int> down;
    for (int k = 0; k < 256; ++k)
      if (m.key_matrix.keys[k]) down.push_back(k);
    EXPECT_EQ(down, c.keys);
  }
  HeadlessReleaseAllKeys();
  ShutDownSession(*session);
}

TEST(TypedText, ShiftBreakLetsGoOfBreakFirst) {
  auto t = KeysDownPerFrame({{"{SHIFT}{BREAK}{CTRL}g", 1}}, 14);
  const std::vector<std::vector<int>> expected = {
      {},
      {kHostKeyShift, kHostKeyF12},
      {kHostKeyShift, kHostKeyF12},
      {kHostKeyShift},
      {kHostKeyShift},  // Break up, Shift still held
      {},
      {},
      {kHostKeyCtrl, 'G'},
      {kHostKeyCtrl, 'G'},  // Ctrl with G comes up together
      {},
      {},
      {},
      {},
      {},
  };
  EXPECT_EQ(t, expected);
}
