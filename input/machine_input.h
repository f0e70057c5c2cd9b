// What the owner feeds into the machine before each run, in the BBC's terms:
// the BBC keys its keys press and the joysticks' values. The input poll reads
// them from here.
#pragma once
#include "input/joystick.h"
#include "input/keyboard.h"

struct MachineInput {
  KeyboardInput keyboard;
  JoystickInput joysticks[2];     // the host joysticks that stand for joysticks 1 and 2
  KeyJoystickInput key_joystick;  // joystick 1 as the keys move it
};
