// The host keys to BBC keys. The steps run in a fixed order because later
// ones may undo what earlier ones did to the BBC SHIFT key.
#include "session/key_mapping.h"

#include <cstring>

namespace {

// What a host key does to the BBC keys: press `key` and then do `shift` to
// the BBC SHIFT key.
enum class Shift : uint8_t { kLeave, kPress, kRelease };
struct KeyAction {
  uint8_t key;
  Shift shift;
};

// One row of the mapping: the host key and what it does without Shift and with it.
struct KeyRule {
  HostKey host;
  KeyAction plain, shifted;
  bool cursor;  // a cursor key: inactive while the joystick is emulated with them
};

constexpr KeyAction Same(uint8_t key) {
  return {key, Shift::kLeave};
}
constexpr KeyRule Fixed(HostKey host, KeyAction plain, KeyAction shifted) {
  return {host, plain, shifted, false};
}
constexpr KeyRule Plain(HostKey host, uint8_t key) {
  return Fixed(host, Same(key), Same(key));
}
constexpr KeyRule Cursor(HostKey host, uint8_t key) {
  return {host, Same(key), Same(key), true};
}
constexpr HostKey F(int n) {
  return static_cast<HostKey>(kHostKeyF1 + n - 1);
}
constexpr HostKey Keypad(int n) {
  return static_cast<HostKey>(kHostKeyKeypad0 + n);
}
constexpr HostKey L(char c) {
  return HostLetterKey(c);
}
constexpr HostKey D(char c) {
  return HostDigitKey(c);
}

// In the order the rules are applied.
constexpr KeyRule kRules[] = {
    // Digits: the shifted symbols of a UK keyboard, typed the BBC's way.
    Fixed(D('0'), Same(0x27), Same(0x26)),               // ) is SHIFT+9
    Plain(D('1'), 0x30),                                 // !
    Plain(D('2'), 0x31),                                 // "
    Fixed(D('3'), Same(0x11), Same(0x28)),               // £ is SHIFT+_
    Plain(D('4'), 0x12),                                 // $
    Plain(D('5'), 0x13),                                 // %
    Fixed(D('6'), Same(0x34), {0x18, Shift::kRelease}),  // ^ is unshifted
    Fixed(D('7'), Same(0x24), Same(0x34)),               // & is SHIFT+6
    Fixed(D('8'), Same(0x15), Same(0x48)),               // * is SHIFT+:
    Fixed(D('9'), Same(0x26), Same(0x15)),               // ( is SHIFT+8
    // Letters A-Y except X (Z and X are placed earlier).
    Plain(L('A'), 0x41),
    Plain(L('B'), 0x64),
    Plain(L('C'), 0x52),
    Plain(L('D'), 0x32),
    Plain(L('E'), 0x22),
    Plain(L('F'), 0x43),
    Plain(L('G'), 0x53),
    Plain(L('H'), 0x54),
    Plain(L('I'), 0x25),
    Plain(L('J'), 0x45),
    Plain(L('K'), 0x46),
    Plain(L('L'), 0x56),
    Plain(L('M'), 0x65),
    Plain(L('N'), 0x55),
    Plain(L('O'), 0x36),
    Plain(L('P'), 0x37),
    Plain(L('Q'), 0x10),
    Plain(L('R'), 0x33),
    Plain(L('S'), 0x51),
    Plain(L('T'), 0x23),
    Plain(L('U'), 0x35),
    Plain(L('V'), 0x63),
    Plain(L('W'), 0x21),
    Plain(L('Y'), 0x44),
    Plain(kHostKeyEscape, 0x70),
    Plain(kHostKeyDelete, 0x59),
    Plain(kHostKeyBackspace, 0x59),
    Plain(kHostKeySpace, 0x62),
    Plain(kHostKeyReturn, 0x49),
    Plain(kHostKeyTab, 0x60),
    Cursor(kHostKeyLeft, 0x19),
    Cursor(kHostKeyRight, 0x79),
    Cursor(kHostKeyUp, 0x39),
    Cursor(kHostKeyDown, 0x29),
    Plain(kHostKeyPageDown, 0x69),  // COPY
    Plain(kHostKeyLeftBracket, 0x38),
    Plain(kHostKeyRightBracket, 0x58),
    Plain(kHostKeyComma, 0x66),
    Plain(kHostKeyPeriod, 0x67),
    Plain(kHostKeySlash, 0x68),
    Plain(kHostKeyBackslash, 0x78),
    Fixed(kHostKeyMinus, Same(0x17), {0x28, Shift::kRelease}),            // _ is unshifted
    Fixed(kHostKeyEquals, {0x17, Shift::kPress}, {0x57, Shift::kPress}),  // = SHIFT+-, + SHIFT+;
    Fixed(kHostKeySemicolon, Same(0x57), {0x48, Shift::kRelease}),        // : is unshifted
    Fixed(kHostKeyHash, {0x11, Shift::kPress}, {0x18, Shift::kPress}),    // # SHIFT+3, ~ SHIFT+^
    // Function keys, and the keypad digits as function keys.
    Plain(F(1), 0x71),
    Plain(F(2), 0x72),
    Plain(F(3), 0x73),
    Plain(F(4), 0x14),
    Plain(F(5), 0x74),
    Plain(F(6), 0x75),
    Plain(F(7), 0x16),
    Plain(F(8), 0x76),
    Plain(F(9), 0x77),
    Plain(kHostKeyF10, 0x20),
    Plain(Keypad(1), 0x71),
    Plain(Keypad(2), 0x72),
    Plain(Keypad(3), 0x73),
    Plain(Keypad(4), 0x14),
    Plain(Keypad(5), 0x74),
    Plain(Keypad(6), 0x75),
    Plain(Keypad(7), 0x16),
    Plain(Keypad(8), 0x76),
    Plain(Keypad(9), 0x77),
    Plain(Keypad(0), 0x20),
};

// The BBC keys being worked out.
struct Keys {
  uint8_t* keys;

  void Press(uint8_t key) { keys[key] = 1; }
  void Apply(KeyAction action) {
    Press(action.key);
    if (action.shift == Shift::kPress) Press(kBbcShift);
    if (action.shift == Shift::kRelease) keys[kBbcShift] = 0;
  }
};

// The BBC keys of the host keys down; `latched` holds Shift down as the
// SHIFT latch does. pressed_shifted (or, when null, the Shift held now) says
// which symbol each key types.
void MapKeys(const bool* down, bool latched, const bool* pressed_shifted,
             const KeyMappingOptions& options, uint8_t* out) {
  std::memset(out, 0, kBbcKeyCount);
  Keys k{out};

  // SHIFT and CTRL, unless they are the emulated joystick's buttons.
  bool shift_now = false;
  if (!options.emulate_joystick) {
    if (down[kHostKeyShift] || latched) {
      k.Press(kBbcShift);
      shift_now = true;
    }
    if (down[kHostKeyCtrl]) k.Press(kBbcCtrl);
  }
  const auto shifted_key = [&](HostKey key) {
    if (options.emulate_joystick) return false;
    return latched || (pressed_shifted ? pressed_shifted[key] : shift_now);
  };

  // CAPS LOCK, and Z and X.
  if (down[kHostKeyCapsLock]) k.Press(kBbcCapsLock);
  if (options.zx_keys) {
    if (down[L('Z')]) k.Press(kBbcCapsLock);
    if (down[L('X')]) k.Press(kBbcCtrl);
  } else {
    if (down[L('Z')]) k.Press(0x61);
    if (down[L('X')]) k.Press(0x42);
  }

  // The apostrophe key: ' is SHIFT+7 on the BBC, @ its own key.
  if (down[kHostKeyApostrophe]) {
    const bool shifted = shifted_key(kHostKeyApostrophe);
    if (options.remap_colon) {
      k.Apply({shifted ? uint8_t{0x47} : uint8_t{0x48}, Shift::kRelease});
    } else if (options.remap_colon_whole_key) {
      k.Press(0x48);
    } else if (shifted) {
      k.Apply({0x47, Shift::kRelease});
    } else {
      k.Apply({0x24, Shift::kPress});
    }
  }

  // The mapping table.
  for (const KeyRule& rule : kRules) {
    if (rule.cursor && options.emulate_joystick) continue;
    if (down[rule.host]) k.Apply(shifted_key(rule.host) ? rule.shifted : rule.plain);
  }
}

// Typed text's stroke on top: its key with the SHIFT the BBC needs for the
// character, whatever SHIFT the host keys hold.
void AddTyped(const TypedStroke& typed, uint8_t* out) {
  if (typed.key < kBbcKeyCount) {
    out[typed.key] = 1;
    out[kBbcShift] = typed.shift;
  } else if (typed.shift) {
    out[kBbcShift] = 1;
  }
  if (typed.ctrl) out[kBbcCtrl] = 1;
}

// The UK layout's symbols: the host key and whether it needs Shift. Letters
// and digits are on their own keys. The pound and not signs are their
// Latin-1 bytes.
struct LayoutEntry {
  char c;
  HostKey key;
  bool shift;
};
constexpr LayoutEntry kUkSymbols[] = {
    {' ', kHostKeySpace, false},
    {'!', D('1'), true},
    {'"', D('2'), true},
    {'\xA3', D('3'), true},  // pound sign
    {'$', D('4'), true},
    {'%', D('5'), true},
    {'^', D('6'), true},
    {'&', D('7'), true},
    {'*', D('8'), true},
    {'(', D('9'), true},
    {')', D('0'), true},
    {'\'', kHostKeyApostrophe, false},
    {'@', kHostKeyApostrophe, true},
    {'#', kHostKeyHash, false},
    {'~', kHostKeyHash, true},
    {'[', kHostKeyLeftBracket, false},
    {'{', kHostKeyLeftBracket, true},
    {']', kHostKeyRightBracket, false},
    {'}', kHostKeyRightBracket, true},
    {';', kHostKeySemicolon, false},
    {':', kHostKeySemicolon, true},
    {'=', kHostKeyEquals, false},
    {'+', kHostKeyEquals, true},
    {'-', kHostKeyMinus, false},
    {'_', kHostKeyMinus, true},
    {',', kHostKeyComma, false},
    {'<', kHostKeyComma, true},
    {'.', kHostKeyPeriod, false},
    {'>', kHostKeyPeriod, true},
    {'/', kHostKeySlash, false},
    {'?', kHostKeySlash, true},
    {'\\', kHostKeyBackslash, false},
    {'|', kHostKeyBackslash, true},
    {'`', kHostKeyGrave, false},
    {'\xAC', kHostKeyGrave, true},  // not sign
    {'\r', kHostKeyReturn, false},
    {'\t', kHostKeyTab, false},
    {'\b', kHostKeyBackspace, false},
    {'\x1B', kHostKeyEscape, false},
};

}  // namespace

void MapHostKeyboard(const HostKeyboard& keyboard, const KeyMappingOptions& options,
                     KeyboardInput* input, KeyJoystickInput* key_joystick, HostKeyShifts* shifts) {
  const bool* down = keyboard.down;
  if (shifts) {
    const bool shift = down[kHostKeyShift] && !options.emulate_joystick;
    for (int key = 0; key < kHostKeyCount; ++key) {
      if (down[key] && !shifts->down[key]) shifts->shifted[key] = shift;
      shifts->down[key] = down[key];
    }
  }
  const bool* pressed_shifted = shifts ? shifts->shifted : nullptr;
  input->all_up = down[kHostKeyAlt];
  input->latch_key = down[kHostKeyPageUp] || keyboard.typed.key == kTypedShiftLatch;
  MapKeys(down, false, pressed_shifted, options, input->keys);
  // Held Shift, or Shift that is the joystick's, leaves nothing for the latch to change.
  if (down[kHostKeyShift] || options.emulate_joystick)
    std::memcpy(input->latched_keys, input->keys, sizeof input->keys);
  else
    MapKeys(down, true, pressed_shifted, options, input->latched_keys);
  AddTyped(keyboard.typed, input->keys);
  AddTyped(keyboard.typed, input->latched_keys);

  KeyJoystickInput& j = *key_joystick;
  j.x = j.y = 0x8000;
  if (down[kHostKeyLeft]) j.x = 0xFFFF;
  if (down[kHostKeyRight]) j.x = 0;  // right wins over left
  if (down[kHostKeyUp]) j.y = 0xFFFF;
  if (down[kHostKeyDown]) j.y = 0;
  j.fire[0] = down[kHostKeyCtrl];
  j.fire[1] = down[kHostKeyShift];
}

bool BreakKeyHeld(const HostKeyboard& keyboard) {
  return keyboard.down[kHostKeyF12] || keyboard.typed.key == kTypedBreak;
}

bool UkKeyForCharacter(char c, HostKey* key, bool* shift) {
  if (c >= 'a' && c <= 'z') {
    *key = L(static_cast<char>(c - 'a' + 'A'));
    *shift = false;
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    *key = L(c);
    *shift = true;
    return true;
  }
  if (c >= '0' && c <= '9') {
    *key = D(c);
    *shift = false;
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

HostKey HostKeyForCharacter(char c) {
  HostKey key = kHostKeyNone;
  bool shift = false;
  return UkKeyForCharacter(c, &key, &shift) ? key : kHostKeyNone;
}
