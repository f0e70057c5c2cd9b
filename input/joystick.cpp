#include "input/joystick.h"

#include <cstring>

JoystickState joystick_state;
JoystickMapping joystick_mapping;

// TODO(input)
void InitJoysticks() {
  joystick_state = JoystickState{};
  std::memset(&joystick_mapping, 0, sizeof joystick_mapping);
}
void DetectJoysticks() {}
void PollJoysticks() {}
void ReadJoystickMapping(const std::string&) {}
void InjectMappedKeys(uint8_t*) {}
std::string JoystickMappingText() { return "No mapping."; }
void ShowJoystickMapping() {}
void ClearJoystickMapping() { joystick_mapping.active = false; }
