// corvale-headless end to end: a test operating system built here boots from
// its reset vector and is observed through --cpu and --dump-memory; scripted
// commands, answers, exit statuses and the virtual clock.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/config.h"
#include "machine_folder.h"
#include "media/save_state.h"
#include "output/mixer.h"
#include "output/sound_output.h"
#include "session/commands.h"
#include "session/messages.h"

namespace {

class HeadlessRunnerTest : public MachineFixture {
 protected:
  // Runs HeadlessMain in this process; returns the exit status.
  int Run(std::vector<std::string> args) {
    std::vector<std::string> all = {"--dir", folder_.path()};
    all.insert(all.end(), args.begin(), args.end());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = HeadlessMain(all);
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }
  // One byte of the address space, through --dump-memory.
  int Byte(std::vector<std::string> args, uint16_t address) {
    // Four hex digits and the terminating zero are the most a 16-bit address needs, so eight bytes
    // are enough. Address 0x70 becomes the argument "70:1:" followed by the path of byte.bin.
    char start[8];
    std::snprintf(start, sizeof start, "%x", address);
    args.push_back("--dump-memory");
    args.push_back(std::string(start) + ":1:" + folder_.Sub("byte.bin"));
    // Both error values lie outside 0 to 255, so neither can equal an expected byte: -1 means the
    // run failed, -2 that the dump was not exactly one byte long.
    if (Run(args) != 0) return -1;
    std::vector<uint8_t> b = folder_.Read("byte.bin");
    return b.size() == 1 ? b[0] : -2;
  }
  // The run's machine is its own: --save-state writes it at the start of a
  // frame, and MachineAt reads it back (null when the run never got there).
  std::vector<std::string> SaveStateAt(uint64_t frame) {
    // The argument has the form file@frame: frame 3 gives "frame3.state@3" after the folder path.
    // StateName builds the name here and in MachineAt, so the two must be given the same frame.
    return {"--save-state", folder_.Sub(StateName(frame)) + "@" + std::to_string(frame)};
  }
  std::unique_ptr<Machine> MachineAt(uint64_t frame) {
    // A missing file is an ordinary answer, which tests use to prove that a run ended early; a
    // file that will not load is reported as a test failure as well. Nothing here deletes old
    // states, so two runs in one test should save at different frames.
    if (!folder_.Exists(StateName(frame))) return nullptr;
    auto machine = std::make_unique<Machine>();
    StateMedia media;
    std::string error;
    if (!LoadMachine(folder_.Read(StateName(frame)), machine.get(), &media, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    return machine;
  }
  static std::string StateName(uint64_t frame) {
    return "frame" + std::to_string(frame) + ".state";
  }
  // args followed by more.
  static std::vector<std::string> With(std::vector<std::string> args,
                                       const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Matches part of the text because the crash address follows it. Run does not clear shown_boxes
  // itself, and each test using this count makes a single run.
  static int Crashes() {
    int crashes = 0;
    for (const ShownBox& box : shown_boxes)
      if (box.text.find("BBC Micro crashed") != std::string::npos) ++crashes;
    return crashes;
  }
  std::string out_, err_;
};

TEST_F(HeadlessRunnerTest, TheTestOsBootsAndIsSeenThroughCpuAndDumpMemory) {
  std::string dump = folder_.Sub("screen.bin");
  ASSERT_EQ(
      Run(With({"--frames", "3", "--cpu", "--dump-memory", "1ffe:4:" + dump}, SaveStateAt(3))), 0)
      << err_;
  EXPECT_EQ(out_, "PC=c00b A=42 X=ff Y=00 S=ff P=04\n");
  // The four bytes are 1ffe, 1fff, 2000 and 2001, so the 0x42 is at 2000 with untouched zeros on
  // both sides.
  EXPECT_EQ(folder_.Read("screen.bin"), (std::vector<uint8_t>{0, 0, 0x42, 0}));
  std::unique_ptr<Machine> end = MachineAt(3);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->run_loop.frame_wraps, 3u);
}

TEST_F(HeadlessRunnerTest, BreakAndPowerUpByCommand) {
  // The byte at 0x70 goes up by one at each start of the test operating system, so it tells how
  // many starts memory has survived. Each call to Byte is a fresh run, so the counts do not carry
  // over between these lines.
  EXPECT_EQ(Byte({"--frames", "4"}, 0x70), 1);
  EXPECT_EQ(Byte({"--frames", "4", "--command", "171@2"}, 0x70), 2) << "Break keeps memory";
  EXPECT_EQ(Byte({"--frames", "4", "--command", "171@1", "--command", "171@2"}, 0x70), 3);
  EXPECT_EQ(Byte({"--frames", "4", "--command", "111@2"}, 0x70), 1) << "power-up clears it";
  // With the memory-clear option a power-up keeps memory, so it can be counted.
  EXPECT_EQ(Byte({"--frames", "4", "--command", "1001@1", "--command", "111@2"}, 0x70), 2);
}

TEST_F(HeadlessRunnerTest, CrashAnsweredYesEndsTheRun) {
  os_.Put(0xC00B, {0x02});  // halt instead of spinning
  // The run reads the operating system from the folder, so a change to os_ has no effect until it
  // is written out before Run.
  folder_.WriteBytes("Roms/OS", os_.bytes);
  ASSERT_EQ(Run(With({"--frames", "5", "--answer", "yes", "--cpu"}, SaveStateAt(1))), 0);
  // The box text separates its paragraphs with two carriage returns; on standard error each
  // appears as a space, hence the double spaces.
  EXPECT_NE(err_.find("Corvale: Warning Message: BBC Micro crashed at 0xc00b  Memory file dumps "
                      "have been created.  Do you wish to exit Corvale?\n"),
            std::string::npos)
      << err_;
  EXPECT_EQ(out_, "PC=c00b A=42 X=ff Y=00 S=ff P=04\n");
  // The run ended at the crash, in its first frame.
  EXPECT_EQ(Crashes(), 1);
  // Frames count from 0, so a state due at frame 1 is written only if the run outlives its first
  // frame.
  EXPECT_FALSE(MachineAt(1)) << "no second frame began";
  EXPECT_EQ(folder_.Read("Trace/Corvale Memory Dump Full 0000_7fff.bin").size(), 32768u);
}

TEST_F(HeadlessRunnerTest, CrashAnsweredNoPowersUpAgainAndTheRunStillEnds) {
  // About 10,000 cycles of delay, then a halt: four crashes a frame.
  os_.Put(0xC00B, {0xA0, 0x08,        // LDY #8
                   0xA2, 0x00,        // C00D: LDX #0
                   0xCA, 0xD0, 0xFD,  // C00F: DEX: BNE &C00F
                   0x88, 0xD0, 0xF8,  // DEY: BNE &C00D
                   0x02});
  folder_.WriteBytes("Roms/OS", os_.bytes);
  ASSERT_EQ(Run(With({"--frames", "2", "--answer", "no"}, SaveStateAt(2))), 0);
  // The delay takes about a quarter of a frame, so counting cycles alone would fit roughly eight
  // crashes into two frames. Charging a whole frame for each crash gives two.
  EXPECT_EQ(Crashes(), 2) << "each crash ends a frame of emulated time";
  EXPECT_EQ(shown_boxes.back().answer, HostAnswer::kNo);
  std::unique_ptr<Machine> end = MachineAt(2);
  ASSERT_TRUE(end);
  // The state for frame 2 exists although the machine's own wrap count is 0, so the run's frame
  // limit cannot depend on frame_wraps.
  EXPECT_EQ(end->run_loop.frame_wraps, 0u) << "each power-up starts the frame again";
}

TEST_F(HeadlessRunnerTest, AnOsThatHaltsAtOnceStillEndsItsRun) {
  os_.Put(0xC000, {0x02});
  folder_.WriteBytes("Roms/OS", os_.bytes);
  ASSERT_EQ(Run(With({"--frames", "3"}, SaveStateAt(3))), 0);
  // The halt is the first instruction, so hardly any emulated time passes between crashes; the run
  // reaches its limit only because each crash counts as a frame. With no --answer given, a crash
  // does not end the run.
  EXPECT_EQ(Crashes(), 3);
  std::unique_ptr<Machine> end = MachineAt(3);
  ASSERT_TRUE(end);
  EXPECT_EQ(FramesElapsed(*end), 3u);
}

TEST_F(HeadlessRunnerTest, RestartsEndTheFrameInProgress) {
  // Break at the vertical sync of frame 1 starts frame 2; frame 3 ends the run.
  ASSERT_EQ(Run(With({"--frames", "3", "--command", "171@1"}, SaveStateAt(3))), 0);
  std::unique_ptr<Machine> end = MachineAt(3);
  ASSERT_TRUE(end);
  // Frames 0 and 2 wrap normally, which makes 2. Frame 1 is cut short by Break and is counted only
  // by FramesElapsed, which makes 3.
  EXPECT_EQ(end->run_loop.frame_wraps, 2u);
  EXPECT_EQ(FramesElapsed(*end), 3u);
}

TEST_F(HeadlessRunnerTest, UsageErrorsExitWith2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--frames"},
      {"--frames", "x"},
      {"--bogus"},
      {"--speed-cap", "no"},
      {"--instant-disc", "yes"},
      {"--command", "171"},
      {"--answer", "maybe"},
      {"--dump-memory", "ffff:2:x"},
      {"--dir", folder_.Sub("nonexistent")},
  };
  for (const auto& args : cases) {
    testing::internal::CaptureStderr();
    // HeadlessMain is called directly because Run would put its own --dir in front of the
    // arguments. The dump case fails on range: two bytes from ffff would pass the end of the 64 KB
    // address space.
    EXPECT_EQ(HeadlessMain(args), 2) << args[0];
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("corvale-headless: ", 0), 0u) << err;
  }
}

TEST_F(HeadlessRunnerTest, HelpDocumentsTheOptions) {
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* option :
       {"--dir", "--frames", "--realtime", "--seed", "--speed-cap", "--command", "--answer",
        "--cpu", "--dump-memory", "--sound", "--disk0", "--tapes", "--instant-disc", "--rewind",
        "--rewind-history", "--run-ahead", "--help"})
    EXPECT_NE(out_.find(option), std::string::npos) << option;
}

TEST_F(HeadlessRunnerTest, ConfigurationFailuresExitWith1) {
  // No operating system in the configuration nor in Roms/.
  std::filesystem::remove(folder_.Sub("Roms/OS"));
  folder_.Write("corvale.config", "SOCKET 15 ROM BASIC\n");
  EXPECT_EQ(Run({"--frames", "2"}), 1);
  EXPECT_NE(err_.find("Corvale: Abort Message: MOS ROM was not loaded.\n"), std::string::npos);
  EXPECT_NE(err_.find("Corvale: Abort Message: Problems found with corvale.config file.\n"),
            std::string::npos);
  // The file has to go first, since a directory cannot be created where a regular file has the
  // same name. The path then exists but cannot be read as a configuration.
  std::filesystem::remove(folder_.Sub("corvale.config"));
  std::filesystem::create_directories(folder_.Sub("corvale.config"));
  EXPECT_EQ(Run({"--frames", "2"}), 1);
  EXPECT_NE(err_.find("File: corvale.config cannot be opened."), std::string::npos);
}

TEST_F(HeadlessRunnerTest, TheVirtualClockMakesRunsRepeatAndCostsNoTime) {
  ASSERT_EQ(Run({"--frames", "50", "--cpu"}), 0);
  std::string first = out_;
  // The first frame starts at time 0, so 50 frames advance the clock 49 times: 49 * 20 = 980.
  EXPECT_EQ(HostNowMs(), 980u) << "20 ms per frame after the first";
  ASSERT_EQ(Run({"--frames", "50", "--cpu"}), 0);
  EXPECT_EQ(out_, first);
  ASSERT_EQ(Run({"--frames", "50", "--speed-cap", "off"}), 0);
  // With the cap off the run never waits, so virtual time does not move. Reading 0 after the
  // earlier 980 also shows that each run starts its own clock.
  EXPECT_EQ(HostNowMs(), 0u);
  EXPECT_FALSE(HostMenuCheck(kCmdSpeedCap)) << "the run's menus show its setting";
}

// Instant disc access is off by default; the option and menu command 206
// turn it on.
TEST_F(HeadlessRunnerTest, InstantDiscOptionAndCommand) {
  struct Case {
    std::vector<std::string> args;
    bool checked;
  } cases[] = {
      {{"--frames", "2"}, false},
      {{"--frames", "2", "--instant-disc", "on"}, true},
      {{"--frames", "2", "--instant-disc", "off"}, false},
      {{"--frames", "2", "--command", "206@1"}, true},
      {{"--frames", "2", "--instant-disc", "on", "--command", "206@1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    ASSERT_EQ(Run(c.args), 0);
    // Command 206 is a toggle, not a switch-on: it checks the item when the option was left off,
    // and clears it in the last case, where the option had turned it on.
    EXPECT_EQ(HostMenuCheck(206), c.checked);
  }
}

TEST_F(HeadlessRunnerTest, PausedRunsWaitForTheNextScriptedCommand) {
  // Command 3000 toggles Pause. The second one is scripted for frame 500, far beyond the limit of
  // 12, yet it still releases the machine, because a paused run goes straight to its next scripted
  // command.
  ASSERT_EQ(Run(With({"--frames", "12", "--command", "3000@1", "--command", "3000@500"},
                     SaveStateAt(12))),
            0);
  std::unique_ptr<Machine> end = MachineAt(12);
  ASSERT_TRUE(end) << "the second Pause released the first";
  EXPECT_EQ(end->run_loop.frame_wraps, 12u) << "the second Pause released the first";
  EXPECT_FALSE(HostMenuCheck(kCmdPause)) << "the run's menus show it running";
  // Nothing can release it: the program ends.
  ASSERT_EQ(Run(With({"--frames", "40", "--command", "3000@1"}, SaveStateAt(40))), 0);
  // No command is left to lift the pause, so the run ends instead of waiting forever, and still
  // with status 0.
  EXPECT_FALSE(MachineAt(40)) << "the run ended before frame 40";
}

TEST_F(HeadlessRunnerTest, ExitCommandEndsTheRunEarly) {
  ASSERT_EQ(
      Run(With(With({"--frames", "100", "--command", "117@3"}, SaveStateAt(3)), SaveStateAt(10))),
      0);
  // The state at frame 3 and the missing one at frame 10 together place the end of the run between
  // those frames, well short of the limit of 100.
  EXPECT_FALSE(MachineAt(10)) << "the run ended before frame 10";
  std::unique_ptr<Machine> at3 = MachineAt(3);
  ASSERT_TRUE(at3);
  EXPECT_GE(at3->run_loop.frame_wraps, 3u);
}

TEST_F(HeadlessRunnerTest, SoundOptionNeedsSoundOutput) {
  ASSERT_EQ(Run({"--frames", "1", "--sound", "on"}), 0);
  // The run's sound output opens unless the device is made to fail; its
  // menus show its setting.
  const bool available = !mixer_faults.fail_device;
  EXPECT_EQ(HostMenuCheck(kCmdSound), available);
  ASSERT_EQ(Run({"--frames", "1", "--sound", "off"}), 0);
  EXPECT_FALSE(HostMenuCheck(kCmdSound));
}

// The built executable, as scripts and CI run it.
TEST_F(HeadlessRunnerTest, TheExecutableReportsItsStatus) {
  std::string exe = CORVALE_HEADLESS_EXE;
  std::string out = folder_.Sub("out.txt");
  // The quotes keep a folder path containing spaces as one shell argument.
  std::string base = exe + " --dir '" + folder_.path() + "' ";
  int status = std::system((base + "--frames 2 --cpu > '" + out + "' 2>/dev/null").c_str());
  // std::system returns a wait status, not the exit code, so it must be unpacked, and WEXITSTATUS
  // means something only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "PC=c00b A=42 X=ff Y=00 S=ff P=04");
  status = std::system((base + "--frames nope 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::filesystem::remove(folder_.Sub("corvale.config"));
  std::filesystem::create_directories(folder_.Sub("corvale.config"));  // there, but unreadable
  status = std::system((base + "--frames 2 2>/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
