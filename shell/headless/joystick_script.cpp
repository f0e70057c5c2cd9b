// The headless host's joysticks: the --joystick script.
#include "shell/headless/headless.h"
#include "shell/host.h"

// TODO(input)
bool HostJoystickPosition(int, uint32_t*, uint32_t*, uint32_t*) { return false; }
void JoystickScriptFrame(uint64_t) {}
void ResetJoystickScript() {}
