// Host joysticks and joystick 1 emulated with the cursor keys: positions and
// buttons from what the owner copied into MachineInput.
#include "input/joystick.h"

#include "core/machine.h"
#include "core/state_io.h"
#include "input/host_keys.h"

namespace {

void ButtonsFromMask(uint32_t mask, bool buttons[10]) {
  for (int b = 0; b < 10; ++b) buttons[b] = (mask >> b) & 1;
}

bool Answer(const HostJoystickInput& in, uint32_t* x, uint32_t* y, uint32_t* buttons) {
  if (!in.answered) return false;
  *x = in.x;
  *y = in.y;
  *buttons = in.buttons;
  return true;
}

}  // namespace

void InitJoysticks(JoystickState& j) {
  j = JoystickState{};
}

void DetectJoysticks(Machine& m) {
  JoystickState& j = m.joystick_state;
  j.joystick_present[0] = m.input.joysticks[0].answered;
  j.joystick_present[1] = m.input.joysticks[1].answered;
}

void PollJoysticks(Machine& m) {
  JoystickState& j = m.joystick_state;
  const uint8_t* keys = m.input.keys;
  auto down = [keys](uint8_t key) { return (keys[key] & 0x80) != 0; };
  bool joystick1_answered = false;
  uint32_t x, y, mask;
  if (j.joystick_present[0]) {
    if (!Answer(m.input.joysticks[0], &x, &y, &mask)) {
      j.joystick_present[0] = false;
    } else {
      joystick1_answered = true;
      j.axis[0] = static_cast<uint16_t>(x ^ 0xFFFF);
      j.axis[1] = static_cast<uint16_t>(y ^ 0xFFFF);
      ButtonsFromMask(mask, j.buttons1);
      // With a second joystick each has one fire button; alone, joystick 1
      // gives both (buttons 1 and 3 fire 1, buttons 2 and 4 fire 2).
      j.fire[0] = j.joystick_present[1]
                      ? (j.buttons1[0] || j.buttons1[1] || j.buttons1[2] || j.buttons1[3])
                      : (j.buttons1[0] || j.buttons1[2]);
    }
  } else if (m.keyboard.emulate_joystick) {
    j.axis[0] = j.axis[1] = 0x8000;
    if (down(kHostKeyLeft)) j.axis[0] = 0xFFFF;
    if (down(kHostKeyRight)) j.axis[0] = 0;  // right wins over left
    if (down(kHostKeyUp)) j.axis[1] = 0xFFFF;
    if (down(kHostKeyDown)) j.axis[1] = 0;
    j.fire[0] = down(kHostKeyCtrl);
    j.fire[1] = down(kHostKeyShift);
  }
  if (j.joystick_present[1]) {
    if (!Answer(m.input.joysticks[1], &x, &y, &mask)) {
      j.joystick_present[1] = false;
    } else {
      j.axis[2] = static_cast<uint16_t>(x ^ 0xFFFF);
      j.axis[3] = static_cast<uint16_t>(y ^ 0xFFFF);
      ButtonsFromMask(mask, j.buttons2);
      j.fire[1] = j.buttons2[0] || j.buttons2[1] || j.buttons2[2] || j.buttons2[3];
    }
  } else {
    j.axis[2] = j.axis[0];
    j.axis[3] = j.axis[1];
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
