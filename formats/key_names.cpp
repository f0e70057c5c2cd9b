// The one table of key names.
#include "formats/key_names.h"

namespace {

// Ties each key name to two codes at once: the host key that a joystick mapping holds down and the
// BBC key number that typed text presses. A second spelling, such as CURSORUP beside UP, needs a
// row of its own that repeats both codes.
constexpr KeyName kKeyNames[] = {
    {"SHIFT", kHostKeyShift, 0x00},
    {"CTRL", kHostKeyCtrl, 0x01},
    {"CAPSLOCK", kHostKeyCapsLock, 0x40},
    {"SHIFTLOCK", kHostKeyPageUp, kTypedShiftLatch},
    {"TAB", kHostKeyTab, 0x60},
    {"RETURN", kHostKeyReturn, 0x49},
    {"SPACE", kHostKeySpace, 0x62},
    {"DELETE", kHostKeyBackspace, 0x59},
    {"COPY", kHostKeyPageDown, 0x69},
    {"ESCAPE", kHostKeyEscape, 0x70},
    {"BREAK", kHostKeyF12, kTypedBreak},
    {"UP", kHostKeyUp, 0x39},
    {"CURSORUP", kHostKeyUp, 0x39},
    {"DOWN", kHostKeyDown, 0x29},
    {"CURSORDOWN", kHostKeyDown, 0x29},
    {"LEFT", kHostKeyLeft, 0x19},
    {"CURSORLEFT", kHostKeyLeft, 0x19},
    {"RIGHT", kHostKeyRight, 0x79},
    {"CURSORRIGHT", kHostKeyRight, 0x79},
    {"F0", kHostKeyF10, 0x20},
    {"F1", kHostKeyF1, 0x71},
    {"F2", static_cast<HostKey>(kHostKeyF1 + 1), 0x72},
    {"F3", static_cast<HostKey>(kHostKeyF1 + 2), 0x73},
    {"F4", static_cast<HostKey>(kHostKeyF1 + 3), 0x14},
    {"F5", static_cast<HostKey>(kHostKeyF1 + 4), 0x74},
    {"F6", static_cast<HostKey>(kHostKeyF1 + 5), 0x75},
    {"F7", static_cast<HostKey>(kHostKeyF1 + 6), 0x16},
    {"F8", static_cast<HostKey>(kHostKeyF1 + 7), 0x76},
    {"F9", static_cast<HostKey>(kHostKeyF1 + 8), 0x77},
};

}  // namespace

const KeyName* FindKeyName(const std::string& name) {
  // The comparison is exact, so "up" or an empty name matches no row and gives nullptr. A result
  // points into the constant table: it stays valid and is not to be freed.
  for (const KeyName& k : kKeyNames)
    if (name == k.name) return &k;
  return nullptr;
}

std::span<const KeyName> KeyNames() {
  return kKeyNames;
}
