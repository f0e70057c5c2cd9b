// The window procedure of both windows: host messages become flags the run
// loop acts on between instructions, the paint presents the frame, and menu
// choices and accelerators go to HandleMenuCommand. Keys are not handled here:
// the run loop reads the host keyboard state itself.
#include "core/run_loop.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/messages.h"
#include "sound/sound_output.h"
#include "storage/disk_drive.h"
#include "video/presentation.h"

HostWindow current_window = HostWindow::kMain;
bool palette_changed = false;

namespace {

constexpr int kMenuBarRows = 20;  // a click at or above this row is on the menu bar

void AskForPaint() {
  HostInvalidateWindow(current_window);
  run_loop.frame_pending = true;
}

void Destroy() {
  OfferSaveModifiedImages();
  HostPostQuit(0);
}

// Gives the menu bar to one window, taking it from the other.
void GiveMenuBar(HostWindow window) {
  HostWindow other = window == HostWindow::kMain ? HostWindow::kFullScreen : HostWindow::kMain;
  HostAttachMenu(other, false);
  HostAttachMenu(window, true);
}

}  // namespace

void HandleHostMessage(const HostMessage& message) {
  switch (message.type) {
    case HostMessageType::kClose:
      run_loop.quit_requested = true;
      Destroy();  // the default handling destroys the window
      break;
    case HostMessageType::kDestroy: Destroy(); break;
    case HostMessageType::kSize:
      presentation.last_display_size = 0xFF;
      presentation.geometry_dirty = true;
      break;
    case HostMessageType::kMoved:
      HostInvalidateWindow(current_window);
      presentation.last_display_size = 0xFF;
      presentation.geometry_dirty = true;
      run_loop.frame_pending = true;
      break;
    case HostMessageType::kDeactivate: run_loop.halted = !settings.run_in_background; break;
    case HostMessageType::kActivate:
      run_loop.halted = false;
      HostSetForeground(current_window);
      AskForPaint();
      UnmuteSound();
      break;
    case HostMessageType::kPaint:
      PaintWindow();
      run_loop.frame_pending = false;
      break;
    case HostMessageType::kMouseDown:
      HostSetForeground(current_window);
      AskForPaint();
      if (current_window == HostWindow::kFullScreen && message.y > kMenuBarRows)
        HostAttachMenu(HostWindow::kFullScreen, !HostHasMenu(HostWindow::kFullScreen));
      break;
    case HostMessageType::kCommand: HandleMenuCommand(message.command & 0xFFFF); break;
    case HostMessageType::kEnterMenu:
      RestoreCursor();
      MuteSound();
      run_loop.halted = true;
      break;
    case HostMessageType::kExitMenu:
      RestoreCursor();
      run_loop.halted = false;
      UnmuteSound();
      AskForPaint();
      break;
    case HostMessageType::kPaletteChanged:
      palette_changed = true;
      AskForPaint();
      break;
    case HostMessageType::kNone:
    case HostMessageType::kQuit: break;
  }
}

void WindowDisplayCommand(int) {
  presentation.geometry_dirty = true;
  run_loop.screen_toggle_requested = false;
  if (current_window == HostWindow::kFullScreen) {
    HostShowWindow(HostWindow::kFullScreen, false);
    current_window = HostWindow::kMain;
    GiveMenuBar(HostWindow::kMain);
    HostShowWindow(HostWindow::kMain, true);
  }
}

void ToggleScreen() {
  run_loop.screen_toggle_requested = false;
  HostShowWindow(current_window, false);
  if (current_window == HostWindow::kMain) {
    current_window = HostWindow::kFullScreen;
    GiveMenuBar(HostWindow::kFullScreen);
  } else if (HostHasMenu(HostWindow::kFullScreen)) {
    HostAttachMenu(HostWindow::kFullScreen, false);
  } else {
    current_window = HostWindow::kMain;
    GiveMenuBar(HostWindow::kMain);
  }
  HostShowWindow(current_window, true);
  presentation.geometry_dirty = true;
  presentation.last_display_size = 0xFF;
}
