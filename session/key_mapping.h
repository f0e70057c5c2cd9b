// The host keys to the BBC keyboard, by character position on a UK layout:
// the session feeds the machine the BBC keys its host's keys (and typed
// text) press. Host keys whose shifted symbol sits elsewhere on the BBC
// keyboard press the BBC key that carries it and press or release the BBC
// SHIFT so the BBC types the symbol printed on the host key. Page Up is the
// SHIFT latch's key, F12 is Break and F11 (held) rewinds; Alt combinations
// are the host's own.
// The cursor keys, Ctrl and Shift also move joystick 1 while it is emulated.
#pragma once

#include "formats/typed_text.h"
#include "input/machine_input.h"
#include "session/host.h"
#include "session/host_keys.h"

// The options the mapping follows: "Move : key to ' key" (141) and "Move :
// key to ' key (whole key)" (147) from the settings, "Use ZX as Caps
// Lock/Ctrl" (142) and "Emulate Joystick" (143) from the machine's keyboard
// record (its restarts switch them off).
struct KeyMappingOptions {
  bool remap_colon, remap_colon_whole_key, zx_keys, emulate_joystick;
};

// The Shift each host key went down with. A key types the symbol it went
// down as while it is held, whatever Shift does meanwhile: Shift let go
// before the key (a quick tap of both, or a synthetic one) must not turn the
// @ the BBC got into a second character, '.
struct HostKeyShifts {
  bool down[kHostKeyCount];
  bool shifted[kHostKeyCount];
};

// The BBC keys the host's keyboard presses (joystick 1's mapped keys already
// added to it) and what typed text holds, both as they are and with SHIFT
// latched; and joystick 1 as the keys move it. With shifts, each key's symbol
// follows the Shift it went down with (shifts is brought up to date);
// without, the Shift held now.
void MapHostKeyboard(const HostKeyboard& keyboard, const KeyMappingOptions& options,
                     KeyboardInput* input, KeyJoystickInput* key_joystick,
                     HostKeyShifts* shifts = nullptr);
// The key that rewinds the machine while held (no BBC key's).
constexpr HostKey kRewindKey = kHostKeyF11;
// Break is held: F12, or typed text's {BREAK}.
bool BreakKeyHeld(const HostKeyboard& keyboard);

// The UK layout: the host key that types c and whether it needs Shift; false
// when no key types it. The pound and not signs are the Latin-1 bytes 0xA3
// and 0xAC.
bool UkKeyForCharacter(char c, HostKey* key, bool* shift);
// The host key that types c, its shift state ignored; kHostKeyNone for none.
HostKey HostKeyForCharacter(char c);
