// The headless host and runner: options and the hooks each feature provides.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "files/png_file.h"
#include "formats/typed_text.h"
#include "output/presentation.h"
#include "session/host.h"

struct Session;

// What Copy Screen Text put on the headless host's clipboard.
extern std::string headless_clipboard;

struct ScheduledCommand {
  int id;
  uint64_t frame;
};
struct ScheduledText {
  std::string text;
  uint64_t frame;
};
struct ScheduledScreenshot {
  uint64_t frame;
  std::string file;
};
struct ScheduledState {
  uint64_t frame;
  std::string file;
};
struct ScheduledRewind {
  uint32_t seconds;
  uint64_t frame;
};
struct ScheduledJoystick {
  int number;
  uint32_t x, y, buttons;
  uint64_t frame;
};

struct HeadlessOptions {
  std::string dir;                         // --dir (default: current directory)
  int64_t frames = -1;                     // --frames N; -1 = until the program quits
  bool realtime = false;                   // --realtime
  unsigned seed = 1;                       // --seed N
  int speed_cap = -1;                      // --speed-cap on|off; -1 = the default
  int instant_disc = -1;                   // --instant-disc on|off; -1 = the default (off)
  int fast_tape = -1;                      // --fast-tape on|off; -1 = the default (off)
  std::vector<ScheduledCommand> commands;  // --command ID@FRAME
  std::string answer;                      // --answer yes|no|cancel|ok; empty = default button
  bool print_cpu = false;                  // --cpu
  struct Dump {
    uint32_t start, length;
    std::string file;
  };
  std::vector<Dump> dumps;                          // --dump-memory START:LENGTH:FILE
  std::vector<ScheduledText> typed;                 // --type TEXT@FRAME
  std::string screenshot;                           // --screenshot FILE.png
  std::vector<ScheduledScreenshot> screenshots_at;  // --screenshot-at FRAME:FILE.png
  int client_width = 0, client_height = 0;          // --client WxH; 0 = follow the layout
  bool print_text = false;                          // --text
  std::string wav;                                  // --wav FILE
  int sound = -1;                                   // --sound on|off; -1 = configuration
  std::string disk[2];                              // --disk0 FILE, --disk1 FILE
  std::string tapes;                                // --tapes DIR
  std::string tape;                                 // --tape FILE (a UEF or CSW image)
  std::vector<std::string> dialog_answers;          // --dialog PATH (used in turn)
  std::vector<ScheduledJoystick> joysticks;         // --joystick N:X,Y,BUTTONS@FRAME
  double bench_seconds = 0;                         // --bench SECONDS
  std::vector<ScheduledState> states_saved;         // --save-state FILE@FRAME
  std::string load_state;                           // --load-state FILE
  std::vector<ScheduledRewind> rewinds;             // --rewind S@FRAME
  int rewind_history = -1;                          // --rewind-history on|off; -1 = default
  int run_ahead = -1;                               // --run-ahead N; -1 = the default (0)
  int64_t trace_limit = 0;                          // --trace-limit BYTES; 0 = the setting
  std::vector<std::string> symbols;                 // --symbols FILE
  std::vector<std::string> breaks;                  // --break ADDR
  std::vector<std::string> watch_writes;            // --watch-write ADDR[:LEN]
  int dap_port = -1;                                // --dap PORT; -1 = no server
};

extern HeadlessOptions headless_options;

// Parses the command line; on a usage error writes a message to *error and
// returns false. "--help" sets *help.
bool ParseHeadlessOptions(const std::vector<std::string>& args, HeadlessOptions* options,
                          std::string* error, bool* help);
const char* HeadlessUsage();

// Runs the headless program; returns the exit status (0 normal, 1 when the
// configuration could not be read, 2 for a usage error, 3 when a file the
// run was asked to write could not be written or a state could not be loaded,
// 4 when a modified disk was to be saved at the end and was not).
int HeadlessMain(const std::vector<std::string>& args);
// Runs to the start of the next frame of emulated time (a frame wrap, or a
// restart or crash, which end the frame early), then the scripts of that
// frame. False when the run is to end.
bool RunHeadlessFrame(Session& s);
// A result file (dump, screenshot, WAV, state) could not be written.
extern bool headless_output_failed;
// The SIGTERM, SIGINT or SIGHUP that asked the run to end (0: none): the run
// ends as at its frame limit, the host giving the session a quit.
extern volatile std::sig_atomic_t headless_end_signal;

// Resets the headless host's own state (menus, message queue, clock, scripts).
void ResetHeadlessHost();

// --bench (bench.cpp): the speed cap off unless --realtime, then the timed run
// frame by frame; prints the figures. False when the loop ended early.
void PrepareBench(Session& s, const HeadlessOptions& options);
bool RunBench(Session& s, const HeadlessOptions& options);

// Feature hooks, called by the runner.
void KeyboardScriptFrame(uint64_t frame);  // keyboard_script.cpp (--type)
void ResetKeyboardScript();
void JoystickScriptFrame(uint64_t frame);  // joystick_script.cpp (--joystick)
void ResetJoystickScript();
void ScreenshotFrame(Session& s, uint64_t frame);  // screenshot.cpp (--screenshot-at)
void ScreenshotAtExit(Session& s);                 // screenshot.cpp (--screenshot, --text)
void WavAtExit(Session& s);                        // wav.cpp (--wav)

// Every message box the headless host showed, in order (tests read it).
struct ShownBox {
  std::string caption, text;
  HostIcon icon;
  HostButtons buttons;
  HostAnswer answer;
};
extern std::vector<ShownBox> shown_boxes;
// The status bar as the session last showed it, every notice text it showed
// in order (a notice's end too, as ""; each printed to standard error as
// "Corvale: notice: TEXT"), and how often the preferences were asked for.
extern HostStatus headless_status;
extern std::vector<std::string> shown_notices;
extern int preferences_shown;

// The headless keyboard: tests press host keys, and the --type script (or a
// test) holds a typed stroke; releasing all lets go of both.
void HeadlessSetHostKey(HostKey key, bool down);
void HeadlessHoldTyped(const TypedStroke& stroke);
void HeadlessReleaseAllKeys();

bool KeyboardScriptDone();  // every scripted key typed and released

// The --joystick script and tests: joystick number 1 or 2 present (host
// joystick 0 or 1) with raw values, or absent.
void HeadlessSetJoystick(int number, bool present, uint32_t x, uint32_t y, uint32_t buttons);

// The text a menu item was last given (HostSetMenuText), empty for none.
std::string HeadlessMenuText(int command);

// A window's client-area picture (0xRRGGBB pixels).
using HeadlessPicture = ClientPicture;
// The picture the window shows after its last paint (HostPaintFrame keeps the
// paint and its display rows; the pixels are made only when asked for here).
// Width 0 before the window was first painted.
const HeadlessPicture& HeadlessWindowPicture(HostWindow window);
// Forgets the windows' pictures (a new run) and keeps paints again.
void ResetHeadlessPictures();
// Whether paints are kept at all. A run that writes no screenshot turns them
// off, so presenting a frame costs it no copy of the display rows.
void HeadlessKeepPaints(bool keep);
