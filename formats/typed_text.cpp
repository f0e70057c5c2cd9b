// Typed text: the BBC keyboard's characters, and the strokes of a text with
// its escapes and key names.
#include "formats/typed_text.h"

#include <cstdio>

#include "input/keyboard.h"

namespace {

// The BBC keys and the characters they type, without SHIFT and with it (0:
// none of its own). Letters type capitals with SHIFT, as with CAPS LOCK off.
struct BbcKeyCharacters {
  uint8_t key;
  char plain, shifted;
};
constexpr BbcKeyCharacters kBbcKeys[] = {
    {0x30, '1', '!'},  {0x31, '2', '"'}, {0x11, '3', '#'},  {0x12, '4', '$'},
    {0x13, '5', '%'},  {0x34, '6', '&'}, {0x24, '7', '\''}, {0x15, '8', '('},
    {0x26, '9', ')'},  {0x27, '0', 0},   {0x17, '-', '='},  {0x18, '^', '~'},
    {0x78, '\\', '|'}, {0x47, '@', 0},   {0x38, '[', '{'},  {0x28, '_', '\xA3'},  // pound
    {0x57, ';', '+'},  {0x48, ':', '*'}, {0x58, ']', '}'},  {0x66, ',', '<'},
    {0x67, '.', '>'},  {0x68, '/', '?'}, {0x62, ' ', 0},    {0x49, '\r', 0},
    {0x60, '\t', 0},   {0x59, '\b', 0},  {0x70, '\x1B', 0},
};
// The letters' keys, A to Z.
constexpr uint8_t kLetterKeys[26] = {0x41, 0x64, 0x52, 0x32, 0x22, 0x43, 0x53, 0x54, 0x25,
                                     0x45, 0x46, 0x56, 0x65, 0x55, 0x36, 0x37, 0x10, 0x33,
                                     0x51, 0x23, 0x35, 0x63, 0x21, 0x42, 0x44, 0x61};

}  // namespace

bool BbcKeyForCharacter(char c, uint8_t* key, bool* shift) {
  if (c >= 'a' && c <= 'z') {
    *key = kLetterKeys[c - 'a'];
    *shift = false;
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    *key = kLetterKeys[c - 'A'];
    *shift = true;
    return true;
  }
  if (c == '`' || c == '\xAC') {
    *key = kTypedNoKey;
    *shift = c == '\xAC';
    return true;
  }
  if (c == 0) return false;
  for (const BbcKeyCharacters& k : kBbcKeys) {
    if (c == k.plain || c == k.shifted) {
      *key = k.key;
      *shift = c == k.shifted;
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
    uint8_t key = kTypedNoKey;
    bool shift = false;
    if (!BbcKeyForCharacter(c, &key, &shift)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
      *error = std::string("no key of the BBC keyboard types the character ") + hex;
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
        if (!add_character('\r')) return false;
      } else if (n == 'e') {
        if (!add_character('\x1B')) return false;
      } else if (n == '\\' || n == '{') {
        if (!add_character(n)) return false;
      } else {
        *error = std::string("unknown escape \\") + n + " (\\n, \\e, \\\\ and \\{ are known)";
        return false;
      }
      continue;
    }
    if (c == '\n') {
      if (!add_character('\r')) return false;
      continue;
    }
    if (c == '{') {
      size_t close = text.find('}', i + 1);
      const KeyName* named =
          close == std::string::npos ? nullptr : FindKeyName(text.substr(i + 1, close - i - 1));
      if (named != nullptr) {
        i = close;
        // SHIFT and CTRL are held with the key that follows them; named
        // twice in a row, or at the end, they are pressed on their own.
        bool is_shift = named->bbc == kBbcShift, is_ctrl = named->bbc == kBbcCtrl;
        if ((is_shift && !pending.shift) || (is_ctrl && !pending.ctrl)) {
          (is_shift ? pending.shift : pending.ctrl) = true;
        } else {
          add(is_shift || is_ctrl ? uint8_t{kTypedNoKey} : named->bbc, false);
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
