#include "input/keyboard.h"

#include <cstring>

KeyMatrix key_matrix;
KeyboardState keyboard;

// TODO(input)
void InitKeyboard() {
  std::memset(&key_matrix, 0, sizeof key_matrix);
  keyboard = KeyboardState{};
}
void PollKeyboard() {}
