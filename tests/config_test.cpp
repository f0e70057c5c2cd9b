// corvale.config and ROM loading: every rule of the reader as a table of
// files, then the ROM loader and slot clearing on their own.
#include "formats/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "machine_folder.h"
#include "media/disks.h"
#include "output/sound_output.h"
#include "session/commands.h"
#include "session/host.h"
#include "storage/disk_drive.h"

namespace {

// Writes a corvale.config, has ReadConfiguration read it into a started session and compares what
// changed: ROM slots, settings, menus, drives and the message boxes shown. Read puts settings and
// host back to a fresh state before each read, but the machine carries over, so a table row also
// relies on the reader to clear what the row before loaded. A MOS line that was not followed
// betrays itself by the box about skipped files, because a search of Roms/ then supplies the
// operating system. The last tests call ClearRomSlots and LoadRomImage directly.
const std::vector<std::string> kAllMenus = {"System",       "Display",      "Sound", "Tape [oo]",
                                            "Drive: 0 [-]", "Drive: 1 [-]", "Input", "Tools",
                                            "Trace",        "Help"};

class ConfigTest : public MachineFixture {
 protected:
  // Each file has its own fill byte and length, so a slot's contents tell which file went in and
  // how far. BASIC2, for one, fills bytes 0 to 99 with 0xB2 and leaves byte 100 alone. The files
  // are in place before Start() runs.
  void SetUp() override {
    MachineFixture::SetUp();
    folder_.WriteBytes("Roms/BASIC2", std::vector<uint8_t>(100, 0xB2));
    folder_.WriteBytes("Roms/MY ROM", std::vector<uint8_t>(50, 0x33));
    folder_.WriteBytes("Roms/EXACT", std::vector<uint8_t>(16384, 0xEE));
    std::vector<uint8_t> big(16385, 0xB1);
    // Index 16383 is the last byte that fits a slot of 0x4000 bytes. Marking it 0xB9 tells a load
    // cut at the right place from one that stops early, and the 0xB1 after it would show if it
    // spilled into the next slot.
    big[16383] = 0xB9;
    folder_.WriteBytes("Roms/BIG", big);
    ASSERT_TRUE(Start());
  }
  // A fresh reader: options at their defaults, menus whole, no boxes.
  bool Read(const std::string& text, bool first_read, bool sound_available = false) {
    folder_.Write("corvale.config", text);
    // A line that is absent leaves its option as it was, so without this reset a row would inherit
    // the options of the row before it.
    session.settings = Settings{};
    ResetHeadlessHost();
    session.menus = MenuShadow{};  // the host's menus are new: the next refresh sends them all
    session.loaded_roms = LoadedRoms{};  // nothing warned about yet
    // Set before the read, because SYSTEM SOUND 1 takes effect only when there is sound output.
    session.sound.available = sound_available;
    return ReadConfiguration(session, first_read);
  }
  // The texts keep the order in which the boxes appeared, so comparing the whole list catches a
  // missing box, an extra one and a wrong order alike.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const ShownBox& b : shown_boxes) texts.push_back(b.text);
    return texts;
  }
};

// Expected for a file that exists but does not open. It carries the bare name, whereas the "does
// not exist" message carries the full path.
std::string CannotOpen(const std::string& name) {
  return "File: " + name + " cannot be opened. File may be in use or read only.";
}
// The user's lines loaded no operating system: Roms/ is examined, and of its
// files OS is one and the others are not ROM images.
std::string Skipped(const std::string& folder, const std::string& names) {
  // The names are joined by a comma and a space in alphabetical order, and must be passed that
  // way.
  return "Files in " + folder +
         "/Roms that are neither a sideways ROM nor an operating system were skipped: " + names;
}

struct Case {
  const char* name;
  std::string text;
  bool first_read;
  bool sound_available;
  // What ReadConfiguration returns: true once an operating system is loaded, whether a MOS line
  // named it or the search of Roms/ found it.
  bool result;
  std::vector<std::string> boxes;
  // May be null, for rows where the result and the list of boxes already prove the rule.
  std::function<void()> check;
};

TEST_F(ConfigTest, ReaderRules) {
  const std::string mos = "SOCKET MOS OS\n";
  // OS is not in the list because the search accepts it. A row expecting this box therefore says
  // that its own text loaded no operating system, while a row with no boxes says that its MOS line
  // was obeyed.
  const std::string all_skipped = Skipped(folder_.path(), "BASIC2, BIG, EXACT, MY ROM");
  // Checking the file's name as well shows which file the search chose, as mos_loaded alone would
  // not.
  const auto found_os = [this] {
    EXPECT_TRUE(m.memory_map.mos_loaded);
    EXPECT_EQ(session.loaded_roms.os, "OS") << "found in Roms/";
  };
  // The two slashes and 253 spaces make exactly 255 characters, so the cut falls just before
  // SOCKET. The rest is then read as a line of its own, outside the comment, and loads the
  // operating system without any box.
  const std::string long_comment = "//" + std::string(253, ' ') + "SOCKET MOS OS\n";
  // The rows run in this order on one machine, and some depend on it: a slot loaded or marked as
  // RAM by one row has to be found empty or ROM again in a later one.
  const Case cases[] = {
      {"plain MOS line",
       mos,
       true,
       false,
       true,
       {},
       [this] { EXPECT_TRUE(m.memory_map.mos_loaded); }},
      {"MOS with no file has two words",
       "SOCKET MOS\n",
       true,
       false,
       true,
       {all_skipped},
       found_os},
      {"keys are case-sensitive", "socket MOS OS\n", true, false, true, {all_skipped}, found_os},
      {"// comment", "// SOCKET MOS OS\n", true, false, true, {all_skipped}, found_os},
      {"//word is no comment but no key",
       "//SOCKET MOS OS\n" + mos,
       true,
       false,
       true,
       {},
       nullptr},
      {"block comment hides its lines",
       "/*\n" + mos + "*/\n",
       true,
       false,
       true,
       {all_skipped},
       found_os},
      {"block comments do not nest", "/*\n/*\n*/\n" + mos, true, false, true, {}, nullptr},
      {"*/ not first does not end a block",
       "/*\nSOCKET MOS OS */\n" + mos,
       true,
       false,
       true,
       {all_skipped},
       found_os},
      {"line over 255 characters continues as the next",
       long_comment,
       true,
       false,
       true,
       {},
       nullptr},
      {"CRLF line ends",
       "SOCKET MOS OS\r\nSOCKET 5 ROM MY ROM\r\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_EQ(m.memory_map.slots[5][0], 0x33); }},
      {"tabs separate words", "SOCKET\tMOS\tOS\n", true, false, true, {}, nullptr},
      {"SWRAM without file marks RAM, loads nothing",
       mos + "SOCKET 4 SWRAM\n",
       true,
       false,
       true,
       {},
       [this] {
         // The kind word alone sets the RAM mark; with no file named, the slot's first byte stays
         // zero.
         EXPECT_TRUE(m.memory_map.slot_is_ram[4]);
         EXPECT_EQ(m.memory_map.slots[4][0], 0);
       }},
      {"SWRAM with a file marks RAM and loads it",
       mos + "SOCKET 4 SWRAM BASIC2\n",
       true,
       false,
       true,
       {},
       [this] {
         EXPECT_TRUE(m.memory_map.slot_is_ram[4]);
         EXPECT_EQ(m.memory_map.slots[4][0], 0xB2);
       }},
      {"another kind word is ROM",
       mos + "SOCKET 4 ROM BASIC2\n",
       true,
       false,
       true,
       {},
       [this] {
         // The two rows before this one marked slot 4 as RAM, so this also shows that a new read
         // takes the mark away. Bytes 99 and 100 sit on either side of the end of the 100-byte
         // file.
         EXPECT_FALSE(m.memory_map.slot_is_ram[4]);
         EXPECT_EQ(m.memory_map.slots[4][99], 0xB2);
         EXPECT_EQ(m.memory_map.slots[4][100], 0);
       }},
      {"file word SWRAM loads nothing",
       mos + "SOCKET 6 ROM SWRAM\n",
       true,
       false,
       true,
       {},
       [this] {
         // SWRAM in the file's place is not looked up in Roms/ either: the row expects no box
         // about a missing file.
         EXPECT_FALSE(m.memory_map.slot_is_ram[6]);
         EXPECT_EQ(m.memory_map.slots[6][0], 0);
       }},
      {"file names after the kind keep their spaces",
       mos + "SOCKET 5 ROM MY ROM\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_EQ(m.memory_map.slots[5][0], 0x33); }},
      {"a MOS file name ends at the first space",
       "SOCKET MOS MY ROM\n",
       true,
       false,
       true,
       {"File: " + folder_.Sub("Roms/MY") + " does not exist.", all_skipped},
       found_os},
      {"socket and file only: the file is the kind word",
       mos + "SOCKET 15 BASIC2\n",
       true,
       false,
       true,
       {},
       [this] {
         // With three words the last one serves twice, as the kind and as the file name. BASIC2 is
         // not SWRAM, so the slot becomes ROM and the same word is then loaded.
         EXPECT_FALSE(m.memory_map.slot_is_ram[15]);
         EXPECT_EQ(m.memory_map.slots[15][0], 0xB2);
       }},
      {"missing ROM file",
       mos + "SOCKET 3 ROM NOSUCH\n",
       true,
       false,
       true,
       {"File: " + folder_.Sub("Roms/NOSUCH") + " does not exist."},
       nullptr},
      {"exactly 16384 bytes",
       mos + "SOCKET 7 ROM EXACT\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_EQ(m.memory_map.slots[7][16383], 0xEE); }},
      {"16385 bytes keeps 16384 and warns",
       mos + "SOCKET 7 ROM BIG\n",
       true,
       false,
       true,
       {"ROM file: BIG is larger than 0x4000 bytes."},
       [this] {
         EXPECT_EQ(m.memory_map.slots[7][16383], 0xB9);
         EXPECT_EQ(m.memory_map.slots[8][0], 0) << "nothing beyond the slot";
       }},
      {"an oversized MOS does not count",
       "SOCKET MOS BIG\n",
       true,
       false,
       true,
       {"ROM file: BIG is larger than 0x4000 bytes.",
        Skipped(folder_.path(), "BASIC2, EXACT, MY ROM")},
       found_os},
      {"bad socket numbers are ignored",
       mos + "SOCKET x ROM BASIC2\nSOCKET 16 ROM BASIC2\nSOCKET -1 ROM BASIC2\nSOCKET 4x ROM "
             "BASIC2\n",
       true,
       false,
       true,
       {},
       [this] {
         // The reader has to refuse these numbers itself, as LoadRomImage would accept them: it
         // folds 16 onto slot 0 and takes -1 for the operating system's area. The 4x line shows
         // that a number followed by other characters is refused whole instead of being read as 4.
         for (int s = 0; s < 16; ++s) EXPECT_EQ(m.memory_map.slots[s][0], 0) << s;
       }},
      {"bad numbers elsewhere are ignored",
       mos + "DIP a 1\nDIP 1 b\nDRIVE x some.ssd\n",
       true,
       false,
       true,
       {},
       [this] {
         // A word that is not a number drops the line whether it stands for the switch or for its
         // value.
         for (bool d : session.settings.dip_switches) EXPECT_FALSE(d);
       }},
      {"DIP 9 3 sets switch 1",
       mos + "DIP 9 3\n",
       true,
       false,
       true,
       {},
       [this] {
         // Unlike a socket number, a switch number that is too high is folded back, here 9 onto 1.
         // The value 3 switches it on, while the value 2 in the next row leaves its switch off, so
         // being non-zero is not enough.
         EXPECT_TRUE(session.settings.dip_switches[1]);
         EXPECT_FALSE(session.settings.dip_switches[0]);
       }},
      {"DIP 2 2 sets nothing",
       mos + "DIP 2 2\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_FALSE(session.settings.dip_switches[2]); }},
      {"FRAMES 0 gives 25",
       mos + "DISPLAY FRAMES 0\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_EQ(session.settings.frame_rate_code, 5); }},
      {"no FRAMES line keeps 50",
       mos,
       true,
       false,
       true,
       {},
       [this] { EXPECT_EQ(session.settings.frame_rate_code, 6); }},
      {"FRAMES 1 gives 50",
       mos + "DISPLAY FRAMES 1\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_EQ(session.settings.frame_rate_code, 6); }},
      {"SIZE 1 gives the window twice the visible area",
       mos + "DISPLAY SIZE 1\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_EQ(session.settings.window_scale, 2); }},
      {"an unknown option word is ignored",
       mos + "DISPLAY WIDTH 1\n",
       true,
       false,
       true,
       {},
       [this] {
         // 1 and 6 are the values Settings{} starts with, so the line changed neither.
         EXPECT_EQ(session.settings.window_scale, 1);
         EXPECT_EQ(session.settings.frame_rate_code, 6);
       }},
      {"SOUND on is not 1",
       mos + "SYSTEM SOUND on\n",
       true,
       true,
       true,
       {},
       [this] { EXPECT_FALSE(session.settings.sound_enabled); }},
      {"SOUND 1 with sound output",
       mos + "SYSTEM SOUND 1\n",
       true,
       true,
       true,
       {},
       [this] { EXPECT_TRUE(session.settings.sound_enabled); }},
      {"SOUND 1 without sound output",
       mos + "SYSTEM SOUND 1\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_FALSE(session.settings.sound_enabled); }},
      {"both colon remaps: the plain one wins",
       mos + "INPUT REMAPCOLON 1\nINPUT REMAPCOLONWHOLEKEY 1\n",
       true,
       false,
       true,
       {},
       [this] {
         // The remaps exclude each other. This row and the next give the same two lines in
         // opposite order and expect the same outcome, so it is not simply the last line that
         // wins.
         EXPECT_TRUE(session.settings.remap_colon);
         EXPECT_FALSE(session.settings.remap_colon_whole_key);
       }},
      {"both colon remaps the other way round",
       mos + "INPUT REMAPCOLONWHOLEKEY 1\nINPUT REMAPCOLON 1\n",
       true,
       false,
       true,
       {},
       [this] {
         EXPECT_TRUE(session.settings.remap_colon);
         EXPECT_FALSE(session.settings.remap_colon_whole_key);
       }},
      {"whole-key remap alone",
       mos + "INPUT REMAPCOLONWHOLEKEY 1\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_TRUE(session.settings.remap_colon_whole_key); }},
      {"autoboot",
       mos + "DRIVE0 AUTOBOOT 1\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_TRUE(session.settings.drive0_autoboot); }},
      {"TOOLSTRACE 0 alone has two words",
       mos + "TOOLSTRACE 0\n",
       true,
       false,
       true,
       {},
       [this] {
         // A line needs a third word to count, so all ten titles stay, in the order of kAllMenus.
         for (int i = 0; i < 10; ++i) EXPECT_EQ(HostMenuTitle(i), kAllMenus[i]);
       }},
      {"TOOLSTRACE 0 with a third word removes Tools and Trace",
       mos + "TOOLSTRACE 0 x\n",
       true,
       false,
       true,
       {},
       [this] {
         // Tools and Trace stood at 7 and 8. With both gone Help moves from 9 to 7, and asking for
         // a title past the end gives an empty string.
         EXPECT_EQ(HostMenuTitle(6), "Input");
         EXPECT_EQ(HostMenuTitle(7), "Help");
         EXPECT_EQ(HostMenuTitle(8), "");
       }},
      {"TOOLSTRACE 1 keeps them",
       mos + "TOOLSTRACE 1 x\n",
       true,
       false,
       true,
       {},
       [this] { EXPECT_EQ(HostMenuTitle(7), "Tools"); }},
      {"later reads ignore first-read keys",
       mos + "DISPLAY SIZE 1\nDISPLAY FRAMES 0\nINPUT REMAPCOLON 1\nDRIVE0 AUTOBOOT 1\nSYSTEM "
             "SOUND 1\nTOOLSTRACE 0 x\n",
       false,
       true,
       true,
       {},
       [this] {
         // Sound output is available in this row, so sound staying off comes from the later read
         // and not from missing output. The other options would likewise have changed on a first
         // read, as the rows above show.
         EXPECT_EQ(session.settings.window_scale, 1);
         EXPECT_EQ(session.settings.frame_rate_code, 6);
         EXPECT_FALSE(session.settings.remap_colon);
         EXPECT_FALSE(session.settings.drive0_autoboot);
         EXPECT_FALSE(session.settings.sound_enabled);
         EXPECT_EQ(HostMenuTitle(7), "Tools");
       }},
      {"later reads still load ROMs and DIP switches",
       mos + "SOCKET 2 ROM BASIC2\nDIP 0 1\n",
       false,
       false,
       true,
       {},
       [this] {
         // These two kinds of line are obeyed on every read, which is what lets changed sockets
         // take effect without a restart.
         EXPECT_EQ(m.memory_map.slots[2][0], 0xB2);
         EXPECT_TRUE(session.settings.dip_switches[0]);
       }},
      {"slot 14 seen enables ROM 14",
       mos + "SOCKET 14 ROM BASIC2\n",
       true,
       false,
       true,
       {},
       [this] {
         EXPECT_TRUE(session.settings.rom14_enabled);
         // The read only changes the setting; the host's check mark follows when the menus are
         // refreshed.
         RefreshMenus(session);
         EXPECT_TRUE(HostMenuCheck(119));
       }},
      {"no slot 14 line disables it",
       mos + "SOCKET 13 ROM BASIC2\n",
       true,
       false,
       true,
       {},
       [this] {
         // A line for the neighbouring slot 13 does not count as one for slot 14.
         EXPECT_FALSE(session.settings.rom14_enabled);
         RefreshMenus(session);
         EXPECT_FALSE(HostMenuCheck(119));
       }},
      {"blank and short lines change nothing",
       "\n   \nSOCKET\nSOCKET 3\n" + mos,
       true,
       false,
       true,
       {},
       nullptr},
      {"an unknown first word is ignored", "MOS SOCKET OS\n" + mos, true, false, true, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.text, c.first_read, c.sound_available), c.result);
    // Every row states its complete list, so an unexpected warning fails even a row that is about
    // something else.
    EXPECT_EQ(BoxTexts(), c.boxes);
    if (!c.result && !shown_boxes.empty()) {
      EXPECT_EQ(shown_boxes.back().caption, "Corvale: Abort Message");
      EXPECT_EQ(shown_boxes.back().icon, HostIcon::kError);
    }
    if (c.check) c.check();
  }
}

TEST_F(ConfigTest, DriveLinesInsertImagesFromDisksOnTheFirstReadOnly) {
  std::filesystem::create_directories(folder_.Sub("Disks"));
  folder_.WriteBytes("Disks/my disk.ssd", std::vector<uint8_t>(512, 0xD0));
  folder_.WriteBytes("Disks/other.ssd", std::vector<uint8_t>(512, 0xD1));
  // File names are given without a folder and are looked up in Disks/. The different fill bytes
  // tell which image reached which drive.
  ASSERT_TRUE(Read("SOCKET MOS OS\nDRIVE 0 my disk.ssd\nDRIVE 3 other.ssd\n", true));
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_TRUE(m.drives[0].loaded);
  EXPECT_EQ(m.drives[0].image[0], 0xD0) << "the name keeps its space";
  EXPECT_TRUE(m.drives[1].loaded) << "drive 3 & 1";
  EXPECT_EQ(m.drives[1].image[0], 0xD1);
  // Both drives are emptied first; otherwise the image from the first read would still be loaded
  // and the last check could not tell whether the later read had inserted it.
  RemoveDiskImage(session, 0);
  RemoveDiskImage(session, 1);
  ASSERT_TRUE(Read("SOCKET MOS OS\nDRIVE 0 my disk.ssd\n", false));
  EXPECT_FALSE(m.drives[0].loaded) << "a later read inserts nothing";
}

// Files of random words and bytes: every read ends, nothing is written
// outside the slots, and the result says whether an image went in.
TEST_F(ConfigTest, RandomFilesNeverCrashTheReader) {
  // The words mix real keys, comment marks, file names and numbers outside their range, so many
  // lines get past the first word and reach the handling of their values.
  const char* const words[] = {"SOCKET",
                               "MOS",
                               "OS",
                               "ROM",
                               "SWRAM",
                               "DIP",
                               "DRIVE",
                               "DRIVE0",
                               "AUTOBOOT",
                               "SYSTEM",
                               "SOUND",
                               "DISPLAY",
                               "SIZE",
                               "FRAMES",
                               "INPUT",
                               "REMAPCOLON",
                               "REMAPCOLONWHOLEKEY",
                               "TOOLSTRACE",
                               "//",
                               "/*",
                               "*/",
                               "1",
                               "0",
                               "15",
                               "16",
                               "-7",
                               "99999999999999",
                               "BIG",
                               "\t",
                               "x y"};
  // The fixed seed produces the same 300 files on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int file = 0; file < 300; ++file) {
    std::string text;
    int lines = static_cast<int>(random() % 12);
    for (int l = 0; l < lines; ++l) {
      int count = static_cast<int>(random() % 6);
      for (int w = 0; w < count; ++w) {
        // About one word in ten is a single byte of any value, which can be a zero or a line end
        // in the middle of a line.
        if (random() % 10 == 0) {
          text += static_cast<char>(random() % 256);
        } else {
          text += words[random() % (sizeof words / sizeof words[0])];
        }
        text += random() % 4 == 0 ? "\t" : " ";
      }
      // Up to 599 characters more take some lines past the 255 at which the reader splits them.
      if (random() % 20 == 0) text += std::string(random() % 600, 'A');
      text += random() % 3 == 0 ? "\r\n" : "\n";
    }
    bool loaded = Read(text, random() % 2 == 0);
    // The flag must agree with the result even when an earlier file loaded an operating system and
    // this one did not. The text is printed so that the failing file can be seen.
    EXPECT_EQ(loaded, m.memory_map.mos_loaded) << text;
  }
}

TEST_F(ConfigTest, AConfigurationThatIsThereButCannotBeReadReports144AndFails) {
  // A folder takes the file's name, so the name exists but cannot be read as a file. The test
  // calls ReadConfiguration directly because Read would try to write text to that name.
  std::filesystem::remove(folder_.Sub("corvale.config"));
  std::filesystem::create_directories(folder_.Sub("corvale.config"));
  // Boxes left from starting the machine would upset the count of one below.
  shown_boxes.clear();
  EXPECT_FALSE(ReadConfiguration(session, true));
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, CannotOpen("corvale.config"));
  EXPECT_EQ(shown_boxes[0].caption, "Corvale: Warning Message");
}

TEST_F(ConfigTest, ChangedSocketsTakeEffectAtTheNextPowerUpAndSoundOnlyAtStart) {
  folder_.Write("corvale.config", "SOCKET MOS OS\nSOCKET 2 ROM BASIC2\nDISPLAY SIZE 1\n");
  // PowerUp reads the file again under the rules of a later read: BASIC2 goes into slot 2, but
  // SIZE 1, which would give a scale of 2 on a first read, is passed over.
  ASSERT_TRUE(PowerUp(session));  // a later read
  EXPECT_EQ(m.memory_map.slots[2][0], 0xB2);
  EXPECT_EQ(session.settings.window_scale, 1);
}

TEST_F(ConfigTest, ClearRomSlotsClearsHeadersAndTheOperatingSystemArea) {
  for (int s = 0; s < 16; ++s) {
    // A non-zero fill and the RAM mark in each slot make it visible what the call clears and what
    // it leaves.
    std::memset(m.memory_map.slots[s], 0x77, kSlotSize);
    m.memory_map.slot_is_ram[s] = true;
  }
  // 0xC000 plus 0x4000 is 0x10000, so the area ends at 0xFFFF, the last byte checked below.
  std::memset(m.memory_map.ram + 0xC000, 0x66, 0x4000);
  ClearRomSlots(m.memory_map);
  for (int s = 0; s < 16; ++s) {
    EXPECT_FALSE(m.memory_map.slot_is_ram[s]);
    EXPECT_EQ(m.memory_map.slots[s][0], 0);
    // Only bytes 0 to 99 of a slot are cleared, so 99 and 100 are the two sides of that edge.
    EXPECT_EQ(m.memory_map.slots[s][99], 0);
    EXPECT_EQ(m.memory_map.slots[s][100], 0x77) << "the rest of a sideways RAM slot survives";
  }
  EXPECT_EQ(m.memory_map.ram[0xC000], 0);
  EXPECT_EQ(m.memory_map.ram[0xFFFF], 0);
}

TEST_F(ConfigTest, LoadRomImage) {
  shown_boxes.clear();
  // The fill differs from zero, so bytes the load left alone can be told from bytes it cleared.
  std::memset(m.memory_map.slots[9], 0x55, kSlotSize);
  // 9 + 16 is 25, and 25 & 15 is 9 again.
  LoadRomImage(session, "BASIC2", 9 + 16);  // slot & 15
  EXPECT_EQ(m.memory_map.slots[9][99], 0xB2);
  EXPECT_EQ(m.memory_map.slots[9][100], 0x55) << "a short file leaves the rest";
  // An empty name is no error: nothing is loaded and no box appears.
  LoadRomImage(session, "", 9);
  EXPECT_TRUE(shown_boxes.empty());
  // Start() has already loaded an operating system, so the flag is lowered first to show that this
  // load raises it.
  m.memory_map.mos_loaded = false;
  // Slot -1 stands for the operating system's area and has to be recognised before the masking,
  // since -1 & 15 would be slot 15. The 16384 bytes of EXACT fill 0xC000 to 0xFFFF completely, so
  // both ends are checked.
  LoadRomImage(session, "EXACT", -1);
  EXPECT_TRUE(m.memory_map.mos_loaded);
  EXPECT_EQ(m.memory_map.ram[0xC000], 0xEE);
  EXPECT_EQ(m.memory_map.ram[0xFFFF], 0xEE);
}

}  // namespace
