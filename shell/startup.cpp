// Start-up: every state record to its start-up value, the fixed tables built.
#include "shell/startup.h"

#include <cstdlib>

#include "core/cpu.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/run_loop.h"
#include "diag/crash.h"
#include "diag/trace_log.h"
#include "input/joystick.h"
#include "input/keyboard.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "sound/sound_chip.h"
#include "sound/sound_output.h"
#include "storage/disk_drive.h"
#include "storage/fdc8271.h"
#include "storage/tape_deck.h"
#include "storage/tape_folder.h"
#include "video/crtc6845.h"
#include "video/presentation.h"
#include "video/renderer.h"
#include "video/teletext.h"
#include "video/video_ula.h"

void StartUpMachine(const std::string& folder, unsigned seed) {
  program_folder = folder;
  std::srand(seed);
  InitSettings();
  InitMemoryMap();
  InitCpu();
  InitInterrupts();
  InitRunLoop();
  InitTraceLog();
  InitVias();
  InitSystemPeripherals();
  InitCrtc();
  InitVideoUla();
  InitRenderer();
  InitTeletext();
  InitPresentation();
  InitSoundChip();
  InitSoundOutputState();
  InitFdc();
  InitDiskDrives();
  InitTapeDeck();
  InitKeyboard();
  InitJoysticks();
  crash_state = CrashState{};
  current_window = HostWindow::kMain;
  palette_changed = false;
  // The fixed tables.
  BuildFlagTable();
  BuildUnpackTables();
  BuildGlyphStore();
  BuildSoundTables();
  // Sound output (its warnings come here), then the tape folder under the program folder.
  InitSound();
  InitTapeFolder(folder);
}

void ShutDownMachine() {
  ShutDownSound();
}
