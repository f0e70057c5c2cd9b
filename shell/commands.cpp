// The menu commands. One table serves the desktop menus, the accelerators and
// HandleMenuCommand.
#include "shell/commands.h"

#include "core/run_loop.h"
#include "diag/crash.h"
#include "diag/trace_log.h"
#include "input/joystick.h"
#include "input/keyboard.h"
#include "io/via6522.h"
#include "shell/config.h"
#include "shell/messages.h"
#include "sound/sound_output.h"
#include "storage/disk_drive.h"
#include "storage/tape_folder.h"
#include "video/presentation.h"

namespace {

// Flips the option in place, then sets the menu check from the value just stored, so the tick and
// the option agree. The id has to be that option's own menu id.
void Toggle(bool* option, int id) {
  *option = !*option;
  SetMenuCheck(id, *option);
}

// Commands 991-1003: check, overlays, clear the background.
void DebugTail(int id, bool value) {
  SetMenuCheck(id, value);
  // The master flag is worked out afresh from the six show flags, so it stays on until the last of
  // them goes off. Callers must flip their option before calling, or this reads the old value. The
  // joystick inputs overlay has no part in it. The timer, memory and alert commands also pass
  // through here, which leaves the flag as it was.
  overlays.overlays_on = overlays.show_cpu || overlays.show_via || overlays.show_crtc ||
                         overlays.show_palette || overlays.show_ula || overlays.show_sound;
  presentation.geometry_dirty = true;
}

// Only raises a flag, as Break does below; the handler returns without touching the machine's
// state itself.
void CmdPowerUp(int) {
  run_loop.power_up_requested = true;
}
void CmdBreak(int) {
  run_loop.break_requested = true;
}
void CmdSound(int) {
  ToggleSound();
}
void CmdSpeedCap(int id) {
  Toggle(&settings.speed_cap, id);
}
void CmdPause(int id) {
  // The flip comes first, so the test below sees the new state: entering pause mutes, leaving it
  // unmutes.
  Toggle(&run_loop.paused, id);
  RestoreCursor();
  if (run_loop.paused)
    MuteSound();
  else
    UnmuteSound();
}
void CmdRunInBackground(int id) {
  Toggle(&settings.run_in_background, id);
  RestoreCursor();
}
void CmdRom14(int id) {
  Toggle(&settings.rom14_enabled, id);
  // Requested on every change, whether the ROM was switched on or off.
  run_loop.power_up_requested = true;
}
void CmdExit(int) {
  HostPostQuit(0);
}
void CmdDisplaySize(int id) {
  // The old tick has to go before display_size changes, because its id is computed from the stored
  // value. With 2 stored, choosing 134 unticks 131 + 2 = 133, stores 134 - 131 = 3 and ticks 134.
  SetMenuCheck(131 + settings.display_size, false);
  settings.display_size = static_cast<uint8_t>(id - 131);
  SetMenuCheck(id, true);
  presentation.geometry_dirty = true;
}
void CmdFrameRate(int id) {
  // The stored codes are the ids less 120, so code 5 unticks 125 and code 6 unticks 126. As with
  // the display size, this must run before the code is replaced.
  SetMenuCheck(120 + settings.frame_rate_code, false);
  settings.frame_rate_code = id == 125 ? 5 : 6;
  SetMenuCheck(id, true);
}
void CmdHideOverscan(int id) {
  Toggle(&settings.hide_overscan, id);
  presentation.geometry_dirty = true;
}
void CmdMaintainAspect(int id) {
  Toggle(&settings.maintain_aspect, id);
  presentation.geometry_dirty = true;
}
// Leaves the windows alone and asks for the switch through a flag; the geometry is marked dirty so
// that the picture is fitted again.
void CmdToggleFullScreen(int) {
  run_loop.screen_toggle_requested = true;
  presentation.geometry_dirty = true;
}
void CmdShowFps(int id) {
  Toggle(&settings.show_fps, id);
}
void CmdSelectTapeFolder(int) {
  MuteSound();
  SelectTapeFolder();
  UnmuteSound();
  // The mapping is read from the folder held after the selection, so this call has to follow
  // SelectTapeFolder. It runs whatever the outcome of the selection.
  ReadJoystickMapping(tape_folder.tape_folder);
}
void CmdFastCatalogue(int) {
  ToggleFastCatalogue();
}
void CmdInsertDisk(int id) {
  // Id 200 is drive 0 and the other insert id, 300, is drive 1. The remaining disk handlers split
  // their pairs the same way, the 20x id being drive 0.
  int drive = id == 200 ? 0 : 1;
  MuteSound();
  InsertDiskImage(drive, "");
  UnmuteSound();
  // Only drive 0 brings a joystick mapping with it; inserting into drive 1 leaves the current
  // mapping alone.
  if (drive == 0) ReadJoystickMapping(drives[0].image_folder);
}
void CmdRemoveDisk(int id) {
  RemoveDiskImage(id == 204 ? 0 : 1);
}
void CmdSaveDisk(int id) {
  SaveDiskImage(id == 201 ? 0 : 1);
}
void CmdSaveDiskAs(int id) {
  MuteSound();
  SaveDiskImageAs(id == 203 ? 0 : 1);
  UnmuteSound();
}
void CmdWriteProtect(int id) {
  ToggleWriteProtect(id == 202 ? 0 : 1);
}
void CmdAutoBoot(int id) {
  Toggle(&settings.drive0_autoboot, id);
}
// The two colon remappings exclude each other: turning one on turns the other off, while turning
// one off leaves both off. With 147 ticked, choosing 141 ticks 141 and clears 147; choosing 141
// again clears both.
void CmdRemapColon(int) {
  settings.remap_colon = !settings.remap_colon;
  if (settings.remap_colon) settings.remap_colon_whole_key = false;
  SetMenuCheck(141, settings.remap_colon);
  SetMenuCheck(147, settings.remap_colon_whole_key);
}
void CmdRemapColonWholeKey(int) {
  settings.remap_colon_whole_key = !settings.remap_colon_whole_key;
  if (settings.remap_colon_whole_key) settings.remap_colon = false;
  // Both checks are set again because either option may have changed above.
  SetMenuCheck(141, settings.remap_colon);
  SetMenuCheck(147, settings.remap_colon_whole_key);
}
void CmdZxKeys(int id) {
  Toggle(&keyboard.zx_keys, id);
}
void CmdEmulateJoystick(int id) {
  Toggle(&keyboard.emulate_joystick, id);
}
void CmdShowJoystickMapping(int) {
  ShowJoystickMapping();
}
void CmdClearJoystickMapping(int) {
  ClearJoystickMapping();
}
void CmdShowJoystickInputs(int id) {
  Toggle(&overlays.show_joystick_inputs, id);
}
void CmdOverlay(int id) {
  // The last arm takes every id not named, here 1002. Another overlay given this handler needs its
  // own arm, or it would flip show_sound.
  bool* option = id == 997   ? &overlays.show_cpu
                 : id == 991 ? &overlays.show_via
                 : id == 992 ? &overlays.show_crtc
                 : id == 993 ? &overlays.show_palette
                 : id == 994 ? &overlays.show_ula
                             : &overlays.show_sound;
  *option = !*option;
  DebugTail(id, *option);
}
void CmdViaTimer(int id) {
  // These flags mean disabled, so a tick in the menu stands for a timer that is switched off. Id
  // 1000 reaches the last arm, the user VIA's T2.
  bool* option = id == 995   ? &system_via.t1_disabled
                 : id == 999 ? &system_via.t2_disabled
                 : id == 996 ? &user_via.t1_disabled
                             : &user_via.t2_disabled;
  *option = !*option;
  DebugTail(id, *option);
}
void CmdClearMemoryOption(int id) {
  // Flipped here and not through Toggle, since DebugTail sets the check itself.
  run_loop.disable_clear_memory = !run_loop.disable_clear_memory;
  DebugTail(id, run_loop.disable_clear_memory);
}
void CmdIllegalAlert(int id) {
  run_loop.illegal_alert = !run_loop.illegal_alert;
  DebugTail(id, run_loop.illegal_alert);
}
void CmdBulletTime(int id) {
  run_loop.bullet_time = !run_loop.bullet_time;
  DebugTail(id, run_loop.bullet_time);
}
void CmdStartTracing(int) {
  StartTracing();
}
void CmdStopTracing(int) {
  StopTracing();
}
void CmdTraceOption(int id) {
  TraceOptions& o = trace_log.options;
  // Points at the one trace flag the id stands for, so a single Toggle serves all eight options.
  // Id 2009 is the fall-through to sound.
  bool* option = id == 2005   ? &o.cpu
                 : id == 2002 ? &o.cpu_illegal
                 : id == 2004 ? &o.interrupts
                 : id == 2008 ? &o.crtc
                 : id == 2001 ? &o.mapped_io
                 : id == 2006 ? &o.disk
                 : id == 2007 ? &o.tape
                              : &o.sound;
  Toggle(option, id);
}
void CmdDumpMemory(int) {
  WriteMemoryDumps();
}
void CmdAbout(int) {
  // Sound is muted before the box is shown and comes back once ShowMessage returns.
  MuteSound();
  ShowMessage("Corvale 2.1\r\rA BBC Micro Model B emulator.", "About Corvale",
              HostIcon::kInformation);
  UnmuteSound();
  // Repaint at once what the box covered.
  HostMessage paint;
  // The paint is handed straight to the window procedure, without waiting for the host to send
  // one.
  paint.type = HostMessageType::kPaint;
  HandleHostMessage(paint);
}

}  // namespace

// Ids must be unique, because HandleMenuCommand stops at the first match. Rows may share a
// handler, which then tells them apart by id; a new row for a shared handler often needs a change
// inside that handler too.
const MenuCommand kMenuCommands[] = {
    {111, "Power up", "Alt+F12", CmdPowerUp},
    {171, "Hit Break", "F12", CmdBreak},
    {161, "Sound", "Alt+S", CmdSound},
    {321, "100% Speed Cap", "Alt+E", CmdSpeedCap},
    {3000, "Pause", "Alt+P", CmdPause},
    {3001, "Run In Background", nullptr, CmdRunInBackground},
    {119, "ROM 14/DFS", nullptr, CmdRom14},
    {117, "Exit", "Alt+Q", CmdExit},
    {133, "640 x 512", nullptr, CmdDisplaySize},
    {134, "960 x 768", nullptr, CmdDisplaySize},
    {125, "25 Frames Per Second", nullptr, CmdFrameRate},
    {126, "50 Frames Per Second", nullptr, CmdFrameRate},
    {137, "Hide Vertical Overscan", "Alt+D", CmdHideOverscan},
    {135, "Maintain Aspect Ratio", "Alt+A", CmdMaintainAspect},
    {136, "Toggle Full Screen", "Alt+Space", CmdToggleFullScreen},
    {138, "Window Display", nullptr, WindowDisplayCommand},
    {163, "Show FPS", nullptr, CmdShowFps},
    {499, "Select Folder...", "Alt+C", CmdSelectTapeFolder},
    {404, "Fast *CAT", nullptr, CmdFastCatalogue},
    {200, "Insert Disk Image...", "Alt+X", CmdInsertDisk},
    {201, "Save Disk Image", nullptr, CmdSaveDisk},
    {202, "Write Protect", nullptr, CmdWriteProtect},
    {203, "Save Disk Image As...", nullptr, CmdSaveDiskAs},
    {204, "Remove Image", nullptr, CmdRemoveDisk},
    {205, "Auto Boot", nullptr, CmdAutoBoot},
    {300, "Insert Disk Image...", nullptr, CmdInsertDisk},
    {301, "Save Disk Image", nullptr, CmdSaveDisk},
    {302, "Write Protect", nullptr, CmdWriteProtect},
    {303, "Save Disk Image As...", nullptr, CmdSaveDiskAs},
    {304, "Remove Image", nullptr, CmdRemoveDisk},
    {141, "Move : key to ' key", nullptr, CmdRemapColon},
    {147, "Move : key to ' and @ key", nullptr, CmdRemapColonWholeKey},
    {142, "Use ZX as Caps Lock/Ctrl", "Alt+Z", CmdZxKeys},
    {143, "Emulate Joystick using Ctrl/Shift and cursor keys", "Alt+J", CmdEmulateJoystick},
    {145, "Show Joystick 1 Mapping", "Alt+M", CmdShowJoystickMapping},
    {146, "Clear Joystick 1 Mapping", nullptr, CmdClearJoystickMapping},
    {144, "Show Joystick Inputs", nullptr, CmdShowJoystickInputs},
    {997, "Show CPU", nullptr, CmdOverlay},
    {991, "Show VIA", nullptr, CmdOverlay},
    {992, "Show CRTC", nullptr, CmdOverlay},
    {993, "Show PALETTE", nullptr, CmdOverlay},
    {994, "Show ULA", nullptr, CmdOverlay},
    {1002, "Show Sound", nullptr, CmdOverlay},
    {995, "Disable System VIA T1", nullptr, CmdViaTimer},
    {999, "Disable System VIA T2", nullptr, CmdViaTimer},
    {996, "Disable User VIA T1", nullptr, CmdViaTimer},
    {1000, "Disable User VIA T2", nullptr, CmdViaTimer},
    {1001, "Disable Clear Memory on Break (OS 1.20)", nullptr, CmdClearMemoryOption},
    {1003, "Alert If Illegal Opcode Executed", nullptr, CmdIllegalAlert},
    {998, "Bullet Time", nullptr, CmdBulletTime},
    {2000, "Start Tracing", nullptr, CmdStartTracing},
    {2099, "Stop Tracing", nullptr, CmdStopTracing},
    {2005, "Include CPU", nullptr, CmdTraceOption},
    {2002, "Include CPU (Illegal opcodes only)", nullptr, CmdTraceOption},
    {2004, "Include Interrupt Events", nullptr, CmdTraceOption},
    {2008, "Include CRTC", nullptr, CmdTraceOption},
    {2001, "Include Mapped I/O Read/Writes", nullptr, CmdTraceOption},
    {2006, "Include 8271 Disk Commands", nullptr, CmdTraceOption},
    {2007, "Include Tape/ACIA Activity", nullptr, CmdTraceOption},
    {2009, "Include Sound", nullptr, CmdTraceOption},
    {2003, "Dump RAM to Files", nullptr, CmdDumpMemory},
    {115, "About Corvale", nullptr, CmdAbout},
};
// Other files see the array declared without a size and cannot take its sizeof, so the count is
// exported from here. The extern declaration in the header is what gives this const external
// linkage.
const int kMenuCommandCount = sizeof kMenuCommands / sizeof kMenuCommands[0];

void SetMenuCheck(int id, bool checked) {
  HostSetMenuCheck(id, checked);
}

// Looks the id up row by row and passes it on, so that shared handlers know which row was chosen.
// An id that is not in the table does nothing.
void HandleMenuCommand(int id) {
  for (const MenuCommand& c : kMenuCommands) {
    if (c.id == id) {
      c.handler(id);
      return;
    }
  }
}
