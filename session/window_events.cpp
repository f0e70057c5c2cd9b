// The events of both windows: host events become flags the run
// loop acts on between instructions, the paint presents the frame, and menu
// choices and accelerators go to HandleMenuCommand. Keys are not handled here:
// the run loop reads the host keyboard state itself.
#include "core/machine.h"
#include "media/disks.h"
#include "session/commands.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings_file.h"

namespace {

constexpr int kMenuBarRows = 20;  // a click at or above this row is on the menu bar

void AskForPaint(Session& s) {
  HostInvalidateWindow(s.current_window);
  s.frame_pending = true;
}

void Destroy(Session& s) {
  OfferSaveModifiedImages(s);
  HostPostQuit(0);
}

// Gives the menu bar to one window, taking it from the other.
void GiveMenuBar(HostWindow window) {
  HostWindow other = window == HostWindow::kMain ? HostWindow::kFullScreen : HostWindow::kMain;
  HostAttachMenu(other, false);
  HostAttachMenu(window, true);
}

}  // namespace

void HandleHostEvent(Session& s, const HostEvent& message) {
  PresentationState& presentation = s.presentation;
  switch (message.type) {
    case HostEventType::kClose:
      s.quit_requested = true;
      Destroy(s);  // the default handling destroys the window
      break;
    case HostEventType::kDestroy: Destroy(s); break;
    case HostEventType::kSize:  // the window's size is its own: the picture is fitted to it
      presentation.geometry_dirty = true;
      break;
    case HostEventType::kMoved:
      HostInvalidateWindow(s.current_window);
      presentation.geometry_dirty = true;
      s.frame_pending = true;
      break;
    case HostEventType::kDeactivate: s.halted = !s.settings.run_in_background; break;
    case HostEventType::kActivate:
      s.halted = false;
      HostSetForeground(s.current_window);
      AskForPaint(s);
      UnmuteSound(s);
      break;
    case HostEventType::kPaint:
      PaintWindow(s);
      s.frame_pending = false;
      break;
    case HostEventType::kMouseDown:
      HostSetForeground(s.current_window);
      AskForPaint(s);
      if (s.current_window == HostWindow::kFullScreen && message.y > kMenuBarRows) {
        HostAttachMenu(HostWindow::kFullScreen, !HostHasMenu(HostWindow::kFullScreen));
        SaveKeptSettings(s);
      }
      break;
    case HostEventType::kCommand: HandleMenuCommand(s, message.command & 0xFFFF); break;
    case HostEventType::kEnterMenu:
      RestoreCursor(s);
      MuteSound(s);
      s.halted = true;
      break;
    case HostEventType::kExitMenu:
      RestoreCursor(s);
      s.halted = false;
      UnmuteSound(s);
      AskForPaint(s);
      break;
    case HostEventType::kPaletteChanged:
      s.palette_changed = true;
      AskForPaint(s);
      break;
    case HostEventType::kNone:
    case HostEventType::kQuit: break;
  }
}

void WindowDisplayCommand(Session& s, int) {
  s.presentation.geometry_dirty = true;
  s.screen_toggle_requested = false;
  if (s.current_window == HostWindow::kFullScreen) {
    HostShowWindow(HostWindow::kFullScreen, false);
    s.current_window = HostWindow::kMain;
    GiveMenuBar(HostWindow::kMain);
    HostShowWindow(HostWindow::kMain, true);
  }
  SaveKeptSettings(s);
}

void ToggleScreen(Session& s) {
  s.screen_toggle_requested = false;
  HostShowWindow(s.current_window, false);
  if (s.current_window == HostWindow::kMain) {
    s.current_window = HostWindow::kFullScreen;
    GiveMenuBar(HostWindow::kFullScreen);
  } else if (HostHasMenu(HostWindow::kFullScreen)) {
    HostAttachMenu(HostWindow::kFullScreen, false);
  } else {
    s.current_window = HostWindow::kMain;
    GiveMenuBar(HostWindow::kMain);
  }
  HostShowWindow(s.current_window, true);
  s.presentation.geometry_dirty = true;
  SaveKeptSettings(s);
}
