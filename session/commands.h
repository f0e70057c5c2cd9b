// Menu commands: one table of id, text, accelerator, handler, check mark and
// enabled state that the desktop menus, the accelerators and
// HandleMenuCommand share. Check marks and enabled items are worked out from
// the session's state, never stored on their own.
#pragma once
#include <cstdint>
#include <string>

#include "session/host.h"

struct Session;

// Command ids.
enum MenuId : int {
  kCmdPowerUp = 111,
  kCmdAbout = 115,
  kCmdExit = 117,
  kCmdRom14 = 119,
  kCmdFrames25 = 125,
  kCmdFrames50 = 126,
  kCmdSize1 = 133,  // the window's client area 1x, 2x, 3x the visible area
  kCmdSize2 = 134,
  kCmdSize3 = 139,
  kCmdMaintainAspect = 135,
  kCmdToggleFullScreen = 136,
  kCmdHideOverscan = 137,
  kCmdWindowDisplay = 138,
  kCmdRemapColon = 141,
  kCmdZxKeys = 142,
  kCmdEmulateJoystick = 143,
  kCmdShowJoystickInputs = 144,
  kCmdShowJoystickMapping = 145,
  kCmdClearJoystickMapping = 146,
  kCmdRemapColonWholeKey = 147,
  kCmdSound = 161,
  kCmdShowFps = 163,
  kCmdHitBreak = 171,
  kCmdInsertDisk0 = 200,
  kCmdSaveDisk0 = 201,
  kCmdWriteProtect0 = 202,
  kCmdSaveDiskAs0 = 203,
  kCmdRemoveDisk0 = 204,
  kCmdAutoBoot = 205,
  kCmdInstantDisc = 206,
  kCmdDiscCatalogue0 = 207,
  kCmdImportFiles0 = 208,
  kCmdExportFiles0 = 209,
  kCmdInsertDisk1 = 300,
  kCmdSaveDisk1 = 301,
  kCmdWriteProtect1 = 302,
  kCmdSaveDiskAs1 = 303,
  kCmdRemoveDisk1 = 304,
  kCmdDiscCatalogue1 = 307,
  kCmdImportFiles1 = 308,
  kCmdExportFiles1 = 309,
  kCmdSpeedCap = 321,
  kCmdFastCatalogue = 404,
  kCmdRewindTape = 405,
  kCmdFastTape = 406,
  kCmdTapeCatalogue = 407,
  kCmdInsertTapeImage = 498,
  kCmdSelectTapeFolder = 499,
  kCmdShowVia = 991,
  kCmdShowCrtc = 992,
  kCmdShowPalette = 993,
  kCmdShowUla = 994,
  kCmdDisableSystemT1 = 995,
  kCmdDisableUserT1 = 996,
  kCmdShowCpu = 997,
  kCmdBulletTime = 998,
  kCmdDisableSystemT2 = 999,
  kCmdDisableUserT2 = 1000,
  kCmdDisableClearMemory = 1001,
  kCmdShowSound = 1002,
  kCmdIllegalAlert = 1003,
  kCmdStartTracing = 2000,  // "Tracing": starts it, or stops it when on
  kCmdTraceMappedIo = 2001,
  kCmdTraceCpuIllegal = 2002,
  kCmdDumpMemory = 2003,
  kCmdTraceInterrupts = 2004,
  kCmdTraceCpu = 2005,
  kCmdTraceDisk = 2006,
  kCmdTraceTape = 2007,
  kCmdTraceCrtc = 2008,
  kCmdTraceSound = 2009,
  kCmdStopTracing = 2099,
  kCmdPause = 3000,
  kCmdRunInBackground = 3001,
  kCmdSaveState = 3100,
  kCmdLoadState = 3101,
  kCmdQuickSave = 3102,
  kCmdQuickLoad = 3103,
  // The desktop's own: the screen's text and picture out, the clipboard in.
  kCmdCopyScreenText = 3200,
  kCmdPaste = 3201,
  kCmdSaveScreenshot = 3202,
  kCmdRoms = 3203,
  kCmdShowStatusBar = 3204,
  kCmdPreferences = 3205,
  // The debugger.
  kCmdDebugger = 3300,
  kCmdLoadSymbols = 3301,
  // The volume: mute, then 25% steps to 200%.
  kCmdVolumeMute = 3400,
  kCmdVolume200 = 3408,
  // The machine's past and the frames ahead.
  kCmdRewindSeconds = 3500,  // "Rewind 5 Seconds"
  kCmdRewind = 3501,         // the setting: the past kept, F11 held rewinds
  kCmdRunAheadOff = 3502,    // then 1 and 2 frames
  kCmdRunAhead2 = 3504,
};
constexpr int kRewindCommandSeconds = 5;
constexpr int kVolumeStepPercent = 25;
constexpr int kVolumeStepCount = 9;  // 0%, 25%, ... 200%
constexpr int VolumeCommand(int percent) {
  return kCmdVolumeMute + percent / kVolumeStepPercent;
}

struct MenuCommand {
  int id;
  const char* text;
  const char* accelerator;  // e.g. "Alt+S"; nullptr for none
  void (*handler)(Session& s, int id);
  bool (*checked)(const Session& s);  // nullptr: not a check item
  bool (*enabled)(const Session& s);  // nullptr: always enabled
};

extern const MenuCommand kMenuCommands[];
extern const int kMenuCommandCount;
const MenuCommand* FindMenuCommand(int id);
// A check item that is one of a group excluding each other (the sizes, the
// frame rates, the volumes), shown as a radio item; none of its group may be
// marked (a window resized by hand is at no size).
bool MenuItemIsRadio(int id);
// The text of an item whose text follows the state (the sizes name theirs);
// the table's text for the others.
std::string MenuItemText(const Session& s, int id);

void HandleMenuCommand(Session& s, int id);
// Tells the host's menus every check mark, enabled item and drive or tape
// title that changed since the last call (all of them the first time).
void RefreshMenus(Session& s);
// One host event of either window.
void HandleHostEvent(Session& s, const HostEvent& message);
// Command 138 "Window Display" (session/window_events.cpp owns the windows).
void WindowDisplayCommand(Session& s, int id);
// One step of the full-screen cycle: window -> full screen with menu bar ->
// full screen without -> window (the run loop's screen toggle).
void ToggleScreen(Session& s);
