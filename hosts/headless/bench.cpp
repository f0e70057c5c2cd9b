// --bench SECONDS: runs that many seconds of emulated time and prints figures.
// Without --realtime the speed cap is off and the clock virtual, so the run
// goes as fast as the host allows; with --realtime the cap stays as set and
// the figure that matters is the share of one core the process used.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "core/machine.h"
#include "hosts/headless/headless.h"
#include "session/session.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kProcessStart = Clock::now();

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double ProcessCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

double PeakMemoryMb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // ru_maxrss is in KB on Linux
}

}  // namespace

void PrepareBench(Session& s, const HeadlessOptions& o) {
  if (!o.realtime) s.settings.speed_cap = false;
}

bool RunBench(Session& s, const HeadlessOptions& o) {
  const RunLoopState& run_loop = s.machine->run_loop;
  const uint64_t frames = static_cast<uint64_t>(o.bench_seconds * 50 + 0.5);
  const uint64_t start_frame = run_loop.frame_wraps;
  const uint64_t start_instructions = run_loop.instructions;
  const uint64_t start_presented = run_loop.frames_presented;
  const double start_cpu = ProcessCpuSeconds();
  const Clock::time_point start = Clock::now();
  double first_frame_ms = start_presented > 0 ? 0 : -1;
  bool ended = false;
  while (run_loop.frame_wraps - start_frame < frames && !headless_end_signal) {
    if (!RunHeadlessFrame(s)) {
      ended = true;
      break;
    }
    if (first_frame_ms < 0 && run_loop.frames_presented > 0)
      first_frame_ms = SecondsSince(kProcessStart) * 1000;
  }
  const double host = SecondsSince(start);
  const double cpu = ProcessCpuSeconds() - start_cpu;
  const double emulated = (run_loop.frame_wraps - start_frame) / 50.0;
  const uint64_t instructions = run_loop.instructions - start_instructions;
  std::printf("emulated seconds: %.2f\n", emulated);
  std::printf("host seconds: %.3f\n", host);
  std::printf("speed: %.1f x real time\n", host > 0 ? emulated / host : 0.0);
  std::printf("instructions: %llu\n", static_cast<unsigned long long>(instructions));
  std::printf("ns per instruction: %.2f\n", instructions ? host * 1e9 / instructions : 0.0);
  std::printf("frames presented: %llu\n",
              static_cast<unsigned long long>(run_loop.frames_presented - start_presented));
  std::printf("cpu seconds: %.3f\n", cpu);
  std::printf("cpu share of one core: %.2f %%\n", host > 0 ? cpu * 100 / host : 0.0);
  if (first_frame_ms >= 0) std::printf("start-up to first frame ms: %.1f\n", first_frame_ms);
  std::printf("peak memory MB: %.1f\n", PeakMemoryMb());
  std::fflush(stdout);
  return !ended;
}
