// The headless host's keyboard: the host key array, a UK layout (which key
// and shift state types each character) and the --type script, which types
// text one key at a time the way a person would.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "shell/headless/headless.h"
#include "shell/host.h"

namespace {

uint8_t host_keys[256];

// Characters of the UK layout: the host key and whether it needs Shift.
// Letters and digits are on their own codes; the rest sit where a UK
// keyboard prints them. The pound and not signs are their Latin-1 bytes.
struct LayoutEntry {
  char c;
  uint8_t key;
  bool shift;
};
constexpr LayoutEntry kUkSymbols[] = {
    {' ', kHostKeySpace, false},
    {'!', '1', true},
    {'"', '2', true},
    {'\xA3', '3', true},  // pound sign
    {'$', '4', true},
    {'%', '5', true},
    {'^', '6', true},
    {'&', '7', true},
    {'*', '8', true},
    {'(', '9', true},
    {')', '0', true},
    {'\'', kHostKeyOem3, false},
    {'@', kHostKeyOem3, true},
    {'#', kHostKeyOem7, false},
    {'~', kHostKeyOem7, true},
    {'[', kHostKeyOem4, false},
    {'{', kHostKeyOem4, true},
    {']', kHostKeyOem6, false},
    {'}', kHostKeyOem6, true},
    {';', kHostKeyOem1, false},
    {':', kHostKeyOem1, true},
    {'=', kHostKeyOemPlus, false},
    {'+', kHostKeyOemPlus, true},
    {'-', kHostKeyOemMinus, false},
    {'_', kHostKeyOemMinus, true},
    {',', kHostKeyOemComma, false},
    {'<', kHostKeyOemComma, true},
    {'.', kHostKeyOemPeriod, false},
    {'>', kHostKeyOemPeriod, true},
    {'/', kHostKeyOem2, false},
    {'?', kHostKeyOem2, true},
    {'\\', kHostKeyOem102, false},
    {'|', kHostKeyOem102, true},
    {'`', kHostKeyOem8, false},
    {'\xAC', kHostKeyOem8, true},  // not sign
    {'\r', kHostKeyReturn, false},
    {'\t', kHostKeyTab, false},
    {'\b', kHostKeyBackspace, false},
    {'\x1B', kHostKeyEscape, false},
};

// Keys the script can name as {NAME}.
struct NamedKey {
  const char* name;
  uint8_t key;
};
constexpr NamedKey kNamedKeys[] = {
    {"SHIFT", kHostKeyShift},
    {"CTRL", kHostKeyCtrl},
    {"TAB", kHostKeyTab},
    {"DELETE", kHostKeyBackspace},
    {"COPY", kHostKeyPageDown},
    {"RETURN", kHostKeyReturn},
    {"ESCAPE", kHostKeyEscape},
    {"SPACE", kHostKeySpace},
    {"UP", kHostKeyUp},
    {"DOWN", kHostKeyDown},
    {"LEFT", kHostKeyLeft},
    {"RIGHT", kHostKeyRight},
    {"CAPSLOCK", kHostKeyCapsLock},
    {"SHIFTLOCK", kHostKeyPageUp},
    {"BREAK", kHostKeyF12},
    {"F0", kHostKeyF10},
    {"F1", kHostKeyF1},
    {"F2", kHostKeyF1 + 1},
    {"F3", kHostKeyF1 + 2},
    {"F4", kHostKeyF1 + 3},
    {"F5", kHostKeyF1 + 4},
    {"F6", kHostKeyF1 + 5},
    {"F7", kHostKeyF1 + 6},
    {"F8", kHostKeyF1 + 7},
    {"F9", kHostKeyF1 + 8},
};

// The keys of the script, each with the frames at which it goes down, its
// key comes up, and its Shift and Ctrl come up.
struct TimedStroke {
  TypedStroke stroke;
  uint64_t down_frame, key_up_frame, modifiers_up_frame;
};
std::vector<TimedStroke> timeline;
size_t next_stroke = 0;  // the first stroke not yet wholly released
enum class Stage { kUp, kDown, kModifiersOnly };
Stage stage = Stage::kUp;

void SetModifiers(const TypedStroke& s, bool down) {
  if (s.shift) HeadlessSetHostKey(kHostKeyShift, down);
  if (s.ctrl) HeadlessSetHostKey(kHostKeyCtrl, down);
}

}  // namespace

void HeadlessSetHostKey(uint8_t key, bool down) {
  host_keys[key] = down ? 0x80 : 0;
}
void HeadlessReleaseAllKeys() {
  std::memset(host_keys, 0, sizeof host_keys);
}
void HostKeyboardSnapshot(uint8_t state[256]) {
  std::memcpy(state, host_keys, 256);
}
bool HostKeyDownNow(uint8_t key) {
  return host_keys[key] & 0x80;
}

bool UkKeyForCharacter(char c, uint8_t* key, bool* shift) {
  if (c >= 'a' && c <= 'z') {
    *key = static_cast<uint8_t>(c - 'a' + 'A');
    *shift = false;
    return true;
  }
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    *key = static_cast<uint8_t>(c);
    *shift = c >= 'A';
    return true;
  }
  for (const LayoutEntry& e : kUkSymbols) {
    if (e.c == c) {
      *key = e.key;
      *shift = e.shift;
      return true;
    }
  }
  return false;
}

int HostKeyForCharacter(char c) {
  // The keyboard poll asks for a dozen characters each time: a table, once.
  static const std::array<int16_t, 256> keys = [] {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
      uint8_t key = 0;
      bool shift = false;
      table[i] = UkKeyForCharacter(static_cast<char>(i), &key, &shift) ? key : -1;
    }
    return table;
  }();
  return keys[static_cast<uint8_t>(c)];
}

bool ParseTypedText(const std::string& text, std::vector<TypedStroke>* strokes,
                    std::string* error) {
  strokes->clear();
  TypedStroke pending;  // modifiers named so far, waiting for their key
  auto add = [&](uint8_t key, bool shift) {
    pending.key = key;
    pending.shift = pending.shift || shift;
    strokes->push_back(pending);
    pending = TypedStroke{};
  };
  auto add_character = [&](char c) {
    uint8_t key = 0;
    bool shift = false;
    if (!UkKeyForCharacter(c, &key, &shift)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
      *error = std::string("no key of the UK layout types the character ") + hex;
      return false;
    }
    add(key, shift);
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      if (n == 'n') {
        add(kHostKeyReturn, false);
      } else if (n == 'e') {
        add(kHostKeyEscape, false);
      } else if (n == '\\' || n == '{') {
        if (!add_character(n)) return false;
      } else {
        *error = std::string("unknown escape \\") + n + " (\\n, \\e, \\\\ and \\{ are known)";
        return false;
      }
      continue;
    }
    if (c == '\n') {
      add(kHostKeyReturn, false);
      continue;
    }
    if (c == '{') {
      size_t close = text.find('}', i + 1);
      const NamedKey* named = nullptr;
      if (close != std::string::npos) {
        std::string name = text.substr(i + 1, close - i - 1);
        for (const NamedKey& k : kNamedKeys)
          if (name == k.name) named = &k;
      }
      if (named != nullptr) {
        i = close;
        // Shift and Ctrl are held with the key that follows them; named
        // twice in a row, or at the end, they are pressed on their own.
        bool is_shift = named->key == kHostKeyShift, is_ctrl = named->key == kHostKeyCtrl;
        if ((is_shift && !pending.shift) || (is_ctrl && !pending.ctrl)) {
          (is_shift ? pending.shift : pending.ctrl) = true;
        } else {
          add(is_shift || is_ctrl ? 0 : named->key, false);
          if (is_shift) strokes->back().shift = true;
          if (is_ctrl) strokes->back().ctrl = true;
        }
        continue;
      }
      // Not a key name: the brace is typed as it stands.
    }
    // The pound and not signs arrive from the command line as UTF-8.
    if (c == '\xC2' && i + 1 < text.size() && (text[i + 1] == '\xA3' || text[i + 1] == '\xAC')) {
      c = text[++i];
    }
    if (!add_character(c)) return false;
  }
  if (pending.shift || pending.ctrl) strokes->push_back(pending);
  return true;
}

void ResetKeyboardScript() {
  HeadlessReleaseAllKeys();
  timeline.clear();
  next_stroke = 0;
  stage = Stage::kUp;
  // Texts are typed in order of their frames; one that is due while another
  // is still being typed follows it.
  std::vector<ScheduledText> texts = headless_options.typed;
  std::stable_sort(texts.begin(), texts.end(), [](const ScheduledText& a, const ScheduledText& b) {
    return a.frame < b.frame;
  });
  uint64_t free_from = 0;
  for (const ScheduledText& t : texts) {
    std::vector<TypedStroke> strokes;
    std::string error;
    ParseTypedText(t.text, &strokes, &error);  // the option parser rejected bad texts
    uint64_t frame = std::max(t.frame, free_from);
    for (const TypedStroke& s : strokes) {
      uint64_t key_up = frame + kTypedKeyDownFrames;
      // SHIFT-BREAK and CTRL-BREAK: Break is let go first, as a person does,
      // so the restarted machine still finds the modifier held.
      bool modifier_break = s.key == kHostKeyF12 && (s.shift || s.ctrl);
      uint64_t modifiers_up = key_up + (modifier_break ? kTypedBreakModifierFrames : 0);
      timeline.push_back({s, frame, key_up, modifiers_up});
      frame = modifiers_up + kTypedKeyUpFrames;
    }
    free_from = frame;
  }
}

void KeyboardScriptFrame(uint64_t frame) {
  while (next_stroke < timeline.size()) {
    const TimedStroke& t = timeline[next_stroke];
    if (stage == Stage::kUp) {
      if (frame < t.down_frame) return;
      SetModifiers(t.stroke, true);
      if (t.stroke.key != 0) HeadlessSetHostKey(t.stroke.key, true);
      stage = Stage::kDown;
    }
    if (stage == Stage::kDown) {
      if (frame < t.key_up_frame) return;
      if (t.stroke.key != 0) HeadlessSetHostKey(t.stroke.key, false);
      stage = Stage::kModifiersOnly;
    }
    if (frame < t.modifiers_up_frame) return;
    SetModifiers(t.stroke, false);
    stage = Stage::kUp;
    ++next_stroke;
  }
}

bool KeyboardScriptDone() {
  return next_stroke >= timeline.size();
}
