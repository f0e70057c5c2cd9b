// The session: one machine and everything that is not the machine. It owns
// the settings, the program folder, pacing against the host clock, the
// presentation and the sound output, the media paths and the tape folder,
// the trace file, the menus and the overlays. It feeds the machine the BBC
// keys its host's keys press and the joysticks before each run, runs it with RunMachine
// and serves what the run stopped for: presenting and pacing frames, showing
// the devices' messages, the tape deck's requests, crashes. The host drives
// the session; the session calls the host only through session/host.h, which
// each host implements, and the machine never calls the session.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "debugger/debugger.h"
#include "files/file_lock.h"
#include "files/safe_file.h"
#include "formats/config.h"
#include "formats/joystick_mapping.h"
#include "media/rom_sockets.h"
#include "output/presentation.h"
#include "output/sound_output.h"
#include "session/host.h"
#include "session/indicators.h"
#include "session/key_mapping.h"
#include "session/rewind.h"
#include "session/settings_file.h"
#include "storage/csw.h"
#include "storage/uef.h"

// The debug overlay options (menus 997, 991-994, 1002, 144) and the register
// snapshot the CPU overlay shows, copied at each frame end while overlays_on.
struct OverlayState {
  bool show_cpu, show_via, show_crtc, show_palette, show_ula, show_sound;
  bool show_joystick_inputs;
  bool overlays_on;  // any of the first six
  uint8_t a, x, y, p, s;
  uint16_t pc;
};

// What the session knows of an inserted disk beyond its image.
struct DiskMedia {
  std::string image_path;
  std::string image_folder;
  std::string name;  // the drive menu's title shows this, with '*' once modified
  // The path came from a loaded state rather than from the user: the image
  // is written back there only while it still holds a disc image of the
  // drive's format (media/disks.cpp).
  bool path_from_state = false;
  // A .dsd whose file came side after side: its tracks a side (0: the
  // format's own layout), so a save writes it so again.
  int side_sequential_tracks = 0;
  // The advisory lock on the file while it is in the drive; another program
  // holding it (in_use_elsewhere) put it in write-protected.
  FileLock lock;
  bool in_use_elsewhere = false;
  // Its changes were let go at the end of the run (No): not asked again by a
  // later step of the same end (the window's close, then the program's exit).
  bool let_go_at_end = false;
};

// What the host's menus were last told, so only changes are sent.
struct MenuShadow {
  bool known = false;
  bool checks[4096] = {};
  bool enabled[4096] = {};
  std::string titles[6];  // by menu position: the tape and drive menus
  int area_lines = 0;     // the visible area the size items were named for
};

// Where a host with its own loop is in the pacing wait of a frame wrap.
enum class PacingStage : uint8_t { kNone, kFrame, kBulletTime };

struct Session {
  std::unique_ptr<Machine> machine;
  Settings settings;
  std::string program_folder;
  unsigned seed = 1;

  // The run: what the host side of the loop keeps.
  bool halted = false;  // the window is inactive or a menu is open
  bool paused = false;  // 3000
  bool quit_requested = false;
  bool frame_pending = false;   // a paint is owed
  bool ended = false;           // the run is over (quit, crash answered Yes, configuration)
  bool exit_requested = false;  // leave through Exit (crash answered Yes)
  bool config_failed = false;   // the run ended because the configuration failed
  bool restarted = false;       // a restart ran while serving the last stop
  bool power_up_requested = false, break_requested = false, screen_toggle_requested = false;
  bool bullet_time = false;     // 998
  bool first_read = true;       // until the first configuration read
  bool boot_request = false;    // a disk went into drive 0: the automatic boot is due
  uint32_t pace_deadline = 0;   // host ms
  uint32_t stats_deadline = 0;  // the VIA overlay's statistics, once a second
  bool cursor_hidden = false;
  int last_mouse_x = 0, last_mouse_y = 0;
  uint32_t last_mouse_move = 0;
  HostWindow current_window = HostWindow::kMain;
  // A host with its own main loop (RunSessionSlice): the paint and the pacing
  // wait are left to it.
  bool host_loop = false;
  bool slice_paint = false;  // the slice presented a frame
  PacingStage pacing = PacingStage::kNone;
  uint8_t owed_stop = 0;  // the stop whose tail waits for the pacing
  uint32_t bullet_deadline = 0;
  bool palette_changed = false;

  StatusState status;
  HostKeyShifts key_shifts{};  // the Shift each host key went down with
  OverlayState overlays{};
  PresentationState presentation{};
  SoundOutput sound{};
  DiskMedia disks[2];
  std::string tape_folder;
  bool tape_folder_chosen = false;  // the tape menu then names it
  bool fast_catalogue = false;      // 404
  // A tape image in the deck instead of the folder (empty: the folder): a
  // UEF tape, or a CSW recording.
  std::string tape_image;
  bool tape_image_csw = false;
  UefTape uef;
  CswTape csw;
  // What its pulses make at 1200 and at 300 baud, measured when first played at that rate.
  std::vector<UefItem> csw_items[2];
  bool csw_measured[2] = {false, false};
  bool uef_info_traced = false;  // the image's information chunks are in the trace
  JoystickMapping joystick_mapping{};
  int joystick_ids[2] = {-1, -1};  // host joysticks standing for joysticks 1 and 2
  std::string trace_path;
  // The Trace folder, opened once when tracing starts (the trace file is
  // made and appended inside it, never through a link).
  SafeFolder trace_folder;
  MenuShadow menus;
  LoadedRoms loaded_roms;    // what the last configuration read put in the machine
  KeptState kept;            // corvale.settings (session/settings_file.h)
  int notice_countdown = 0;  // presented frames until the start's notices
  // Files of modified disks that were to be saved and were not (a failed
  // save, or a file that no longer held a disc image), with a message each;
  // corvale-headless then ends with its status 4.
  std::vector<std::string> disks_not_saved;
  Debugger debugger;  // breakpoints, symbols, the history, the DAP server
  // The machine's past (settings.rewind), and the frames the machine went
  // back in it: a run's frame count goes on (SessionFrame).
  RewindHistory rewind;
  uint64_t frames_rewound = 0;
  // Run ahead (settings.run_ahead): the state the frames ahead start from
  // when the rewind keeps none, and whether the frames shown are the ones
  // ahead (the machine's own frame ends then present nothing).
  StateCopy ahead_base;
  bool ahead_base_taken = false;
  bool showing_ahead = false;
  // The rewind key is held (the machine goes back a frame at each frame
  // wrap, its sound muted), and the frames Rewind 5 Seconds asked to go back
  // at the next frame wrap.
  bool rewind_key_down = false;  // as the input last fed saw it
  bool rewinding = false;
  bool rewind_muted = false;  // the key's hold muted the sound
  uint64_t rewind_requested = 0;
};

// program folder + separator + name
std::string ProgramPath(const Session& s, const std::string& name);
std::string JoinPath(const std::string& folder, const std::string& name);
// A path as a notice names it: below the program folder from there
// ("States/s1.state"), elsewhere whole.
std::string ShortPath(const Session& s, const std::string& path);
// The folder a file dialog opens in: where the user last went in it, while
// that folder is there, else its own folder (Disks/, States/, ...).
std::string DialogFolder(const Session& s, const std::string& title, const std::string& own);
// A file was chosen in the dialog: it opens in that file's folder next time.
void NoteDialogChoice(Session& s, const std::string& title, const std::string& path);

// Every record to its start-up state, the sound output started (its warnings
// come here) and the tape folder under the program folder.
void InitSession(Session& s, const std::string& program_folder, unsigned seed);
// The one-time set-up of a run and the first power-up; false if the
// configuration failed.
bool StartSession(Session& s);
// Runs until cycles_total reaches the given count (a frame boundary, say; a
// restart or crash ends the frame early and so reaches it too), serving every
// stop on the way; false when the run is to end. While the debugger holds the
// machine it waits for its DAP client; with none it returns true at once,
// the count not reached.
bool RunSessionUntil(Session& s, uint64_t cycles_total);
// The run's frame count (headless scripts count by it): the machine's frames since start-up and the
// frames the rewind took it back.
inline uint64_t SessionFrame(const Session& s) {
  return FramesElapsed(*s.machine) + s.frames_rewound;
}
// Puts the machine back `frames` frames in its past (as far as the history
// reaches; by whole seconds past the last 10 s); returns how many it went
// back. The sound starts afresh from there.
uint64_t RewindSession(Session& s, uint64_t frames);
// The rewind or run ahead setting changed (or the machine was replaced: a
// state loaded, a power-up): the history and the run ahead start afresh.
void RestartMachineHistory(Session& s);
// A host that runs its own main loop (the desktop) calls this instead of
// RunSessionUntil, again and again: it serves the waiting host events,
// runs the machine to its next stop and serves it, but never waits itself.
// It tells the host what to do before the next call.
struct SessionSlice {
  bool paint = false;  // a frame was presented: paint it (frame_pending) first
  int wait_ms = 0;     // the frame's pacing: call again after this long
  bool held = false;   // paused, inactive or in a menu: call again on a message
  bool ended = false;  // the run is over
};
SessionSlice RunSessionSlice(Session& s);
// One iteration of the machine, its stops served (tests); false when the run
// is to end or the debugger holds the machine.
bool StepSession(Session& s);
// The end of a run, for any reason: the offer to save each modified disk image.
void ExitSession(Session& s);
// A file dropped on the window: a .ssd or .dsd goes into drive 0, a .uef
// or .csw into the tape deck (the extension in any case). False, with nothing
// changed, for any other file.
bool OpenDroppedFile(Session& s, const std::string& path);
void ShutDownSession(Session& s);

// Restarts with the session's share: power-up reads the configuration again.
bool PowerUp(Session& s);
void Break(Session& s);

// The host side of the frame: messages until the owed paint has happened.
void ServeHostEvents(Session& s);
// Serves host events and the restart requests in a frame that had no
// vertical sync (R7 = 0), so the machine stays controllable.
void ServeFrameWithoutVsync(Session& s);
// Start Tracing (2000): the Trace folder opened once, the trace file in it
// emptied (made when it is not there; a link, FIFO or device at its name is
// refused with a message and nothing is traced to it).
void StartSessionTrace(Session& s);
// The machine's trace lines to the trace file, at most the settings' limit:
// reaching it stops tracing with a message.
void FlushSessionTrace(Session& s);
void StopSessionTrace(Session& s);  // 2099
// The four memory dumps, each failure shown as a message; the paths that
// could not be written.
std::vector<std::string> WriteMemoryDumpsReporting(Session& s);
// Feeds the machine its input: the BBC keys the host's keyboard and typed
// text press (session/key_mapping.h), and the host joysticks.
void FeedInput(Session& s);
// The host joysticks that answer first stand for joysticks 1 and 2: at the
// start, and again after one is plugged in or out.
void FindJoysticks(Session& s);
// The settings that reach inside the machine, copied into it.
void SyncMachineOptions(Session& s);
// Frame rate in frames per second.
inline int FrameRate(const Session& s) {
  return s.settings.frame_rate_code == 5 ? 25 : 50;
}
