// Host joysticks standing in for the BBC's two analogue joysticks, and
// joystick 1 emulated with the cursor keys, Ctrl and Shift. The BBC reads the
// sticks through its converter (left and up read high, so the host positions
// are inverted here) and the fire buttons on port B of the system VIA; both
// are fed from JoystickState after each poll. The owner finds the host
// joysticks and copies their positions into MachineInput before each run;
// the joystick-to-key mapping (joy.config) is the owner's too.
#pragma once
#include <cstdint>

struct Machine;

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
void DetectJoysticks(Machine& m);
void PollJoysticks(Machine& m);
