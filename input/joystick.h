// Host joysticks, joystick emulation with the cursor keys, and joy.config.
#pragma once
#include <cstdint>
#include <string>

struct JoystickState {
  int joystick_id[2];
  bool joystick_present[2];
  uint16_t axis[4];
  bool buttons1[10], buttons2[10];
  bool fire[2];
};

struct JoystickMapping {
  bool active;
  uint8_t key[14];  // host keys, 0 = none
  char entry_text[14][100];
};

extern JoystickState joystick_state;
extern JoystickMapping joystick_mapping;

void InitJoysticks();
void DetectJoysticks();
void PollJoysticks();
void ReadJoystickMapping(const std::string& folder);
void InjectMappedKeys(uint8_t* snapshot);
std::string JoystickMappingText();
void ShowJoystickMapping();   // command 145
void ClearJoystickMapping();  // command 146
