// The machine's keyboard and joystick polls as the run loop wires them, for
// tests that poll by hand after the session has fed the machine.
#pragma once
#include "core/machine.h"

inline void PollMachineKeyboard(Machine& m) {
  PollKeyboard(m.key_matrix, m.keyboard, m.input.keyboard, m.options.dip_switches,
               m.run_loop.cycles_total);
}

inline void PollMachineJoysticks(Machine& m) {
  PollJoysticks(m.joystick_state, m.input.joysticks, m.input.key_joystick,
                m.keyboard.emulate_joystick);
}
