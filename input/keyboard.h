// The BBC keyboard: the key matrix the system VIA scans, rebuilt at every
// input poll from the BBC keys the owner fed into the machine
// (KeyboardInput). The owner works out which BBC keys its host's keys press;
// here are the machine's own parts of the keyboard: the DIP switches (the
// links in row 0), the SHIFT latch and the SHIFT held while an automatic boot
// starts, both in emulated time, and the new-key event. No debouncing, no key
// queue.
#pragma once
#include <cstdint>

// BBC key numbers (row * 16 + column) with a name of their own.
enum BbcKey : uint8_t {
  kBbcShift = 0x00,
  kBbcCtrl = 0x01,
  kBbcCapsLock = 0x40,
  kBbcShiftLock = 0x50,
  kBbcKeyCount = 0x80,  // key numbers are below this
};

struct KeyMatrix {
  uint8_t keys[256];  // by BBC key number row * 16 + column; 1 while pressed
  bool key_event;     // a key went down at the last poll; cleared by AfterInputPoll
};

// Times are emulated time, cycles_total in 2 MHz cycles.
struct KeyboardState {
  bool shift_latch;               // SHIFT held from one press of the latch key to the next
  uint64_t shift_latch_guard;     // the latch key is ignored before this time
  uint64_t autoboot_shift_until;  // SHIFT held before this time
  // The options of the owner's key mapping that power-up and Break switch
  // off; the owner reads them when it maps its keys.
  bool zx_keys;           // "Use ZX as Caps Lock/Ctrl" (142)
  bool emulate_joystick;  // "Emulate Joystick" (143): joystick 1 is the cursor keys
};

// The keyboard as the owner feeds it in before each run: the BBC keys its
// keys press, once as they are and once as they are with SHIFT latched (the
// latch is the machine's, toggled at a poll, so both are ready).
struct KeyboardInput {
  uint8_t keys[kBbcKeyCount];          // 1 while pressed, by BBC key number
  uint8_t latched_keys[kBbcKeyCount];  // the same while SHIFT is latched
  bool latch_key;                      // the SHIFT latch's key is held
  bool all_up;  // the host has the keyboard (its accelerators): every key up, the links too
};

// A second of emulated time: the latch key's guard and the SHIFT of an automatic boot.
constexpr uint64_t kKeyboardHoldCycles = 2000000;

void InitKeyboard(KeyMatrix& key_matrix, KeyboardState& keyboard);
// The matrix from the fed-in keys at emulated time `now`; dip_switches[n]
// closes the link of switch n.
void PollKeyboard(KeyMatrix& key_matrix, KeyboardState& keyboard, const KeyboardInput& input,
                  const bool dip_switches[8], uint64_t now);
// Power-up and Break: the SHIFT latch and its guard, "Use ZX as Caps
// Lock/Ctrl" (142) and "Emulate Joystick" (143) off.
void ResetKeyboardBreak(KeyboardState& k);

// The records in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveKeyMatrix(const KeyMatrix& k, StateWriter& w);
bool LoadKeyMatrix(KeyMatrix& k, StateReader& r);
void SaveKeyboard(const KeyboardState& k, StateWriter& w);
bool LoadKeyboard(KeyboardState& k, StateReader& r);
