// Host joysticks and joystick 1 emulated with keys: positions and buttons
// from what the owner fed into the machine.
#include "input/joystick.h"

#include "core/state_io.h"

namespace {

// Bit 0 lands in index 0, so button 1 is buttons[0]: a mask of 0x5 sets entries 0 and 2. Bits 10
// and up are dropped.
void ButtonsFromMask(uint32_t mask, bool buttons[10]) {
  for (int b = 0; b < 10; ++b) buttons[b] = (mask >> b) & 1;
}

}  // namespace

void InitJoysticks(JoystickState& j) {
  j = JoystickState{};
}

// PollJoysticks only clears these flags, so a stick that stops answering stays absent until this
// runs again or a state is loaded.
void DetectJoysticks(JoystickState& j, const JoystickInput (&sticks)[2]) {
  j.joystick_present[0] = sticks[0].answered;
  j.joystick_present[1] = sticks[1].answered;
}

void PollJoysticks(JoystickState& j, const JoystickInput (&sticks)[2],
                   const KeyJoystickInput& key_joystick, bool emulate_joystick) {
  bool joystick1_answered = false;
  if (j.joystick_present[0]) {
    const JoystickInput& in = sticks[0];
    if (!in.answered) {
      // Axes and buttons keep their last values for this poll; key emulation can take over from
      // the next one.
      j.joystick_present[0] = false;
    } else {
      joystick1_answered = true;
      // Flips the direction within 16 bits: 0 becomes 0xFFFF and 0x4000 becomes 0xBFFF.
      j.axis[0] = static_cast<uint16_t>(in.x ^ 0xFFFF);
      j.axis[1] = static_cast<uint16_t>(in.y ^ 0xFFFF);
      ButtonsFromMask(in.buttons, j.buttons1);
      // With a second joystick each has one fire button; alone, joystick 1
      // gives both (buttons 1 and 3 fire 1, buttons 2 and 4 fire 2).
      j.fire[0] = j.joystick_present[1]
                      ? (j.buttons1[0] || j.buttons1[1] || j.buttons1[2] || j.buttons1[3])
                      : (j.buttons1[0] || j.buttons1[2]);
    }
  } else if (emulate_joystick) {
    // Already in the converter's sense, so not inverted.
    j.axis[0] = key_joystick.x;
    j.axis[1] = key_joystick.y;
    j.fire[0] = key_joystick.fire[0];
    j.fire[1] = key_joystick.fire[1];
  }
  if (j.joystick_present[1]) {
    const JoystickInput& in = sticks[1];
    if (!in.answered) {
      j.joystick_present[1] = false;
    } else {
      j.axis[2] = static_cast<uint16_t>(in.x ^ 0xFFFF);
      j.axis[3] = static_cast<uint16_t>(in.y ^ 0xFFFF);
      ButtonsFromMask(in.buttons, j.buttons2);
      j.fire[1] = j.buttons2[0] || j.buttons2[1] || j.buttons2[2] || j.buttons2[3];
    }
  } else {
    // Without a second stick its axes mirror the first's, so this must follow the joystick 1
    // update.
    j.axis[2] = j.axis[0];
    j.axis[3] = j.axis[1];
    // The check keeps old buttons1 values from overwriting the fire[1] that the keys set.
    if (joystick1_answered) j.fire[1] = j.buttons1[1] || j.buttons1[3];
  }
}

void SaveJoysticks(const JoystickState& j, StateWriter& w) {
  SaveRecordBytes(j, w);
}

bool LoadJoysticks(JoystickState& j, StateReader& r) {
  return LoadRecordBytes(j, r) && StateBoolsOk(j.joystick_present) && StateBoolsOk(j.buttons1) &&
         StateBoolsOk(j.buttons2) && StateBoolsOk(j.fire) && StateBoolOk(j.mapping_active);
}
