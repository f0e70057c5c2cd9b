// The desktop host (GTK 3 for the window, menus, dialogs and drawing, SDL2
// for sound and joysticks): its state shared by its files, and the entry
// points main.cpp drives it with.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "output/presentation.h"
#include "session/host.h"

struct Session;

struct DesktopHost {
  GtkWidget* window = nullptr;  // the one toplevel: captioned, or full screen
  GtkWidget* box = nullptr;
  GtkWidget* menu_bar = nullptr;
  // The menu bar's holder: it lets the window be narrower than the bar's
  // titles (a long disc name, 1x), which are then cut at the right.
  GtkWidget* menu_holder = nullptr;
  GtkWidget* area = nullptr;  // the drawing area (the client area)
  GtkWidget* status_bar = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  std::vector<GtkWidget*> menus;  // top-level menu items, in menu-bar order
  std::map<int, GtkWidget*> items;
  std::map<int, bool> checks;   // what HostSetMenuCheck said last
  std::map<int, bool> enabled;  // what HostEnableMenuItem said last
  bool setting_check = false;   // a check set by the host, not the user
  std::deque<HostEvent> queue;
  bool quit_posted = false;
  int quit_code = 0;
  HostWindow current = HostWindow::kMain;
  bool has_menu[2] = {true, false};
  bool full_screen = false;
  bool covering = false;  // full screen made by moving and sizing the window
  int saved_width = 0, saved_height = 0;
  int client_width = 640, client_height = 576;  // the modelled client area
  int left = 20, top = 20;
  bool cursor_shown = true;
  // The pointer in screen coordinates as the last motion, entry or exit over
  // the picture left it (asking the X server every frame costs a round trip);
  // mouse_known is false until the first.
  bool mouse_known = false;
  int mouse_x = 0, mouse_y = 0;
  // The picture as the last paint left it: its display rows as colour numbers
  // and as pixels (640 wide, unscaled), and the same pixels on the X server,
  // where the draw handler scales them into the client area. A paint converts
  // only the rows that changed and asks for a draw only when something did;
  // the draw uploads only the rows changed since the last one.
  HostFramePaint paint;
  std::vector<uint8_t> plane_rows;
  cairo_surface_t* image = nullptr;
  cairo_surface_t* server = nullptr;
  int dirty_top = 0, dirty_bottom = 0;  // rows of image not yet on the server
  bool painted_once = false;
  uint64_t start_us = 0;
};

extern DesktopHost desktop;

// Posts a host event and makes sure the session will be run to see it.
void DesktopPostEvent(const HostEvent& message);
// Called by the host whenever something may want the session run.
void DesktopWakeSession();
// The session is running a slice (a dialog it shows runs GTK's loop inside
// one): the host then leaves the session alone.
bool DesktopInSlice();
// The debugger window got or lost the focus: the program stays active while
// either of its windows has it.
void DesktopDebuggerFocus(bool in);
// The same for the preferences window.
void DesktopPreferencesFocus(bool in);
// Draws the picture the last paint left (and the background around it) into
// a draw handler's context.
void DrawPicture(cairo_t* cr);
// The picture as a client-sized image, as the headless screenshots make it.
ClientPicture CurrentClientPicture();

// The session the window drives.
Session& DesktopSession();
// A disk image put into a drive by the host (dropped, or from the recent list).
void DesktopInsertDisk(int drive, const std::string& path);

// At exit: the host's Caps Lock switched off if it is on (X11; elsewhere
// the window system does not allow it).
void CapsLockOff();
// False on an X display whose window manager (if any) cannot make a window
// full screen: the host then covers the monitor itself.
bool WindowManagerDoesFullScreen();

// ---- Menus (menus.cpp) ----
// The menu bar from the table of menu commands, with its accelerators.
GtkWidget* BuildMenuBar(GtkAccelGroup* accelerators);
// Writes every check item's mark and every top-level title, as the widgets
// show them, to the file named by CORVALE_MENU_REPORT (a test hook).
void WriteMenuReport();
// The recent-disks list after a drive's image changed.
void NoteRecentDisks();

// Writes the report again soon (CORVALE_MENU_REPORT set): what the menus and
// the status bar show, as they change.
void NoteReportChanged();

// ---- Status bar (status_bar.cpp) ----
// The bar below the picture: the keyboard's lights, the drives' lights and
// their discs, the cassette motor, the speed and frames a second, Pause,
// tracing and the notices.
GtkWidget* BuildStatusBar();
// The bar's height while it is shown, 0 while hidden.
int StatusBarHeight();
// Shows or hides the bar as its setting and the window say (in full screen
// only with the menu bar); keep_client: the window grows or shrinks by the
// bar so the client area keeps its size.
void ApplyStatusBarShown(bool keep_client);
// Each indicator as "status NAME VALUE" lines, as the bar shows them.
void WriteStatusReport(std::FILE* file);

// ---- Preferences (preferences.cpp) ----
// The preferences window has the focus (the machine runs on meanwhile).
bool PreferencesActive();
// A menu item's check mark or enabled state changed: the preferences'
// control of the same command follows.
void PreferencesCheckChanged(int command, bool checked);
void PreferencesEnabledChanged(int command, bool enabled);
void PreferencesTextChanged(int command, const std::string& text);

// ---- Dialogs (dialogs.cpp) ----
// Every table dialog's title, rows and the row chosen, for the menu report.
void WriteTableReport(std::FILE* f);
// A file chooser's filter: its name and its patterns, separated by ';'
// ("*.ssd;*.dsd").
GtkFileFilter* MakeFileFilter(const HostFileFilter& f);

// ---- Keyboard (keyboard.cpp) ----
// A key event by hardware keycode (X11/evdev), true when the BBC took it.
void DesktopKeyEvent(uint16_t hardware_keycode, bool down);
void DesktopReleaseAllKeys();
// Pastes text as keystrokes, one key at a time as the headless --type does,
// starting after the given number of frames.
void DesktopTypeText(const std::string& text, int after_frames = 0);
// A frame wrap: the pasted keystrokes advance, and live key changes count
// their holds in frames too.
void DesktopTypingFrame();

// ---- The debugger window (debugger_window.cpp) ----
// After each slice: the window shows a new stop at once, and the running
// machine four times a second.
void DebuggerWindowAfterSlice();
// The debugger window has the focus (the machine's window is then not
// brought to the front).
bool DebuggerWindowActive();

// ---- SDL (sdl.cpp): sound output and joysticks ----
void StartSdl();
// Starts the audio callback (after the session has started its sound).
void StartSdlAudio();
void StopSdl();
// Serves SDL's events (joysticks plugged in or out); true when the joysticks changed.
bool PollSdlEvents();
