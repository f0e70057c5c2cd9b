// The headless host's own state, for the runner and for tests: the clock,
// the message queue, the two windows, the menus and the mouse.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "session/host.h"

// The desktop the headless windows live on, and their frame: 3 columns each
// side, a 23-row caption and a 20-row menu bar.
constexpr int kHeadlessDesktopWidth = 1920, kHeadlessDesktopHeight = 1080;
constexpr int kHeadlessFrameWidth = 6, kHeadlessCaptionHeight = 23, kHeadlessMenuHeight = 20;
// Where the mouse rests (inside the main window's client area).
constexpr int kHeadlessMouseX = 330, kHeadlessMouseY = 290;

struct HeadlessWindowState {
  bool shown = false;
  bool has_menu = false;
  bool invalid = false;  // a paint is owed
  HostRect rect;
};

struct HeadlessHost {
  bool realtime = false;
  uint64_t virtual_ms = 0;  // the virtual clock
  uint64_t real_start_ms = 0;
  bool quit_posted = false;
  int quit_code = 0;
  std::deque<HostEvent> queue;            // messages tests post
  std::deque<ScheduledCommand> commands;  // --command, in frame order
  HeadlessWindowState windows[2];
  std::map<int, bool> checks;
  std::map<int, bool> disabled;
  std::map<int, std::string> texts;  // the items whose text follows the state
  std::vector<std::string> menu_titles;
  int mouse_x = kHeadlessMouseX, mouse_y = kHeadlessMouseY;
  bool cursor_shown = true;
  int paints = 0;                          // paint messages delivered
  HostWindow current = HostWindow::kMain;  // the window shown last
};

extern HeadlessHost headless_host;

// Posts a host event (tests: close, activation, mouse clicks, commands).
void HeadlessPostEvent(const HostEvent& message);
// Performs, through HandleMenuCommand, every scripted command due by frame.
void HeadlessRunCommandsDue(Session& s, uint64_t frame);
