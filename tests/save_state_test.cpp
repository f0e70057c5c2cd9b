// Save states: a state saved after N frames and loaded into a fresh session
// runs the next M frames exactly as the original run did; damaged, cut and
// newer files are refused and leave the running machine untouched; the disk
// images the machine holds travel with the state.
#include "media/save_state.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "files/folders.h"
#include "hosts/headless/headless.h"
#include "media/disks.h"
#include "media/tape_image.h"
#include "media/tapes.h"
#include "session/commands.h"
#include "session/session.h"
#include "storage/tape_deck.h"
#include "tests/e2e_support.h"
#include "tests/scratch_folder.h"
#include "tests/session_fixture.h"

namespace {

namespace fs = std::filesystem;

// The monitor's program folder, copied so states and saves stay in the test's own.
class SaveStateTest : public SessionTest {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder_ = fs::temp_directory_path() / ("corvale_state_" + name);
    fs::remove_all(folder_);
    fs::copy(CORVALE_PROGRAM_DIR, folder_, fs::copy_options::recursive);
    ASSERT_TRUE(Start(session));
  }
  void TearDown() override {
    ShutDownSession(session);
    HeadlessReleaseAllKeys();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  bool Start(Session& s) {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    HeadlessReleaseAllKeys();
    InitSession(s, folder_.string(), 1);
    return StartSession(s);
  }
  // Frames of emulated time, with a key held down from frame `key_at` for 3 frames.
  static bool RunFrames(Session& s, uint64_t frames, uint64_t key_at = UINT64_MAX) {
    for (uint64_t i = 0; i < frames; ++i) {
      const uint64_t frame = FramesElapsed(*s.machine);
      if (frame == key_at) HeadlessSetHostKey(HostLetterKey('H'), true);
      if (frame == key_at + 3) HeadlessSetHostKey(HostLetterKey('H'), false);
      if (!RunSessionUntil(s, (frame + 1) * kCyclesPerFrame)) return false;
    }
    return true;
  }
  std::string StatePath(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

// What a run leaves that a later run must match byte for byte.
void ExpectSameMachine(const Machine& a, const Machine& b) {
  EXPECT_EQ(std::memcmp(a.memory_map.ram, b.memory_map.ram, sizeof a.memory_map.ram), 0);
  EXPECT_EQ(std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu), 0);
  EXPECT_EQ(std::memcmp(&a.system_via, &b.system_via, sizeof a.system_via), 0);
  EXPECT_EQ(std::memcmp(&a.user_via, &b.user_via, sizeof a.user_via), 0);
  EXPECT_EQ(std::memcmp(&a.via_clock, &b.via_clock, sizeof a.via_clock), 0);
  // (The run loop's record as a state holds it: the quiet runs' line work
  // after it is worked out again.)
  EXPECT_EQ(std::memcmp(&a.run_loop, &b.run_loop, offsetof(RunLoopState, quiet_line_end)), 0);
  EXPECT_EQ(
      std::memcmp(a.frame_buffer.display, b.frame_buffer.display, sizeof a.frame_buffer.display),
      0);
}

TEST_F(SaveStateTest, ALoadedStateRunsOnExactlyAsTheSavedRunDid) {
  ASSERT_TRUE(RunFrames(session, 60));
  ASSERT_TRUE(SaveStateToFile(session, StatePath("at60.state")));
  // M more frames, with a key typed in them.
  ASSERT_TRUE(RunFrames(session, 40, 70));
  auto first = std::make_unique<Machine>(m);

  Session other;
  ASSERT_TRUE(Start(other));
  ASSERT_TRUE(RunFrames(other, 5));  // a different machine before the load
  ASSERT_TRUE(LoadStateFromFile(other, StatePath("at60.state")));
  EXPECT_EQ(FramesElapsed(*other.machine), 60u);
  ASSERT_TRUE(RunFrames(other, 40, 70));
  ExpectSameMachine(*first, *other.machine);
  // The key typed after the save reached the machine: the monitor echoes it
  // after its prompt ("> ") on row 4.
  EXPECT_EQ(first->memory_map.ram[0x7C00 + 4 * 40 + 2], 'H');
  ShutDownSession(other);
}

// The VIA clock's horizon is worked out again on loading: a state whose
// horizon was edited by hand (far in the future: no timer would ever flag)
// runs on as the state it came from.
TEST_F(SaveStateTest, AStateWithAWrongViaHorizonRunsOnAsTheRightOne) {
  ASSERT_TRUE(RunFrames(session, 30));
  StateMedia media;
  auto edited = std::make_unique<Machine>(m);
  edited->via_clock.horizon = 0xFFFFFFFF;
  const std::vector<uint8_t> right = SaveMachine(m, media), wrong = SaveMachine(*edited, media);
  Session a, b;
  ASSERT_TRUE(Start(a));
  ASSERT_TRUE(Start(b));
  std::string why;
  ASSERT_TRUE(LoadMachine(right, a.machine.get(), &media, &why)) << why;
  ASSERT_TRUE(LoadMachine(wrong, b.machine.get(), &media, &why)) << why;
  ASSERT_TRUE(RunFrames(a, 20, 35));
  ASSERT_TRUE(RunFrames(b, 20, 35));
  ExpectSameMachine(*a.machine, *b.machine);
  EXPECT_EQ(a.machine->memory_map.ram[0x7C00 + 4 * 40 + 2], 'H');  // the key was scanned
  ShutDownSession(a);
  ShutDownSession(b);
}

TEST_F(SaveStateTest, TwoMachinesRunSideBySideWithoutSharingState) {
  Session other;
  ASSERT_TRUE(Start(other));
  ASSERT_TRUE(RunFrames(session, 30));
  ASSERT_TRUE(RunFrames(other, 30, 10));  // only the second one is typed at
  EXPECT_NE(std::memcmp(m.memory_map.ram + 0x7C00, other.machine->memory_map.ram + 0x7C00, 1000),
            0);
  EXPECT_EQ(FramesElapsed(m), FramesElapsed(*other.machine));
  ShutDownSession(other);
}

// Damaged files: each is refused with a message and the machine is untouched.
struct DamageCase {
  const char* name;
  void (*damage)(std::vector<uint8_t>& bytes);
};

void FixCrc(std::vector<uint8_t>& b) {
  // The closing section is "END " + version + length + CRC over all before it.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i + 16 < b.size(); ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc = ~crc;
  for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<uint8_t>(crc >> (8 * k));
}

// A record's field, written as a 32-bit little-endian value at its offset in
// the record's section.
void SetField(std::vector<uint8_t>& b, const char* tag, size_t offset, uint32_t value) {
  // The sections after the 16-byte magic and the format word, walked by
  // their lengths (a tag's letters may appear in memory too).
  size_t at = 20;
  while (at + 12 <= b.size() && std::memcmp(&b[at], tag, 4) != 0)
    at += 12 + (b[at + 8] | b[at + 9] << 8 | b[at + 10] << 16 | size_t(b[at + 11]) << 24);
  ASSERT_LE(at + 12 + offset + 4, b.size()) << tag;
  for (int k = 0; k < 4; ++k) b[at + 12 + offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

const DamageCase kDamage[] = {
    {"Empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    {"NotAState", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
    {"CutInTheHeader", [](std::vector<uint8_t>& b) { b.resize(18); }},
    {"CutInASection", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
    {"CutBeforeTheEnd", [](std::vector<uint8_t>& b) { b.resize(b.size() - 16); }},
    {"AByteChanged", [](std::vector<uint8_t>& b) { b[b.size() / 3] ^= 0x40; }},
    {"NewerFormat",
     [](std::vector<uint8_t>& b) {
       b[16] = 99;  // the format version after the 16-byte magic
       FixCrc(b);
     }},
    {"NewerRecord",
     [](std::vector<uint8_t>& b) {
       b[20 + 4] = 99;  // the first section's version
       FixCrc(b);
     }},
    {"AnIndexNoMachineHas",
     [](std::vector<uint8_t>& b) {
       // The CPU section comes first; the run-loop section's frame_cycles is
       // found by searching for its tag.
       const char tag[] = "RUN ";
       auto at = std::search(b.begin(), b.end(), tag, tag + 4);
       ASSERT_NE(at, b.end());
       const size_t body = static_cast<size_t>(at - b.begin()) + 12;
       b[body] = 0xFF;  // frame_cycles 0xxxFF...
       b[body + 1] = 0xFF;
       FixCrc(b);
     }},
    {"TrailingBytes", [](std::vector<uint8_t>& b) { b.push_back(0); }},
    // Counts a running machine keeps in range, whose steps would overflow.
    {"ANegativeInputPollCountdown",
     [](std::vector<uint8_t>& b) {
       SetField(b, "RUN ", offsetof(RunLoopState, poll_countdown), 0x80000000u);
       FixCrc(b);
     }},
    {"AClockNoMachineReaches",
     [](std::vector<uint8_t>& b) {
       // The high half of the cycle count: time reckoned from it would wrap.
       SetField(b, "RUN ", offsetof(RunLoopState, cycles_total) + 4, 0xFFFFFFFFu);
       FixCrc(b);
     }},
    {"AnInputPollCountdownTooLong",
     [](std::vector<uint8_t>& b) {
       SetField(b, "RUN ", offsetof(RunLoopState, poll_countdown), kPollSpacingMax + 1);
       FixCrc(b);
     }},
    {"ANegativeFrameCountdown",
     [](std::vector<uint8_t>& b) {
       SetField(b, "RUN ", offsetof(RunLoopState, display_countdown), 0x80000000u);
       FixCrc(b);
     }},
    {"AnNmiCountdownNoMachineHas",
     [](std::vector<uint8_t>& b) {
       SetField(b, "INT ", offsetof(InterruptState, nmi_countdown), 0x80000000u);
       FixCrc(b);
     }},
    {"ATapeDelayNoMachineHas",
     [](std::vector<uint8_t>& b) {
       SetField(b, "TAPE", offsetof(TapeDeck, tape_delay), 0x80000000u);
       FixCrc(b);
     }},
    {"ADiskLengthNoMachineHas",
     [](std::vector<uint8_t>& b) {
       // (The record's fields come before its image.)
       SetField(b, "DRVS", offsetof(DiskDrive, file_length) - offsetof(DiskDrive, loaded),
                0x80000000u);
       FixCrc(b);
     }},
    {"ASoundWriteCountNoMachineHas",
     [](std::vector<uint8_t>& b) {
       SetField(b, "SNDW", offsetof(SoundWrites, freq_writes_this_frame), 0x7FFFFFFFu);
       FixCrc(b);
     }},
    {"ANotANumberInTheSoundsEdges",
     [](std::vector<uint8_t>& b) {
       SetField(b, "SN76", offsetof(Sn76489, impulse) + 8, 0x7FC00000u);  // a float NaN
       FixCrc(b);
     }},
};

class DamagedState : public SaveStateTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedState, IsRefusedAndTheMachineIsUntouched) {
  ASSERT_TRUE(RunFrames(session, 20));
  StateMedia media;
  std::vector<uint8_t> bytes = SaveMachine(m, media);
  GetParam().damage(bytes);
  ASSERT_TRUE(RunFrames(session, 3));
  auto before = std::make_unique<Machine>(m);
  std::string why;
  EXPECT_FALSE(LoadMachine(bytes, &m, &media, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(std::memcmp(before.get(), &m, sizeof m), 0);

  // Through the session: a message names the file, and the machine still runs on.
  const std::string path = StatePath("damaged.state");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  shown_boxes.clear();
  EXPECT_FALSE(LoadStateFromFile(session, path));
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_NE(shown_boxes[0].text.find(path), std::string::npos);
  EXPECT_EQ(std::memcmp(before.get(), &m, sizeof m), 0);
  EXPECT_TRUE(RunFrames(session, 2));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedState, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

// The VIAs' statistics counts at the top of their range (and a free-running
// timer far behind, whose periods are caught up at once): the machine loads
// and runs on, the counts wrapping instead of overflowing.
TEST_F(SaveStateTest, ViaCountsAtTheirLimitRunOnWithoutOverflow) {
  ASSERT_TRUE(RunFrames(session, 20));
  std::vector<uint8_t> bytes = SaveMachine(m, StateMedia{});
  for (size_t field : {offsetof(Via6522, t1_loads), offsetof(Via6522, t1_timeouts),
                       offsetof(Via6522, t2_loads), offsetof(Via6522, t2_timeouts)}) {
    SetField(bytes, "SVIA", field, 0x7FFFFFFFu);
    SetField(bytes, "UVIA", field, 0x7FFFFFFFu);
  }
  FixCrc(bytes);
  StateMedia media;
  std::string why;
  ASSERT_TRUE(LoadMachine(bytes, &m, &media, &why)) << why;
  ASSERT_TRUE(RunFrames(session, 10));
  EXPECT_LT(m.system_via.t1_loads, 0);  // wrapped round
  // The counts snapshot as the overlay takes them, from there.
  ViaSnapshotStatistics(m);
  ASSERT_TRUE(RunFrames(session, 50));
  EXPECT_GT(m.system_via.t1_loads, 0);
}

TEST_F(SaveStateTest, AModifiedDiskImageIsRestoredWithItsPath) {
  const std::string image = StatePath("game.ssd");
  std::vector<uint8_t> bytes(10 * 256, 0);
  FILE* f = std::fopen(image.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  headless_options.dialog_answers = {image};
  HandleMenuCommand(session, kCmdInsertDisk0);
  ASSERT_TRUE(m.drives[0].loaded);
  // The guest writes a sector: the image in memory is modified.
  m.drives[0].image[0x300] = 0xAB;
  m.drives[0].modified = true;
  ASSERT_TRUE(SaveStateToFile(session, StatePath("disk.state")));

  m.drives[0].image[0x300] = 0;
  m.drives[0].modified = false;
  session.disks[0].image_path = "elsewhere";
  ASSERT_TRUE(LoadStateFromFile(session, StatePath("disk.state")));
  EXPECT_EQ(m.drives[0].image[0x300], 0xAB);
  EXPECT_TRUE(m.drives[0].modified);
  EXPECT_EQ(session.disks[0].image_path, image);
  EXPECT_EQ(DriveMenuTitle(session, 0), "Drive: 0 [game*]");
}

// A small .ssd whose catalogue reads soundly (400 sectors, no files).
std::vector<uint8_t> SoundDisc() {
  std::vector<uint8_t> bytes(10 * 256, 0x33);
  std::memset(bytes.data(), 'T', 8);
  std::memset(bytes.data() + 256, 0, 256);
  bytes[256 + 6] = 0x01;
  bytes[256 + 7] = 0x90;
  return bytes;
}

void WriteBytesTo(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<uint8_t> BytesOf(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// A state names its disk's file. In a later run that file holds something
// else: the state's disk is never written there (the question offers Save
// As... only, headless answers No and names the file), while a file that
// still holds a disc image gets the disk back as before.
TEST_F(SaveStateTest, AStateWritesItsDiskBackOnlyToADiscImage) {
  const std::string image = StatePath("game.ssd");
  WriteBytesTo(image, SoundDisc());
  headless_options.dialog_answers = {image};
  HandleMenuCommand(session, kCmdInsertDisk0);
  ASSERT_TRUE(m.drives[0].loaded);
  m.drives[0].image[0x300] = 0xAB;
  m.drives[0].modified = true;
  const std::string state = StatePath("disk.state");
  ASSERT_TRUE(SaveStateToFile(session, state));

  const std::vector<uint8_t> precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
  struct Case {
    const char* what;
    std::vector<uint8_t> now;  // what the file holds when the state is loaded
    bool written;
  } cases[] = {{"another file", precious, false},
               {"a disc image still", SoundDisc(), true},
               {"gone", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShutDownSession(session);
    ASSERT_TRUE(Start(session));  // a later run
    if (c.now.empty()) {
      fs::remove(image);
    } else {
      WriteBytesTo(image, c.now);
    }
    ASSERT_TRUE(LoadStateFromFile(session, state));
    EXPECT_EQ(session.disks[0].image_path, image);
    ASSERT_TRUE(m.drives[0].modified);
    shown_boxes.clear();
    ExitSession(session);
    ASSERT_GE(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].text.rfind("The data in Drive: 0 has been modified. Do you wish to "
                                        "save it?\r\rFile: " +
                                            image,
                                        0),
              0u);
    if (c.written) {
      EXPECT_EQ(shown_boxes[0].buttons, HostButtons::kYesNo);
      EXPECT_EQ(BytesOf(image)[0x300], 0xAB);
      EXPECT_TRUE(session.disks_not_saved.empty());
    } else {
      EXPECT_EQ(shown_boxes[0].buttons, HostButtons::kSaveAsNo);
      EXPECT_NE(shown_boxes[0].text.find(", named by the state loaded, no longer holds a .ssd disc "
                                         "image ("),
                std::string::npos);
      EXPECT_EQ(BytesOf(image), c.now);
      EXPECT_EQ(session.disks_not_saved, std::vector<std::string>{image});
      EXPECT_EQ(shown_boxes.back().text, "The data in Drive: 0 was not saved. File: " + image);
    }
  }
}

// The paths a state stores: relative to the program folder inside it,
// absolute outside it (a path relative to where the program started is made
// absolute first).
TEST_F(SaveStateTest, PathsAreStoredAbsoluteOrFromTheProgramFolder) {
  const std::string inside = StatePath("Disks/inside.ssd");
  fs::create_directories(fs::path(inside).parent_path());
  WriteBytesTo(inside, SoundDisc());
  InsertDiskImageFromPath(session, 0, inside);
  const fs::path outside_dir =
      fs::temp_directory_path() / ("corvale_state_outside_" + std::to_string(getpid()));
  fs::create_directories(outside_dir);
  const std::string outside = (outside_dir / "outside.ssd").string();
  WriteBytesTo(outside, SoundDisc());
  InsertDiskImageFromPath(session, 1, outside);
  const std::string state = StatePath("paths.state");
  ASSERT_TRUE(SaveStateToFile(session, state));
  auto loaded = std::make_unique<Machine>();
  StateMedia media;
  std::string why;
  ASSERT_TRUE(LoadMachine(BytesOf(state), loaded.get(), &media, &why)) << why;
  EXPECT_EQ(media.disk_paths[0], "Disks/inside.ssd");
  EXPECT_EQ(media.disk_paths[1], outside);
  EXPECT_EQ(media.tape_folder, "Tapes");
  EXPECT_TRUE(media.relative_to_program_folder);
  // Loaded from another directory, the paths still name the same files.
  const fs::path here = fs::current_path();
  fs::current_path(outside_dir);
  ASSERT_TRUE(LoadStateFromFile(session, state));
  fs::current_path(here);
  EXPECT_EQ(session.disks[0].image_path, AbsolutePath(inside));
  EXPECT_EQ(session.disks[1].image_path, outside);
  // The pure rules.
  EXPECT_EQ(PathForState("/prog/Disks/a.ssd", "/prog"), "Disks/a.ssd");
  EXPECT_EQ(PathForState("/prog/../elsewhere/a.ssd", "/prog"), "/elsewhere/a.ssd");
  EXPECT_EQ(PathForState("/program/a.ssd", "/prog"), "/program/a.ssd");
  EXPECT_EQ(PathForState("a.ssd", "/prog"), AbsolutePath(".") + "/a.ssd");
  std::error_code ec;
  fs::remove_all(outside_dir, ec);
}

// Quick Load (and Load State) with a modified disk: the disk is offered for
// saving first (Yes saves it); Cancel leaves the running machine as it was.
TEST_F(SaveStateTest, QuickLoadOffersAModifiedDiskFirst) {
  const std::string image = StatePath("game.ssd");
  WriteBytesTo(image, SoundDisc());
  InsertDiskImageFromPath(session, 0, image);
  ASSERT_TRUE(RunFrames(session, 5));
  HandleMenuCommand(session, kCmdQuickSave);
  ASSERT_TRUE(RunFrames(session, 5));
  m.drives[0].image[0x300] = 0xCD;
  m.drives[0].modified = true;
  const uint64_t now = m.run_loop.cycles_total;

  headless_options.answer = "cancel";
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdQuickLoad);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].buttons, HostButtons::kYesNoCancel);
  EXPECT_EQ(m.run_loop.cycles_total, now);
  EXPECT_TRUE(m.drives[0].modified);
  EXPECT_NE(BytesOf(image)[0x300], 0xCD);

  headless_options.answer.clear();  // the default, Yes
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdQuickLoad);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(BytesOf(image)[0x300], 0xCD);  // saved before the state came in
  EXPECT_LT(m.run_loop.cycles_total, now);
  EXPECT_FALSE(m.drives[0].modified);
  EXPECT_EQ(m.drives[0].image[0x300], 0x33);
}

// A UEF tape of three one-byte blocks, each after a stretch of carrier.
std::vector<uint8_t> SmallUef() {
  std::vector<uint8_t> uef = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
  for (uint8_t b : {0x2A, 0x2B, 0x2C}) {
    for (uint8_t x : {0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0x60, 0x00}) uef.push_back(x);
    for (uint8_t x : {0x00, 0x01, 0x01, 0x00, 0x00, 0x00}) uef.push_back(x);
    uef.push_back(b);
  }
  return uef;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The tape image in the deck travels with the state, with the tape's
// position; a state made with the folder in the deck puts the folder back;
// an image that cannot be read any more leaves the folder, from its start.
TEST_F(SaveStateTest, TheTapeImageAndItsPositionAreRestored) {
  const std::string image = StatePath("game.uef");
  WriteFile(image, SmallUef());
  ASSERT_TRUE(InsertTapeImage(session, image));
  m.tape_deck.position_block = 2;
  const UefTape inserted = session.uef;
  ASSERT_TRUE(SaveStateToFile(session, StatePath("tape.state")));
  session.tape_image.clear();
  session.uef = UefTape{};
  m.tape_deck.position_block = 0;
  ASSERT_TRUE(LoadStateFromFile(session, StatePath("tape.state")));
  EXPECT_EQ(session.tape_image, image);
  EXPECT_EQ(session.uef.events, inserted.events);
  EXPECT_EQ(session.uef.bytes, inserted.bytes);
  EXPECT_EQ(m.tape_deck.position_block, 2);
  EXPECT_EQ(TapeMenuTitle(session), "Tape: [game.uef]");

  // Saved with the folder in the deck: the image goes out again.
  session.tape_image.clear();
  ASSERT_TRUE(SaveStateToFile(session, StatePath("folder.state")));
  ASSERT_TRUE(InsertTapeImage(session, image));
  ASSERT_TRUE(LoadStateFromFile(session, StatePath("folder.state")));
  EXPECT_TRUE(session.tape_image.empty());

  // The image gone: a message, and the folder from its start.
  fs::remove(image);
  shown_boxes.clear();
  ASSERT_TRUE(LoadStateFromFile(session, StatePath("tape.state")));
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Tape image: " + image + " cannot be read.");
  EXPECT_TRUE(session.tape_image.empty());
  EXPECT_EQ(m.tape_deck.position_block, 0);
}

// A state file as an older build wrote it: its tape record whole, without the
// blocks' leads (version 1) and led by the ACIA's status and control bytes,
// no records of the ACIA and the serial ULA (the I/O page image held the
// ACIA's data register and the ULA's control register, and the system VIA's
// CA1 held the vertical sync inverted), the interrupt record with the ACIA's
// one-step event (version 1), and its paths without the tape image and the
// disks' layouts.
std::vector<uint8_t> AsOlderState(const std::vector<uint8_t>& state, const Machine& m) {
  std::vector<uint8_t> out(state.begin(), state.begin() + 20);  // magic and format
  auto get32 = [](const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  size_t at = 20;
  while (at + 12 <= state.size()) {
    const std::string tag(reinterpret_cast<const char*>(&state[at]), 4);
    const uint32_t length = get32(&state[at + 8]);
    std::vector<uint8_t> body(&state[at + 12], &state[at + 12] + length);
    at += 12 + length;
    if (tag == "END ") {
      const uint32_t crc =
          static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
      out.insert(out.end(), {'E', 'N', 'D', ' '});
      put32(1);
      put32(4);
      put32(crc);
      break;
    }
    if (tag == "ACIA" || tag == "SULA") continue;
    uint32_t version = get32(&state[at - length - 8]);
    uint32_t kept = length;
    if (tag == "TAPE") {
      // Today's record holds its buffer without the zero bytes at its end
      // (a length, then the bytes): as held, the buffer is whole.
      const size_t before = offsetof(TapeDeck, tape_buffer);
      const uint32_t used = get32(&body[before]);
      std::vector<uint8_t> whole(body.begin(), body.begin() + before);
      whole.insert(whole.end(), body.begin() + before + 4, body.begin() + before + 4 + used);
      whole.resize(before + kTapeBufferSize);
      whole.insert(whole.end(), body.begin() + before + 4 + used, body.end());
      body = whole;
      version = 1;
      kept = static_cast<uint32_t>(offsetof(TapeDeck, block_lead));
      body[3] = body[1];  // tape_playback
      body[2] = body[0];  // tape_active
      body[0] = m.acia.status;
      body[1] = m.acia.control;
    }
    if (tag == "SVIA") body[offsetof(Via6522, line_in)] ^= 1u << kViaLineCA1;
    if (tag == "INT ") {
      version = 1;
      body[10] = body[9];  // crashed
      body[9] = body[8];   // illegal_alert_shown
      body[8] = 0;         // the ACIA's event
    }
    if (tag == "MEM ") {
      body[offsetof(MemoryMap, ram) + 0xFE09] = m.acia.receive_data;
      body[offsetof(MemoryMap, ram) + 0xFE10] = m.serial_ula.control;
    }
    if (tag == "PATH") {
      // Without the disks' layouts (version 3) and the tape image (version 2).
      version = 1;
      kept = length - 8 - 4 -
             get32(body.data() + length - 12);  // an empty tape image: its length word only
      EXPECT_EQ(get32(body.data() + length - 12), 0u);
    }
    out.insert(out.end(), tag.begin(), tag.end());
    put32(version);
    put32(kept);
    out.insert(out.end(), body.begin(), body.begin() + kept);
  }
  return out;
}

TEST_F(SaveStateTest, StatesOfTheBuildBeforeStillLoad) {
  ASSERT_TRUE(RunFrames(session, 20));
  m.tape_deck.position_block = 3;
  // A byte waiting for a playback with the motor on.
  m.serial_ula.control = 0x85;
  m.acia = Acia6850{};
  m.acia.control = 0xD5;
  m.acia.status = kAciaReceiveFull;
  m.acia.receive_data = m.acia.transmit_data = 0x2A;
  AciaRefresh(m.acia);
  ASSERT_EQ(m.acia.status, 0x81);
  const std::vector<uint8_t> older = AsOlderState(SaveMachine(m, StateMedia{}), m);
  auto loaded = std::make_unique<Machine>();
  std::memset(static_cast<void*>(loaded.get()), 0, sizeof *loaded);
  StateMedia media;
  std::string why;
  ASSERT_TRUE(LoadMachine(older, loaded.get(), &media, &why)) << why;
  EXPECT_EQ(std::memcmp(&loaded->acia, &m.acia, sizeof m.acia), 0);
  EXPECT_EQ(loaded->serial_ula.control, m.serial_ula.control);
  EXPECT_EQ(std::memcmp(&loaded->tape_deck, &m.tape_deck, offsetof(TapeDeck, block_lead)), 0);
  // The image bytes the older build kept those registers in, as this run left them.
  loaded->memory_map.ram[0xFE09] = m.memory_map.ram[0xFE09];
  loaded->memory_map.ram[0xFE10] = m.memory_map.ram[0xFE10];
  // A state holds no picture: the next frame draws it.
  loaded->frame_buffer = m.frame_buffer;
  ExpectSameMachine(m, *loaded);
  EXPECT_EQ(std::memcmp(&loaded->interrupts, &m.interrupts, sizeof m.interrupts), 0);
  EXPECT_EQ(loaded->tape_deck.position_block, 3);
  EXPECT_TRUE(media.tape_image.empty());
  for (int k : {0, 1, kTapeBlockLimit - 1}) {
    EXPECT_EQ(loaded->tape_deck.block_lead[k], kTapeCarrierCycles);
    EXPECT_EQ(loaded->tape_deck.block_dummy_lead[k], kTapeNoDummy);
    EXPECT_EQ(loaded->tape_deck.block_byte_cycles[k], 0);
  }
}

// The file is compressed and small: the monitor with a program of random
// bytes (which compress worst) in 0800-6FFF, and a machine standing for a
// BASIC program under the BBC's operating system (its 32 KB of RAM, the
// operating system's image and two ROMs, all random) stay far below 256 KB;
// both load back to the machine they came from.
TEST_F(SaveStateTest, AStateIsCompressedAndSmall) {
  ASSERT_TRUE(RunFrames(session, 20));
  uint32_t seed = 12345;
  auto random_bytes = [&](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      p[i] = static_cast<uint8_t>(seed >> 16);
    }
  };
  random_bytes(m.memory_map.ram + 0x0800, 0x6800);
  ASSERT_TRUE(SaveStateToFile(session, StatePath("program.state")));
  const uintmax_t program = fs::file_size(StatePath("program.state"));
  EXPECT_GT(program, 0x6800u);           // the program's bytes do not compress
  EXPECT_LT(program, 0x6800u + 16384u);  // the rest does: the 64 KB and the records
  auto bbc = std::make_unique<Machine>(m);
  random_bytes(bbc->memory_map.ram, 0x8000);
  random_bytes(bbc->memory_map.ram + 0xC000, 0x3C00);
  random_bytes(bbc->memory_map.slots[15], kSlotSize);
  random_bytes(bbc->memory_map.slots[14], kSlotSize);
  const std::vector<uint8_t> file = CompressState(SaveMachine(*bbc, StateMedia{}));
  EXPECT_LT(file.size(), 256u * 1024);
  EXPECT_LT(file.size(), 0x8000u + 0x3C00u + 2 * kSlotSize + 16384u);
  Session other;
  ASSERT_TRUE(Start(other));
  StateMedia media;
  std::string why;
  ASSERT_TRUE(LoadMachine(file, other.machine.get(), &media, &why)) << why;
  const Machine& back = *other.machine;
  EXPECT_EQ(std::memcmp(back.memory_map.ram, bbc->memory_map.ram, sizeof back.memory_map.ram), 0);
  EXPECT_EQ(std::memcmp(back.memory_map.slots, bbc->memory_map.slots, sizeof back.memory_map.slots),
            0);
  ASSERT_TRUE(LoadStateFromFile(other, StatePath("program.state")));
  EXPECT_EQ(std::memcmp(other.machine->memory_map.ram, m.memory_map.ram, 0x8000), 0);
  ShutDownSession(other);
}

// A compressed file damaged in its compressed part, or cut, is refused and
// the machine left as it was; a plain file of format 3 (before compression)
// is read, one of format 2 refused as before.
TEST_F(SaveStateTest, CompressedAndOlderFormats) {
  ASSERT_TRUE(RunFrames(session, 20));
  const std::vector<uint8_t> plain = SaveMachine(m, StateMedia{});
  const std::vector<uint8_t> file = CompressState(plain);
  ASSERT_LT(file.size(), plain.size());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;  // nullptr: loads
  };
  std::vector<uint8_t> changed = file, cut = file, format3 = plain, format2 = plain;
  changed[file.size() / 2] ^= 0x10;
  cut.resize(file.size() - 10);
  auto set_format = [](std::vector<uint8_t>& b, uint8_t format) {
    b[16] = format;
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size() - 16)));
    for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<uint8_t>(crc >> (8 * k));
  };
  set_format(format3, 3);
  set_format(format2, 2);
  const Case cases[] = {
      {"compressed", file, nullptr},
      {"a compressed byte changed", changed, "it is damaged (its compression)."},
      {"cut", cut, "it is damaged (its compression)."},
      {"format 3, plain", format3, nullptr},
      {"format 2", format2,
       "it was saved by an older version of Corvale (format 2), whose records this one cannot "
       "read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session other;
    ASSERT_TRUE(Start(other));
    ASSERT_TRUE(RunFrames(other, 3));
    auto before = std::make_unique<Machine>(*other.machine);
    StateMedia media;
    std::string why;
    const bool loaded = LoadMachine(c.bytes, other.machine.get(), &media, &why);
    EXPECT_EQ(loaded, c.why == nullptr) << why;
    if (c.why) {
      EXPECT_EQ(why, c.why);
      EXPECT_EQ(std::memcmp(before.get(), other.machine.get(), sizeof(Machine)), 0);
    } else {
      EXPECT_EQ(std::memcmp(other.machine->memory_map.ram, m.memory_map.ram, 0x10000), 0);
    }
    ShutDownSession(other);
  }
}

TEST_F(SaveStateTest, QuickSaveAndQuickLoadUseTheSlotUnderTheProgramFolder) {
  ASSERT_TRUE(RunFrames(session, 10));
  HandleMenuCommand(session, kCmdQuickSave);
  EXPECT_TRUE(fs::exists(folder_ / "States" / "quick.state"));
  const uint64_t saved_at = m.run_loop.cycles_total;
  ASSERT_TRUE(RunFrames(session, 10));
  HandleMenuCommand(session, kCmdQuickLoad);
  EXPECT_EQ(m.run_loop.cycles_total, saved_at);
}

}  // namespace

namespace {

// The command line: --save-state at a frame, then --load-state in a second
// run, which goes on from that frame exactly as the first run did.
TEST(SaveStateCommandLine, ASecondRunLoadedFromTheStateEndsLikeTheFirst) {
  e2e::FolderCopy folder("state_cli");
  const std::string state = folder.Sub("at60.state");
  const std::string first = folder.Sub("first.bin"), second = folder.Sub("second.bin");
  const std::vector<std::string> common = {"--dir",  folder.path(), "--frames", "120",
                                           "--type", "HELP\n@70",   "--cpu"};
  std::vector<std::string> a = common;
  a.insert(a.end(), {"--save-state", state + "@60", "--dump-memory", "0:10000:" + first});
  std::vector<std::string> b = common;
  b.insert(b.end(), {"--load-state", state, "--dump-memory", "0:10000:" + second});
  const e2e::RunResult ra = e2e::RunHeadless(a);
  ASSERT_EQ(ra.status, 0) << ra.err;
  const e2e::RunResult rb = e2e::RunHeadless(b);
  ASSERT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(ra.out, rb.out);  // the --cpu line
  EXPECT_EQ(e2e::ReadBytes(first), e2e::ReadBytes(second));
  // HELP was typed after the save, so it is in both.
  const std::vector<uint8_t> memory = e2e::ReadBytes(first);
  const std::string page(memory.begin() + 0x7C00, memory.begin() + 0x7C00 + 1000);
  EXPECT_NE(page.find("HELP"), std::string::npos);
}

TEST(SaveStateCommandLine, AStateThatCannotBeLoadedEndsTheRunWithStatusThree) {
  e2e::FolderCopy folder("state_cli_bad");
  const std::string state = folder.Sub("bad.state");
  std::FILE* f = std::fopen(state.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a state", f);
  std::fclose(f);
  const e2e::RunResult r =
      e2e::RunHeadless({"--dir", folder.path(), "--frames", "5", "--load-state", state});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("cannot be loaded"), std::string::npos) << r.err;
}

}  // namespace
