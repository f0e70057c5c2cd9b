// The host's operations: the session reaches the platform's user interface
// (time, windows, message boxes and dialogs, the debugger window, menus,
// keyboard, joysticks, clipboard, sound) only through these, so this is the
// one place where the session calls up; files and the debugger's socket are
// plain POSIX. Each program's host implements them: hosts/desktop (GTK 3 and
// SDL2) and hosts/headless (no window). Both number their keys as
// session/host_keys.h does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/typed_text.h"
#include "session/host_keys.h"

// ---- Time ----
uint32_t HostNowMs();
void HostSleepMs(uint32_t ms);

// ---- Messages ----
enum class HostEventType {
  kNone,
  kQuit,
  kPaint,
  kCommand,
  kClose,
  kDestroy,
  kSize,
  kMoved,
  kActivate,
  kDeactivate,
  kMouseDown,
  kEnterMenu,
  kExitMenu,
  kPaletteChanged,
};
// kClose stands for the whole close: the session then does what the
// destroy event does itself, so a host sends kDestroy only when a window is
// destroyed some other way.
struct HostEvent {
  HostEventType type = HostEventType::kNone;
  int command = 0;   // kCommand: the menu command id (accelerators arrive as commands)
  int x = 0, y = 0;  // kMouseDown: screen position
};
// Waits for the next host event; machine_held says the machine waits for
// the user (paused, or the window inactive or in a menu).
void HostWaitEvent(HostEvent* event, bool machine_held);
// Takes the next host event if one is waiting; false (at once) when none is.
bool HostPeekEvent(HostEvent* event);
void HostPostQuit(int code);

// ---- Windows ----
enum class HostWindow { kMain, kFullScreen };
struct HostRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
void HostInvalidateWindow(HostWindow window);
void HostShowWindow(HostWindow window, bool show);
void HostAttachMenu(HostWindow window, bool attached);
bool HostHasMenu(HostWindow window);
HostRect HostWindowRect(HostWindow window);  // outer, screen coordinates
void HostClientSize(HostWindow window, int* width, int* height);
bool HostWindowIsNormal(HostWindow window);  // shown, not minimised or maximised
bool HostWindowIsMaximised(HostWindow window);
// Sizes the window so that its client area is width x height (the menu bar
// and whatever else the host shows around the picture come on top).
void HostSetClientSize(HostWindow window, int width, int height);
// One paint of the frame into a window's client area, as a bitmap blit does
// it: the client area is first cleared to the background colour when clear is
// set, then display rows first_row .. first_row + rows - 1 of the 640-pixel
// colour-number plane go to the destination rectangle, copied unscaled when it
// is 640 x rows and stretched otherwise. Rows outside the plane are black.
struct HostFramePaint {
  int client_width = 0, client_height = 0;
  bool clear = false;
  int first_row = 0, rows = 0;
  int x = 0, y = 0, width = 0, height = 0;
};
// The plane holds plane_rows rows of 640 colour numbers (0-7, the host colours).
// The host turns it into pixels when it shows the window (output/presentation.h
// has ApplyFramePaint for that), so a paint costs no conversion of its own.
void HostPaintFrame(HostWindow window, const HostFramePaint& paint, const uint8_t* plane,
                    int plane_rows);
void HostSetForeground(HostWindow window);

// ---- Message boxes ----
enum class HostIcon { kWarning, kError, kQuestion, kInformation };
// The buttons of a box. The last four serve a save that cannot go to its
// file: "Retry" (after a failure), "Save As..." (the file chooser, for
// another file), No (the changes are let go) and Cancel where the operation
// that asked can stop.
enum class HostButtons {
  kOk,
  kYesNo,
  kYesNoCancel,
  kSaveAsNo,
  kSaveAsNoCancel,
  kRetrySaveAsNo,
  kRetrySaveAsNoCancel,
};
enum class HostAnswer { kOk, kYes, kNo, kCancel, kRetry, kSaveAs };
inline bool HasCancel(HostButtons b) {
  return b == HostButtons::kYesNoCancel || b == HostButtons::kSaveAsNoCancel ||
         b == HostButtons::kRetrySaveAsNoCancel;
}
inline bool HasRetry(HostButtons b) {
  return b == HostButtons::kRetrySaveAsNo || b == HostButtons::kRetrySaveAsNoCancel;
}
inline bool HasSaveAs(HostButtons b) {
  return b == HostButtons::kSaveAsNo || b == HostButtons::kSaveAsNoCancel || HasRetry(b);
}
HostAnswer HostMessageBox(const std::string& caption, const std::string& text, HostIcon icon,
                          HostButtons buttons, HostAnswer default_answer, bool foreground);

// System > ROMs...: the modal dialog of the operating system and the
// sockets (hosts/desktop/roms_dialog.cpp); it writes corvale.config.
void HostRomsDialog();

// The modal About box: the program's picture, closed by a click in it.
void HostAboutBox();
// The preferences: the settings of the menus in one window, grouped as users
// look for them; each control is a menu command's (the same check marks,
// enabled items and commands), so the menus and the window always agree.
void HostShowPreferences();
// The debugger window, opened (or brought to the front); it reads and drives
// the session itself. Closing it leaves the machine as it is.
void HostOpenDebugger();

// ---- File dialogs ----
struct HostFileFilter {
  std::string name, pattern;  // patterns separated by ';' ("*.ssd;*.dsd"); "*" is every file
};
// A file dialog: the folder it opens in and, to save, the name it starts with
// and the extension a name typed without one is given (".state"). A save
// dialog asks before it replaces a file (the one with the extension added).
struct HostFileDialog {
  std::string title;
  std::vector<HostFileFilter> filters;
  std::string folder;
  std::string name;
  std::string extension;
};
// Each returns false when cancelled; path receives the chosen full path.
bool HostOpenFileDialog(const HostFileDialog& dialog, std::string* path);
bool HostSaveFileDialog(const HostFileDialog& dialog, std::string* path);
bool HostFolderDialog(const std::string& title, const std::string& initial_folder,
                      std::string* path);
// Several files at once (Import Files...); false when cancelled.
bool HostOpenFilesDialog(const HostFileDialog& dialog, std::vector<std::string>* paths);

// ---- Table dialogs ----
// A table in a modal dialog (the catalogues of a disc and of a tape): a
// text above it, headed columns, rows, a text below. With choose set the
// user may pick a row and press that button (or double-click the row);
// selected is the row picked at first (-1: none).
struct HostTable {
  std::string title, above, below;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int selected = -1;
  std::string choose;  // the button's text; empty: a table to read only
};
// The row chosen, or -1 when the dialog was closed without one.
int HostTableDialog(const HostTable& table);

// ---- Menus ----
void HostSetMenuCheck(int command, bool checked);
// An item whose text follows the state (the window sizes name their size).
void HostSetMenuText(int command, const std::string& text);
bool HostMenuCheck(int command);
void HostEnableMenuItem(int command, bool enabled);
bool HostMenuItemEnabled(int command);
std::string HostMenuTitle(int position);
void HostSetMenuTitle(int position, const std::string& title);
void HostRemoveMenu(int position);

// ---- The status bar ----
// What the bar below the picture shows (session/indicators.h works it out).
struct HostStatus {
  bool shown = true;  // the bar is shown (in full screen the host shows it only with the menu bar)
  bool caps_lock = false, shift_lock = false;  // the keyboard's lights
  bool drive_light[2] = {};                    // lit while the drive's motor runs
  std::string disc_name[2] = {"-", "-"};       // the disc in each drive, "-" for none
  bool tape_motor = false;
  int speed_percent = -1;  // of real time; -1 until measured
  int fps = -1;            // frames painted a second; -1 until measured
  bool paused = false, tracing = false;
  std::string notice;  // what just happened, for a few seconds; empty for none
  bool operator==(const HostStatus&) const = default;
};
// Called when anything the bar shows changed.
void HostShowStatus(const HostStatus& status);

// ---- Keyboard ----
// The host's keyboard as the session reads it: the host keys down, and the
// stroke that typed text (a script, Paste) holds at the moment.
struct HostKeyboard {
  bool down[kHostKeyCount] = {};
  TypedStroke typed;
};
void HostKeyboardSnapshot(HostKeyboard* keyboard);

// ---- Joysticks ----
// A host joystick's position: false when it does not answer. x, y 0-65535.
bool HostJoystickPosition(int id, uint32_t* x, uint32_t* y, uint32_t* buttons);

// ---- Clipboard ----
// Puts text on the host's clipboard (Copy Screen Text).
void HostSetClipboardText(const std::string& text);
// Types the clipboard's text into the machine as keystrokes (Paste); the text
// may come later, as the clipboard's owner answers.
void HostPasteClipboard();

// ---- Mouse ----
void HostMousePosition(int* x, int* y);  // screen coordinates
void HostShowCursor(bool show);

// ---- Sound (the project's mixer) ----
// A stream of 48,000 Hz 16-bit mono PCM: the session queues what the sound
// chip made as the machine runs, the host plays it (output/mixer.h, MixSamples).
bool HostCreateSoundDevice();
void HostQueueSound(const int16_t* samples, int count);  // nothing while no device is open
void HostClearSound();                                   // drops what is queued (mute)
void HostReleaseSoundDevice();
