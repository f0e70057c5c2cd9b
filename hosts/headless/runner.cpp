// corvale-headless: runs the machine with the headless host for tests,
// scripting and benchmarks. Options are applied around the first power-up,
// the session runs a frame at a time (RunSessionUntil to the next frame
// boundary) so the scripts run at each 40,000-cycle frame wrap, and the
// results are written at exit.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/machine.h"
#include "debugger/dap.h"
#include "debugger/debugger.h"
#include "debugger/expressions.h"
#include "files/safe_file.h"
#include "formats/joystick_mapping.h"
#include "hosts/headless/headless.h"
#include "hosts/headless/headless_host.h"
#include "media/disks.h"
#include "media/save_state.h"
#include "media/tape_image.h"
#include "session/commands.h"
#include "session/session.h"

namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (!getcwd(buffer.data(), buffer.size())) return ".";
  return buffer.data();
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The scripts of one frame start: typing, joysticks, pictures, menu commands,
// state saves.
void StartOfFrame(Session& s, uint64_t frame) {
  for (const ScheduledRewind& r : headless_options.rewinds)
    if (r.frame == frame) RewindSession(s, uint64_t{r.seconds} * kFramesPerSecond);
  KeyboardScriptFrame(frame);
  JoystickScriptFrame(frame);
  ScreenshotFrame(s, frame);
  HeadlessRunCommandsDue(s, frame);
  for (const ScheduledState& state : headless_options.states_saved) {
    if (state.frame == frame && !SaveStateToFile(s, state.file)) headless_output_failed = true;
  }
}

void ApplyOptionsAfterPowerUp(Session& s, const HeadlessOptions& o) {
  if (o.sound >= 0 && s.sound.available) {
    s.settings.sound_enabled = o.sound == 1;
    SyncMachineOptions(s);
  }
  for (int drive = 0; drive < 2; ++drive) {
    if (o.disk[drive].empty()) continue;
    InsertDiskImageFromPath(s, drive, o.disk[drive]);
    if (drive == 0) ReadJoystickMapping(s, s.disks[0].image_folder);
  }
  if (!o.load_state.empty() && !LoadStateFromFile(s, o.load_state)) headless_output_failed = true;
  RefreshMenus(s);
}

void WriteResults(Session& s, const HeadlessOptions& o) {
  const Machine& m = *s.machine;
  ScreenshotAtExit(s);
  WavAtExit(s);
  if (o.print_cpu) {
    std::printf("PC=%04x A=%02x X=%02x Y=%02x S=%02x P=%02x\n", m.cpu.pc, m.cpu.a, m.cpu.x, m.cpu.y,
                m.cpu.s, CpuStatus(m.cpu));
    std::fflush(stdout);
  }
  for (const HeadlessOptions::Dump& d : o.dumps) {
    if (ReplaceFileAtomically(d.file, m.memory_map.ram + d.start, d.length) !=
        FileWriteStatus::kOk) {
      std::fprintf(stderr, "corvale-headless: cannot write %s\n", d.file.c_str());
      headless_output_failed = true;
    }
  }
}

void OnEndSignal(int signal_number) {
  headless_end_signal = signal_number;
}

// SIGTERM, SIGINT and SIGHUP end the run as its frame limit does: the frame
// loop and the host's events see the flag. Each handler is taken off as it
// runs, so a second such signal ends the program at once.
class EndSignals {
 public:
  EndSignals() {
    headless_end_signal = 0;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &old_[i]);
  }
  ~EndSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }

 private:
  static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction old_[3]{};
};

// --symbols, --break, --watch-write and --dap; false with a message on a
// usage error.
bool StartDebugging(Session& s, const HeadlessOptions& o, std::string* error) {
  for (const std::string& file : o.symbols)
    if (!LoadSymbols(s, file, error)) return false;
  for (const std::string& b : o.breaks) {
    uint16_t address = 0;
    if (!ParseAddress(nullptr, s.debugger.symbols, b, &address, error)) {
      *error = "--break " + b + ": " + *error;
      return false;
    }
    if (!SetBreakpoint(s, address, "", "", BreakOwner::kUser, error)) return false;
  }
  for (const std::string& w : o.watch_writes) {
    uint16_t first = 0, last = 0;
    if (!ParseRange(s.debugger.symbols, w, &first, &last, error) ||
        !SetWatchpoint(s, first, last, kWatchWrite, BreakOwner::kUser, w, error)) {
      *error = "--watch-write " + w + ": " + *error;
      return false;
    }
  }
  s.debugger.end_run_at_stop = !o.breaks.empty() || !o.watch_writes.empty();
  if (o.dap_port >= 0) {
    if (!StartDap(s, o.dap_port, error)) return false;
    std::fprintf(stderr, "DAP server listening on 127.0.0.1:%d\n", DapPort(s));
    std::fflush(stderr);
  }
  return true;
}

}  // namespace

bool headless_output_failed = false;
volatile std::sig_atomic_t headless_end_signal = 0;

bool RunHeadlessFrame(Session& s) {
  const uint64_t next = (FramesElapsed(*s.machine) + 1) * kCyclesPerFrame;
  if (!RunSessionUntil(s, next)) return false;
  StartOfFrame(s, SessionFrame(s));
  return true;
}

int HeadlessMain(const std::vector<std::string>& args) {
  std::string error;
  bool help = false;
  headless_options = HeadlessOptions{};
  if (!ParseHeadlessOptions(args, &headless_options, &error, &help)) {
    std::fprintf(stderr, "corvale-headless: %s\n", error.c_str());
    return 2;
  }
  if (help) {
    std::fputs(HeadlessUsage(), stdout);
    return 0;
  }
  const HeadlessOptions& o = headless_options;
  std::string folder = o.dir.empty() ? CurrentDirectory() : o.dir;
  if (!IsFolder(folder)) {
    std::fprintf(stderr, "corvale-headless: --dir %s is not a folder\n", folder.c_str());
    return 2;
  }

  EndSignals end_signals;
  ResetHeadlessHost();
  HeadlessKeepPaints(!o.screenshot.empty() || !o.screenshots_at.empty());
  ResetKeyboardScript();
  ResetJoystickScript();
  headless_output_failed = false;
  Session session;
  Session& s = session;
  InitSession(s, folder, o.seed);
  if (!o.wav.empty()) StartSoundCapture(s);  // the whole run, from its first cycle
  if (o.speed_cap >= 0) s.settings.speed_cap = o.speed_cap == 1;
  if (o.instant_disc >= 0) s.settings.instant_disc = o.instant_disc == 1;
  if (o.fast_tape >= 0) s.settings.fast_tape = o.fast_tape == 1;
  if (!o.tapes.empty()) s.tape_folder = o.tapes;
  if (o.rewind_history >= 0) s.settings.rewind = o.rewind_history == 1;
  if (o.run_ahead >= 0) s.settings.run_ahead = static_cast<uint8_t>(o.run_ahead);
  if (o.trace_limit > 0) s.settings.trace_file_limit = static_cast<uint64_t>(o.trace_limit);
  if (!StartSession(s)) {
    ExitSession(s);  // nothing is modified yet, but the rule is the same everywhere
    ShutDownSession(s);
    return 1;  // the configuration could not be read
  }
  ApplyOptionsAfterPowerUp(s, o);
  if (!o.tape.empty()) InsertTapeImage(s, o.tape);
  if (!StartDebugging(s, o, &error)) {
    std::fprintf(stderr, "corvale-headless: %s\n", error.c_str());
    ShutDownSession(s);
    return 2;
  }

  StartOfFrame(s, SessionFrame(s));
  bool loop_ended = false;
  if (o.bench_seconds > 0) {
    PrepareBench(s, o);
    loop_ended = !RunBench(s, o);
  }
  // --frames N ends the run after N frames of emulated time: each frame wrap
  // ends a frame, and so does each restart or crash (which starts a new one),
  // so runs that restart again and again (F12 held, a crash answered No) end.
  const uint64_t frames = o.frames < 0 ? UINT64_MAX : static_cast<uint64_t>(o.frames);
  while (!loop_ended && o.bench_seconds <= 0 && SessionFrame(s) < frames && !headless_end_signal) {
    // Held by the debugger with no client to resume it: the run stands there.
    if (!RunHeadlessFrame(s) || (DebuggerHolds(s) && !s.debugger.dap)) break;
  }
  // A --break or --watch-write stop ends the run as the frame limit would.
  if (s.debugger.stopped && s.debugger.end_run_at_stop) {
    std::fprintf(stderr, "%s\n", s.debugger.stop_text.c_str());
    std::fflush(stderr);
  }
  // The program ends as it would on Exit: modified disks are offered for saving.
  ExitSession(s);
  WriteResults(s, o);
  int status = s.config_failed ? 1 : 0;
  if (status == 0 && headless_output_failed) status = 3;
  if (status == 0 && !s.disks_not_saved.empty()) status = 4;
  ShutDownSession(s);
  return status;
}
