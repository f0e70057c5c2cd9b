// PollKeyboard: the BBC key matrix from the host keyboard snapshot. The steps
// run in a fixed order because later ones may undo what earlier ones did to
// the BBC SHIFT key.
#include "input/keyboard.h"

#include <cstring>

#include "core/machine.h"
#include "core/state_io.h"
#include "input/host_keys.h"

namespace {

// What a host key does to the matrix: press `key` and then do `shift` to the
// BBC SHIFT key.
enum class Shift : uint8_t { kLeave, kPress, kRelease };
struct KeyAction {
  uint8_t key;
  Shift shift;
};

// One row of the mapping. The host key is either fixed (`host`) or the key
// that types `character` on the current layout (`host` 0).
struct KeyRule {
  uint8_t host;
  char character;
  KeyAction plain, shifted;
  bool cursor;  // a cursor key: inactive while the joystick is emulated with them
};

constexpr KeyAction Same(uint8_t key) {
  return {key, Shift::kLeave};
}
constexpr KeyRule Fixed(uint8_t host, KeyAction plain, KeyAction shifted) {
  return {host, 0, plain, shifted, false};
}
constexpr KeyRule Plain(uint8_t host, uint8_t key) {
  return Fixed(host, Same(key), Same(key));
}
constexpr KeyRule Cursor(uint8_t host, uint8_t key) {
  return {host, 0, Same(key), Same(key), true};
}
constexpr KeyRule ByChar(char c, KeyAction plain, KeyAction shifted) {
  return {0, c, plain, shifted, false};
}

// In the order the rules are applied.
constexpr KeyRule kRules[] = {
    // Digits: the shifted symbols of a UK keyboard, typed the BBC's way.
    Fixed('0', Same(0x27), Same(0x26)),               // ) is SHIFT+9
    Plain('1', 0x30),                                 // !
    Plain('2', 0x31),                                 // "
    Fixed('3', Same(0x11), Same(0x28)),               // £ is SHIFT+_
    Plain('4', 0x12),                                 // $
    Plain('5', 0x13),                                 // %
    Fixed('6', Same(0x34), {0x18, Shift::kRelease}),  // ^ is unshifted
    Fixed('7', Same(0x24), Same(0x34)),               // & is SHIFT+6
    Fixed('8', Same(0x15), Same(0x48)),               // * is SHIFT+:
    Fixed('9', Same(0x26), Same(0x15)),               // ( is SHIFT+8
    // Letters A-Y except X (Z and X are placed earlier).
    Plain('A', 0x41),
    Plain('B', 0x64),
    Plain('C', 0x52),
    Plain('D', 0x32),
    Plain('E', 0x22),
    Plain('F', 0x43),
    Plain('G', 0x53),
    Plain('H', 0x54),
    Plain('I', 0x25),
    Plain('J', 0x45),
    Plain('K', 0x46),
    Plain('L', 0x56),
    Plain('M', 0x65),
    Plain('N', 0x55),
    Plain('O', 0x36),
    Plain('P', 0x37),
    Plain('Q', 0x10),
    Plain('R', 0x33),
    Plain('S', 0x51),
    Plain('T', 0x23),
    Plain('U', 0x35),
    Plain('V', 0x63),
    Plain('W', 0x21),
    Plain('Y', 0x44),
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
    ByChar('[', Same(0x38), Same(0x38)),
    ByChar(']', Same(0x58), Same(0x58)),
    ByChar(',', Same(0x66), Same(0x66)),
    ByChar('.', Same(0x67), Same(0x67)),
    ByChar('/', Same(0x68), Same(0x68)),
    ByChar('\\', Same(0x78), Same(0x78)),
    ByChar('-', Same(0x17), {0x28, Shift::kRelease}),           // _ is unshifted
    ByChar('=', {0x17, Shift::kPress}, {0x57, Shift::kPress}),  // = is SHIFT+-, + SHIFT+;
    ByChar(';', Same(0x57), {0x48, Shift::kRelease}),           // : is unshifted
    ByChar('#', {0x11, Shift::kPress}, {0x18, Shift::kPress}),  // # is SHIFT+3, ~ SHIFT+^
    // Function keys, and the keypad digits as function keys.
    Plain(kHostKeyF1 + 0, 0x71),
    Plain(kHostKeyF1 + 1, 0x72),
    Plain(kHostKeyF1 + 2, 0x73),
    Plain(kHostKeyF1 + 3, 0x14),
    Plain(kHostKeyF1 + 4, 0x74),
    Plain(kHostKeyF1 + 5, 0x75),
    Plain(kHostKeyF1 + 6, 0x16),
    Plain(kHostKeyF1 + 7, 0x76),
    Plain(kHostKeyF1 + 8, 0x77),
    Plain(kHostKeyF10, 0x20),
    Plain(kHostKeyNumpad0 + 1, 0x71),
    Plain(kHostKeyNumpad0 + 2, 0x72),
    Plain(kHostKeyNumpad0 + 3, 0x73),
    Plain(kHostKeyNumpad0 + 4, 0x14),
    Plain(kHostKeyNumpad0 + 5, 0x74),
    Plain(kHostKeyNumpad0 + 6, 0x75),
    Plain(kHostKeyNumpad0 + 7, 0x16),
    Plain(kHostKeyNumpad0 + 8, 0x76),
    Plain(kHostKeyNumpad0 + 9, 0x77),
    Plain(kHostKeyNumpad0, 0x20),
};

// One poll's view of the host keyboard: the host keys down (true while down)
// and the matrix being built.
struct Poll {
  bool host_down[256];
  const int16_t* key_for_char;
  KeyMatrix& key_matrix;

  bool Down(uint8_t host_key) const { return host_down[host_key]; }
  // The key of a character on the layout; a character without a key is never down.
  bool CharacterDown(char c) const {
    const int key = key_for_char[static_cast<uint8_t>(c)];
    return key >= 0 && Down(static_cast<uint8_t>(key & 0xFF));
  }
  void Press(uint8_t key) { key_matrix.keys[key] = 1; }
  void Apply(KeyAction action) {
    Press(action.key);
    if (action.shift == Shift::kPress) Press(kBbcShift);
    if (action.shift == Shift::kRelease) key_matrix.keys[kBbcShift] = 0;
  }
};

}  // namespace

void InitKeyboard(Machine& m) {
  std::memset(&m.key_matrix, 0, sizeof m.key_matrix);
  m.keyboard = KeyboardState{};
}

void ResetKeyboardBreak(KeyboardState& k) {
  k.shift_latch = false;
  k.shift_latch_guard = 0;
  k.zx_keys = false;
  k.emulate_joystick = false;
}

void PollKeyboard(Machine& m) {
  KeyMatrix& key_matrix = m.key_matrix;
  KeyboardState& keyboard = m.keyboard;
  const MachineOptions& settings = m.options;
  Poll p{{}, m.input.key_for_char, key_matrix};

  // 1. and 2. The host keyboard (joystick 1's mapped keys added by the owner),
  // only the down bits; the previous matrix kept aside.
  for (int i = 0; i < 256; ++i) p.host_down[i] = m.input.keys[i] & 0x80;
  uint8_t previous[256];
  std::memcpy(previous, key_matrix.keys, sizeof previous);
  std::memset(key_matrix.keys, 0, sizeof key_matrix.keys);

  // 3. Alt combinations are the host's accelerators: every BBC key released.
  if (p.Down(kHostKeyAlt)) return;

  // 4. Page Up latches SHIFT, at most once a second.
  const uint64_t now = m.run_loop.cycles_total;
  if (p.Down(kHostKeyPageUp) && now >= keyboard.shift_latch_guard) {
    keyboard.shift_latch = !keyboard.shift_latch;
    keyboard.shift_latch_guard = now + kKeyboardHoldCycles;
  }
  if (keyboard.shift_latch) p.host_down[kHostKeyShift] = true;

  // 5. SHIFT and CTRL, unless they are the emulated joystick's buttons.
  bool shifted = false;
  if (!keyboard.emulate_joystick) {
    if (p.Down(kHostKeyShift)) {
      p.Press(kBbcShift);
      shifted = true;
    }
    if (p.Down(kHostKeyCtrl)) p.Press(kBbcCtrl);
  }

  // 6. and 7. CAPS LOCK, and Z and X.
  if (p.Down(kHostKeyCapsLock)) p.Press(kBbcCapsLock);
  if (keyboard.zx_keys) {
    if (p.Down('Z')) p.Press(kBbcCapsLock);
    if (p.Down('X')) p.Press(kBbcCtrl);
  } else {
    if (p.Down('Z')) p.Press(0x61);
    if (p.Down('X')) p.Press(0x42);
  }

  // 8. The apostrophe key: ' is SHIFT+7 on the BBC, @ its own key.
  if (p.CharacterDown('\'')) {
    if (settings.remap_colon) {
      p.Apply({shifted ? uint8_t{0x47} : uint8_t{0x48}, Shift::kRelease});
    } else if (settings.remap_colon_whole_key) {
      p.Press(0x48);
    } else if (shifted) {
      p.Apply({0x47, Shift::kRelease});
    } else {
      p.Apply({0x24, Shift::kPress});
    }
  }

  // 9. The mapping table.
  for (const KeyRule& rule : kRules) {
    if (rule.cursor && keyboard.emulate_joystick) continue;
    bool down = rule.host ? p.Down(rule.host) : p.CharacterDown(rule.character);
    if (down) p.Apply(shifted ? rule.shifted : rule.plain);
  }

  // 10. The DIP switches: switch n is key 9 - n in row 0.
  for (int n = 0; n < 8; ++n)
    if (settings.dip_switches[n]) p.Press(static_cast<uint8_t>(9 - n));

  // 11. SHIFT held while an automatic boot starts.
  if (now < keyboard.autoboot_shift_until) p.Press(kBbcShift);

  // 12. A key that went down since the last poll.
  // (No early exit: the whole scan vectorises, and usually finds nothing.)
  uint8_t went_down = 0;
  for (int i = 0; i < 256; ++i) went_down |= key_matrix.keys[i] & (previous[i] == 0 ? 0xFF : 0);
  if (went_down) key_matrix.key_event = true;
}

void SaveKeyMatrix(const KeyMatrix& k, StateWriter& w) {
  SaveRecordBytes(k, w);
}

bool LoadKeyMatrix(KeyMatrix& k, StateReader& r) {
  return LoadRecordBytes(k, r) && StateBoolOk(k.key_event);
}

void SaveKeyboard(const KeyboardState& k, StateWriter& w) {
  SaveRecordBytes(k, w);
}

bool LoadKeyboard(KeyboardState& k, StateReader& r) {
  return LoadRecordBytes(k, r) && StateBoolsOk({&k.shift_latch, &k.zx_keys, &k.emulate_joystick});
}
