// Host keyboard to BBC keyboard matrix, by character position on a UK layout.
// The matrix is rebuilt from the host keyboard state the owner copied into
// the machine (MachineInput) at every input poll; host keys
// whose shifted symbol sits elsewhere on the BBC keyboard press the BBC key
// that carries it and press or release the BBC SHIFT so the BBC types the
// symbol printed on the host key. No debouncing, no key queue.
#pragma once
#include <cstdint>

struct Machine;

// BBC key numbers (row * 16 + column) with a name of their own.
enum BbcKey : uint8_t {
  kBbcShift = 0x00,
  kBbcCtrl = 0x01,
  kBbcCapsLock = 0x40,
  kBbcShiftLock = 0x50,
};

struct KeyMatrix {
  uint8_t keys[256];  // by BBC key number row * 16 + column; 1 while pressed
  bool key_event;     // a key went down at the last poll; cleared by AfterInputPoll
};

// Times are emulated time, cycles_total in 2 MHz cycles.
struct KeyboardState {
  bool shift_latch;               // Page Up: SHIFT held until Page Up again
  uint64_t shift_latch_guard;     // Page Up is ignored before this time
  uint64_t autoboot_shift_until;  // SHIFT held before this time
  bool zx_keys;                   // 142
  bool emulate_joystick;          // 143
};

// A second of emulated time: the Page Up guard and the SHIFT of an automatic boot.
constexpr uint64_t kKeyboardHoldCycles = 2000000;

void InitKeyboard(Machine& m);
void PollKeyboard(Machine& m);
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
