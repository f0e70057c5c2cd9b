// The keys' names, one table for the joystick mapping file (joy.config's
// targets) and typed text's {NAME} escapes: the names the BBC keyboard
// prints, with a second spelling for the cursor keys (UP or CURSORUP).
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "session/host_keys.h"

// Typed "keys" beyond the matrix's key numbers: Break, and the latch key
// that latches SHIFT (as Page Up does on the host).
enum TypedKey : uint8_t {
  kTypedBreak = 0x80,
  kTypedShiftLatch = 0x81,
  kTypedNoKey = 0xFF,
};

struct KeyName {
  const char* name;
  HostKey host;  // the host key that presses it (what a joystick mapping holds down)
  uint8_t bbc;   // the BBC key number, or a TypedKey (what typed text presses)
};

// The key of a name (exact, upper case), or nullptr.
const KeyName* FindKeyName(const std::string& name);
// Every name, in the table's order.
std::span<const KeyName> KeyNames();
