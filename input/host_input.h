// What the host's keyboard and joysticks look like to the machine: the owner
// copies them in before each run, and the input poll reads them from here.
#pragma once
#include <cstdint>

struct HostJoystickInput {
  bool answered;     // the host joystick answered the last query
  uint32_t x, y;     // 0-65535, 0 at the left or top
  uint32_t buttons;  // bit b - 1 for button b
};

struct MachineInput {
  uint8_t keys[256];          // by host key: bit 7 set while down (mapped joystick keys included)
  int16_t key_for_char[256];  // the host key that types each character on the layout, -1 none
  HostJoystickInput joysticks[2];  // the host joysticks that stand for joysticks 1 and 2
};
