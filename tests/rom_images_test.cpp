// ROM images known by their contents: the header rules on tiny images built
// here, the placing of a folder's images, the made lines of corvale.config,
// and a folder of ROM files alone booting to its language's prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/config.h"
#include "formats/rom_header.h"
#include "machine_folder.h"
#include "media/rom_sockets.h"

namespace {

namespace fs = std::filesystem;

// A sideways ROM: entries, type, copyright offset, version, title, version
// text, "(C)..." and a fill to its size.
std::vector<uint8_t> Sideways(uint8_t type, const std::string& title, const std::string& version,
                              size_t size = 16384) {
  // The header as text, then the bytes (GCC 12's -O3 misreads a vector's inserts).
  std::string header = std::string("\x4C\x00\x80\x4C\x00\x80", 6) + static_cast<char>(type) +
                       std::string(1, '\0') + '\x01' + title;
  // The title needs a NUL after it only when a version text follows; without one, the NUL in front
  // of "(C)" ends the title as well.
  if (!version.empty()) header += std::string(1, '\0') + version;
  header[7] = static_cast<char>(header.size());
  header += std::string(1, '\0') + "(C)Tests" + std::string(1, '\0');
  std::vector<uint8_t> r(size, 0xFF);
  // Bounded by both lengths, so a size smaller than the header cuts the header short instead of
  // writing past the image.
  for (size_t i = 0; i < header.size() && i < size; ++i) r[i] = static_cast<uint8_t>(header[i]);
  return r;
}

// An operating system: 16 KB, SEI at C000, the reset vector pointing there.
std::vector<uint8_t> Os(uint16_t reset = 0xC000, uint8_t first = 0x78) {
  std::vector<uint8_t> r(16384, 0xFF);
  r[0] = 0x78;
  r[1] = 0xD8;  // CLD
  // The image stands at C000, so an address becomes an index by taking C000 off: C100 is byte
  // 0x100. A reset below C000 has no byte here and is only put in the vector. With the default
  // reset this writes SEI over the same SEI.
  if (reset >= 0xC000) r[reset - 0xC000] = first;
  // The 6502 takes its reset address from FFFC (low byte) and FFFD (high byte), which are 3FFC and
  // 3FFD in the image. Written last, so the opcode above can't overwrite the vector.
  r[0x3FFC] = static_cast<uint8_t>(reset);
  r[0x3FFD] = static_cast<uint8_t>(reset >> 8);
  return r;
}

// A file that can't be opened gives an empty vector and no error, so a caller that depends on the
// contents has to check the size.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each row goes through ExamineRomImage and then RomImageDescription, so both the kind and the
// words shown to the user are held. An image without a version text is described by the version
// byte that Sideways sets to 1.
TEST(RomHeader, ImagesAreKnownByTheirContents) {
  std::vector<uint8_t> bad_offset = Sideways(0x82, "DFS", "");
  // The offset goes from 12 to 14, which is the "C" of "(C)"; the rest of the header stays as in
  // an accepted service ROM.
  bad_offset[7] += 2;  // no "\0(C)" there
  std::vector<uint8_t> no_entry = Sideways(0x02, "DATA", "");
  std::vector<uint8_t> control_in_title = Sideways(0x82, "D\x01S", "");
  std::vector<uint8_t> garbage(16384);
  // The seed is fixed and the standard defines the generator's sequence, so the garbage is the
  // same on each run and platform.
  std::mt19937 random(7);
  for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
  garbage[0x3FFD] = 0x12;  // its reset vector points below the image, as most garbage's would
  // The header is one that a 16 KB image is accepted with; only the size differs.
  std::vector<uint8_t> thirty_two = Sideways(0x60, "BASIC", "", 32768);
  std::vector<uint8_t> short_os = Os();
  // Keeps the first 8 KB, so the SEI at the start stays but the reset vector at 3FFC is cut off
  // with the upper half.
  short_os.resize(8192);
  const std::vector<uint8_t> monitor =
      ReadFile(std::string(CORVALE_PROGRAM_DIR) + "/Roms/corvale.rom");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    RomImageKind kind;
    std::string description;
  };
  const Case cases[] = {
      {"an operating system", Os(), RomImageKind::kOperatingSystem, "Operating system"},
      {"the monitor", monitor, RomImageKind::kOperatingSystem, "Corvale monitor (built in)"},
      {"a language", Sideways(0x60, "BASIC", ""), RomImageKind::kLanguage, "BASIC (version 1)"},
      {"a service ROM", Sideways(0x82, "DFS", "1.20"), RomImageKind::kService, "DFS 1.20"},
      {"both entries: a language", Sideways(0xC2, "VIEW", "A3.0"), RomImageKind::kLanguage,
       "VIEW A3.0"},
      {"an 8 KB service ROM", Sideways(0x82, "TOOLKIT", "", 8192), RomImageKind::kService,
       "TOOLKIT (version 1)"},
      {"a bad copyright offset", bad_offset, RomImageKind::kNone, "not a ROM image"},
      {"no entry at all", no_entry, RomImageKind::kNone, "not a ROM image"},
      {"a control character in the title", control_in_title, RomImageKind::kNone,
       "not a ROM image"},
      {"32 KB", thirty_two, RomImageKind::kNone, "not a ROM image"},
      {"garbage", garbage, RomImageKind::kNone, "not a ROM image"},
      {"a blank EPROM", std::vector<uint8_t>(16384, 0xFF), RomImageKind::kNone, "not a ROM image"},
      {"reset into the I/O page", Os(0xFE00), RomImageKind::kNone, "not a ROM image"},
      {"reset onto BRK", Os(0xC100, 0x00), RomImageKind::kNone, "not a ROM image"},
      {"reset onto an undocumented opcode", Os(0xC100, 0x02), RomImageKind::kNone,
       "not a ROM image"},
      {"an operating system of 8 KB", short_os, RomImageKind::kNone, "not a ROM image"},
      {"empty", {}, RomImageKind::kNone, "not a ROM image"},
  };
  // Stops here when the monitor's file was not found or has another size, since its row in the
  // table would then fail for a reason that is hard to see.
  ASSERT_EQ(monitor.size(), 16384u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the row "empty" the size is 0 and data() may be null, so ExamineRomImage has to look at
    // the size before any byte.
    const RomImageInfo info = ExamineRomImage(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(RomImageDescription(info), c.description);
  }
  // The same size and the same kind as the monitor, so neither of these is enough to recognise it.
  EXPECT_FALSE(IsMonitorImage(Os().data(), 16384));
}

// A machine whose Roms folder holds two operating systems, two languages, two service ROMs and a
// text file, under names that follow no pattern. The files are in place before the machine starts,
// and the configuration starts out empty.
class RomFolderTest : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    fs::remove(folder_.Sub("Roms/OS"));
    Put("os12.rom", Os());
    Put("corvale.rom", ReadFile(std::string(CORVALE_PROGRAM_DIR) + "/Roms/corvale.rom"));
    Put("Basic2.ROM", Sideways(0x60, "BASIC", ""));
    Put("view", Sideways(0xC2, "VIEW", "A3.0"));
    Put("dfs-1.2", Sideways(0x82, "DFS", "1.20"));
    Put("toolkit", Sideways(0x82, "TOOLKIT", "", 8192));
    Put("notes.txt", std::vector<uint8_t>{'h', 'i', '\n'});
    folder_.Write("corvale.config", "");
    ASSERT_TRUE(Start());
    // Start has already read this folder. Forgetting which files were warned of lets the first
    // Read of a test show its boxes again, which the tests count on when they look at shown_boxes.
    session.loaded_roms.warned.clear();
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    folder_.WriteBytes("Roms/" + name, bytes);
  }
  std::string Config() const {
    const std::vector<uint8_t> b = folder_.Read("corvale.config");
    return std::string(b.begin(), b.end());
  }
  // Clears the boxes first, so that afterwards shown_boxes holds those of this read alone.
  bool Read(bool first = true) {
    shown_boxes.clear();
    return ReadConfiguration(session, first);
  }
};

// Works on the plan alone: PlanRoms is given what was found in the folder and what the user's
// lines take, and nothing is loaded or written. Sockets fill from 15 downwards, languages first.
TEST_F(RomFolderTest, ImagesArePlacedByWhatTheyAre) {
  const RomPlan plan = PlanRoms(ExamineRomFolder(folder_.Sub("Roms")), UserRomLines{});
  EXPECT_EQ(plan.os, "os12.rom") << "the BBC's operating system before the monitor";
  EXPECT_EQ(plan.sockets[15], "Basic2.ROM") << "BASIC the highest language";
  EXPECT_EQ(plan.sockets[14], "view");
  EXPECT_EQ(plan.sockets[13], "dfs-1.2") << "filing systems first below the languages";
  EXPECT_EQ(plan.sockets[12], "toolkit");
  EXPECT_EQ(plan.sockets[11], "");
  EXPECT_EQ(plan.not_images, std::vector<std::string>{"notes.txt"});

  // The user's lines keep their sockets and files.
  UserRomLines user;
  // Socket 15 and the file "view" are both spoken for, so BASIC moves down to 14 and the DFS
  // follows in 13, with "view" not placed a second time.
  user.socket_used[15] = true;
  user.files = {"view"};
  const RomPlan around = PlanRoms(ExamineRomFolder(folder_.Sub("Roms")), user);
  EXPECT_EQ(around.sockets[15], "");
  EXPECT_EQ(around.sockets[14], "Basic2.ROM");
  EXPECT_EQ(around.sockets[13], "dfs-1.2");

  // Only the monitor: it is the operating system.
  fs::remove(folder_.Sub("Roms/os12.rom"));
  EXPECT_EQ(PlanRoms(ExamineRomFolder(folder_.Sub("Roms")), UserRomLines{}).os, "corvale.rom");

  // More images than sockets: the rest are named.
  UserRomLines full;
  // Leaves sockets 14 and 15 for four sideways images. The two languages get them, and both
  // service ROMs are left over.
  for (int i = 0; i < 14; ++i) full.socket_used[i] = true;
  const RomPlan crowded = PlanRoms(ExamineRomFolder(folder_.Sub("Roms")), full);
  EXPECT_EQ(crowded.sockets[15], "Basic2.ROM");
  EXPECT_EQ(crowded.sockets[14], "view");
  EXPECT_EQ(crowded.no_socket, (std::vector<std::string>{"dfs-1.2", "toolkit"}));
}

// Follows one folder through four reads: no configuration, nothing changed, an image removed with
// user lines around the block, and a user's own operating system. Each stage starts from the file
// the one before left, so their order matters.
TEST_F(RomFolderTest, NoConfigurationMakesOneAndTheMadeLinesFollowTheFiles) {
  fs::remove(folder_.Sub("corvale.config"));
  ASSERT_TRUE(Read());
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Files in " + folder_.Sub("Roms") +
                                     " that are neither a sideways ROM nor an operating system "
                                     "were skipped: notes.txt");
  // Byte 9 is the first letter of the title in these images, after the entries, type, offset and
  // version byte: "B" for BASIC, "D" for DFS. It shows that the bytes were loaded, not just that
  // the lines were written.
  EXPECT_EQ(m.memory_map.slots[15][9], 'B');
  EXPECT_EQ(m.memory_map.slots[13][9], 'D');
  EXPECT_TRUE(session.settings.rom14_enabled) << "socket 14 holds a ROM";
  const std::string made = Config();
  EXPECT_EQ(made.rfind(kMadeLinesMarker, 0), 0u) << made;
  EXPECT_NE(made.find("\nSOCKET MOS os12.rom\nSOCKET 15 ROM Basic2.ROM\nSOCKET 14 ROM view\n"
                      "SOCKET 13 ROM dfs-1.2\nSOCKET 12 ROM toolkit\n"),
            std::string::npos)
      << made;

  // Read again with nothing changed: the file is left alone, the warning not repeated.
  fs::last_write_time(folder_.Sub("corvale.config"),
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Read back instead of reusing the time set above, as the file system may store it rounded. With
  // the file an hour old, a rewrite shows even where file times are coarse.
  const auto written = fs::last_write_time(folder_.Sub("corvale.config"));
  ASSERT_TRUE(Read(false));
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(fs::last_write_time(folder_.Sub("corvale.config")), written);

  // The user's own lines around the block stay as written; an image taken
  // away is taken out of the made lines at the next power-up.
  const std::string mine = "// my comment\nDIP 3 1\n";
  const ConfigText parts = SplitConfigText(made);
  // The old block goes back in between the user's lines, still naming "view" and still giving
  // socket 15 to BASIC. The user's line below it now claims 15 for toolkit, so the block has to
  // give way on both.
  folder_.Write("corvale.config", mine + parts.made + "SOCKET 15 ROM toolkit\n/* a note */\n");
  fs::remove(folder_.Sub("Roms/view"));
  ASSERT_TRUE(Read(false));
  const std::string after = Config();
  const ConfigText now = SplitConfigText(after);
  EXPECT_EQ(now.before, mine);
  EXPECT_EQ(now.after, "SOCKET 15 ROM toolkit\n/* a note */\n");
  EXPECT_EQ(now.made.find("view"), std::string::npos);
  EXPECT_NE(now.made.find("SOCKET 14 ROM Basic2.ROM\nSOCKET 13 ROM dfs-1.2\n"), std::string::npos)
      << now.made;
  EXPECT_EQ(now.made.find("toolkit"), std::string::npos) << "the user's line has it";
  EXPECT_EQ(session.loaded_roms.sockets[15], "toolkit");
  EXPECT_TRUE(session.settings.dip_switches[3]);

  // An operating system of the user's own: no examining, and the block goes.
  folder_.Write("corvale.config", "SOCKET MOS corvale.rom\n" + now.made);
  ASSERT_TRUE(Read(false));
  // The text written above had the old block after the user's line; the read has taken all of it
  // out and left that line alone.
  EXPECT_EQ(Config(), "SOCKET MOS corvale.rom\n");
  EXPECT_TRUE(session.loaded_roms.os_is_monitor);
  // A sideways image from this folder would have 0x4C as its first byte here. The earlier user
  // line for socket 15 is no longer in the file either.
  EXPECT_EQ(m.memory_map.slots[15][0], 0) << "nothing placed";
}

TEST_F(RomFolderTest, AUserOperatingSystemThatIsNotThereFallsBackOnTheFolder) {
  folder_.Write("corvale.config", "SOCKET MOS OS12\n");
  ASSERT_TRUE(Read());
  // At least one, because the box about notes.txt may follow; only the first box is compared.
  ASSERT_GE(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "File: " + folder_.Sub("Roms/OS12") + " does not exist.");
  EXPECT_EQ(session.loaded_roms.os, "os12.rom");
  EXPECT_FALSE(session.loaded_roms.os_is_monitor);
  EXPECT_EQ(SplitConfigText(Config()).before, "SOCKET MOS OS12\n") << "the user's line stays";
}

// Takes a choice through the steps of the dialog: read the current one, change it, add a file,
// write it, then power up. Until WriteRomChoice the changes to sockets are made in the local
// choice only, while AddRomFile copies into the Roms folder at once.
TEST_F(RomFolderTest, TheRomsDialogsChoiceIsWrittenAsTheUsersLines) {
  folder_.Write("corvale.config",
                "// mine\nSOCKET 4 SWRAM\nDIP 1 1\n/*\nSOCKET 9 ROM old\n*/\nSYSTEM SOUND 1\n");
  ASSERT_TRUE(Read());
  RomChoice choice = CurrentRomChoice(session);
  EXPECT_EQ(choice.os, "os12.rom");
  EXPECT_TRUE(choice.swram[4]);
  EXPECT_EQ(DescribeRomFile(session, choice.sockets[15]), "BASIC (version 1)");
  // Moved, removed and added as the dialog does it.
  std::swap(choice.sockets[15], choice.sockets[14]);
  // Takes toolkit out and makes 12 the highest free socket, as 15, 14 and 13 are still filled
  // after the swap.
  choice.sockets[12].clear();
  fs::create_directories(folder_.Sub("elsewhere"));
  folder_.WriteBytes("elsewhere/my rom.bin", Sideways(0x82, "MINE", ""));
  std::string name, error;
  ASSERT_TRUE(AddRomFile(session, folder_.Sub("elsewhere/my rom.bin"), &name, &error)) << error;
  // The space in the source's name has become an underscore. This returned name, not the path
  // given, is what the choice and the SOCKET line use.
  EXPECT_EQ(name, "my_rom.bin");
  EXPECT_EQ(folder_.Read("Roms/my_rom.bin"), Sideways(0x82, "MINE", ""));
  ASSERT_TRUE(PlaceRomFile(&choice, name, ExamineRomFile(session, name)));
  EXPECT_EQ(choice.sockets[12], "my_rom.bin") << "the free socket below the languages";
  // Lying in the Roms folder already doesn't help: the contents are examined all the same.
  EXPECT_FALSE(AddRomFile(session, folder_.Sub("Roms/notes.txt"), &name, &error));
  EXPECT_NE(error.find("is not a ROM image"), std::string::npos) << error;
  EXPECT_FALSE(AddRomFile(session, folder_.Sub("gone"), &name, &error));
  EXPECT_EQ(error, "File: " + folder_.Sub("gone") + " does not exist.");

  ASSERT_TRUE(WriteRomChoice(session, choice, &error)) << error;
  // The chosen lines stand together where the first SOCKET line was, with socket 4's SWRAM line
  // among them. The other lines keep their order, and the SOCKET 9 line inside the comment is left
  // as text. The made block is gone, since the choice now names the operating system and sockets
  // itself.
  EXPECT_EQ(Config(),
            "// mine\n// ROMs chosen in System > ROMs...:\nSOCKET MOS os12.rom\n"
            "SOCKET 15 ROM view\nSOCKET 14 ROM Basic2.ROM\nSOCKET 13 ROM dfs-1.2\n"
            "SOCKET 12 ROM my_rom.bin\nSOCKET 4 SWRAM\nDIP 1 1\n/*\nSOCKET 9 ROM old\n*/\n"
            "SYSTEM SOUND 1\n");
  // It takes effect at the next power-up, and nothing is examined then.
  ASSERT_TRUE(PowerUp(session));
  EXPECT_EQ(session.loaded_roms.sockets[15], "view");
  EXPECT_EQ(session.loaded_roms.sockets[12], "my_rom.bin");
  // toolkit is still in the Roms folder, and 11 is the next free socket, so it would have landed
  // here had the folder been examined.
  EXPECT_EQ(session.loaded_roms.sockets[11], "");
  EXPECT_EQ(SplitConfigText(Config()).made, "");
}

// A folder holding nothing but ROM files (the tests' own, which print their
// titles as the BBC's do) boots to the language's prompt with the filing
// system's title on the way.
class RomsAloneTest : public MachineFixture {};

// The file names differ in case and ending, and one has no ending at all, so the images can be
// told apart only by their contents. The monitor lies beside them and must not be chosen as the
// operating system.
TEST_F(RomsAloneTest, AFolderOfRomFilesBootsToTheLanguagesPrompt) {
  fs::remove(folder_.Sub("corvale.config"));
  fs::remove(folder_.Sub("Roms/OS"));
  const std::string roms = CORVALE_TEST_ROMS_DIR;
  fs::copy_file(roms + "/tiny_os.rom", folder_.Sub("Roms/OS12.ROM"));
  fs::copy_file(roms + "/tiny_basic.rom", folder_.Sub("Roms/basic2.rom"));
  fs::copy_file(roms + "/tiny_dfs.rom", folder_.Sub("Roms/DNFS"));
  fs::copy_file(std::string(CORVALE_PROGRAM_DIR) + "/Roms/corvale.rom",
                folder_.Sub("Roms/corvale.rom"));
  ASSERT_TRUE(Start());
  EXPECT_TRUE(shown_boxes.empty());
  ASSERT_TRUE(RunFrames(20));
  std::string screen;
  // Reads the top 7 rows of 40 characters straight from the Mode 7 screen at 7C00; row 6 starts at
  // 7CF0. This holds as long as the screen has not scrolled.
  for (int row = 0; row < 7; ++row) {
    std::string line(reinterpret_cast<const char*>(m.memory_map.ram + 0x7C00 + 40 * row), 40);
    // Cuts trailing NULs and spaces. On a blank row find_last_not_of gives npos, and npos + 1
    // wraps to 0, so the whole row is erased and leaves an empty line.
    line.erase(line.find_last_not_of(std::string(1, '\0') + " ") + 1);
    screen += line + "\n";
  }
  EXPECT_EQ(screen, "BBC Computer 32K\n\nTiny DFS 1.20\n\nBASIC\n\n>\n");
  EXPECT_EQ(session.loaded_roms.sockets[15], "basic2.rom");
  EXPECT_EQ(session.loaded_roms.sockets[14], "DNFS");
  EXPECT_FALSE(session.loaded_roms.os_is_monitor);
  EXPECT_TRUE(folder_.Exists("corvale.config"));
}

}  // namespace
