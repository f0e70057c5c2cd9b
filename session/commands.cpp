// The menu commands. One table serves the desktop menus, the accelerators and
// HandleMenuCommand; check marks and enabled items come from the state they
// show.
#include "session/commands.h"

#include "core/machine.h"
#include "diag/crash.h"
#include "diag/trace_log.h"
#include "files/png_file.h"
#include "media/disc_files.h"
#include "media/disks.h"
#include "media/save_state.h"
#include "media/tape_catalogue.h"
#include "media/tape_image.h"
#include "media/tapes.h"
#include "output/screen_text.h"
#include "output/sound_output.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings_file.h"

namespace {

// Commands 991-1003: overlays and debug options clear the background.
void DebugTail(Session& s) {
  // The master flag is worked out afresh from the six panel flags, so it can't drift from them: it
  // goes false with the last panel and true with the first. Callers change their option first and
  // call here afterwards, or the old value would be counted.
  const OverlayState& o = s.overlays;
  s.overlays.overlays_on =
      o.show_cpu || o.show_via || o.show_crtc || o.show_palette || o.show_ula || o.show_sound;
  // Set whatever the option was: turning a panel off also needs the background cleared, or its
  // last drawing could stay there.
  s.presentation.geometry_dirty = true;
}

// Drive 0's ids run from 200 to 209 and drive 1's from 300 to 309, so one comparison with 300
// tells them apart: 203 gives 0, 303 gives 1. Other commands above 300, such as 321, would also
// give 1, so only the disk handlers may ask.
int DriveOf(int id) {
  return id >= kCmdInsertDisk1 ? 1 : 0;
}

// Raises a request and leaves the machine as it is, because HandleMenuCommand still works on the
// machine once the handler has returned. Break and the full-screen toggle are requested the same
// way.
void CmdPowerUp(Session& s, int) {
  s.power_up_requested = true;
}
void CmdBreak(Session& s, int) {
  s.break_requested = true;
}
void CmdSound(Session& s, int) {
  ToggleSound(s);
}
void CmdSpeedCap(Session& s, int) {
  s.settings.speed_cap = !s.settings.speed_cap;
}
void CmdPause(Session& s, int) {
  s.paused = !s.paused;
  RestartSpeedMeter(s);  // the time paused is not the machine's
  RestoreCursor(s);
  // Tests the flag as just flipped, so true means the pause begins now. Resuming doesn't force
  // sound on: UnmuteSound acts only while the sound setting is on.
  if (s.paused)
    MuteSound(s);
  else
    UnmuteSound(s);
}
void CmdRunInBackground(Session& s, int) {
  s.settings.run_in_background = !s.settings.run_in_background;
  RestoreCursor(s);
}
// The flipped setting goes with a power-up request, so the running machine isn't left going with
// the ROM changed under it.
void CmdRom14(Session& s, int) {
  s.settings.rom14_enabled = !s.settings.rom14_enabled;
  s.power_up_requested = true;
}
void CmdExit(Session&, int) {
  HostPostQuit(0);
}
// A size is applied whenever it is chosen, marked or not.
void CmdDisplaySize(Session& s, int id) {
  // Compared one by one because the ids aren't consecutive: 133 and 134 are the first two sizes,
  // but the third is 139, and 135 to 138 belong to other commands. An id that is neither of the
  // first two counts as size 3.
  s.settings.window_scale = id == kCmdSize1 ? 1 : id == kCmdSize2 ? 2 : 3;
  LayOutWindow(s);
}
void CmdFrameRate(Session& s, int id) {
  // The codes 5 and 6 are the ones the two frame rate rows of kMenuCommands compare with for their
  // marks, so a change here must be made there too.
  s.settings.frame_rate_code = id == kCmdFrames25 ? 5 : 6;
}
// The visible area changes: a window at one of the sizes keeps that size of
// the new area, one resized by hand keeps its own size.
void CmdHideOverscan(Session& s, int) {
  // Asked before the setting flips, while the window and the visible area still belong together.
  // After the flip a window at 2x of the old area would be measured against the new one and could
  // pass for one resized by hand.
  const int scale = WindowScaleShown(s);
  s.settings.hide_overscan = !s.settings.hide_overscan;
  s.presentation.geometry_dirty = true;
  // Zero means the window is at none of the three sizes; window_scale then keeps its old value and
  // the window isn't laid out again.
  if (scale != 0) {
    s.settings.window_scale = static_cast<uint8_t>(scale);
    LayOutWindow(s);
  }
}
void CmdShowStatusBar(Session& s, int) {
  s.settings.show_status_bar = !s.settings.show_status_bar;
  RefreshStatus(s);
}
void CmdPreferences(Session&, int) {
  HostShowPreferences();
}
// Inverts VolumeCommand: the id's distance from Mute times the 25% step. For 100% the id is 3404,
// so 4 * 25 = 100; the last, 3408, gives 200, which is also the most ApplyVolume accepts. The
// volume rows must therefore keep consecutive ids in rising order.
void CmdVolume(Session& s, int id) {
  s.settings.volume = static_cast<uint16_t>((id - kCmdVolumeMute) * kVolumeStepPercent);
}
void CmdMaintainAspect(Session& s, int) {
  s.settings.maintain_aspect = !s.settings.maintain_aspect;
  s.presentation.geometry_dirty = true;
}
void CmdToggleFullScreen(Session& s, int) {
  s.screen_toggle_requested = true;
  s.presentation.geometry_dirty = true;
}
void CmdShowFps(Session& s, int) {
  s.settings.show_fps = !s.settings.show_fps;
}
void CmdInsertTapeImage(Session& s, int) {
  RunDialog(s, [&] { InsertTapeImageDialog(s); });
}
void CmdSelectTapeFolder(Session& s, int) {
  RunDialog(s, [&] { SelectTapeFolder(s); });
  ReadJoystickMapping(s, s.tape_folder);
}
void CmdFastTape(Session& s, int) {
  s.settings.fast_tape = !s.settings.fast_tape;
}
// The request is counted in frames, not seconds, hence the product. Nothing is wound back inside
// the handler.
void CmdRewindSeconds(Session& s, int) {
  s.rewind_requested = kRewindCommandSeconds * kFramesPerSecond;
}
// The history is restarted after the flip so that it is set up by the new value; the other order
// would rebuild it for the setting just left. CmdRunAhead keeps the same order.
void CmdRewind(Session& s, int) {
  s.settings.rewind = !s.settings.rewind;
  RestartMachineHistory(s);  // kept afresh from here, or let go
}
// The frames ahead are the id's distance from the "off" item: 3502 gives 0, 3503 gives 1 and 3504
// gives 2. Only the ends of the range have names in MenuId, so the middle one is written as
// kCmdRunAheadOff + 1 in the table.
void CmdRunAhead(Session& s, int id) {
  s.settings.run_ahead = static_cast<uint8_t>(id - kCmdRunAheadOff);
  RestartMachineHistory(s);
}
void CmdRewindTape(Session& s, int) {
  RewindTape(s.machine->tape_deck);
}
void CmdTapeCatalogue(Session& s, int) {
  RunDialog(s, [&] { TapeCatalogueDialog(s); });
}
void CmdDiscCatalogue(Session& s, int id) {
  RunDialog(s, [&] { ShowDiscCatalogue(s, DriveOf(id)); });
}
void CmdImportFiles(Session& s, int id) {
  RunDialog(s, [&] { ImportDiscFilesDialog(s, DriveOf(id)); });
}
void CmdExportFiles(Session& s, int id) {
  RunDialog(s, [&] { ExportDiscFilesDialog(s, DriveOf(id)); });
}
void CmdFastCatalogue(Session& s, int) {
  s.fast_catalogue = !s.fast_catalogue;
}
void CmdInsertDisk(Session& s, int id) {
  const int drive = DriveOf(id);
  RunDialog(s, [&] { InsertDiskImage(s, drive, ""); });
  // Only drive 0's folder supplies a joystick mapping; an image put in drive 1 leaves the mapping
  // alone. The folder is read after the dialog, since inserting an image may change it.
  if (drive == 0) ReadJoystickMapping(s, s.disks[0].image_folder);
}
void CmdRemoveDisk(Session& s, int id) {
  RemoveDiskImage(s, DriveOf(id));
}
void CmdSaveDisk(Session& s, int id) {
  SaveDiskImage(s, DriveOf(id));
}
void CmdSaveDiskAs(Session& s, int id) {
  RunDialog(s, [&] { SaveDiskImageAs(s, DriveOf(id)); });
}
void CmdWriteProtect(Session& s, int id) {
  ToggleWriteProtect(s, DriveOf(id));
}
void CmdAutoBoot(Session& s, int) {
  s.settings.drive0_autoboot = !s.settings.drive0_autoboot;
}
void CmdInstantDisc(Session& s, int) {
  s.settings.instant_disc = !s.settings.instant_disc;
}
// The two colon remappings exclude each other: switching one on switches the other off. Switching
// one off doesn't bring the other back, so both can be off, and they are shown as check items
// rather than as a radio group.
void CmdRemapColon(Session& s, int) {
  Settings& settings = s.settings;
  settings.remap_colon = !settings.remap_colon;
  if (settings.remap_colon) settings.remap_colon_whole_key = false;
}
void CmdRemapColonWholeKey(Session& s, int) {
  Settings& settings = s.settings;
  settings.remap_colon_whole_key = !settings.remap_colon_whole_key;
  if (settings.remap_colon_whole_key) settings.remap_colon = false;
}
// The flag lives in the machine's keyboard, not in Settings, and the item's check mark reads it
// from there. The joystick emulation flag is kept the same way.
void CmdZxKeys(Session& s, int) {
  s.machine->keyboard.zx_keys = !s.machine->keyboard.zx_keys;
}
void CmdEmulateJoystick(Session& s, int) {
  s.machine->keyboard.emulate_joystick = !s.machine->keyboard.emulate_joystick;
}
void CmdShowJoystickMapping(Session& s, int) {
  ShowJoystickMapping(s);
}
void CmdClearJoystickMapping(Session& s, int) {
  ClearJoystickMapping(s);
}
// No DebugTail here: this flag isn't one of the six that make up overlays_on.
void CmdShowJoystickInputs(Session& s, int) {
  s.overlays.show_joystick_inputs = !s.overlays.show_joystick_inputs;
}

// The options a command flips: the overlays, the VIA timers' debug options
// (both clear the background as the other debug commands do) and the trace's
// categories.
struct FlipOption {
  int id;
  // Gives the address of the option inside the session passed in. A function is needed because the
  // table is constant and built without a session, while the options lie in the live session or
  // its machine.
  bool* (*option)(Session& s);
  bool debug;  // the overlays and the background follow (DebugTail)
};
// The field argument is written in terms of s, which is the lambda's own parameter, and must name
// a bool that can be changed. The lambda captures nothing, so it converts to the plain function
// pointer FlipOption holds.
#define OPTION(id, field, debug)                   \
  FlipOption {                                     \
    id, [](Session& s) { return &(field); }, debug \
  }
// Every command whose handler is CmdFlip needs an entry here; without one the item would be shown
// but choosing it would change nothing. The matching row in kMenuCommands reads the same field for
// its check mark, so the two must name the same option.
const FlipOption kFlipOptions[] = {
    OPTION(kCmdShowCpu, s.overlays.show_cpu, true),
    OPTION(kCmdShowVia, s.overlays.show_via, true),
    OPTION(kCmdShowCrtc, s.overlays.show_crtc, true),
    OPTION(kCmdShowPalette, s.overlays.show_palette, true),
    OPTION(kCmdShowUla, s.overlays.show_ula, true),
    OPTION(kCmdShowSound, s.overlays.show_sound, true),
    OPTION(kCmdDisableSystemT1, s.machine->system_via.t1_disabled, true),
    OPTION(kCmdDisableSystemT2, s.machine->system_via.t2_disabled, true),
    OPTION(kCmdDisableUserT1, s.machine->user_via.t1_disabled, true),
    OPTION(kCmdDisableUserT2, s.machine->user_via.t2_disabled, true),
    OPTION(kCmdTraceCpu, s.machine->trace.options.cpu, false),
    OPTION(kCmdTraceCpuIllegal, s.machine->trace.options.cpu_illegal, false),
    OPTION(kCmdTraceInterrupts, s.machine->trace.options.interrupts, false),
    OPTION(kCmdTraceCrtc, s.machine->trace.options.crtc, false),
    OPTION(kCmdTraceMappedIo, s.machine->trace.options.mapped_io, false),
    OPTION(kCmdTraceDisk, s.machine->trace.options.disk, false),
    OPTION(kCmdTraceTape, s.machine->trace.options.tape, false),
    OPTION(kCmdTraceSound, s.machine->trace.options.sound, false),
};
#undef OPTION

// One handler for all the plain on/off options: it finds the entry by id, flips the bool the entry
// points to and stops. An id with no entry falls through without effect.
void CmdFlip(Session& s, int id) {
  for (const FlipOption& f : kFlipOptions) {
    if (f.id != id) continue;
    bool* option = f.option(s);
    *option = !*option;
    // After the flip, because DebugTail reads the panel flags to decide whether overlays are on.
    // The trace categories draw nothing and skip it.
    if (f.debug) DebugTail(s);
    return;
  }
}
// The setting is stored in the negative, as the item is worded: a check mark means memory is not
// cleared on Break.
void CmdClearMemoryOption(Session& s, int) {
  s.settings.disable_clear_memory = !s.settings.disable_clear_memory;
  DebugTail(s);
}
void CmdIllegalAlert(Session& s, int) {
  s.settings.illegal_alert = !s.settings.illegal_alert;
  DebugTail(s);
}
void CmdBulletTime(Session& s, int) {
  s.bullet_time = !s.bullet_time;
  DebugTail(s);
}
// One item: the trace starts, or stops when it runs.
void CmdTracing(Session& s, int) {
  if (Tracing(*s.machine))
    StopSessionTrace(s);
  else
    StartSessionTrace(s);
}
void CmdStopTracing(Session& s, int) {
  StopSessionTrace(s);
}

void CmdDumpMemory(Session& s, int) {
  WriteMemoryDumpsReporting(s);
}
// Mutes and unmutes by hand in the order RunDialog uses. A return added between the two calls
// would leave the sound muted.
void CmdRoms(Session& s, int) {
  MuteSound(s);
  RestoreCursor(s);
  HostRomsDialog();
  UnmuteSound(s);
}
void CmdAbout(Session& s, int) {
  RunDialog(s, [&] {
    RestoreCursor(s);
    HostAboutBox();
  });
  // Repaint at once what the box covered.
  HostEvent paint;
  paint.type = HostEventType::kPaint;
  HandleHostEvent(s, paint);
}
void CmdCopyScreenText(Session& s, int) {
  HostSetClipboardText(ScreenText(*s.machine));
}
void CmdPaste(Session&, int) {
  HostPasteClipboard();
}
// The picture as the window shows it now, at its client size, as a PNG.
// It opens where the last screenshot went (the program folder at first).
void CmdSaveScreenshot(Session& s, int) {
  // Everything down to the final message runs inside RunDialog, so the sound stays muted while a
  // failure box is read. The early return leaves only the lambda, and the sound is still unmuted.
  RunDialog(s, [&] {
    std::string path;
    const char* title = "Save Screenshot";
    const HostFileDialog dialog{title,
                                {{"PNG images (*.png)", "*.png;*.PNG"}, {"All files", "*"}},
                                DialogFolder(s, title, s.program_folder),
                                "screenshot.png",
                                ".png"};
    // A cancelled chooser ends here, before NoteDialogChoice, so the folder offered next time
    // doesn't change.
    if (!HostSaveFileDialog(dialog, &path)) return;
    NoteDialogChoice(s, title, path);
    int width = 0, height = 0;
    // Measured once the chooser has closed, so the picture has the size the window has at that
    // moment; PaintFrame then draws into the picture at that size.
    HostClientSize(s.current_window, &width, &height);
    ClientPicture picture;
    PaintFrame(s, width, height, &picture);
    if (!WritePng(path, picture))
      ShowMessage(s, "File: " + path + " cannot be saved.", kWarningCaption, HostIcon::kWarning);
    else
      ShowNotice(s, "Screenshot saved: " + ShortPath(s, path));
  });
}
void CmdSaveState(Session& s, int) {
  SaveStateWithDialog(s);
}
void CmdLoadState(Session& s, int) {
  LoadStateWithDialog(s);
}
void CmdQuickSave(Session& s, int) {
  QuickSaveState(s);
}
void CmdQuickLoad(Session& s, int) {
  QuickLoadState(s);
}
void CmdDebugger(Session&, int) {
  HostOpenDebugger();
}
void CmdLoadSymbols(Session& s, int) {
  LoadSymbolsDialog(s);
}

// ---- Check marks and enabled items, from the state they show ----
const Settings& Set(const Session& s) {
  return s.settings;
}
// The machine is reached through a pointer, so a const Session alone wouldn't make it const; the
// return type does.
const Machine& Mach(const Session& s) {
  return *s.machine;
}

// Turns a condition on s into a captureless lambda, which converts to the function pointer
// MenuCommand expects. The condition is evaluated at each call, so a mark follows the state
// without being stored.
#define CHECK(expression) [](const Session& s) -> bool { return (expression); }

}  // namespace

// Each id appears once, since FindMenuCommand stops at the first match, and each row needs a
// handler, which is called without a null test. Items of a radio group are separate rows sharing
// one handler, which tells them apart by id. A new row may need more elsewhere: an entry in
// kFlipOptions if it uses CmdFlip, or a place in MenuItemIsRadio if it joins a group.
const MenuCommand kMenuCommands[] = {
    {kCmdPowerUp, "Power up", "Alt+F12", CmdPowerUp, nullptr, nullptr},
    {kCmdHitBreak, "Hit Break", "F12", CmdBreak, nullptr, nullptr},
    {kCmdSound, "Sound", "Alt+S", CmdSound, CHECK(Set(s).sound_enabled), nullptr},
    {kCmdSpeedCap, "100% Speed Cap", "Alt+E", CmdSpeedCap, CHECK(Set(s).speed_cap), nullptr},
    {kCmdPause, "Pause", "Alt+P", CmdPause, CHECK(s.paused), nullptr},
    {kCmdRunInBackground, "Run In Background", nullptr, CmdRunInBackground,
     CHECK(Set(s).run_in_background), nullptr},
    {kCmdRom14, "ROM 14/DFS", nullptr, CmdRom14, CHECK(Set(s).rom14_enabled), nullptr},
    {kCmdRoms, "ROMs...", nullptr, CmdRoms, nullptr, nullptr},
    {kCmdSaveState, "Save State...", "Alt+F5", CmdSaveState, nullptr, nullptr},
    {kCmdLoadState, "Load State...", "Alt+F6", CmdLoadState, nullptr, nullptr},
    {kCmdQuickSave, "Quick Save", "Alt+F7", CmdQuickSave, nullptr, nullptr},
    {kCmdQuickLoad, "Quick Load", "Alt+F8", CmdQuickLoad, nullptr, nullptr},
    {kCmdRewindSeconds, "Rewind 5 Seconds", nullptr, CmdRewindSeconds, nullptr,
     CHECK(Set(s).rewind)},
    {kCmdRewind, "Rewind (Hold F11)", nullptr, CmdRewind, CHECK(Set(s).rewind), nullptr},
    {kCmdRunAheadOff, "No Run Ahead", nullptr, CmdRunAhead, CHECK(Set(s).run_ahead == 0), nullptr},
    {kCmdRunAheadOff + 1, "Run Ahead 1 Frame", nullptr, CmdRunAhead, CHECK(Set(s).run_ahead == 1),
     nullptr},
    {kCmdRunAhead2, "Run Ahead 2 Frames", nullptr, CmdRunAhead, CHECK(Set(s).run_ahead == 2),
     nullptr},
    {kCmdExit, "Exit", "Alt+Q", CmdExit, nullptr, nullptr},
    {kCmdSize1, "1\u00D7", nullptr, CmdDisplaySize, CHECK(WindowScaleShown(s) == 1),
     CHECK(s.presentation.display_size_items_enabled)},
    {kCmdSize2, "2\u00D7", nullptr, CmdDisplaySize, CHECK(WindowScaleShown(s) == 2),
     CHECK(s.presentation.display_size_items_enabled)},
    {kCmdSize3, "3\u00D7", nullptr, CmdDisplaySize, CHECK(WindowScaleShown(s) == 3),
     CHECK(s.presentation.display_size_items_enabled)},
    {kCmdFrames25, "25 Frames Per Second", nullptr, CmdFrameRate,
     CHECK(Set(s).frame_rate_code == 5), nullptr},
    {kCmdFrames50, "50 Frames Per Second", nullptr, CmdFrameRate,
     CHECK(Set(s).frame_rate_code == 6), nullptr},
    {kCmdHideOverscan, "Hide Vertical Overscan", "Alt+D", CmdHideOverscan,
     CHECK(Set(s).hide_overscan), nullptr},
    {kCmdMaintainAspect, "Maintain Aspect Ratio", "Alt+A", CmdMaintainAspect,
     CHECK(Set(s).maintain_aspect), nullptr},
    {kCmdToggleFullScreen, "Toggle Full Screen", "Alt+Space", CmdToggleFullScreen, nullptr,
     nullptr},
    {kCmdWindowDisplay, "Window Display", nullptr, WindowDisplayCommand, nullptr, nullptr},
    {kCmdShowFps, "Show FPS", nullptr, CmdShowFps, CHECK(Set(s).show_fps), nullptr},
    {kCmdShowStatusBar, "Show Status Bar", nullptr, CmdShowStatusBar, CHECK(Set(s).show_status_bar),
     nullptr},
    {kCmdPreferences, "Preferences...", nullptr, CmdPreferences, nullptr, nullptr},
    {kCmdVolumeMute, "Mute", nullptr, CmdVolume, CHECK(Set(s).volume == 0), nullptr},
    {kCmdVolumeMute + 1, "25%", nullptr, CmdVolume, CHECK(Set(s).volume == 25), nullptr},
    {kCmdVolumeMute + 2, "50%", nullptr, CmdVolume, CHECK(Set(s).volume == 50), nullptr},
    {kCmdVolumeMute + 3, "75%", nullptr, CmdVolume, CHECK(Set(s).volume == 75), nullptr},
    {kCmdVolumeMute + 4, "100%", nullptr, CmdVolume, CHECK(Set(s).volume == 100), nullptr},
    {kCmdVolumeMute + 5, "125%", nullptr, CmdVolume, CHECK(Set(s).volume == 125), nullptr},
    {kCmdVolumeMute + 6, "150%", nullptr, CmdVolume, CHECK(Set(s).volume == 150), nullptr},
    {kCmdVolumeMute + 7, "175%", nullptr, CmdVolume, CHECK(Set(s).volume == 175), nullptr},
    {kCmdVolume200, "200%", nullptr, CmdVolume, CHECK(Set(s).volume == 200), nullptr},
    {kCmdSelectTapeFolder, "Select Folder...", "Alt+C", CmdSelectTapeFolder, nullptr, nullptr},
    {kCmdInsertTapeImage, "Insert Tape Image...", nullptr, CmdInsertTapeImage, nullptr, nullptr},
    {kCmdFastCatalogue, "Fast *CAT", nullptr, CmdFastCatalogue, CHECK(s.fast_catalogue), nullptr},
    {kCmdRewindTape, "Rewind Tape", nullptr, CmdRewindTape, nullptr, nullptr},
    {kCmdFastTape, "Fast Tape", nullptr, CmdFastTape, CHECK(Set(s).fast_tape), nullptr},
    {kCmdTapeCatalogue, "Tape Catalogue...", nullptr, CmdTapeCatalogue, nullptr, nullptr},
    {kCmdInsertDisk0, "Insert Disk Image...", "Alt+X", CmdInsertDisk, nullptr, nullptr},
    {kCmdSaveDisk0, "Save Disk Image", nullptr, CmdSaveDisk, nullptr,
     CHECK(Mach(s).drives[0].loaded)},
    {kCmdWriteProtect0, "Write Protect", nullptr, CmdWriteProtect,
     CHECK(Mach(s).drives[0].write_protected), CHECK(Mach(s).drives[0].loaded)},
    {kCmdSaveDiskAs0, "Save Disk Image As...", nullptr, CmdSaveDiskAs, nullptr,
     CHECK(Mach(s).drives[0].loaded)},
    {kCmdRemoveDisk0, "Remove Image", nullptr, CmdRemoveDisk, nullptr,
     CHECK(Mach(s).drives[0].loaded)},
    {kCmdAutoBoot, "Auto Boot", nullptr, CmdAutoBoot, CHECK(Set(s).drive0_autoboot),
     CHECK(Mach(s).drives[0].loaded)},
    {kCmdInstantDisc, "Instant Disc Access", nullptr, CmdInstantDisc, CHECK(Set(s).instant_disc),
     nullptr},
    {kCmdDiscCatalogue0, "Catalogue...", nullptr, CmdDiscCatalogue, nullptr,
     CHECK(Mach(s).drives[0].loaded)},
    {kCmdImportFiles0, "Import Files...", nullptr, CmdImportFiles, nullptr,
     CHECK(Mach(s).drives[0].loaded)},
    {kCmdExportFiles0, "Export Files...", nullptr, CmdExportFiles, nullptr,
     CHECK(Mach(s).drives[0].loaded)},
    {kCmdInsertDisk1, "Insert Disk Image...", nullptr, CmdInsertDisk, nullptr, nullptr},
    {kCmdSaveDisk1, "Save Disk Image", nullptr, CmdSaveDisk, nullptr,
     CHECK(Mach(s).drives[1].loaded)},
    {kCmdWriteProtect1, "Write Protect", nullptr, CmdWriteProtect,
     CHECK(Mach(s).drives[1].write_protected), CHECK(Mach(s).drives[1].loaded)},
    {kCmdSaveDiskAs1, "Save Disk Image As...", nullptr, CmdSaveDiskAs, nullptr,
     CHECK(Mach(s).drives[1].loaded)},
    {kCmdRemoveDisk1, "Remove Image", nullptr, CmdRemoveDisk, nullptr,
     CHECK(Mach(s).drives[1].loaded)},
    {kCmdDiscCatalogue1, "Catalogue...", nullptr, CmdDiscCatalogue, nullptr,
     CHECK(Mach(s).drives[1].loaded)},
    {kCmdImportFiles1, "Import Files...", nullptr, CmdImportFiles, nullptr,
     CHECK(Mach(s).drives[1].loaded)},
    {kCmdExportFiles1, "Export Files...", nullptr, CmdExportFiles, nullptr,
     CHECK(Mach(s).drives[1].loaded)},
    {kCmdRemapColon, "Move : key to ' key", nullptr, CmdRemapColon, CHECK(Set(s).remap_colon),
     nullptr},
    {kCmdRemapColonWholeKey, "Move : key to ' and @ key", nullptr, CmdRemapColonWholeKey,
     CHECK(Set(s).remap_colon_whole_key), nullptr},
    {kCmdZxKeys, "Use ZX as Caps Lock/Ctrl", "Alt+Z", CmdZxKeys, CHECK(Mach(s).keyboard.zx_keys),
     nullptr},
    {kCmdEmulateJoystick, "Emulate Joystick using Ctrl/Shift and cursor keys", "Alt+J",
     CmdEmulateJoystick, CHECK(Mach(s).keyboard.emulate_joystick), nullptr},
    {kCmdShowJoystickMapping, "Show Joystick 1 Mapping", "Alt+M", CmdShowJoystickMapping, nullptr,
     nullptr},
    {kCmdClearJoystickMapping, "Clear Joystick 1 Mapping", nullptr, CmdClearJoystickMapping,
     nullptr, nullptr},
    {kCmdShowJoystickInputs, "Show Joystick Inputs", nullptr, CmdShowJoystickInputs,
     CHECK(s.overlays.show_joystick_inputs), nullptr},
    {kCmdShowCpu, "Show CPU", nullptr, CmdFlip, CHECK(s.overlays.show_cpu), nullptr},
    {kCmdShowVia, "Show VIA", nullptr, CmdFlip, CHECK(s.overlays.show_via), nullptr},
    {kCmdShowCrtc, "Show CRTC", nullptr, CmdFlip, CHECK(s.overlays.show_crtc), nullptr},
    {kCmdShowPalette, "Show PALETTE", nullptr, CmdFlip, CHECK(s.overlays.show_palette), nullptr},
    {kCmdShowUla, "Show ULA", nullptr, CmdFlip, CHECK(s.overlays.show_ula), nullptr},
    {kCmdShowSound, "Show Sound", nullptr, CmdFlip, CHECK(s.overlays.show_sound), nullptr},
    {kCmdDisableSystemT1, "Disable System VIA T1", nullptr, CmdFlip,
     CHECK(Mach(s).system_via.t1_disabled), nullptr},
    {kCmdDisableSystemT2, "Disable System VIA T2", nullptr, CmdFlip,
     CHECK(Mach(s).system_via.t2_disabled), nullptr},
    {kCmdDisableUserT1, "Disable User VIA T1", nullptr, CmdFlip,
     CHECK(Mach(s).user_via.t1_disabled), nullptr},
    {kCmdDisableUserT2, "Disable User VIA T2", nullptr, CmdFlip,
     CHECK(Mach(s).user_via.t2_disabled), nullptr},
    {kCmdDisableClearMemory, "Disable Clear Memory on Break (OS 1.20)", nullptr,
     CmdClearMemoryOption, CHECK(Set(s).disable_clear_memory), nullptr},
    {kCmdIllegalAlert, "Alert If Illegal Opcode Executed", nullptr, CmdIllegalAlert,
     CHECK(Set(s).illegal_alert), nullptr},
    {kCmdBulletTime, "Bullet Time", nullptr, CmdBulletTime, CHECK(s.bullet_time), nullptr},
    {kCmdStartTracing, "Tracing", nullptr, CmdTracing, CHECK(Mach(s).trace.tracing), nullptr},
    {kCmdStopTracing, "Stop Tracing", nullptr, CmdStopTracing, nullptr, nullptr},
    {kCmdTraceCpu, "Include CPU", nullptr, CmdFlip, CHECK(Mach(s).trace.options.cpu), nullptr},
    {kCmdTraceCpuIllegal, "Include CPU (Illegal opcodes only)", nullptr, CmdFlip,
     CHECK(Mach(s).trace.options.cpu_illegal), nullptr},
    {kCmdTraceInterrupts, "Include Interrupt Events", nullptr, CmdFlip,
     CHECK(Mach(s).trace.options.interrupts), nullptr},
    {kCmdTraceCrtc, "Include CRTC", nullptr, CmdFlip, CHECK(Mach(s).trace.options.crtc), nullptr},
    {kCmdTraceMappedIo, "Include Mapped I/O Read/Writes", nullptr, CmdFlip,
     CHECK(Mach(s).trace.options.mapped_io), nullptr},
    {kCmdTraceDisk, "Include 8271 Disk Commands", nullptr, CmdFlip,
     CHECK(Mach(s).trace.options.disk), nullptr},
    {kCmdTraceTape, "Include Tape/ACIA Activity", nullptr, CmdFlip,
     CHECK(Mach(s).trace.options.tape), nullptr},
    {kCmdTraceSound, "Include Sound", nullptr, CmdFlip, CHECK(Mach(s).trace.options.sound),
     nullptr},
    {kCmdDumpMemory, "Dump RAM to Files", nullptr, CmdDumpMemory, nullptr, nullptr},
    {kCmdAbout, "About Corvale", nullptr, CmdAbout, nullptr, nullptr},
    {kCmdCopyScreenText, "Copy Screen Text", nullptr, CmdCopyScreenText, nullptr, nullptr},
    {kCmdPaste, "Paste", "Ctrl+V", CmdPaste, nullptr, nullptr},
    {kCmdSaveScreenshot, "Save Screenshot...", nullptr, CmdSaveScreenshot, nullptr, nullptr},
    {kCmdDebugger, "Debugger...", "Alt+B", CmdDebugger, nullptr, nullptr},
    {kCmdLoadSymbols, "Load Symbols...", nullptr, CmdLoadSymbols, nullptr, nullptr},
};
// Taken here, where the array's size is known; the header declares it without a bound, so other
// sources can't use sizeof on it. There is no end marker in the table, so loops elsewhere need
// this count.
const int kMenuCommandCount = sizeof kMenuCommands / sizeof kMenuCommands[0];

#undef CHECK

// The pointer leads into the constant table, so it stays valid and isn't the caller's to free. An
// id that isn't in the table gives nullptr, which callers must test.
const MenuCommand* FindMenuCommand(int id) {
  for (const MenuCommand& c : kMenuCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// The sizes are named singly because other commands' ids lie between them. The volumes (3400 to
// 3408) and the run-ahead items (3502 to 3504) are unbroken ranges, which takes in the ids without
// names. Rewind, at 3501, falls just outside and stays an ordinary check item.
bool MenuItemIsRadio(int id) {
  return id == kCmdSize1 || id == kCmdSize2 || id == kCmdSize3 || id == kCmdFrames25 ||
         id == kCmdFrames50 || (id >= kCmdVolumeMute && id <= kCmdVolume200) ||
         (id >= kCmdRunAheadOff && id <= kCmdRunAhead2);
}

// The sizes are dealt with before the table is searched, as their rows hold only the bare "1×" to
// "3×". An unknown id gives an empty text.
std::string MenuItemText(const Session& s, int id) {
  if (id == kCmdSize1 || id == kCmdSize2 || id == kCmdSize3)
    return SizeItemText(s.settings, id == kCmdSize1 ? 1 : id == kCmdSize2 ? 2 : 3);
  const MenuCommand* c = FindMenuCommand(id);
  return c ? c->text : "";
}

// Handlers change state and leave the common work to the steps after them, so those steps run for
// every command in the table. An unknown id does nothing, not even the refresh or the saving.
void HandleMenuCommand(Session& s, int id) {
  if (const MenuCommand* c = FindMenuCommand(id)) {
    // The id goes along because many rows share a handler and it picks the drive, size, volume or
    // option from it.
    c->handler(s, id);
    // A dialog or box may have held the machine: the speed is measured afresh.
    RestartSpeedMeter(s);
    // From here on the steps depend on the handler being done: options, menus and saved settings
    // all have to reflect the state it left.
    SyncMachineOptions(s);
    AttendAll(*s.machine);
    RefreshMenus(s);
    SaveKeptSettings(s);
  }
}

// The shadow holds what the host's menus were last told, and only differences are sent. Whoever
// changes state needn't know which items it affects: taking the image out of drive 0, for example,
// greys eight rows here without the handler naming one of them.
void RefreshMenus(Session& s) {
  MenuShadow& shadow = s.menus;
  // Read once at the start and kept for the whole call, so a first call sends the marks, enabled
  // states, sizes and drive titles even where the shadow happens to agree.
  const bool all = !shadow.known;
  for (const MenuCommand& c : kMenuCommands) {
    // Rows without a condition are passed over, so their shadow entries mean nothing. The entries
    // go by command id, not by the row's place in the table.
    if (c.checked) {
      const bool on = c.checked(s);
      if (all || shadow.checks[c.id] != on) HostSetMenuCheck(c.id, on);
      shadow.checks[c.id] = on;
    }
    if (c.enabled) {
      const bool on = c.enabled(s);
      if (all || shadow.enabled[c.id] != on) HostEnableMenuItem(c.id, on);
      shadow.enabled[c.id] = on;
    }
  }
  // The sizes name the size they give, which Hide Vertical Overscan changes.
  if (all || shadow.area_lines != AreaLines(s.settings)) {
    // The three texts depend on the number of visible lines, so that one number is remembered in
    // place of the texts, and all three are sent when it changes.
    for (int id : {kCmdSize1, kCmdSize2, kCmdSize3}) HostSetMenuText(id, MenuItemText(s, id));
    shadow.area_lines = AreaLines(s.settings);
  }
  for (int drive = 0; drive < 2; ++drive) {
    // Titles belong to whole menus and are kept by menu position, unlike the marks, which go by
    // command id.
    const std::string title = DriveMenuTitle(s, drive);
    if (all || shadow.titles[DriveMenuPosition(drive)] != title)
      HostSetMenuTitle(DriveMenuPosition(drive), title);
    shadow.titles[DriveMenuPosition(drive)] = title;
  }
  // The tape menu names its folder once one has been chosen.
  if (s.tape_folder_chosen) {
    // Until a folder is chosen the tape menu's title is neither sent nor recorded, not even on the
    // first call.
    const std::string title = TapeMenuTitle(s);
    if (all || shadow.titles[kTapeMenuPosition] != title)
      HostSetMenuTitle(kTapeMenuPosition, title);
    shadow.titles[kTapeMenuPosition] = title;
  }
  // Set last, once everything has been sent. Clearing it again makes the next call send the whole
  // state anew.
  shadow.known = true;
}
