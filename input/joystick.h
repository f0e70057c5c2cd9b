// The BBC's two analogue joysticks: host joysticks standing in for them, or
// joystick 1 moved by keys ("Emulate Joystick"). The BBC reads the sticks
// through its converter (left and up read high, so the host positions are
// inverted here) and the fire buttons on port B of the system VIA; both are
// fed from JoystickState after each poll. The owner finds the host joysticks
// and feeds their positions, and the keys' joystick, into the machine before
// each run; the joystick-to-key mapping (joy.config) is the owner's too.
#pragma once
#include <cstdint>

// A host joystick standing for one of the BBC's, as the owner last read it.
struct JoystickInput {
  bool answered;     // the host joystick answered the last query
  uint32_t x, y;     // 0-65535, 0 at the left or top
  uint32_t buttons;  // bit b - 1 for button b
};

// Joystick 1 as the owner's keys move it: the converter's values (left and
// up read high, the centre 0x8000) and the two fire buttons.
struct KeyJoystickInput {
  uint16_t x, y;
  bool fire[2];
};

struct JoystickState {
  bool joystick_present[2];
  uint16_t axis[4];
  bool buttons1[10], buttons2[10];
  bool fire[2];
  bool mapping_active;  // joystick 1 is mapped to keys: no converter events
};

void InitJoysticks(JoystickState& j);
// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveJoysticks(const JoystickState& j, StateWriter& w);
bool LoadJoysticks(JoystickState& j, StateReader& r);
// The joysticks found: present while their host joysticks answer.
void DetectJoysticks(JoystickState& j, const JoystickInput (&sticks)[2]);
// The positions and buttons from the fed-in joysticks; joystick 1 from the
// keys when it is emulated and no host joystick stands for it.
void PollJoysticks(JoystickState& j, const JoystickInput (&sticks)[2],
                   const KeyJoystickInput& key_joystick, bool emulate_joystick);
