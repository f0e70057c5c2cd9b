// PollKeyboard: the BBC key matrix from the keys the owner fed in, the SHIFT
// latch, the DIP switches and the automatic boot's SHIFT, in that order.
#include "input/keyboard.h"

#include <cstring>

#include "core/state_io.h"

void InitKeyboard(KeyMatrix& key_matrix, KeyboardState& keyboard) {
  key_matrix = KeyMatrix{};
  keyboard = KeyboardState{};
}

void ResetKeyboardBreak(KeyboardState& k) {
  k.shift_latch = false;
  k.shift_latch_guard = 0;
  k.zx_keys = false;
  k.emulate_joystick = false;
}

void PollKeyboard(KeyMatrix& key_matrix, KeyboardState& keyboard, const KeyboardInput& input,
                  const bool dip_switches[8], uint64_t now) {
  // The previous matrix kept aside for the new-key event.
  uint8_t previous[256];
  std::memcpy(previous, key_matrix.keys, sizeof previous);
  std::memset(key_matrix.keys, 0, sizeof key_matrix.keys);

  // The host's accelerators have the keyboard: every BBC key released.
  if (input.all_up) return;

  // The latch key toggles the SHIFT latch, at most once a second.
  if (input.latch_key && now >= keyboard.shift_latch_guard) {
    keyboard.shift_latch = !keyboard.shift_latch;
    keyboard.shift_latch_guard = now + kKeyboardHoldCycles;
  }
  std::memcpy(key_matrix.keys, keyboard.shift_latch ? input.latched_keys : input.keys,
              sizeof input.keys);

  // The DIP switches: switch n is key 9 - n in row 0.
  for (int n = 0; n < 8; ++n)
    if (dip_switches[n]) key_matrix.keys[9 - n] = 1;

  // SHIFT held while an automatic boot starts.
  if (now < keyboard.autoboot_shift_until) key_matrix.keys[kBbcShift] = 1;

  // A key that went down since the last poll.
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
