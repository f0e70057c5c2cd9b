// The machine's past and the frames ahead: a rewind gives the machine a
// straight run had at that frame, byte for byte (memory, registers, every
// device, the discs); the history stays within its memory; run ahead shows
// the frames of a run without it a frame sooner and leaves the machine as
// that run does; the commands, the rewind key and corvale-headless's options.
#include "session/rewind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/machine.h"
#include "core/state_copy.h"
#include "hosts/headless/headless.h"
#include "session/commands.h"
#include "session/key_mapping.h"
#include "session/session.h"
#include "tests/e2e_support.h"
#include "tests/session_fixture.h"

namespace {

namespace fs = std::filesystem;

// The monitor's program folder, copied so nothing is written in the build's.
class RewindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              (std::string("corvale_rewind_") + info->test_suite_name() + "_" + info->name());
    fs::remove_all(folder_);
  }
  void TearDown() override {
    for (auto& s : sessions_) ShutDownSession(*s);
    HeadlessReleaseAllKeys();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  Session& Start(int run_ahead = 0, bool rewind = true) {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    HeadlessReleaseAllKeys();
    HeadlessKeepPaints(true);
    // A folder of its own each: a disc in one session's drive is locked.
    const fs::path folder = folder_ / std::to_string(sessions_.size());
    fs::create_directories(folder);
    fs::copy(CORVALE_PROGRAM_DIR, folder, fs::copy_options::recursive);
    sessions_.push_back(std::make_unique<Session>());
    Session& s = *sessions_.back();
    InitSession(s, folder.string(), 1);
    s.settings.rewind = rewind;
    s.settings.run_ahead = static_cast<uint8_t>(run_ahead);
    EXPECT_TRUE(StartSession(s));
    return s;
  }
  // One frame, with the monitor typed at: a key down for 3 frames at each
  // of the machine frames in keys_ (so a rewound run types as it did).
  bool Frame(Session& s) {
    const uint64_t frame = FramesElapsed(*s.machine);
    for (const auto& [at, key] : keys_) {
      if (frame == at) HeadlessSetHostKey(key, true);
      if (frame == at + 3) HeadlessSetHostKey(key, false);
    }
    return RunSessionUntil(s, (frame + 1) * kCyclesPerFrame);
  }
  bool RunTo(Session& s, uint64_t frame) {
    while (FramesElapsed(*s.machine) < frame)
      if (!Frame(s)) return false;
    return true;
  }
  static std::vector<uint32_t> Picture() { return HeadlessWindowPicture(HostWindow::kMain).pixels; }

  fs::path folder_;
  std::vector<std::unique_ptr<Session>> sessions_;
  // "HELP" and RETURN, then a key every second: the screen and memory move.
  std::multimap<uint64_t, HostKey> keys_ = {
      {30, HostLetterKey('H')},  {36, HostLetterKey('E')},  {42, HostLetterKey('L')},
      {48, HostLetterKey('P')},  {54, kHostKeyReturn},      {300, HostLetterKey('X')},
      {350, HostLetterKey('Y')}, {400, kHostKeyReturn},     {450, HostLetterKey('Z')},
      {500, HostLetterKey('Q')}, {550, HostLetterKey('W')}, {600, kHostKeyReturn},
      {650, HostLetterKey('A')}};
};

// Every record compared on its own first, so a failure names it.
// The first byte at which two records differ, -1 where none does.
template <typename T>
long FirstDifference(const T& a, const T& b, size_t n = sizeof(T)) {
  const auto* x = reinterpret_cast<const uint8_t*>(&a);
  const auto* y = reinterpret_cast<const uint8_t*>(&b);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<long>(i);
  return -1;
}

void ExpectSameState(const Machine& a, const Machine& b) {
  EXPECT_EQ(FirstDifference(a.memory_map, b.memory_map), -1);
  EXPECT_EQ(FirstDifference(a.sound, b.sound), -1);
  EXPECT_EQ(std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu), 0);
  EXPECT_EQ(std::memcmp(&a.system_via, &b.system_via, sizeof a.system_via), 0);
  EXPECT_EQ(std::memcmp(&a.user_via, &b.user_via, sizeof a.user_via), 0);
  EXPECT_EQ(std::memcmp(&a.crtc, &b.crtc, sizeof a.crtc), 0);
  EXPECT_EQ(std::memcmp(&a.video_ula, &b.video_ula, sizeof a.video_ula), 0);
  EXPECT_EQ(std::memcmp(&a.fdc, &b.fdc, sizeof a.fdc), 0);
  EXPECT_EQ(FirstDifference(a.drives, b.drives), -1);
  EXPECT_EQ(FirstDifference(a.run_loop, b.run_loop, offsetof(RunLoopState, quiet_line_end)), -1);
  EXPECT_TRUE(SameState(a, b));
}

// Back 1, 49, 50, 100 and 300 frames, one after another from frame 700 (500
// frames in all, the whole last 10 s): each time the machine a straight run
// had at that frame; then both run on alike, pictures too.
TEST_F(RewindTest, GoingBackGivesTheMachineOfAStraightRunAtThatFrame) {
  Session& straight = Start();
  std::map<uint64_t, std::unique_ptr<Machine>> at;
  for (uint64_t frame : {200, 500, 600, 650, 699}) {
    ASSERT_TRUE(RunTo(straight, frame));
    at[frame] = std::make_unique<Machine>(*straight.machine);
  }
  Session& s = Start();
  ASSERT_TRUE(RunTo(s, 700));
  EXPECT_EQ(RewindReach(s.rewind), 699u);  // 10 s of frames, the seconds before
  uint64_t frame = 700;
  for (uint64_t back : {1, 49, 50, 100, 300}) {
    SCOPED_TRACE(back);
    EXPECT_EQ(RewindSession(s, back), back);
    frame -= back;
    EXPECT_EQ(FramesElapsed(*s.machine), frame);
    EXPECT_EQ(SessionFrame(s), 700u);  // the run's count goes on
    ExpectSameState(*at[frame], *s.machine);
  }
  EXPECT_EQ(RewindReach(s.rewind), 199u);
  // Run on from 200 to 450 in both, the keys typed as before.
  ASSERT_TRUE(RunTo(s, 450));
  const std::vector<uint32_t> rewound_picture = Picture();
  Session& again = Start();
  ASSERT_TRUE(RunTo(again, 450));
  ExpectSameState(*again.machine, *s.machine);
  EXPECT_EQ(Picture(), rewound_picture);
}

// Past the last 10 s the history holds one state a second: going back 20 s
// from frame 1300 lands on a state kept whole seconds before, the machine a
// straight run had there.
TEST_F(RewindTest, PastTenSecondsTheMachineGoesBackByWholeKeptSeconds) {
  Session& s = Start();
  ASSERT_TRUE(RunTo(s, 1300));
  EXPECT_GT(RewindReach(s.rewind), kRewindFrames);
  const uint64_t gone = RewindSession(s, 1000);
  EXPECT_GE(gone, 1000u);
  EXPECT_LT(gone, 1000u + kFramesPerSecond);
  Session& straight = Start();
  ASSERT_TRUE(RunTo(straight, 1300 - gone));
  ExpectSameState(*straight.machine, *s.machine);
}

// A program writes sector 0 of track 2 of the disc in drive 0 through the
// 8271 (its own NMI handler feeds the bytes); going back across the write
// gives the disc its bytes from before, and the machine of that frame.
TEST_F(RewindTest, ARewindAcrossADiscWriteRestoresTheDisc) {
  Session& s = Start();
  ASSERT_TRUE(RunTo(s, 60));
  Machine& m = *s.machine;
  DiskDrive& d = m.drives[0];
  for (int i = 0; i < kDiskImageSize; ++i) d.image[i] = static_cast<uint8_t>(i * 7 + 1);
  d.format = DiscFormat::kSsd;
  d.tracks = 80;
  d.loaded = true;
  d.write_protected = false;
  DriveImageChanged(d);
  // The NMI handler: a data request takes &A5, the end reads the result.
  const std::vector<uint8_t> nmi = {
      0x48,              // PHA
      0xAD, 0x80, 0xFE,  // LDA &FE80
      0x29, 0x04,        // AND #4: a data request?
      0xF0, 0x07,        // BEQ end
      0xA9, 0xA5,        // LDA #&A5
      0x8D, 0x84, 0xFE,  // STA &FE84
      0x68, 0x40,        // PLA: RTI
      0xAD, 0x81, 0xFE,  // end: LDA &FE81
      0x68, 0x40,        // PLA: RTI
  };
  // Write data, drive 0: track 2, sector 0, one 256-byte sector; then wait.
  const std::vector<uint8_t> main = {
      0xA9, 0x4B, 0x8D, 0x80, 0xFE,  // LDA #&4B: STA &FE80
      0xA9, 0x02, 0x8D, 0x81, 0xFE,  // LDA #2: STA &FE81
      0xA9, 0x00, 0x8D, 0x81, 0xFE,  // LDA #0: STA &FE81
      0xA9, 0x21, 0x8D, 0x81, 0xFE,  // LDA #&21: STA &FE81
      0x4C, 0x14, 0x20,              // JMP &2014
  };
  auto poke = [&](uint16_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
      PokeMemory(m, static_cast<uint16_t>(at + i), bytes[i]);
  };
  poke(0x2000, main);
  poke(0x2100, nmi);
  m.memory_map.ram[0xFFFA] = 0x00;
  m.memory_map.ram[0xFFFB] = 0x21;
  MemoryChanged(m.memory_map);
  ASSERT_TRUE(RunTo(s, 61));
  const auto before = std::make_unique<Machine>(m);
  m.cpu.pc = 0x2000;
  ASSERT_TRUE(RunTo(s, 161));
  const uint8_t* sector = d.image + 20 * kSectorSize;
  ASSERT_TRUE(std::all_of(sector, sector + kSectorSize, [](uint8_t b) { return b == 0xA5; }));
  EXPECT_TRUE(d.modified);
  EXPECT_EQ(RewindSession(s, 100), 100u);
  EXPECT_EQ(std::memcmp(d.image, before->drives[0].image, sizeof d.image), 0);
  EXPECT_FALSE(d.modified);
  ExpectSameState(*before, m);
}

// The worst past: all of RAM and both discs' images changed every frame.
// The history never holds more than its 64 MB, gives up its oldest states
// first, and what it keeps puts the machine back exactly.
TEST(RewindHistoryTest, StaysWithinItsMemoryAndKeepsTheNewestStates) {
  auto m = std::make_unique<Machine>();
  InitMachine(*m, 1);
  auto fill = [&](uint64_t frame) {
    uint32_t seed = static_cast<uint32_t>(frame * 2654435761u + 1);
    auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    for (uint8_t& b : m->memory_map.ram) b = next();
    for (DiskDrive& d : m->drives) {
      for (int i = 0; i < kDiskImageSize; i += 97) d.image[i] = next();
      DriveImageChanged(d);
    }
    MemoryChanged(m->memory_map);
    m->run_loop.cycles_total = frame * kCyclesPerFrame;
  };
  RewindHistory h;
  std::map<uint64_t, std::unique_ptr<Machine>> kept;
  size_t most = 0;
  for (uint64_t frame = 0; frame <= 700; ++frame) {
    fill(frame);
    if (frame == 690 || frame == 699) kept[frame] = std::make_unique<Machine>(*m);
    KeepFrame(h, *m);
    most = std::max(most, RewindMemory(h));
  }
  EXPECT_LE(most, kRewindMemoryLimit);
  EXPECT_GT(most, kRewindMemoryLimit / 2);  // the limit was what held it
  const uint64_t reach = RewindReach(h);
  EXPECT_GE(reach, 10u);
  EXPECT_LT(reach, kRewindFrames);
  // (A machine put back is looked at afresh by its next step.)
  for (auto& [frame, machine] : kept) AttendAll(*machine);
  EXPECT_EQ(RewindFrames(h, *m, 1), 1u);
  ExpectSameState(*kept[699], *m);
  EXPECT_EQ(RewindFrames(h, *m, 9), 9u);
  ExpectSameState(*kept[690], *m);
}

// A program's past of ordinary frames: every frame of 10 s and a state a
// second for 2 minutes, in far less than 64 MB.
TEST_F(RewindTest, TheMonitorsPastOfTwoAndAHalfMinutesIsKeptSmall) {
  Session& s = Start();
  ASSERT_TRUE(RunTo(s, 50 * 135));
  // The last second's frames not yet merged into one state count too.
  EXPECT_GE(RewindReach(s.rewind), kRewindFrames + kRewindSeconds * kFramesPerSecond);
  EXPECT_LT(RewindReach(s.rewind), kRewindFrames + (kRewindSeconds + 1) * kFramesPerSecond);
  EXPECT_LT(RewindMemory(s.rewind), 16u << 20);
}

// Run ahead by one frame shows at each frame the picture the run without it
// shows at the next; by two, two frames on. The machine itself runs exactly
// as without it. The monitor echoes a key within the frame it comes in (too
// soon for the frames run ahead to know of it): the answer shows no later.
// A program that reads the keyboard once a frame and shows what it read at
// the next: the answer to a key going down, and to its coming up, shows one
// frame sooner, or two.
TEST_F(RewindTest, RunAheadShowsTheFramesOfARunWithoutItSooner) {
  // Interrupts off, the cursor off (R10), port A's bit 7 in and the
  // keyboard's enable low (the addressable latch's output 3); then at each
  // vertical sync (CA1's flag in the IFR, cleared) the character read the
  // frame before goes on the bottom row (&7F70), and K's place in the matrix
  // (&46) is read: "K" while pressed, else a space.
  const std::vector<uint8_t> once_a_frame = {
      0x78,                          // 2000: SEI
      0xA9, 0x0A, 0x8D, 0x00, 0xFE,  // LDA #10: STA &FE00
      0xA9, 0x20, 0x8D, 0x01, 0xFE,  // LDA #&20: STA &FE01
      0xA9, 0x7F, 0x8D, 0x43, 0xFE,  // LDA #&7F: STA &FE43
      0xA9, 0x0F, 0x8D, 0x42, 0xFE,  // LDA #&0F: STA &FE42
      0xA9, 0x03, 0x8D, 0x40, 0xFE,  // LDA #3: STA &FE40
      0xA9, 0x20, 0x85, 0x70,        // LDA #' ': STA &70
      0xA9, 0x02,                    // 201E: LDA #2
      0x2C, 0x4D, 0xFE,              // 2020: BIT &FE4D
      0xF0, 0xFB,                    // BEQ &2020
      0x8D, 0x4D, 0xFE,              // STA &FE4D
      0xA5, 0x70, 0x8D, 0x70, 0x7F,  // LDA &70: STA &7F70
      0xA2, 0x20,                    // LDX #' '
      0xA9, 0x46, 0x8D, 0x4F, 0xFE,  // LDA #&46: STA &FE4F
      0xAD, 0x4F, 0xFE,              // LDA &FE4F
      0x10, 0x02,                    // BPL &203B
      0xA2, 0x4B,                    // LDX #'K'
      0x86, 0x70,                    // 203B: STX &70
      0x4C, 0x1E, 0x20,              // JMP &201E
  };
  struct Case {
    const char* what;
    std::multimap<uint64_t, HostKey> keys;  // each down for 3 frames (Frame)
    bool program;                           // once_a_frame put in at frame 40
    uint64_t before;                        // a frame before the first key
  };
  const Case cases[] = {
      {"the monitor typed at", keys_, false, 25},
      {"a program reading the keyboard once a frame", {{60, HostLetterKey('K')}}, true, 55},
  };
  constexpr uint64_t kFrames = 80, kProgramAt = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keys_ = c.keys;
    using Pictures = std::vector<std::vector<uint32_t>>;
    const auto run = [&](int ahead, Pictures* shown) -> Session& {
      Session& s = Start(ahead);
      for (uint64_t f = 0; f < kFrames; ++f) {
        if (f == kProgramAt && c.program) {
          for (size_t i = 0; i < once_a_frame.size(); ++i)
            PokeMemory(*s.machine, static_cast<uint16_t>(0x2000 + i), once_a_frame[i]);
          s.machine->cpu.pc = 0x2000;
        }
        EXPECT_TRUE(Frame(s));
        shown->push_back(Picture());
      }
      return s;
    };
    // The frame whose picture first differs from the one at `before`, and
    // the next one after it that is that one again (0: none).
    const auto changed = [&](const Pictures& p) {
      for (uint64_t f = c.before + 1; f < kFrames; ++f)
        if (p[f] != p[c.before]) return f;
      return uint64_t{0};
    };
    const auto restored = [&](const Pictures& p) {
      for (uint64_t f = changed(p) + 1; f < kFrames; ++f)
        if (p[f] == p[c.before]) return f;
      return uint64_t{0};
    };
    // What changed the machine's course from outside: the keys going down
    // and up, and the program put in.
    std::vector<uint64_t> changes;
    for (const auto& [at, key] : keys_) changes.insert(changes.end(), {at, at + 3});
    if (c.program) changes.push_back(kProgramAt);
    Pictures plain;
    Session& s = run(0, &plain);
    for (int ahead : {1, 2}) {
      SCOPED_TRACE(ahead);
      Pictures shown;
      Session& a = run(ahead, &shown);
      ExpectSameState(*s.machine, *a.machine);
      // From the monitor's prompt on (frame 20): the frames shown are the
      // plain run's, `ahead` frames sooner, but where a change came within
      // the frames run ahead (not known when they were run).
      int same = 0, compared = 0;
      for (uint64_t f = 20; f + ahead < kFrames; ++f) {
        if (std::any_of(changes.begin(), changes.end(),
                        [&](uint64_t at) { return f < at && at <= f + ahead; }))
          continue;
        ++compared;
        if (shown[f] == plain[f + ahead]) ++same;
      }
      EXPECT_GT(compared, 20);
      EXPECT_EQ(same, compared);
      if (!c.program) {
        EXPECT_LE(changed(shown), changed(plain));
        continue;
      }
      // The program's answers come after the key, in the plain run too.
      EXPECT_GT(changed(plain), 60u);
      EXPECT_GT(restored(plain), changed(plain));
      EXPECT_EQ(changed(shown) + ahead, changed(plain));
      EXPECT_EQ(restored(shown) + ahead, restored(plain));
    }
  }
}

// Rewind 5 Seconds goes back 250 frames at the next frame wrap; with the
// setting off no past is kept and nothing goes back; corvale.settings keeps
// both settings.
TEST_F(RewindTest, TheCommandsAndTheSettings) {
  Session& s = Start();
  ASSERT_TRUE(RunTo(s, 400));
  HandleMenuCommand(s, kCmdRewindSeconds);
  ASSERT_TRUE(Frame(s));
  EXPECT_EQ(FramesElapsed(*s.machine), 401u - 250u);
  EXPECT_EQ(SessionFrame(s), 401u);
  HandleMenuCommand(s, kCmdRewind);
  EXPECT_FALSE(s.settings.rewind);
  ASSERT_TRUE(RunTo(s, 200));
  EXPECT_EQ(RewindReach(s.rewind), 0u);
  HandleMenuCommand(s, kCmdRewindSeconds);
  ASSERT_TRUE(Frame(s));
  EXPECT_EQ(FramesElapsed(*s.machine), 201u);
  HandleMenuCommand(s, kCmdRunAheadOff + 2);
  EXPECT_EQ(s.settings.run_ahead, 2);
  const std::string text = KeptSettingsText(s);
  EXPECT_NE(text.find("REWIND 0\n"), std::string::npos);
  EXPECT_NE(text.find("RUNAHEAD 2\n"), std::string::npos);
  Session& other = Start();
  ApplyKeptSettingsText(other, text);
  EXPECT_FALSE(other.settings.rewind);
  EXPECT_EQ(other.settings.run_ahead, 2);
  ApplyKeptSettingsText(other, "RUNAHEAD 7\n");
  EXPECT_EQ(other.settings.run_ahead, 0);
}

// F11 held: each frame wrap goes back two frames and runs one of them
// again, so the machine goes back a frame a frame, each one presented; let
// go, it runs on from there.
TEST_F(RewindTest, TheRewindKeyHeldGoesBackAFrameAFrame) {
  Session& s = Start();
  ASSERT_TRUE(RunTo(s, 300));
  HeadlessSetHostKey(kRewindKey, true);
  for (int i = 0; i < 20; ++i) {
    const uint64_t frame = FramesElapsed(*s.machine);
    ASSERT_TRUE(RunSessionUntil(s, (frame + 1) * kCyclesPerFrame));
  }
  EXPECT_TRUE(s.rewinding);
  EXPECT_TRUE(s.sound.muted);
  EXPECT_EQ(FramesElapsed(*s.machine), 300u - 20u);
  HeadlessSetHostKey(kRewindKey, false);
  ASSERT_TRUE(Frame(s));
  EXPECT_FALSE(s.rewinding);
  EXPECT_EQ(FramesElapsed(*s.machine), 300u - 20u + 1u);
  Session& straight = Start();
  ASSERT_TRUE(RunTo(straight, 300 - 20 + 1));
  const Machine& a = *straight.machine;
  const Machine& b = *s.machine;
  EXPECT_EQ(FirstDifference(a.memory_map, b.memory_map), -1);
  EXPECT_EQ(FirstDifference(a.cpu, b.cpu), -1);
  EXPECT_EQ(FirstDifference(a.system_via, b.system_via), -1);
  EXPECT_EQ(FirstDifference(a.crtc, b.crtc), -1);
  EXPECT_EQ(FirstDifference(a.drives, b.drives), -1);
  // The sound chip's registers and generators (its count of samples made
  // follows the muting).
  EXPECT_EQ(FirstDifference(a.sound, b.sound, offsetof(Sn76489, clock)), -1);
}

// The status bar's speed and frames a second count what the machine runs:
// with the rewind key held it runs a frame a frame, each one shown, at real
// speed; after Rewind 5 Seconds it runs on at real speed. (Going back is not
// running: the frames presented counted backwards once gave a figure of
// billions, and the speed 0.)
TEST_F(RewindTest, TheSpeedShownCountsTheFramesRunNotTheFramesGoneBack) {
  for (const bool key : {true, false}) {
    SCOPED_TRACE(key ? "the rewind key held" : "Rewind 5 Seconds");
    Session& s = Start();
    ASSERT_TRUE(RunTo(s, 400));
    if (key)
      HeadlessSetHostKey(kRewindKey, true);
    else
      HandleMenuCommand(s, kCmdRewindSeconds);
    const SpeedMeter& meter = s.status.meter;
    for (int i = 0; i < 150; ++i) {
      const uint64_t frame = FramesElapsed(*s.machine);
      ASSERT_TRUE(RunSessionUntil(s, (frame + 1) * kCyclesPerFrame));
      ASSERT_NEAR(meter.speed_percent, 100, 3) << "frame " << i;
      ASSERT_NEAR(meter.fps, 50, 2) << "frame " << i;
    }
    EXPECT_EQ(FramesElapsed(*s.machine), key ? 400u - 150u : 400u - 250u + 150u);
    HeadlessSetHostKey(kRewindKey, false);
  }
}

// The drive's light after going back is the one of the frame gone back to:
// CAT typed at frame 30 reads the catalogue (the light on while the motor
// runs, out after it); gone back to frame 25, the drive idle, the light stays
// out (the motor's time left from the read once lit it again until the
// machine's time came round to it).
TEST_F(RewindTest, TheDriveLightAfterARewindIsTheOneOfTheFrameGoneBackTo) {
  keys_ = {{30, HostLetterKey('C')},
           {36, HostLetterKey('A')},
           {42, HostLetterKey('T')},
           {48, kHostKeyReturn}};
  Session& s = Start();
  const auto lit = [&] { return CurrentStatus(s).drive_light[0]; };
  const auto run_while = [&](bool light) {
    while (lit() == light && FramesElapsed(*s.machine) < 300)
      if (!Frame(s)) return false;
    return FramesElapsed(*s.machine) < 300;
  };
  ASSERT_TRUE(run_while(false));
  ASSERT_TRUE(run_while(true));
  const uint64_t off = FramesElapsed(*s.machine);
  EXPECT_GT(off, 48u);
  EXPECT_EQ(RewindSession(s, off - 25), off - 25);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(lit()) << "frame " << FramesElapsed(*s.machine);
    ASSERT_TRUE(Frame(s));
  }
}

// corvale-headless: --rewind S@FRAME ends the run with the memory and
// registers of a straight run to FRAME - 50*S (twice: 5 s at 550, then the
// whole 10 s at 800 reach frame 50); bad values are usage errors.
TEST(RewindCommandLine, HeadlessRewindEndsAsAStraightRun) {
  e2e::TempFolder scratch("rewind");
  const std::string typed = "10 FOR I=1 TO 1E6:?(&3000+I MOD 256)=I:NEXT\nRUN\n@20";
  auto run = [&](const std::string& dump, std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "--dir", e2e::DefaultFolder(), "--speed-cap",   "off", "--type", typed,
        "--cpu", "--dump-memory",      "0:8000:" + dump};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::RunHeadless(args);
  };
  const e2e::RunResult straight = run(scratch.Sub("a.bin"), {"--frames", "50"});
  const e2e::RunResult rewound =
      run(scratch.Sub("b.bin"), {"--frames", "800", "--rewind", "5@550", "--rewind", "10@800"});
  ASSERT_EQ(straight.status, 0) << straight.err;
  ASSERT_EQ(rewound.status, 0) << rewound.err;
  EXPECT_EQ(straight.out, rewound.out);
  EXPECT_EQ(e2e::ReadBytes(scratch.Sub("a.bin")), e2e::ReadBytes(scratch.Sub("b.bin")));
  const e2e::RunResult ahead =
      run(scratch.Sub("c.bin"), {"--frames", "50", "--run-ahead", "2", "--rewind-history", "off"});
  EXPECT_EQ(ahead.out, straight.out);
  EXPECT_EQ(e2e::ReadBytes(scratch.Sub("a.bin")), e2e::ReadBytes(scratch.Sub("c.bin")));
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--rewind", "0@100"},
                                              {"--rewind", "3@100"},
                                              {"--rewind", "131@10000"},
                                              {"--rewind", "2"},
                                              {"--rewind-history", "maybe"},
                                              {"--run-ahead", "3"}}) {
    const e2e::RunResult r = e2e::RunHeadless(bad);
    EXPECT_EQ(r.status, 2) << bad[0] << " " << bad[1];
    EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
  }
}

}  // namespace
