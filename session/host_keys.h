// The host keys: the keys of a UK PC keyboard, by their place on it and
// named by what a UK keyboard prints there. Both hosts number their keys so
// (the desktop by physical position, whatever the host's layout), and the
// session's key mapping turns them into BBC keys.
#pragma once
#include <cstdint>

enum HostKey : uint8_t {
  kHostKeyNone = 0,
  kHostKeyA,  // the letters A-Z in order
  kHostKeyZ = kHostKeyA + 25,
  kHostKey0,  // the digits 0-9 in order
  kHostKey9 = kHostKey0 + 9,
  kHostKeyF1,  // F1-F12 in order
  kHostKeyF10 = kHostKeyF1 + 9,
  kHostKeyF11,
  kHostKeyF12,
  kHostKeyKeypad0,  // the keypad's digits 0-9 in order
  kHostKeyKeypad9 = kHostKeyKeypad0 + 9,
  kHostKeyEscape,
  kHostKeyTab,
  kHostKeyCapsLock,
  kHostKeyShift,  // either Shift
  kHostKeyCtrl,   // either Ctrl
  kHostKeyAlt,    // either Alt
  kHostKeySpace,
  kHostKeyReturn,  // and the keypad's Enter
  kHostKeyBackspace,
  kHostKeyInsert,
  kHostKeyDelete,
  kHostKeyHome,
  kHostKeyEnd,
  kHostKeyPageUp,
  kHostKeyPageDown,
  kHostKeyLeft,
  kHostKeyRight,
  kHostKeyUp,
  kHostKeyDown,
  kHostKeyMinus,         // - _
  kHostKeyEquals,        // = +
  kHostKeyLeftBracket,   // [ {
  kHostKeyRightBracket,  // ] }
  kHostKeySemicolon,     // ; :
  kHostKeyApostrophe,    // ' @
  kHostKeyHash,          // # ~ (beside Return)
  kHostKeyGrave,         // ` and the not sign (left of 1)
  kHostKeyBackslash,     // \ | (left of Z)
  kHostKeyComma,         // , <
  kHostKeyPeriod,        // . >
  kHostKeySlash,         // / ?
  kHostKeyCount,
};

// The letter and digit keys by their character ('A'-'Z', '0'-'9').
constexpr HostKey HostLetterKey(char c) {
  return static_cast<HostKey>(kHostKeyA + (c - 'A'));
}
constexpr HostKey HostDigitKey(char c) {
  return static_cast<HostKey>(kHostKey0 + (c - '0'));
}
