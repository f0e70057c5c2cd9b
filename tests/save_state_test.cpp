// Save states: a state saved after N frames and loaded into a fresh session
// runs the next M frames exactly as the original run did; damaged, cut and
// newer files are refused and leave the running machine untouched; the disk
// images the machine holds travel with the state.
#include "media/save_state.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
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
  EXPECT_EQ(std::memcmp(&a.run_loop, &b.run_loop, sizeof a.run_loop), 0);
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

// A state file as an older build wrote it: its tape record without the
// blocks' leads (version 1) and led by the ACIA's status and control bytes,
// no records of the ACIA and the serial ULA (the I/O page image held the
// ACIA's data register and the ULA's control register, and the system VIA's
// CA1 held the vertical sync inverted), the interrupt record with the ACIA's
// one-step event (version 1), and its paths without the tape image.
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
      version = 1;
      kept = length - 4 -
             get32(body.data() + length - 4);  // an empty tape image: its length word only
      EXPECT_EQ(get32(body.data() + length - 4), 0u);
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
