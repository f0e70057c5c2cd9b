// Menu commands: one table of id, text, accelerator and handler that the
// desktop menus and HandleMenuCommand share; the window procedure.
#pragma once
#include <cstdint>

#include "shell/host.h"

struct MenuCommand {
  int id;
  const char* text;
  const char* accelerator;  // e.g. "Alt+S"; nullptr for none
  void (*handler)(int id);
};

extern const MenuCommand kMenuCommands[];
extern const int kMenuCommandCount;

void HandleMenuCommand(int id);
void SetMenuCheck(int id, bool checked);
// The window procedure: one host message.
void HandleHostMessage(const HostMessage& message);
// Command 138 "Window Display" (shell/window.cpp owns the windows).
void WindowDisplayCommand(int id);

// The windows (shell/window.cpp).
extern HostWindow current_window;
// The host's palette changed: the next paint of the foreground window realises
// the palette again (read by the paint).
extern bool palette_changed;
// One step of the full-screen cycle: window -> full screen with menu bar ->
// full screen without -> window (the run loop's screen toggle).
void ToggleScreen();
