// Typing text on a UK keyboard layout: which key (and Shift) types each
// character, and the strokes of a text with its escapes and key names. The
// headless --type script and the desktop's Paste both type through it.
#include "formats/typed_text.h"

#include <cstdio>

namespace {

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

}  // namespace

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
