// corvale-headless: runs the machine with the headless host for tests,
// scripting and benchmarks. Options are applied around the first power-up,
// the loop is stepped one iteration at a time so the scripts run at each
// 40,000-cycle frame wrap, and the results are written at exit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/memory.h"
#include "core/run_loop.h"
#include "input/joystick.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/headless/headless.h"
#include "shell/headless/headless_host.h"
#include "shell/startup.h"
#include "sound/sound_output.h"
#include "storage/disk_drive.h"
#include "storage/tape_folder.h"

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

// The scripts of one frame start: typing, joysticks, pictures, menu commands.
void StartOfFrame(uint64_t frame) {
  KeyboardScriptFrame(frame);
  JoystickScriptFrame(frame);
  ScreenshotFrame(frame);
  HeadlessRunCommandsDue(frame);
}

// Runs to the start of the next frame of emulated time (a frame wrap, or a
// restart or crash, which end the frame early), then the scripts of that
// frame. False when the loop is to end.
bool RunFrame() {
  const uint64_t next = (FramesElapsed() + 1) * kCyclesPerFrame;
  if (!RunUntil(next)) return false;
  StartOfFrame(FramesElapsed());
  return true;
}

void ApplyOptionsAfterPowerUp(const HeadlessOptions& o) {
  if (o.sound >= 0 && sound_output.available) {
    settings.sound_enabled = o.sound == 1;
    SetMenuCheck(161, settings.sound_enabled);
  }
  for (int drive = 0; drive < 2; ++drive) {
    if (o.disk[drive].empty()) continue;
    InsertDiskImageFromPath(drive, o.disk[drive]);
    if (drive == 0) ReadJoystickMapping(drives[0].image_folder);
  }
}

void WriteResults(const HeadlessOptions& o) {
  ScreenshotAtExit();
  WavAtExit();
  if (o.print_cpu) {
    std::printf("PC=%04x A=%02x X=%02x Y=%02x S=%02x P=%02x\n", cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s,
                CpuStatus());
    std::fflush(stdout);
  }
  for (const HeadlessOptions::Dump& d : o.dumps) {
    std::FILE* f = std::fopen(d.file.c_str(), "wb");
    if (!f || std::fwrite(memory_map.ram + d.start, 1, d.length, f) != d.length)
      std::fprintf(stderr, "corvale-headless: cannot write %s\n", d.file.c_str());
    if (f) std::fclose(f);
  }
}

}  // namespace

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

  ResetHeadlessHost();
  HeadlessKeepPaints(!o.screenshot.empty() || !o.screenshots_at.empty());
  ResetKeyboardScript();
  ResetJoystickScript();
  ResetWav();
  WavAdvanceTo(0);  // the capture covers the run from its start
  StartUpMachine(folder, o.seed);
  if (o.speed_cap >= 0) settings.speed_cap = o.speed_cap == 1;
  if (!o.tapes.empty()) tape_folder.tape_folder = o.tapes;
  if (!StartRunLoop()) {
    ShutDownMachine();
    return 1;  // the configuration could not be read
  }
  ApplyOptionsAfterPowerUp(o);

  StartOfFrame(FramesElapsed());
  bool loop_ended = false;
  if (o.bench_seconds > 0) {
    PrepareBench(o);
    loop_ended = !RunBench(o, RunFrame);
  }
  // --frames N ends the run after N frames of emulated time: each frame wrap
  // ends a frame, and so does each restart or crash (which starts a new one),
  // so runs that restart again and again (F12 held, a crash answered No) end.
  const uint64_t frames = o.frames < 0 ? UINT64_MAX : static_cast<uint64_t>(o.frames);
  while (!loop_ended && o.bench_seconds <= 0 && FramesElapsed() < frames) {
    if (!RunFrame()) break;
  }
  // The program ends as it would on Exit: modified disks are offered for saving.
  ExitRunLoop();
  WriteResults(o);
  int status = run_loop.config_failed ? 1 : 0;
  ShutDownMachine();
  return status;
}
