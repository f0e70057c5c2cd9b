// End to end, in process: the run loop's quiet-step path (RunMachine through
// RunSessionUntil, which leaves everything not due to the slow paths) must run
// the machine exactly as stepping it one full iteration at a time (StepMachine
// through StepSession, which looks at everything every step). Both run the
// monitor through the same typed script over every kind of work (graphics and
// teletext drawing, the keyboard, the timers, sound, the disc and the tape) and
// are compared frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/memory.h"
#include "debugger/debugger.h"
#include "formats/config.h"
#include "hosts/headless/headless.h"
#include "io/via6522.h"
#include "output/sound_output.h"
#include "session/host.h"
#include "session/session.h"

namespace {

// What a frame leaves behind, cheap to compare.
struct FrameState {
  uint64_t ram_hash, cycles_total, instructions;
  uint16_t pc;
  uint8_t a, x, y, s, p;
  uint32_t t1, t2, user_t1, user_t2;
  uint8_t system_ifr, user_ifr;
  uint16_t tone_period[3], noise_shift;
  uint8_t attenuation[4], noise_control;

  bool operator==(const FrameState&) const = default;
};

FrameState Capture(const Session& session) {
  Machine& m = *session.machine;
  FrameState f{};
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the 64 KB
  for (uint8_t b : m.memory_map.ram) h = (h ^ b) * 1099511628211ull;
  f.ram_hash = h;
  f.cycles_total = m.run_loop.cycles_total;
  f.instructions = m.run_loop.instructions;
  f.pc = m.cpu.pc;
  f.a = m.cpu.a;
  f.x = m.cpu.x;
  f.y = m.cpu.y;
  f.s = m.cpu.s;
  f.p = CpuStatus(m.cpu);
  ViaSync(m);
  f.t1 = ViaTimer1Value(m, m.system_via);
  f.t2 = ViaTimer2Value(m, m.system_via);
  f.user_t1 = ViaTimer1Value(m, m.user_via);
  f.user_t2 = ViaTimer2Value(m, m.user_via);
  f.system_ifr = ViaRegisters(m, m.system_via)[kViaIFR];
  f.user_ifr = ViaRegisters(m, m.user_via)[kViaIFR];
  for (int c = 0; c < 3; ++c) f.tone_period[c] = m.sound.tone_period[c];
  for (int c = 0; c < 4; ++c) f.attenuation[c] = m.sound.attenuation[c];
  f.noise_shift = m.sound.noise_shift;
  f.noise_control = m.sound.noise_control;
  return f;
}

// The host key of a character the script types (capitals, digits, space, RETURN).
HostKey KeyOf(char c) {
  if (c == '\n') return kHostKeyReturn;
  if (c == ' ') return kHostKeySpace;
  if (c >= '0' && c <= '9') return HostDigitKey(c);
  return HostLetterKey(c);
}

// Frame -> the key that goes down at its start (up again 3 frames later).
std::map<uint64_t, HostKey> Script() {
  const std::vector<std::pair<uint64_t, std::string>> lines = {
      {60, "MODE 2\n"}, {120, "CARD\n"},   {250, "X"},         {280, "BEEP\n"},
      {320, "CAT\n"},   {400, "MODE 7\n"}, {450, "SCROLL\n"},  {520, "X"},
      {550, "TAPE\n"},  {700, "X"},        {730, "GO FF0F\n"}, {820, "X"},
  };
  std::map<uint64_t, HostKey> keys;
  for (const auto& [frame, text] : lines) {
    uint64_t at = frame;
    for (char c : text) {
      keys[at] = KeyOf(c);
      at += 6;
    }
  }
  return keys;
}

// Runs the script for `frames` frames, one frame at a time either through
// RunSessionUntil or by single iterations, and captures every frame. Each
// run has a session and machine of its own.
std::vector<FrameState> RunScript(bool quiet_steps, uint64_t frames,
                                  void (*debugger)(Session&) = nullptr) {
  Session session;
  session.machine = std::make_unique<Machine>();
  Machine& m = *session.machine;
  headless_options = HeadlessOptions{};
  ResetHeadlessHost();
  HeadlessReleaseAllKeys();
  InitSession(session, CORVALE_PROGRAM_DIR, 1);
  std::vector<FrameState> states;
  if (!StartSession(session)) return states;
  session.settings.speed_cap = false;
  if (debugger) debugger(session);
  const std::map<uint64_t, HostKey> keys = Script();
  std::map<uint64_t, HostKey> releases;
  for (uint64_t frame = 0; frame < frames; ++frame) {
    if (auto k = keys.find(frame); k != keys.end()) {
      HeadlessSetHostKey(k->second, true);
      releases[frame + 3] = k->second;
    }
    if (auto r = releases.find(frame); r != releases.end()) HeadlessSetHostKey(r->second, false);
    const uint64_t next = (FramesElapsed(m) + 1) * kCyclesPerFrame;
    if (quiet_steps) {
      if (!RunSessionUntil(session, next)) break;
    } else {
      while (m.run_loop.cycles_total < next)
        if (!StepSession(session)) break;
    }
    states.push_back(Capture(session));
  }
  HeadlessReleaseAllKeys();
  ShutDownSession(session);
  return states;
}

TEST(FastPath, QuietStepsRunTheMachineAsFullIterationsDo) {
  constexpr uint64_t kFrames = 850;
  const std::vector<FrameState> full = RunScript(false, kFrames);
  const std::vector<FrameState> quiet = RunScript(true, kFrames);
  ASSERT_EQ(full.size(), kFrames);
  ASSERT_EQ(quiet.size(), kFrames);
  for (uint64_t frame = 0; frame < kFrames; ++frame) {
    ASSERT_TRUE(full[frame] == quiet[frame]) << "the runs part at frame " << frame;
  }
  // The script really exercised the machine: the CPU loop ran at the end, and
  // the screen and sound changed along the way.
  EXPECT_NE(full[100].ram_hash, full[300].ram_hash);
  EXPECT_GT(full.back().instructions, 850u * 10000u);
}

// The debugger's loop with breakpoints that are never reached (quiet runs
// that look at the break map) and with the history on (every step looked at
// on its own) runs the machine as the plain run does.
TEST(FastPath, TheDebuggersLoopsRunTheMachineAsThePlainRunDoes) {
  constexpr uint64_t kFrames = 850;
  const std::vector<FrameState> plain = RunScript(true, kFrames);
  const std::vector<FrameState> breakpoints = RunScript(true, kFrames, [](Session& s) {
    std::string error;
    for (uint16_t a :
         {0x0D00, 0x1F00, 0x2F00, 0x3F00, 0x4F00, 0x5F00, 0x6F00, 0x7F00, 0x7F10, 0x7F20})
      ASSERT_NE(SetBreakpoint(s, a, "", "", BreakOwner::kUser, &error), 0) << error;
  });
  const std::vector<FrameState> every_step =
      RunScript(true, kFrames, [](Session& s) { SetHistoryOn(s, true); });
  ASSERT_EQ(plain.size(), kFrames);
  ASSERT_EQ(breakpoints.size(), kFrames);
  ASSERT_EQ(every_step.size(), kFrames);
  for (uint64_t frame = 0; frame < kFrames; ++frame) {
    ASSERT_TRUE(plain[frame] == breakpoints[frame]) << "with breakpoints, frame " << frame;
    ASSERT_TRUE(plain[frame] == every_step[frame]) << "with the history, frame " << frame;
  }
}

}  // namespace
