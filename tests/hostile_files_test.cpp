// Hostile host files and failing saves: a FIFO, a device, a directory or an
// oversized file where a disk image, ROM, corvale.config, joy.config, tape
// file or state is read gets its message and never hangs (a sound.dat left
// from an older version is not read at all);
// saves never write through a link; the save question names the file; a
// configuration that fails at a later power-up still offers the disks; the
// trace file stops at its limit; command-line numbers are strict; a state
// with a bool byte other than 0 or 1 is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "diag/crash.h"
#include "formats/config.h"
#include "formats/joystick_mapping.h"
#include "hosts/headless/headless.h"
#include "machine_folder.h"
#include "media/disks.h"
#include "media/save_state.h"
#include "media/tapes.h"
#include "session/commands.h"
#include "session/session.h"
#include "storage/tape_blocks.h"

namespace {

namespace fs = std::filesystem;

// Starts with a space because the tests append it straight after "File: " and a path or bare name.
// It is a plain pointer, so expressions that join it to a string literal wrap it in std::string
// first.
const char* kCannotOpen = " cannot be opened. File may be in use or read only.";

// Matches the whole text of a box, so a message with a different path or ending does not count. It
// looks at every box still in shown_boxes, which is why tests with several steps clear that list
// before the step they check.
bool Shown(const std::string& text) {
  for (const ShownBox& b : shown_boxes)
    if (b.text == text) return true;
  return false;
}

// For boxes where just a part of the wording matters; the rest of the text may vary without
// failing the test.
bool ShownContaining(const std::string& part) {
  for (const ShownBox& b : shown_boxes)
    if (b.text.find(part) != std::string::npos) return true;
  return false;
}

// The hostile things a path can be, made in the test's folder.
enum class Hostile { kFifo, kDevZero, kDirectory, kTooLarge };

// Puts the chosen obstacle at name inside the scratch folder, creating parent folders as needed.
// The path must be free beforehand: mkfifo fails and create_symlink throws when something is
// already there, so loops that reuse a name remove it first. large is the file size in bytes and
// matters for kTooLarge alone.
void Make(const ScratchFolder& f, const std::string& name, Hostile kind, size_t large = 0) {
  const std::string path = f.Sub(name);
  fs::create_directories(fs::path(path).parent_path());
  switch (kind) {
    // A failed ASSERT leaves this helper, not the test that called it. A FIFO is the case that
    // could hang: a plain blocking open for reading waits until some writer appears.
    case Hostile::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    // A link to an endless device: a reader that loops until end of file would never finish.
    // Removing the path later removes the link, not the device.
    case Hostile::kDevZero: fs::create_symlink("/dev/zero", path); break;
    case Hostile::kDirectory: fs::create_directories(path); break;
    case Hostile::kTooLarge: f.WriteBytes(name, std::vector<uint8_t>(large, 0x11)); break;
  }
}

class HostileFilesTest : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    // Made up front because several tests place links here with create_symlink, which does not
    // create parent folders.
    fs::create_directories(folder_.Sub("Disks"));
    fs::create_directories(folder_.Sub("Tapes"));
  }
  // A disk in drive 0 from Disks/name, then a guest write marks it modified.
  void InsertModified(const std::string& name, const std::vector<uint8_t>& bytes) {
    folder_.WriteBytes("Disks/" + name, bytes);
    InsertDiskImageFromPath(session, 0, folder_.Sub("Disks/" + name));
    ASSERT_TRUE(m.drives[0].loaded);
    // The change is made in memory only, so the file still holds its old byte at 0x300. Finding
    // 0x5A there later proves that a save really reached the file; the callers pass 0x800 bytes so
    // that this offset lies inside the image.
    m.drives[0].image[0x300] = 0x5A;
    m.drives[0].modified = true;
  }
};

// ---- Reads: nothing hangs, every failure has its message ----

TEST_F(HostileFilesTest, DiskImagesThatAreNotRegularFilesAreRefusedAndTheDriveKeptAsItWas) {
  // The oversized case leaves message empty, since its text carries the size limit and no path and
  // is compared separately below.
  struct Case {
    Hostile kind;
    std::string message;  // after the path
  };
  const Case cases[] = {
      {Hostile::kFifo, kCannotOpen},
      {Hostile::kDevZero, kCannotOpen},
      {Hostile::kDirectory, kCannotOpen},
      {Hostile::kTooLarge, ""},
  };
  ASSERT_TRUE(Start());
  // Filled with 0x77 so that a refused insert which still touched the drive would show: the
  // oversized file holds 0x11 and the device yields zeros. The last byte, 0x3FF, is checked after
  // every case.
  folder_.WriteBytes("Disks/good.ssd", std::vector<uint8_t>(0x400, 0x77));
  InsertDiskImageFromPath(session, 0, folder_.Sub("Disks/good.ssd"));
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "Disks/bad" + std::to_string(n++);
    // One byte past the limit, the smallest size that must be refused.
    Make(folder_, name, c.kind, kDiskImageSize + 1);
    shown_boxes.clear();
    InsertDiskImageFromPath(session, 0, folder_.Sub(name));
    // Exactly one box: a refusal must neither pass silently nor be reported twice. It is an ASSERT
    // because the next lines index the first box.
    ASSERT_EQ(shown_boxes.size(), 1u) << name;
    if (c.kind == Hostile::kTooLarge)
      EXPECT_EQ(shown_boxes[0].text, "Disk images cannot be larger than 204800 bytes.");
    else
      EXPECT_EQ(shown_boxes[0].text, "File: " + folder_.Sub(name) + c.message);
    EXPECT_EQ(session.disks[0].image_path, folder_.Sub("Disks/good.ssd")) << name;
    EXPECT_EQ(m.drives[0].image[0x3FF], 0x77) << name;
  }
}

TEST_F(HostileFilesTest, ConfigurationThatCannotBeReadSaysSoNotThatNoOsWasLoaded) {
  for (Hostile kind : {Hostile::kDirectory, Hostile::kFifo, Hostile::kDevZero}) {
    fs::remove(folder_.Sub("corvale.config"));
    Make(folder_, "corvale.config", kind);
    EXPECT_FALSE(Start());
    EXPECT_TRUE(Shown("File: corvale.config" + std::string(kCannotOpen)));
    EXPECT_FALSE(Shown("MOS ROM was not loaded."));
    EXPECT_TRUE(Shown("Problems found with corvale.config file."));
    ShutDownSession(session);
    fs::remove_all(folder_.Sub("corvale.config"));
  }
}

// A corvale.config over 1 MB is said to be too large, not that it cannot be
// opened; a zero-length or short operating-system image is refused with a
// message rather than leaving the processor at 0000.
TEST_F(HostileFilesTest, OversizedConfigurationAndShortOperatingSystemsSaySo) {
  Make(folder_, "corvale.config", Hostile::kTooLarge, (1 << 20) + 1);
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Shown("File: corvale.config is too large (more than 1048576 bytes)."));
  EXPECT_FALSE(Shown("File: corvale.config" + std::string(kCannotOpen)));
  EXPECT_TRUE(Shown("Problems found with corvale.config file."));
  ShutDownSession(session);
  // (The only file in Roms/, so no other image is found in its place.)
  fs::remove(folder_.Sub("Roms/OS"));
  for (size_t size : {size_t(0), size_t(100), size_t(16383)}) {
    SCOPED_TRACE(size);
    folder_.WriteBytes("Roms/SHORT", std::vector<uint8_t>(size, 0xEA));
    folder_.Write("corvale.config", "SOCKET MOS SHORT\n");
    EXPECT_FALSE(Start());
    EXPECT_TRUE(Shown("ROM file: SHORT is shorter than 0x4000 bytes (" + std::to_string(size) +
                      "), so it cannot be the operating system."));
    EXPECT_TRUE(Shown("MOS ROM was not loaded."));
    EXPECT_FALSE(m.memory_map.mos_loaded);
    ShutDownSession(session);
  }
}

TEST_F(HostileFilesTest, RomSocketsNamingWhatIsNotARomSaySo) {
  struct Case {
    Hostile kind;
    bool too_large;
  };
  const Case cases[] = {{Hostile::kDirectory, false},
                        {Hostile::kFifo, false},
                        {Hostile::kDevZero, false},
                        {Hostile::kTooLarge, true}};
  // No other operating system in Roms/ to fall back on.
  fs::rename(folder_.Sub("Roms/OS"), folder_.Sub("OS"));
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "ROM" + std::to_string(n++);
    Make(folder_, "Roms/" + name, c.kind, 10 << 20);
    folder_.Write("corvale.config", "SOCKET MOS " + name + "\n");
    EXPECT_FALSE(Start()) << name;
    if (c.too_large)
      EXPECT_TRUE(Shown("ROM file: " + name + " is larger than 0x4000 bytes.")) << name;
    else
      EXPECT_TRUE(Shown("File: " + name + kCannotOpen)) << name;
    EXPECT_TRUE(Shown("MOS ROM was not loaded.")) << name;
    EXPECT_FALSE(m.memory_map.mos_loaded);
    ShutDownSession(session);
  }
  // A sideways slot naming a directory is said so too, and the machine starts.
  fs::rename(folder_.Sub("OS"), folder_.Sub("Roms/OS"));
  Make(folder_, "Roms/Folder", Hostile::kDirectory);
  folder_.Write("corvale.config", "SOCKET MOS OS\nSOCKET 15 ROM Folder\n");
  EXPECT_TRUE(Start());
  EXPECT_TRUE(Shown("File: Folder" + std::string(kCannotOpen)));
}

// The sound is synthesised: a Sound/sound.dat left from an older version is
// never opened, so not even a FIFO there (which would block a read) matters.
TEST_F(HostileFilesTest, LeftoverSoundDataIsNeverOpened) {
  for (Hostile kind : {Hostile::kDirectory, Hostile::kFifo}) {
    fs::remove_all(folder_.Sub("Sound"));
    Make(folder_, "Sound/sound.dat", kind);
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    InitSession(session, folder_.path(), 1);
    EXPECT_FALSE(ShownContaining("sound.dat"));
    EXPECT_TRUE(session.sound.available);
    ShutDownSession(session);
  }
}

TEST_F(HostileFilesTest, JoystickMappingThatIsNotARegularFileIsNoMapping) {
  ASSERT_TRUE(Start());
  m.joystick_state.joystick_present[0] = true;
  for (Hostile kind : {Hostile::kDirectory, Hostile::kFifo, Hostile::kDevZero}) {
    fs::remove_all(folder_.Sub("Disks/joy.config"));
    Make(folder_, "Disks/joy.config", kind);
    ReadJoystickMapping(session, folder_.Sub("Disks"));
    EXPECT_FALSE(session.joystick_mapping.active);
  }
  // The control case: the same session and folder with a proper file give an active mapping, so
  // the refusals above come from the kind of file and not from the set-up.
  fs::remove_all(folder_.Sub("Disks/joy.config"));
  folder_.Write("Disks/joy.config", "LEFT Z Left\n");
  ReadJoystickMapping(session, folder_.Sub("Disks"));
  EXPECT_TRUE(session.joystick_mapping.active);
  // The middle field, Z, does not appear in the text; only the direction and its description do.
  EXPECT_EQ(JoystickMappingText(session.joystick_mapping), "LEFT: Left\n");
}

TEST_F(HostileFilesTest, JoystickMappingDescriptionWithANulKeepsItsLine) {
  const char text[] = "UP Z a\0b\nDOWN X Down\n";
  JoystickMapping mapping{};
  // The length comes from sizeof less the closing NUL, giving 21 bytes. strlen would stop at the
  // embedded NUL after 6 and the DOWN line would never be seen.
  ApplyJoystickMapping(mapping, reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
  // The description ends at the NUL, so "a" stays and "b" is dropped, while the following line is
  // still read in full.
  EXPECT_EQ(JoystickMappingText(mapping), "UP: a\nDOWN: Down\n");
}

TEST_F(HostileFilesTest, TapeFilesThatAreNotRegularFilesAreNotFound) {
  ASSERT_TRUE(Start());
  session.tape_folder = folder_.Sub("Tapes");
  Make(folder_, "Tapes/PIPE", Hostile::kFifo);
  Make(folder_, "Tapes/ZERO", Hostile::kDevZero);
  for (const char* name : {"PIPE", "ZERO"}) {
    // Cleared for each name so that the message for PIPE cannot satisfy the check for ZERO.
    shown_boxes.clear();
    StartTapeBuild(m.tape_deck);
    EXPECT_FALSE(AddTapeFile(session, name, false));
    EXPECT_TRUE(Shown("Tape file not found: " + folder_.Sub("Tapes/") + name));
  }
  // A whole-folder playback passes over them; a FIFO as a companion is no companion.
  folder_.WriteBytes("Tapes/DATA", {1, 2, 3});
  Make(folder_, "Tapes/DATA.inf", Hostile::kFifo);
  uint32_t load = 1, exec = 1;
  // The data file itself is fine; the FIFO beside it must make the read return false at once and
  // not wait for a writer.
  EXPECT_FALSE(ReadInfFile(folder_.Sub("Tapes/DATA"), &load, &exec));
  fs::remove(folder_.Sub("Tapes/DATA.inf"));
  folder_.Write("Tapes/DATA.inf", "DATA 1900 8023\n");
  shown_boxes.clear();
  // A zero first byte means that no name is requested, which selects playback of the whole folder.
  m.memory_map.ram[kRequestedNameAddress] = 0;
  EXPECT_TRUE(PrepareTapeBuffer(session));
  EXPECT_TRUE(shown_boxes.empty());
  // Of PIPE, ZERO, DATA and DATA.inf only DATA yields a block. Its three bytes fit in one, and the
  // companion is not recorded as a file of its own.
  EXPECT_EQ(m.tape_deck.block_count, 1);
}

TEST_F(HostileFilesTest, StatesThatAreNotRegularFilesAreRefused) {
  ASSERT_TRUE(Start());
  for (Hostile kind : {Hostile::kFifo, Hostile::kDevZero, Hostile::kDirectory}) {
    // The enum value makes the names differ (state0, state1, state2), so nothing has to be removed
    // between rounds.
    const std::string name = "state" + std::to_string(static_cast<int>(kind));
    Make(folder_, name, kind);
    shown_boxes.clear();
    EXPECT_FALSE(LoadStateFromFile(session, folder_.Sub(name)));
    EXPECT_TRUE(Shown("File: " + folder_.Sub(name) + kCannotOpen));
  }
}

// ---- Writes go only where they should ----

TEST_F(HostileFilesTest, DiskSaveNeverFollowsALinkAtItsTemporaryNames) {
  ASSERT_TRUE(Start());
  InsertModified("IMG.ssd", std::vector<uint8_t>(0x800, 0x00));
  // A dangling link at the first temporary name, a file elsewhere behind a
  // link at the second, and a plain file at the third (a stale temporary,
  // which the save removes).
  const std::string outside = folder_.Sub("outside.bin");
  folder_.Write("outside.bin", "keep");
  fs::create_symlink(folder_.Sub("nowhere.bin"), folder_.Sub("Disks/IMG.ssd.corvale-save"));
  fs::create_symlink(outside, folder_.Sub("Disks/IMG.ssd.corvale-save1"));
  folder_.Write("Disks/IMG.ssd.corvale-save2", "other");
  shown_boxes.clear();
  SaveDiskImage(session, 0);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text,
            "Temporary files left beside File: " + folder_.Sub("Disks/IMG.ssd") +
                " by a save that did not finish were removed: IMG.ssd.corvale-save2");
  EXPECT_FALSE(m.drives[0].modified);
  EXPECT_FALSE(fs::is_symlink(folder_.Sub("Disks/IMG.ssd")));
  EXPECT_TRUE(fs::is_regular_file(folder_.Sub("Disks/IMG.ssd")));
  const std::vector<uint8_t> saved = folder_.Read("Disks/IMG.ssd");
  ASSERT_EQ(saved.size(), 0x800u);
  EXPECT_EQ(saved[0x300], 0x5A);
  EXPECT_FALSE(fs::exists(folder_.Sub("nowhere.bin")));
  EXPECT_EQ(folder_.Read("outside.bin"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(folder_.Sub("Disks/IMG.ssd.corvale-save2")));
  // The links stay, and the temporary file actually used is gone.
  EXPECT_TRUE(fs::is_symlink(folder_.Sub("Disks/IMG.ssd.corvale-save")));
  EXPECT_TRUE(fs::is_symlink(folder_.Sub("Disks/IMG.ssd.corvale-save1")));
  int entries = 0;
  for (const auto& e : fs::directory_iterator(folder_.Sub("Disks"))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3);
}

TEST_F(HostileFilesTest, DiskSaveOverADirectoryFailsAndKeepsTheChanges) {
  ASSERT_TRUE(Start());
  InsertModified("IMG.ssd", std::vector<uint8_t>(0x800, 0x00));
  // The image lives on in the drive, so its file can be swapped for a directory. That makes the
  // save fail at its target, with the data still in memory.
  fs::remove(folder_.Sub("Disks/IMG.ssd"));
  fs::create_directories(folder_.Sub("Disks/IMG.ssd"));
  shown_boxes.clear();
  SaveDiskImage(session, 0);
  EXPECT_TRUE(Shown("File: " + folder_.Sub("Disks/IMG.ssd") + kCannotOpen));
  // The flag must survive a failed save, since it marks the drive as still holding unsaved
  // changes.
  EXPECT_TRUE(m.drives[0].modified);
  // A failed save must also clean up: no temporary file may stay beside the target.
  for (const auto& e : fs::directory_iterator(folder_.Sub("Disks")))
    EXPECT_EQ(e.path().string().find(".corvale-save"), std::string::npos) << e.path();
}

TEST_F(HostileFilesTest, SaveQuestionNamesTheFile) {
  ASSERT_TRUE(Start());
  InsertModified("IMG.ssd", std::vector<uint8_t>(0x800, 0x00));
  shown_boxes.clear();
  ExitSession(session);
  ASSERT_EQ(shown_boxes.size(), 1u);
  // The full text is compared, including the carriage returns that separate its lines, so the file
  // name must follow the question in this exact layout.
  EXPECT_EQ(shown_boxes[0].text,
            "The data in Drive: 0 has been modified. Do you wish to save it?\r\rFile: " +
                folder_.Sub("Disks/IMG.ssd"));
}

TEST_F(HostileFilesTest, ConfigurationFailingAtALaterPowerUpStillOffersTheModifiedDisk) {
  ASSERT_TRUE(Start());
  InsertModified("IMG.ssd", std::vector<uint8_t>(0x800, 0x00));
  folder_.Write("corvale.config", "SOCKET MOS Missing\n");
  fs::remove(folder_.Sub("Roms/OS"));  // nothing in Roms/ to fall back on
  headless_options.answer = "yes";
  EXPECT_FALSE(PowerUp(session));
  EXPECT_TRUE(session.config_failed);
  shown_boxes.clear();
  ExitSession(session);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text.rfind("The data in Drive: 0 has been modified.", 0), 0u);
  EXPECT_EQ(folder_.Read("Disks/IMG.ssd")[0x300], 0x5A);
}

// A recording of name with the given data, cut to `bytes` bytes of the stream.
void Record(TapeDeck& t, const std::string& name, const std::vector<uint8_t>& data) {
  // Begins a fresh build, so the write_position and block_count that callers pass on to
  // SaveRecordedTape describe this recording and not an earlier one.
  StartTapeBuild(t);
  // The two addresses come back as hexadecimal text in the companion file: PROG gives "PROG 1900
  // 8023".
  ASSERT_TRUE(AddTapeData(t, name, 0x1900, 0x8023, data.data(), data.size(), false));
}

TEST_F(HostileFilesTest, TapeSaveNeverWritesThroughALinkInTheFolder) {
  ASSERT_TRUE(Start());
  session.tape_folder = folder_.Sub("Tapes");
  folder_.Write("outside", "keep");
  struct Case {
    std::string link;  // the name in the tape folder that links outside
    std::string message_path;
  };
  // A tape is saved as two files, so each is tried as the link. The message must name the one that
  // was blocked, not always the data file.
  const Case cases[] = {{"PROG", folder_.Sub("Tapes/PROG")},
                        {"PROG.inf", folder_.Sub("Tapes/PROG.inf")}};
  for (const Case& c : cases) {
    // Starts from an empty folder, so files saved in the first round cannot get in the way of the
    // second.
    fs::remove_all(folder_.Sub("Tapes"));
    fs::create_directories(folder_.Sub("Tapes"));
    fs::create_symlink(folder_.Sub("outside"), folder_.Sub("Tapes/" + c.link));
    Record(m.tape_deck, "PROG", {1, 2, 3, 4});
    shown_boxes.clear();
    SaveRecordedTape(session, m.tape_deck.write_position, m.tape_deck.block_count);
    EXPECT_TRUE(Shown("File: " + c.message_path + kCannotOpen)) << c.link;
    EXPECT_EQ(folder_.Read("outside"), std::vector<uint8_t>({'k', 'e', 'e', 'p'})) << c.link;
    // The save refuses the link and leaves it in place. Replacing it would spare the outside file
    // too, but would not give the expected message.
    EXPECT_TRUE(fs::is_symlink(folder_.Sub("Tapes/" + c.link))) << c.link;
  }
}

TEST_F(HostileFilesTest, TapeSaveReplacesAnOldFileWholeAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(Start());
  session.tape_folder = folder_.Sub("Tapes");
  // Twelve bytes, longer than the three that replace them, so a write over the old file without
  // shortening it would leave a visible tail.
  folder_.Write("Tapes/PROG", "old contents");
  Record(m.tape_deck, "PROG", {9, 8, 7});
  shown_boxes.clear();
  SaveRecordedTape(session, m.tape_deck.write_position, m.tape_deck.block_count);
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(folder_.Read("Tapes/PROG"), std::vector<uint8_t>({9, 8, 7}));
  const std::vector<uint8_t> inf = folder_.Read("Tapes/PROG.inf");
  // The companion holds exactly this text, with no newline at its end.
  EXPECT_EQ(std::string(inf.begin(), inf.end()), "PROG 1900 8023");
  for (const auto& e : fs::directory_iterator(folder_.Sub("Tapes")))
    EXPECT_EQ(e.path().string().find(".corvale-save"), std::string::npos) << e.path();
}

TEST_F(HostileFilesTest, EmptyTapeRecordingsAreSavedAsEmptyFiles) {
  ASSERT_TRUE(Start());
  session.tape_folder = folder_.Sub("Tapes");
  // No data bytes at all: an empty file with its companion.
  Record(m.tape_deck, "EMPTY", {});
  shown_boxes.clear();
  SaveRecordedTape(session, m.tape_deck.write_position, m.tape_deck.block_count);
  EXPECT_TRUE(shown_boxes.empty());
  ASSERT_TRUE(fs::is_regular_file(folder_.Sub("Tapes/EMPTY")));
  EXPECT_EQ(fs::file_size(folder_.Sub("Tapes/EMPTY")), 0u);
  EXPECT_TRUE(fs::is_regular_file(folder_.Sub("Tapes/EMPTY.inf")));
  // The first block cut short after its name: an empty file and the CRC message.
  Record(m.tape_deck, "CUT", {1, 2, 3});
  shown_boxes.clear();
  // Passes 8 in place of write_position, so the stream ends after eight bytes while the deck still
  // counts its block. The name is known by then but no data byte is, which gives an empty CUT
  // together with the error.
  SaveRecordedTape(session, 8, m.tape_deck.block_count);
  EXPECT_TRUE(Shown("Tape data CRC error on save."));
  ASSERT_TRUE(fs::is_regular_file(folder_.Sub("Tapes/CUT")));
  EXPECT_EQ(fs::file_size(folder_.Sub("Tapes/CUT")), 0u);
}

// ---- Links in Trace/ are never followed ----

// A link named like the trace file: starting and stopping the trace leaves
// its target whole (it was emptied, then written), and says why.
TEST_F(HostileFilesTest, TheTraceFileIsNeverWrittenThroughALink) {
  ASSERT_TRUE(Start());
  folder_.Write("victim.txt", "precious");
  fs::create_symlink(folder_.Sub("victim.txt"), folder_.Sub("Trace/Corvale System Trace.txt"));
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdTraceCpu);
  HandleMenuCommand(session, kCmdStartTracing);
  EXPECT_TRUE(Shown("File: " + session.trace_path + kCannotOpen));
  for (int i = 0; i < 2500; ++i) ASSERT_TRUE(StepSession(session));
  HandleMenuCommand(session, kCmdStopTracing);
  EXPECT_EQ(folder_.Read("victim.txt"),
            std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_TRUE(fs::is_symlink(folder_.Sub("Trace/Corvale System Trace.txt")));
  // Once the link is gone the trace goes to a file of its own.
  fs::remove(folder_.Sub("Trace/Corvale System Trace.txt"));
  HandleMenuCommand(session, kCmdStartTracing);
  for (int i = 0; i < 2500; ++i) ASSERT_TRUE(StepSession(session));
  HandleMenuCommand(session, kCmdStopTracing);
  EXPECT_FALSE(fs::is_symlink(folder_.Sub("Trace/Corvale System Trace.txt")));
  EXPECT_GT(fs::file_size(folder_.Sub("Trace/Corvale System Trace.txt")), 0u);
  EXPECT_EQ(folder_.Read("victim.txt").size(), 8u);
}

// Links named like the crash dumps (to a file, and dangling): a crash writes
// 32 KB of memory into neither; the dumps with plain names are written.
TEST_F(HostileFilesTest, CrashDumpsAreNeverWrittenThroughALink) {
  ASSERT_TRUE(Start());
  folder_.Write("victim.bin", "precious");
  const std::string full = "Trace/Corvale Memory Dump Full 0000_7fff.bin";
  const std::string paged = "Trace/Corvale Memory Dump Paged ROM 8000_bfff.bin";
  fs::create_symlink(folder_.Sub("victim.bin"), folder_.Sub(full));
  fs::create_symlink(folder_.Sub("nowhere.bin"), folder_.Sub(paged));
  m.memory_map.ram[0x2000] = 0x02;  // a halting opcode
  m.cpu.pc = 0x2000;
  AttendAll(m);
  shown_boxes.clear();
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(folder_.Read("victim.bin"),
            std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_FALSE(fs::exists(folder_.Sub("nowhere.bin")));
  EXPECT_TRUE(fs::is_symlink(folder_.Sub(full)));
  EXPECT_TRUE(Shown("File: " + folder_.Sub(full) + kCannotOpen));
  EXPECT_TRUE(Shown("File: " + folder_.Sub(paged) + kCannotOpen));
  EXPECT_EQ(fs::file_size(folder_.Sub("Trace/Corvale Memory Dump Partial 0e00_7fff.bin")),
            0x8000u - 0x0E00u);
  EXPECT_EQ(fs::file_size(folder_.Sub("Trace/Corvale Memory Dump SWRAM 0 8000_bfff.bin")), 0x4000u);
  // Nothing but the dumps and the links is left in the folder.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(folder_.Sub("Trace"))) {
    EXPECT_EQ(e.path().string().find(".corvale-save"), std::string::npos) << e.path();
    ++entries;
  }
  EXPECT_EQ(entries, 4);
}

// ---- The trace file's limit ----

TEST_F(HostileFilesTest, TraceStopsAtItsSizeLimitWithAMessage) {
  ASSERT_TRUE(Start());
  // Small enough to be reached in moments; the limit counts bytes and appears unchanged in the
  // message.
  session.settings.trace_file_limit = 20000;
  // The CPU trace is selected before tracing starts, and the ASSERT below confirms that it is
  // running; without that the loop would end at once and prove nothing.
  HandleMenuCommand(session, kCmdTraceCpu);
  HandleMenuCommand(session, kCmdStartTracing);
  ASSERT_TRUE(m.trace.tracing);
  // Each batch is a thousand lines, well over the limit: the first one stops it.
  for (int i = 0; i < 5000 && m.trace.tracing; ++i) ASSERT_TRUE(StepSession(session));
  EXPECT_FALSE(m.trace.tracing);
  const std::string trace = folder_.Sub("Trace/Corvale System Trace.txt");
  EXPECT_LE(fs::file_size(trace), 20000u);
  // The lower bound shows that the batch crossing the limit is written as far as it fits. Dropping
  // it whole would leave the file far shorter, as the first batch alone exceeds 20,000 bytes.
  EXPECT_GT(fs::file_size(trace), 15000u);
  EXPECT_TRUE(Shown("Trace file: " + session.trace_path +
                    " has reached its size limit of 20000 bytes. Tracing has stopped."));
  // The machine runs on without tracing and the file stays as it was.
  const auto size = fs::file_size(trace);
  // Runs long enough that continued tracing would be sure to change the file size.
  ASSERT_TRUE(Iterate(3000));
  EXPECT_EQ(fs::file_size(trace), size);
}

TEST(HostileFiles, TraceLimitOption) {
  HeadlessOptions o;
  std::string error;
  bool help = false;
  ASSERT_TRUE(ParseHeadlessOptions({"--trace-limit", "4096"}, &o, &error, &help)) << error;
  EXPECT_EQ(o.trace_limit, 4096);
  // Covers zero, signs, a leading space, a trailing letter and 2^63, which is one more than a
  // signed 64-bit number can hold.
  for (const char* bad : {"0", "-1", "+5", " 5", "9223372036854775808", "1k"}) {
    HeadlessOptions p;
    EXPECT_FALSE(ParseHeadlessOptions({"--trace-limit", bad}, &p, &error, &help)) << bad;
  }
}

// ---- Strict numbers on the command line ----

TEST(HostileFiles, CommandLineNumbersAreStrict) {
  // Each entry is an option with its argument and whether parsing must succeed. Accepted values at
  // a limit stand beside the first refused one, so a range check that is off by one fails here.
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  // Many refused values would look valid after wrapping: 18446744073709551616 is 2^64 and becomes
  // 0 in 64 bits, 4294967413 becomes 117 in 32 bits, and 65536 becomes 0 in 16. Joystick numbers
  // are 1 or 2, positions end at 65535 and the button mask at 4294967295. The --dump-memory
  // numbers are hexadecimal, so its 1 with sixteen zeros is also 2^64. --bench takes a decimal
  // fraction but no exponent.
  const Case cases[] = {
      {{"--frames", "9223372036854775807"}, true},
      {{"--frames", "9223372036854775808"}, false},
      {{"--frames", "18446744073709551616"}, false},
      {{"--frames", "-1"}, false},
      {{"--frames", "+1"}, false},
      {{"--frames", " 1"}, false},
      {{"--frames", "1 "}, false},
      {{"--frames", ""}, false},
      {{"--seed", "4294967295"}, true},
      {{"--seed", "4294967296"}, false},
      {{"--seed", "-1"}, false},
      {{"--command", "171@1"}, true},
      {{"--command", "4294967413@1"}, false},
      {{"--command", "65536@1"}, false},
      {{"--command", "171@-1"}, false},
      {{"--command", "171@ 1"}, false},
      {{"--command", "+171@1"}, false},
      {{"--joystick", "1:0,65535,1023@0"}, true},
      {{"--joystick", "2:65535,0,4294967295@0"}, true},
      {{"--joystick", "1:65536,0,0@0"}, false},
      {{"--joystick", "1:0,65536,0@0"}, false},
      {{"--joystick", "1:4294967296,0,0@0"}, false},
      {{"--joystick", "1:0,0,4294967296@0"}, false},
      {{"--joystick", "3:0,0,0@0"}, false},
      {{"--joystick", "0:0,0,0@0"}, false},
      {{"--joystick", "1:-1,0,0@0"}, false},
      {{"--joystick", "1: 1,0,0@0"}, false},
      {{"--joystick", "1:1,0,0x@0"}, false},
      {{"--dump-memory", "3000:100:f"}, true},
      {{"--dump-memory", "-1:1:f"}, false},
      {{"--dump-memory", " 30:1:f"}, false},
      {{"--dump-memory", "10000000000000000:1:f"}, false},
      {{"--screenshot-at", "18446744073709551616:f.png"}, false},
      {{"--save-state", "f@-3"}, false},
      {{"--client", "+640x512"}, false},
      {{"--bench", "2.5"}, true},
      {{"--bench", " 2"}, false},
      {{"--bench", "+2"}, false},
      {{"--bench", "1e3"}, false},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so a value parsed earlier cannot carry over into the next.
    HeadlessOptions o;
    std::string error;
    bool help = false;
    EXPECT_EQ(ParseHeadlessOptions(c.args, &o, &error, &help), c.ok)
        << c.args[0] << " '" << c.args[1] << "': " << error;
  }
}

TEST(HostileFiles, HelpDocumentsTheExitStatuses) {
  const std::string help = HeadlessUsage();
  EXPECT_NE(help.find("2 usage error"), std::string::npos);
  EXPECT_NE(help.find("3 a file the run\nwas asked to write (--dump-memory, --screenshot, "
                      "--screenshot-at, --wav, --save-state)"),
            std::string::npos);
  EXPECT_NE(help.find("--trace-limit BYTES"), std::string::npos);
  EXPECT_NE(help.find("4 a modified\ndisk image was to be saved at the end and was not"),
            std::string::npos);
  EXPECT_NE(help.find("SIGTERM, SIGINT and\nSIGHUP end the run as the frame limit does."),
            std::string::npos);
}

// ---- The crash box names the dumps it could not write ----

TEST(HostileFiles, CrashQuestionPrintsTheAddressWithItsZeros) {
  EXPECT_EQ(CrashQuestion(0x0381, {}).rfind("BBC Micro crashed at 0x0381\r\r", 0), 0u);
  EXPECT_EQ(CrashQuestion(0x0000, {}).rfind("BBC Micro crashed at 0x0000\r\r", 0), 0u);
}

TEST(HostileFiles, CrashQuestionNamesFailedDumps) {
  // An empty list of failures gives the plain success wording. Otherwise the list replaces that
  // sentence, with every path on a line of its own, and the closing question stays the same.
  EXPECT_EQ(CrashQuestion(0x1234, {}),
            "BBC Micro crashed at 0x1234\r\rMemory file dumps have been created.\r\rDo you wish "
            "to exit Corvale?");
  EXPECT_EQ(CrashQuestion(0x1234, {"/t/a.bin", "/t/b.bin"}),
            "BBC Micro crashed at 0x1234\r\rThese memory file dumps could not be written:"
            "\r/t/a.bin\r/t/b.bin\r\rDo you wish to exit Corvale?");
}

// ---- A state whose bools are not bools is damaged ----

uint32_t Crc32(const uint8_t* data, size_t n) {
  // The common reflected CRC-32, worked out bit by bit: it starts from all ones and is inverted at
  // the end. It must agree with the checksum that LoadMachine expects, or even the undamaged
  // values below would be refused.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // The subtraction turns the lowest bit into a mask: 1 gives 0xFFFFFFFF and applies the
    // polynomial, 0 gives 0 and leaves just the shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The state with one byte of a section's body changed and the CRC made good.
std::vector<uint8_t> WithByte(std::vector<uint8_t> state, const char* tag, size_t offset,
                              uint8_t value) {
  // Takes the first place where the four tag bytes occur as the start of the section.
  const uint8_t* at = static_cast<const uint8_t*>(memmem(state.data(), state.size(), tag, 4));
  // EXPECT and an explicit return, because ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_NE(at, nullptr);
  if (!at) return state;
  // The body begins 12 bytes after the start of the tag. With a tag at 100 and an offset of 5, the
  // byte changed is 117.
  state[static_cast<size_t>(at - state.data()) + 12 + offset] = value;
  // The checksum leaves out the last 16 bytes of the state and is stored in the final four, lowest
  // byte first. It has to be renewed, or a refusal might come from the checksum and say nothing
  // about the changed byte.
  const uint32_t crc = Crc32(state.data(), state.size() - 16);
  for (int k = 0; k < 4; ++k) state[state.size() - 4 + k] = static_cast<uint8_t>(crc >> (8 * k));
  return state;
}

TEST(HostileFiles, StateWithABoolByteOtherThanZeroOrOneIsRefused) {
  auto machine = std::make_unique<Machine>();
  auto target = std::make_unique<Machine>();
  InitMachine(*machine, 1);
  InitMachine(*target, 2);
  const std::vector<uint8_t> state = SaveMachine(*machine, StateMedia{});
  struct Case {
    const char* tag;
    size_t offset;
  };
  // Where the bytes sit in each section: a drive's record after its image
  // (the machine's images are empty: each drive's image is a zero length),
  // the tape deck's record with its empty buffer as a zero length, the 64 KB
  // before the slot flags.
  const size_t drive_fields = offsetof(DiskDrive, generation) - offsetof(DiskDrive, loaded);
  const size_t after_tape_buffer = offsetof(TapeDeck, tape_buffer) + 4;
  const Case cases[] = {
      {"DRVS", offsetof(DiskDrive, modified) - offsetof(DiskDrive, loaded)},
      {"DRVS", drive_fields + 4},
      {"TAPE", after_tape_buffer + offsetof(TapeDeck, awaiting_tape) -
                   (offsetof(TapeDeck, tape_buffer) + kTapeBufferSize)},
      {"INT ", offsetof(InterruptState, nmi_requested)},
      {"MEM ", sizeof(MemoryMap::ram) + 15},
      {"REND", offsetof(RendererState, layout_reset)},
      {"JOYS", offsetof(JoystickState, buttons2) + 9},
      {"KMAT", offsetof(KeyMatrix, key_event)},
  };
  for (const Case& c : cases) {
    for (uint8_t value : {uint8_t{1}, uint8_t{2}, uint8_t{0xFF}}) {
      const auto before = std::make_unique<Machine>(*target);
      StateMedia media;
      std::string why;
      const bool loaded =
          LoadMachine(WithByte(state, c.tag, c.offset, value), target.get(), &media, &why);
      EXPECT_EQ(loaded, value == 1) << c.tag << " +" << c.offset << " = " << int(value);
      if (!loaded) {
        EXPECT_EQ(why, "it holds values no machine can have.");
        EXPECT_EQ(std::memcmp(before.get(), target.get(), sizeof(Machine)), 0);
      }
    }
  }
}

}  // namespace

namespace {

// ---- Result files that cannot be written end the run with status 3 ----

TEST(HostileFiles, UnwritableResultFilesEndTheHeadlessRunWithStatus3) {
  ScratchFolder out("corvale_hostile_", "exit3");
  fs::create_directories(out.Sub("dir"));
  const std::string dir = out.Sub("dir");
  // The real program is run as a child process, since its exit status is what counts here. Two
  // frames are enough to get past the actions set for frame 1.
  const std::string base =
      std::string(CORVALE_HEADLESS_EXE) + " --dir " + CORVALE_PROGRAM_DIR + " --frames 2 ";
  struct Case {
    std::string options;
    int status;
  };
  // A directory stands in for a file that cannot be opened, and missing/x.bin shows that absent
  // parent folders are not created. A --load-state that cannot be read also ends with 3, while a
  // bad number is a usage error and ends with 2.
  const Case cases[] = {
      {"--dump-memory 0:10:" + out.Sub("ok.bin"), 0},
      {"--dump-memory 0:10:" + dir, 3},
      {"--dump-memory 0:10:" + out.Sub("missing/x.bin"), 3},
      {"--screenshot " + dir, 3},
      {"--screenshot-at 1:" + dir, 3},
      {"--wav " + dir, 3},
      {"--save-state " + dir + "@1", 3},
      {"--load-state " + dir, 3},
      {"--frames 9223372036854775808", 2},
  };
  for (const Case& c : cases) {
    const int status = std::system((base + c.options + " >/dev/null 2>&1").c_str());
    // system returns a wait status, not an exit code; WEXITSTATUS has meaning only after a normal
    // exit, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(status)) << c.options;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.options;
  }
  // The length in 0:10 is hexadecimal, so the one dump that succeeds holds 16 bytes.
  EXPECT_EQ(out.Read("ok.bin").size(), 0x10u);
}

}  // namespace
