// The window procedure: host messages become flags the run loop acts on.
#include "shell/commands.h"

HostWindow current_window = HostWindow::kMain;

// TODO(machine)
void HandleHostMessage(const HostMessage& message) {
  if (message.type == HostMessageType::kCommand) HandleMenuCommand(message.command);
}
void WindowDisplayCommand(int) {}
