// The headless host's joysticks: host joysticks 0 and 1 stand for joysticks
// 1 and 2 of --joystick N:X,Y,BUTTONS@FRAME. From its frame on an entry makes
// that joystick present with those raw values (X and Y 0-65535, 0 at the
// left or top; bit b - 1 of BUTTONS is button b).
#include <algorithm>

#include "hosts/headless/headless.h"
#include "session/host.h"

namespace {

struct HostJoystick {
  bool present = false;
  uint32_t x = 0, y = 0, buttons = 0;
};
HostJoystick host_joysticks[2];

std::vector<ScheduledJoystick> script;  // in frame order
size_t next_entry = 0;

}  // namespace

void HeadlessSetJoystick(int number, bool present, uint32_t x, uint32_t y, uint32_t buttons) {
  if (number < 1 || number > 2) return;
  host_joysticks[number - 1] = {present, x & 0xFFFF, y & 0xFFFF, buttons};
}

bool HostJoystickPosition(int id, uint32_t* x, uint32_t* y, uint32_t* buttons) {
  if (id < 0 || id > 1 || !host_joysticks[id].present) return false;
  *x = host_joysticks[id].x;
  *y = host_joysticks[id].y;
  *buttons = host_joysticks[id].buttons;
  return true;
}

void JoystickScriptFrame(uint64_t frame) {
  while (next_entry < script.size() && script[next_entry].frame <= frame) {
    const ScheduledJoystick& e = script[next_entry++];
    HeadlessSetJoystick(e.number, true, e.x, e.y, e.buttons);
  }
}

// The run loop looks for joysticks once, as it starts, so the entries of
// frame 0 take effect here, before it does.
void ResetJoystickScript() {
  host_joysticks[0] = host_joysticks[1] = HostJoystick{};
  script = headless_options.joysticks;
  std::stable_sort(
      script.begin(), script.end(),
      [](const ScheduledJoystick& a, const ScheduledJoystick& b) { return a.frame < b.frame; });
  next_entry = 0;
  JoystickScriptFrame(0);
}
