// Host keyboard to BBC keyboard matrix, by character position on a UK layout.
#pragma once
#include <cstdint>

struct KeyMatrix {
  uint8_t keys[256];  // by BBC key number row * 16 + column; 1 while pressed
  bool key_event;
};

struct KeyboardState {
  bool shift_latch;
  uint32_t shift_latch_guard;     // ms
  uint32_t autoboot_shift_until;  // ms
  bool zx_keys;                   // 142
  bool emulate_joystick;          // 143
};

extern KeyMatrix key_matrix;
extern KeyboardState keyboard;

void InitKeyboard();
void PollKeyboard();
