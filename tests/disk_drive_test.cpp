// Disk drives: insertion, removal, saving (trimmed by the catalogue, never
// losing data), titles with the modified marker, write protection and the
// automatic boot, with small images the tests write.
#include "storage/disk_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/cpu.h"
#include "files/file_lock.h"
#include "formats/config.h"
#include "input/keyboard.h"
#include "io/io_page.h"
#include "media/disks.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/messages.h"
#include "storage/fdc8271.h"
#include "storage_fixtures.h"

namespace {

using storage_test::Pattern;
using storage_test::ReadBytes;
using storage_test::WriteBytes;
namespace fs = std::filesystem;

// A catalogue entry: file i starts at sector start and is length bytes long.
void SetEntry(std::vector<uint8_t>* image, int i, int start, int length) {
  // The numbers of entry i stand in the second sector, at 0x100 + 8 + 8 * i. The name in the first
  // sector is left alone, since the used length does not depend on it.
  uint8_t* e = image->data() + 0x108 + 8 * i;
  e[4] = static_cast<uint8_t>(length);
  e[5] = static_cast<uint8_t>(length >> 8);
  // Bits 4-5 take the top of the length and bits 0-1 the top of the start: start 0x3FF with length
  // 0x3FFFF gives 0x33. The top bits of the load and exec addresses become 0.
  e[6] = static_cast<uint8_t>(((length >> 16) & 3) << 4 | ((start >> 8) & 3));
  e[7] = static_cast<uint8_t>(start);
}

// An image of n bytes whose catalogue sector is empty.
std::vector<uint8_t> BlankCatalogue(size_t n, uint8_t salt = 3) {
  std::vector<uint8_t> v = Pattern(n, salt);
  // Clears from 256 up to 512 or the end of the image, whichever comes first: 300 bytes leave 44
  // to clear. The test on n keeps the subtraction from going below zero for smaller images.
  if (n > 256) std::memset(v.data() + 256, 0, std::min<size_t>(n, 512) - 256);
  return v;
}

// The save question names the file a Yes writes.
std::string SaveQuestion(int drive, const fs::path& file) {
  // The two carriage returns are part of the message, so the comparison in the tests covers its
  // layout as well.
  return "The data in Drive: " + std::to_string(drive) +
         " has been modified. Do you wish to save it?\r\rFile: " + file.string();
}

// Tests put image files in a Disks folder, change drives through the session or the controller,
// and then look at the menus, the boxes shown and the bytes on the disk. The helpers that follow
// are the steps shared by these tests.
class DiskDriveTest : public storage_test::StorageTest {
 protected:
  fs::path Image(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path p = dir_ / "Disks" / name;
    // The name may contain a folder of its own, as in "Games/Elite.ssd", so the parent of the full
    // path is created.
    fs::create_directories(p.parent_path());
    WriteBytes(p, bytes);
    return p;
  }
  // The controller writes one sector (track, sector) of drive with value.
  void ControllerWrite(int drive, int track, int sector, uint8_t value) {
    // The command byte comes first and its three parameters follow; the top two bits of the
    // command tell the drives apart.
    Fdc8271Write(m, 0xFE80, drive == 0 ? 0x4B : 0x8B);
    Fdc8271Write(m, 0xFE81, static_cast<uint8_t>(track));
    Fdc8271Write(m, 0xFE81, static_cast<uint8_t>(sector));
    // The last parameter starts the transfer. The loop below depends on bytes_left being set by
    // then; otherwise it would end at once and write nothing.
    Fdc8271Write(m, 0xFE81, 0x21);
    // The controller's byte clock, a byte written at each data request.
    while (m.fdc.bytes_left > 0) {
      // No CPU runs here, so emulated time is moved on by hand; without it the controller would
      // not get to its next byte.
      m.run_loop.cycles_total += 16;
      Fdc8271Step(m);
      if (m.fdc.status & 0x04) Fdc8271Write(m, 0xFE84, value);
    }
    // The result is fetched from the address that took the parameters, which finishes the command.
    // The interrupt request is then dropped, so it cannot reach a program that a test runs later.
    Fdc8271Read(m, 0xFE81);
    m.interrupts.nmi_requested = false;
  }
  std::vector<uint8_t> ImageBytes(int drive, size_t n) {
    // Copies the start of the drive's buffer, so n must not be larger than kDiskImageSize.
    return std::vector<uint8_t>(m.drives[drive].image, m.drives[drive].image + n);
  }
  // What the host's menus show once the session has brought them up to date
  // (as it does at each frame end).
  std::string MenuTitle(int position) {
    // Without the refresh the title would be the one from the last update, not the one for the
    // state just set by the test.
    RefreshMenus(session);
    return HostMenuTitle(position);
  }
  bool MenuEnabled(int id) {
    RefreshMenus(session);
    return HostMenuItemEnabled(id);
  }
  bool MenuChecked(int id) {
    RefreshMenus(session);
    return HostMenuCheck(id);
  }
  // The automatic boot the session starts before its next run.
  bool AutoBootCheck() { return !session.boot_request || AutoBoot(session); }
};

// The commands of a drive menu that need an image (201-205 or 301-304).
std::vector<int> ImageCommands(int drive) {
  // Drive 0 has one command more than drive 1, so the two lists cannot be derived from each other
  // by adding 100.
  if (drive == 0) return {201, 202, 203, 204, 205};
  return {301, 302, 303, 304};
}

TEST_F(DiskDriveTest, StartsEmptyWithOnlyInsertEnabled) {
  for (int drive = 0; drive < 2; ++drive) {
    EXPECT_FALSE(m.drives[drive].loaded);
    EXPECT_EQ(MenuTitle(DriveMenuPosition(drive)), "Drive: " + std::to_string(drive) + " [-]");
    EXPECT_TRUE(MenuEnabled(drive == 0 ? 200 : 300));
    for (int id : ImageCommands(drive)) EXPECT_FALSE(MenuEnabled(id)) << id;
  }
}

TEST_F(DiskDriveTest, InsertEnablesAndRemoveDisablesTheCommands) {
  for (int drive = 0; drive < 2; ++drive) {
    InsertDiskImageFromPath(session, drive, Image("x.ssd", Pattern(512)).string());
    for (int id : ImageCommands(drive)) EXPECT_TRUE(MenuEnabled(id)) << id;
    // The drive is unmodified, so this removes the image without the save question.
    RemoveDiskImage(session, drive);
    for (int id : ImageCommands(drive)) EXPECT_FALSE(MenuEnabled(id)) << id;
    EXPECT_TRUE(MenuEnabled(drive == 0 ? 200 : 300));
  }
}

TEST_F(DiskDriveTest, InsertsBySizeUpToTheLimit) {
  struct Case {
    size_t size;
    bool accepted;
  } cases[] = {{204800, true}, {204801, false}, {102400, true}, {0, true}, {1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    shown_boxes.clear();
    RemoveDiskImage(session, 0);
    fs::path p = Image("size.ssd", Pattern(c.size, 5));
    std::memset(m.drives[0].image, 0xEE, kDiskImageSize);  // left from before
    InsertDiskImageFromPath(session, 0, p.string());
    EXPECT_EQ(m.drives[0].loaded, c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(shown_boxes.empty());
      EXPECT_EQ(ImageBytes(0, c.size), Pattern(c.size, 5));
      for (size_t i = c.size; i < kDiskImageSize; ++i) ASSERT_EQ(m.drives[0].image[i], 0) << i;
      EXPECT_EQ(session.disks[0].image_path, p.string());
      EXPECT_EQ(session.disks[0].image_folder, (dir_ / "Disks").string());
      EXPECT_EQ(MenuTitle(DriveMenuPosition(0)), "Drive: 0 [size]");
      EXPECT_TRUE(session.boot_request);
    } else {
      ASSERT_EQ(shown_boxes.size(), 1u);
      EXPECT_EQ(shown_boxes[0].text, "Disk images cannot be larger than 204800 bytes.");
      EXPECT_EQ(shown_boxes[0].caption, kWarningCaption);
      EXPECT_EQ(MenuTitle(DriveMenuPosition(0)), "Drive: 0 [-]");
    }
    session.boot_request = false;
  }
}

TEST_F(DiskDriveTest, FailedInsertLeavesTheDriveAsItWas) {
  fs::path good = Image("Elite.ssd", Pattern(4096, 8));
  InsertDiskImageFromPath(session, 0, good.string());
  session.boot_request = false;
  fs::path big = Image("big.ssd", Pattern(kSsdMaxSize + 1));
  struct Case {
    const char* what;
    std::string path;
    std::string message;
  } cases[] = {
      {"missing", (dir_ / "none.ssd").string(),
       "File: " + (dir_ / "none.ssd").string() + " does not exist."},
      {"a folder", (dir_ / "Disks").string(), storage_test::CannotOpen((dir_ / "Disks").string())},
      {"too large", big.string(), "Disk images cannot be larger than 204800 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown_boxes.clear();
    InsertDiskImageFromPath(session, 0, c.path);
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].text, c.message);
    EXPECT_EQ(shown_boxes[0].icon, HostIcon::kWarning);
    EXPECT_TRUE(m.drives[0].loaded);
    EXPECT_EQ(session.disks[0].image_path, good.string());
    EXPECT_EQ(MenuTitle(DriveMenuPosition(0)), "Drive: 0 [Elite]");
    EXPECT_EQ(ImageBytes(0, 4096), Pattern(4096, 8));
    EXPECT_FALSE(session.boot_request);
  }
}

TEST_F(DiskDriveTest, DriveLineNamesAFileInDisks) {
  fs::path p = Image("Games/Elite.ssd", Pattern(2560, 4));
  InsertDiskImage(session, 1, "Games\\Elite.ssd");
  ASSERT_TRUE(m.drives[1].loaded);
  EXPECT_EQ(session.disks[1].image_path, p.string());
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [Elite]");
  EXPECT_EQ(ImageBytes(1, 2560), Pattern(2560, 4));
  EXPECT_TRUE(shown_dialogs.empty());
}

TEST_F(DiskDriveTest, InsertThroughTheOpenDialog) {
  fs::path p = Image("games/Chuckie.ssd", Pattern(1024, 6));
  headless_options.dialog_answers = {p.string()};
  InsertDiskImage(session, 0, "");
  ASSERT_EQ(shown_dialogs.size(), 1u);
  const ShownDialog& d = shown_dialogs[0];
  EXPECT_EQ(d.kind, "Open");
  EXPECT_EQ(d.title, "Insert Disk Image into Drive: 0");
  ASSERT_EQ(d.filters.size(), 4u);
  EXPECT_EQ(d.filters[0].name, "Disc images (*.ssd, *.dsd)");
  EXPECT_EQ(d.filters[0].pattern, "*.ssd;*.SSD;*.dsd;*.DSD");
  EXPECT_EQ(d.filters[1].name, "Single-sided disc images (*.ssd)");
  EXPECT_EQ(d.filters[1].pattern, "*.ssd;*.SSD");
  EXPECT_EQ(d.filters[2].name, "Double-sided disc images (*.dsd)");
  EXPECT_EQ(d.filters[2].pattern, "*.dsd;*.DSD");
  EXPECT_EQ(d.filters[3].name, "All files");  // every file, with a dot in its name or not
  EXPECT_EQ(d.filters[3].pattern, "*");
  EXPECT_EQ(d.initial, ProgramPath(session, "Disks")) << "it opens in the program folder's Disks/";
  EXPECT_TRUE(m.drives[0].loaded);
  EXPECT_EQ(MenuTitle(DriveMenuPosition(0)), "Drive: 0 [Chuckie]");
  // No answer left: the dialog is cancelled and the drive keeps its image.
  // It opened where the user last went in it.
  InsertDiskImage(session, 0, "");
  EXPECT_EQ(shown_dialogs.size(), 2u);
  EXPECT_FALSE(shown_dialogs[1].answered);
  EXPECT_EQ(shown_dialogs[1].initial, p.parent_path().string());
  EXPECT_EQ(session.disks[0].image_path, p.string());
  // A folder that has gone since: back to Disks/.
  session.kept.dialog_folders["Insert Disk Image into Drive: 0"] = p.string() + ".gone";
  InsertDiskImage(session, 0, "");
  EXPECT_EQ(shown_dialogs[2].initial, ProgramPath(session, "Disks"));
  // Drive 1's dialog keeps its own.
  InsertDiskImage(session, 1, "");
  EXPECT_EQ(shown_dialogs[3].initial, ProgramPath(session, "Disks"));
}

TEST_F(DiskDriveTest, ReadOnlyFileIsWriteProtected) {
  fs::path p = Image("ro.ssd", Pattern(512));
  // Without write permission for anyone, the drive takes over the protection when the image is
  // inserted.
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  InsertDiskImageFromPath(session, 0, p.string());
  EXPECT_TRUE(m.drives[0].write_protected);
  EXPECT_TRUE(MenuChecked(202));
  // The command flips the drive's own flag and leaves the permissions of the file as they are, so
  // a read-only file can be written to in memory.
  HandleMenuCommand(session, 202);
  EXPECT_FALSE(m.drives[0].write_protected);
  EXPECT_FALSE(MenuChecked(202));
  fs::path w = Image("rw.ssd", Pattern(512));
  InsertDiskImageFromPath(session, 1, w.string());
  EXPECT_FALSE(m.drives[1].write_protected);
  EXPECT_FALSE(MenuChecked(302));
  HandleMenuCommand(session, 302);
  EXPECT_TRUE(m.drives[1].write_protected);
  EXPECT_TRUE(MenuChecked(302));
  RemoveDiskImage(session, 0);
  // The second command checked the other drive's item; this one was unchecked by hand and must
  // stay so once the drive is empty.
  EXPECT_FALSE(MenuChecked(202));
}

TEST_F(DiskDriveTest, UsedLengthFromTheCatalogue) {
  struct Entry {
    int index, start, length;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    int bytes;
  } cases[] = {
      {"empty catalogue", {}, 512},
      {"one file, partial last sector", {{0, 2, 0x1234}}, 21 * 256},
      {"one file, whole sectors", {{0, 2, 0x1200}}, 20 * 256},
      {"the largest end of several", {{0, 0x100, 0x300}, {1, 2, 0x30000}}, (2 + 0x300) * 256},
      {"the last entry counts too", {{30, 0x19E, 0}}, 0x19E * 256},
      {"start sector bits 8-9", {{3, 0x3FF, 0x100}}, 0x400 * 256},
      {"length bits 16-17 and start bits", {{0, 0x3FF, 0x3FFFF}}, (0x3FF + 0x400) * 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new zeroed image for each case, so that entries of the case before cannot raise the
    // result.
    std::vector<uint8_t> image(kDiskImageSize, 0);
    for (const Entry& e : c.entries) SetEntry(&image, e.index, e.start, e.length);
    std::memcpy(m.drives[1].image, image.data(), image.size());
    // The last case gives 2047 sectors or 524032 bytes, more than a full double-sided image: the
    // function reports what the catalogue claims and does not cut it down.
    EXPECT_EQ(UsedImageLength(m.drives[1]), c.bytes);
  }
}

TEST_F(DiskDriveTest, SaveTrimsToTheCatalogueButNeverLosesData) {
  struct Case {
    const char* what;
    size_t file_size;
    int start, length;  // catalogue entry 0 (length 0: none)
    int written_track;  // a sector the controller writes (-1: none)
    size_t saved;
  } cases[] = {
      {"the catalogue describes the file", 21 * 256, 2, 0x1234, -1, 21 * 256},
      {"a file longer than its catalogue keeps its length", kSsdMaxSize, 2, 0x1234, -1,
       kSsdMaxSize},
      {"an empty catalogue keeps the written sectors", 512, 0, 0, 3, 31 * 256},
      {"the catalogue can grow the file", 512, 2, 0x19C00, -1, 0x19E * 256},
      {"a short file grows to the two catalogue sectors", 300, 0, 0, -1, 512},
      {"a written sector beyond the catalogue's end", 5376, 2, 0x1234, 50, 501 * 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = BlankCatalogue(c.file_size);
    if (c.length) SetEntry(&bytes, 0, c.start, c.length);
    fs::path p = Image("trim.ssd", bytes);
    InsertDiskImageFromPath(session, 0, p.string());
    if (c.written_track >= 0) ControllerWrite(0, c.written_track, 0, 0x77);
    // Set by hand for the cases in which the controller writes nothing, so that all of them go
    // through a save.
    m.drives[0].modified = true;
    shown_boxes.clear();
    SaveDiskImage(session, 0);
    EXPECT_TRUE(shown_boxes.empty());
    EXPECT_FALSE(m.drives[0].modified);
    // Comparing the vectors checks the length of the file as well as its contents.
    EXPECT_EQ(ReadBytes(p), ImageBytes(0, c.saved));
    RemoveDiskImage(session, 0);
  }
}

TEST_F(DiskDriveTest, ControllerWritesReachTheFileByteExact) {
  std::vector<uint8_t> bytes = BlankCatalogue(10 * 256);
  SetEntry(&bytes, 0, 2, 8 * 256);
  fs::path p = Image("Game.ssd", bytes);
  InsertDiskImageFromPath(session, 1, p.string());
  ControllerWrite(1, 0, 5, 0xC3);
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [Game*]");
  SaveDiskImage(session, 1);
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [Game]");
  std::vector<uint8_t> want = bytes;
  std::fill(want.begin() + 5 * 256, want.begin() + 6 * 256, 0xC3);
  EXPECT_EQ(ReadBytes(p), want);
  SaveDiskImage(session, 1);
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [Game]");
  // Nothing is left beside the image.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "Disks")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(DiskDriveTest, SaveKeepsPermissionsAndFollowsLinks) {
  fs::path real = Image("real.ssd", BlankCatalogue(512));
  // Group read without read for others is an unusual set, so a file created anew with default
  // permissions would hardly match it.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::path link = dir_ / "link.ssd";
  fs::create_symlink(real, link);
  InsertDiskImageFromPath(session, 0, link.string());
  ControllerWrite(0, 0, 0, 0x11);
  SaveDiskImage(session, 0);
  // A save that put a new file in place of the path would turn the link into a plain file and
  // leave the real image with its old bytes.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real)[0], 0x11);
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DiskDriveTest, FailedSaveKeepsTheFileAndTheDriveModified) {
  std::vector<uint8_t> bytes = BlankCatalogue(1024);
  struct Case {
    const char* what;
    int setup;  // 0 read-only file, 1 missing folder, 2 catalogue too large
    std::string message;
  } cases[] = {
      {"read-only file", 0, "cannot be opened"},
      {"missing folder", 1, "cannot be saved: No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path p = Image("keep.ssd", bytes);
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    InsertDiskImageFromPath(session, 0, p.string());
    ControllerWrite(0, 0, 0, 0x99);
    if (c.setup == 0) fs::permissions(p, fs::perms::owner_read);
    if (c.setup == 1) session.disks[0].image_path = (dir_ / "gone" / "keep.ssd").string();
    shown_boxes.clear();
    SaveDiskImage(session, 0);
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_NE(shown_boxes[0].text.find(c.message), std::string::npos) << shown_boxes[0].text;
    EXPECT_EQ(shown_boxes[0].caption, kWarningCaption);
    EXPECT_TRUE(m.drives[0].modified);
    EXPECT_EQ(MenuTitle(DriveMenuPosition(0)), "Drive: 0 [keep*]");
    EXPECT_EQ(ReadBytes(p), bytes);
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "Disks")) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    m.drives[0].modified = false;
    RemoveDiskImage(session, 0);
  }
}

// A catalogue that is not a DFS one (here it describes sectors far beyond
// the side) never stops a save: the whole image of the disc's tracks is kept.
TEST_F(DiskDriveTest, ANonDfsCatalogueSavesTheWholeImage) {
  struct Case {
    const char* name;
    size_t file_size;
    size_t saved;
  } cases[] = {
      {"odd.ssd", 1024, 40 * 2560},
      {"odd80.ssd", 41 * 2560, 80 * 2560},
      {"odd.dsd", 1024, 2 * 40 * 2560},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = BlankCatalogue(c.file_size);
    // Makes entry 0 start at sector 0x3FF with a length of 0x30000, which is 768 sectors. Its end
    // at 1791 is far beyond the 800 sectors of the largest side.
    bytes[0x108 + 6] = 0x33;
    bytes[0x108 + 7] = 0xFF;
    fs::path p = Image(c.name, bytes);
    InsertDiskImageFromPath(session, 0, p.string());
    ASSERT_TRUE(m.drives[0].loaded);
    ControllerWrite(0, 0, 0, 0x99);
    shown_boxes.clear();
    SaveDiskImage(session, 0);
    EXPECT_TRUE(shown_boxes.empty());
    EXPECT_FALSE(m.drives[0].modified);
    EXPECT_EQ(ReadBytes(p), ImageBytes(0, c.saved));
    RemoveDiskImage(session, 0);
  }
}

// Sizes by format, the extension in any case: a .ssd holds up to 80 tracks
// of one side, a .dsd of two; a shorter file is padded and saved back no
// shorter; a longer one is refused with the format's limit.
TEST_F(DiskDriveTest, DiscImageSizesByFormat) {
  struct Case {
    const char* name;
    size_t size;
    bool accepted;
    DiscFormat format;
    const char* message;
  } cases[] = {
      {"a.ssd", 204800, true, DiscFormat::kSsd, ""},
      {"a.SSD", 204801, false, DiscFormat::kSsd, "Disk images cannot be larger than 204800 bytes."},
      {"b.dsd", 409600, true, DiscFormat::kDsd, ""},
      {"b.DsD", 204800, true, DiscFormat::kDsd, ""},
      {"c.dsd", 409601, false, DiscFormat::kDsd, "Disk images cannot be larger than 409600 bytes."},
      {"d.img", 1000, true, DiscFormat::kSsd, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown_boxes.clear();
    // Empties the drive first, so that loaded tells the result of this case alone.
    RemoveDiskImage(session, 1);
    InsertDiskImageFromPath(session, 1, Image(c.name, Pattern(c.size, 3)).string());
    EXPECT_EQ(m.drives[1].loaded, c.accepted);
    if (!c.accepted) {
      ASSERT_EQ(shown_boxes.size(), 1u);
      EXPECT_EQ(shown_boxes[0].text, c.message);
      continue;
    }
    EXPECT_TRUE(shown_boxes.empty());
    EXPECT_EQ(m.drives[1].format, c.format);
    EXPECT_EQ(ImageBytes(1, c.size), Pattern(c.size, 3));
  }
}

TEST_F(DiskDriveTest, ShortDsdIsPaddedAndSavedBackNoShorter) {
  // A 40-track .dsd cut after side 1 of track 3: catalogues on both sides.
  std::vector<uint8_t> bytes(8 * 2560 - 100, 0);
  bytes[0x106] = 0x00;
  bytes[0x107] = 0x90;  // 400 sectors
  bytes[2560 + 0x107] = 0x90;
  fs::path p = Image("two.dsd", bytes);
  InsertDiskImageFromPath(session, 0, p.string());
  ASSERT_TRUE(m.drives[0].loaded);
  ControllerWrite(0, 1, 0, 0x44);  // side 0 track 1
  SaveDiskImage(session, 0);
  std::vector<uint8_t> saved = ReadBytes(p);
  ASSERT_EQ(saved.size(), bytes.size());  // no shorter than it came
  // Side 0 of track 1 follows both sides of track 0, so its first sector begins at 2 * 2560.
  EXPECT_TRUE(std::all_of(saved.begin() + 2 * 2560, saved.begin() + 2 * 2560 + 256,
                          [](uint8_t b) { return b == 0x44; }));
}

TEST_F(DiskDriveTest, InstantDiscCommandReachesTheController) {
  EXPECT_FALSE(m.options.instant_disc);
  EXPECT_FALSE(MenuChecked(kCmdInstantDisc));
  HandleMenuCommand(session, kCmdInstantDisc);
  // The command flips the session's setting and the machine's option together. If just the first
  // changed, the menu would show a mode that the controller does not use.
  EXPECT_TRUE(session.settings.instant_disc);
  EXPECT_TRUE(m.options.instant_disc);
  EXPECT_TRUE(MenuChecked(kCmdInstantDisc));
  HandleMenuCommand(session, kCmdInstantDisc);
  EXPECT_FALSE(m.options.instant_disc);
}

TEST_F(DiskDriveTest, SaveAsWritesTheNewFileAndRetitles) {
  std::vector<uint8_t> bytes = BlankCatalogue(2048);
  fs::path p = Image("Old.ssd", bytes);
  InsertDiskImageFromPath(session, 1, p.string());
  ControllerWrite(1, 0, 3, 0x42);
  fs::path copy = dir_ / "New Copy.ssd";
  headless_options.dialog_answers = {copy.string()};
  SaveDiskImageAs(session, 1);
  ASSERT_EQ(shown_dialogs.size(), 1u);
  EXPECT_EQ(shown_dialogs[0].kind, "Save");
  EXPECT_EQ(shown_dialogs[0].title, "Save Disk Image in Drive: 1 As");
  EXPECT_EQ(shown_dialogs[0].initial, p.string());
  EXPECT_TRUE(shown_dialogs[0].confirm_overwrite);
  ASSERT_EQ(shown_dialogs[0].filters.size(), 1u);
  EXPECT_EQ(shown_dialogs[0].filters[0].name, "All files");
  EXPECT_EQ(ReadBytes(copy), ImageBytes(1, 2048));
  EXPECT_EQ(ReadBytes(p), bytes);  // the old file is untouched
  EXPECT_EQ(session.disks[1].image_path, copy.string());
  EXPECT_EQ(session.disks[1].image_folder, (dir_ / "Disks").string());
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [New Copy]");
  EXPECT_FALSE(m.drives[1].modified);
  // Cancelled: nothing happens.
  SaveDiskImageAs(session, 1);
  EXPECT_EQ(session.disks[1].image_path, copy.string());
  // A path that cannot be written: the drive keeps its file and stays modified.
  ControllerWrite(1, 0, 3, 0x43);
  headless_options.dialog_answers = {(dir_ / "nowhere" / "x.ssd").string()};
  shown_boxes.clear();
  SaveDiskImageAs(session, 1);
  EXPECT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(session.disks[1].image_path, copy.string());
  EXPECT_TRUE(m.drives[1].modified);
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [New Copy*]");
}

TEST_F(DiskDriveTest, MenuTitles) {
  struct Case {
    std::string name, title;
  } cases[] = {
      {"C:\\Games\\Elite.ssd", "Drive: 0 [Elite]"},
      {"Games\\Elite.ssd", "Drive: 0 [Elite]"},
      {"Elite.ssd", "Drive: 0 [Elite]"},
      {"Elite", "Drive: 0 [Elite]"},
      {"Elite.v2.ssd", "Drive: 0 [Elite]"},
      {"/home/me/Elite.ssd", "Drive: 0 [Elite]"},
      {"\\Elite.ssd", "Drive: 0 [\\Elite]"},
      {"-", "Drive: 0 [-]"},
      {std::string(300, 'x'), "Drive: 0 [" + std::string(256, 'x') + "]"},
  };
  for (const Case& c : cases) {
    session.disks[0].name = DriveTitleName(c.name);
    EXPECT_EQ(MenuTitle(DriveMenuPosition(0)), c.title) << c.name;
  }
  session.disks[1].name = "Game";
  m.drives[1].modified = true;
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [Game*]");
  session.disks[1].name = "odd";  // the marker follows whatever the name is
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [odd*]");
}

TEST_F(DiskDriveTest, RemoveEmptiesTheDrive) {
  fs::path p = Image("Elite.ssd", Pattern(512));
  fs::permissions(p, fs::perms::owner_read);
  InsertDiskImageFromPath(session, 0, p.string());
  ASSERT_TRUE(m.drives[0].write_protected);
  RemoveDiskImage(session, 0);
  EXPECT_FALSE(m.drives[0].loaded);
  EXPECT_FALSE(m.drives[0].write_protected);
  EXPECT_EQ(MenuTitle(DriveMenuPosition(0)), "Drive: 0 [-]");
  EXPECT_EQ(session.disks[0].image_path, p.string());  // paths and bytes stay
  EXPECT_EQ(m.drives[0].image[5], Pattern(512)[5]);
}

TEST_F(DiskDriveTest, InsertOverAModifiedDiskOffersToSave) {
  std::vector<uint8_t> bytes = BlankCatalogue(1024);
  fs::path first = Image("First.ssd", bytes);
  fs::path second = Image("Second.ssd", Pattern(512, 2));
  InsertDiskImageFromPath(session, 0, first.string());
  // Sector 2 begins at byte 512 of the image; that byte is looked up in the first file afterwards.
  ControllerWrite(0, 0, 2, 0x5E);
  shown_boxes.clear();
  InsertDiskImageFromPath(session, 0, second.string());  // the default answer is Yes
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, SaveQuestion(0, first));
  EXPECT_EQ(shown_boxes[0].caption, kWarningCaption);
  EXPECT_EQ(shown_boxes[0].icon, HostIcon::kQuestion);
  EXPECT_EQ(shown_boxes[0].buttons, HostButtons::kYesNoCancel);
  // The old image has to be saved before the new one is loaded, because both use the same buffer.
  EXPECT_EQ(ReadBytes(first)[2 * 256], 0x5E);
  EXPECT_EQ(session.disks[0].image_path, second.string());
  EXPECT_FALSE(m.drives[0].modified);
}

TEST_F(DiskDriveTest, AnswersToTheSaveQuestion) {
  struct Case {
    const char* answer;
    bool through_dialog;
    bool saved, replaced;
  } cases[] = {
      {"yes", false, true, true},     {"no", false, false, true}, {"cancel", false, false, false},
      {"cancel", true, false, false}, {"no", true, false, true},
  };
  std::vector<uint8_t> bytes = BlankCatalogue(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.through_dialog ? " (dialog)" : ""));
    headless_options.answer = "";
    fs::path first = Image("First.ssd", bytes);
    fs::path second = Image("Second.ssd", Pattern(512, 2));
    InsertDiskImageFromPath(session, 0, first.string());
    ControllerWrite(0, 0, 2, 0x5E);
    headless_options.answer = c.answer;
    shown_boxes.clear();
    shown_dialogs.clear();
    if (c.through_dialog) {
      headless_options.dialog_answers = {second.string()};
      HandleMenuCommand(session, 200);
      // Cancel ends the insertion before any dialog is shown.
      EXPECT_EQ(shown_dialogs.size(), c.replaced ? 1u : 0u);
    } else {
      InsertDiskImageFromPath(session, 0, second.string());
    }
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].text, SaveQuestion(0, first));
    EXPECT_EQ(ReadBytes(first)[2 * 256], c.saved ? 0x5E : bytes[2 * 256]);
    EXPECT_EQ(session.disks[0].image_path, c.replaced ? second.string() : first.string());
    EXPECT_EQ(m.drives[0].modified, !c.replaced);
    EXPECT_EQ(MenuTitle(DriveMenuPosition(0)),
              c.replaced ? "Drive: 0 [Second]" : "Drive: 0 [First*]");
    headless_options.answer = "no";
    RemoveDiskImage(session, 0);
  }
}

TEST_F(DiskDriveTest, CancelKeepsTheDiskOnRemove) {
  InsertDiskImageFromPath(session, 1, Image("Game.ssd", BlankCatalogue(512)).string());
  ControllerWrite(1, 0, 0, 0x01);
  headless_options.answer = "cancel";
  HandleMenuCommand(session, 304);
  EXPECT_TRUE(m.drives[1].loaded);
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [Game*]");
  headless_options.answer = "no";
  HandleMenuCommand(session, 304);
  EXPECT_FALSE(m.drives[1].loaded);
  EXPECT_EQ(MenuTitle(DriveMenuPosition(1)), "Drive: 1 [-]");
}

TEST_F(DiskDriveTest, AFailedSaveAtTheQuestionKeepsTheDisk) {
  fs::path first = Image("First.ssd", BlankCatalogue(1024));
  fs::path second = Image("Second.ssd", Pattern(512, 2));
  InsertDiskImageFromPath(session, 0, first.string());
  ControllerWrite(0, 0, 2, 0x5E);
  fs::permissions(first, fs::perms::owner_read);
  shown_boxes.clear();
  InsertDiskImageFromPath(session, 0, second.string());
  // The question, the failure, and the question again with Retry and Save
  // As..., which the headless host cancels: the insertion stops.
  ASSERT_EQ(shown_boxes.size(), 3u);
  EXPECT_EQ(shown_boxes[2].buttons, HostButtons::kRetrySaveAsNoCancel);
  EXPECT_EQ(shown_boxes[2].answer, HostAnswer::kCancel);
  EXPECT_EQ(session.disks[0].image_path, first.string());
  EXPECT_TRUE(m.drives[0].modified);
  EXPECT_EQ(m.drives[0].image[2 * 256], 0x5E);
}

TEST_F(DiskDriveTest, OfferAtExitAsksForEachModifiedDrive) {
  fs::path a = Image("A.ssd", BlankCatalogue(512));
  fs::path b = Image("B.ssd", BlankCatalogue(512));
  InsertDiskImageFromPath(session, 0, a.string());
  InsertDiskImageFromPath(session, 1, b.string());
  // Only drive 1 is modified, so one question is expected although both drives hold a disk.
  ControllerWrite(1, 0, 0, 0x31);
  shown_boxes.clear();
  OfferSaveModifiedImages(session);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, SaveQuestion(1, b));
  // There is no Cancel here, unlike at an insertion, where the old disk can be kept.
  EXPECT_EQ(shown_boxes[0].buttons, HostButtons::kYesNo);
  EXPECT_EQ(shown_boxes[0].icon, HostIcon::kQuestion);
  EXPECT_EQ(ReadBytes(b)[0], 0x31);
  EXPECT_FALSE(m.drives[1].modified);
  // Answered No: nothing is written.
  ControllerWrite(0, 0, 0, 0x32);
  headless_options.answer = "no";
  shown_boxes.clear();
  OfferSaveModifiedImages(session);
  EXPECT_EQ(shown_boxes.size(), 1u);
  // The file still begins with the byte it was created with, so No has written nothing.
  EXPECT_EQ(ReadBytes(a)[0], BlankCatalogue(512)[0]);
}

TEST_F(DiskDriveTest, AutomaticBoot) {
  struct Case {
    const char* what;
    bool autoboot;
    uint8_t drive0_option;  // byte 0x106 of drive 0's image
    int insert_drive;
    bool boots;
  } cases[] = {
      {"boot option 3 in drive 0", true, 0x30, 0, true},
      {"boot option 1 in drive 0", true, 0x10, 0, true},
      {"no boot option", true, 0x00, 0, false},
      {"Auto Boot off", false, 0x30, 0, false},
      {"insert into drive 1 boots by drive 0", true, 0x20, 1, true},
      {"only the boot option bits count", true, 0xCF, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.settings.drive0_autoboot = c.autoboot;
    std::vector<uint8_t> image = BlankCatalogue(1024);
    image[0x106] = c.drive0_option;
    if (c.insert_drive == 1) {
      // Puts the bootable catalogue straight into drive 0's buffer and clears the option in the
      // image for drive 1. If the machine boots, it must have looked at drive 0.
      std::memcpy(m.drives[0].image, image.data(), image.size());
      image[0x106] = 0x00;
    }
    InsertDiskImageFromPath(session, c.insert_drive, Image("boot.ssd", image).string());
    ASSERT_TRUE(session.boot_request);
    // This and the address below are marks that a boot replaces; without a boot both have to be
    // found unchanged.
    m.keyboard.autoboot_shift_until = 7;
    m.cpu.pc = 0x1234;
    // True is also the result when there is nothing to boot, so the cases are told apart by the
    // marks.
    EXPECT_TRUE(AutoBootCheck());
    EXPECT_FALSE(session.boot_request);
    // SHIFT held for a second of the restarted machine's emulated time.
    const uint64_t now = m.run_loop.cycles_total;
    EXPECT_EQ(m.keyboard.autoboot_shift_until, c.boots ? now + kKeyboardHoldCycles : 7u);
    EXPECT_EQ(m.cpu.pc, c.boots ? 0xC000 : 0x1234);  // powered up: the reset vector
    // The mark is set again so that a second boot would show.
    m.keyboard.autoboot_shift_until = 7;
    AutoBootCheck();  // the request is used up
    EXPECT_EQ(m.keyboard.autoboot_shift_until, 7u);
  }
}

}  // namespace

namespace {

using storage_test::Pattern;
using storage_test::ReadBytes;
namespace fs = std::filesystem;

class DiskSaveTest : public DiskDriveTest {};

// Two programs (here two sessions) with one image: the first holds its lock,
// the second gets it write-protected with a message, and the guest there
// sees the controller's write-protect result. It becomes writable only once
// the first has let the file go. The same image in both drives of one
// program is kept apart the same way.
TEST_F(DiskSaveTest, TwoSessionsOnOneImage) {
  const fs::path p = Image("Shared.ssd", BlankCatalogue(1024));
  InsertDiskImageFromPath(session, 0, p.string());
  ASSERT_TRUE(m.drives[0].loaded);
  EXPECT_FALSE(m.drives[0].write_protected);
  Session other;
  other.machine = std::make_unique<Machine>();
  InitSession(other, dir_.string(), 1);
  shown_boxes.clear();
  InsertDiskImageFromPath(other, 0, p.string());
  Machine& o = *other.machine;
  ASSERT_TRUE(o.drives[0].loaded);
  EXPECT_TRUE(o.drives[0].write_protected);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "File: " + p.string() +
                                     " is in use by another program or drive. It is in Drive: 0 "
                                     "write-protected.");
  // The guest of the second: write data gives 0x12 and changes nothing.
  Fdc8271Write(o, 0xFE80, 0x4B);
  for (uint8_t v : {0, 0, 0x21}) Fdc8271Write(o, 0xFE81, v);
  EXPECT_EQ(Fdc8271Read(o, 0xFE81), kFdcResultWriteProtected);
  EXPECT_FALSE(o.drives[0].modified);
  // The first writes and saves: its lock goes on to the new file.
  ControllerWrite(0, 0, 2, 0x77);
  SaveDiskImage(session, 0);
  EXPECT_FALSE(m.drives[0].modified);
  EXPECT_EQ(ReadBytes(p)[2 * 256], 0x77);
  // Write Protect off in the second: still in use, so it stays on.
  shown_boxes.clear();
  ToggleWriteProtect(other, 0);
  EXPECT_TRUE(o.drives[0].write_protected);
  EXPECT_EQ(shown_boxes.size(), 1u);
  // A save by the second would put its older image over the first's.
  shown_boxes.clear();
  SaveDiskImage(other, 0);
  EXPECT_EQ(ReadBytes(p)[2 * 256], 0x77);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text,
            "File: " + p.string() + " is in use by another program or drive. It was not saved.");
  // Once the first lets it go, the second may write.
  RemoveDiskImage(session, 0);
  shown_boxes.clear();
  ToggleWriteProtect(other, 0);
  EXPECT_FALSE(o.drives[0].write_protected);
  EXPECT_TRUE(shown_boxes.empty());
  // One program, both drives: the second drive gets it write-protected.
  InsertDiskImageFromPath(session, 1, p.string());
  EXPECT_TRUE(m.drives[1].write_protected);
  ShutDownSession(other);
}

// A save at the end that fails: the question comes back, Save As... takes a
// file from the chooser, and the disk is saved there and held from then on.
TEST_F(DiskSaveTest, SaveAsAfterAFailedSaveAtTheEnd) {
  const fs::path p = Image("Game.ssd", BlankCatalogue(1024));
  InsertDiskImageFromPath(session, 0, p.string());
  ControllerWrite(0, 0, 2, 0x42);
  session.disks[0].image_path = (dir_ / "gone" / "Game.ssd").string();
  const fs::path elsewhere = dir_ / "Saved.ssd";
  headless_options.answer = "save-as";
  headless_options.dialog_answers = {elsewhere.string()};
  shown_boxes.clear();
  EXPECT_TRUE(OfferSaveModifiedImages(session));
  ASSERT_EQ(shown_boxes.size(), 3u);  // the question, the failure, the question again
  EXPECT_EQ(shown_boxes[0].buttons, HostButtons::kYesNo);
  EXPECT_EQ(shown_boxes[2].buttons, HostButtons::kRetrySaveAsNo);
  EXPECT_EQ(shown_boxes[2].answer, HostAnswer::kSaveAs);
  EXPECT_FALSE(m.drives[0].modified);
  EXPECT_EQ(ReadBytes(elsewhere)[2 * 256], 0x42);
  EXPECT_EQ(session.disks[0].image_path, elsewhere.string());
  EXPECT_EQ(session.disks[0].name, "Saved");
  EXPECT_TRUE(session.disks_not_saved.empty());
  FileLock probe;
  EXPECT_EQ(LockFile(elsewhere.string(), &probe), LockStatus::kInUse);
}

// The end of the run offers each modified disk once: the window's close
// asks, and the program's exit after it does not ask again.
TEST_F(DiskSaveTest, TheEndAsksOnceForEachDisk) {
  const fs::path p = Image("Once.ssd", BlankCatalogue(1024));
  InsertDiskImageFromPath(session, 0, p.string());
  ControllerWrite(0, 0, 2, 0x24);
  headless_options.answer = "no";
  shown_boxes.clear();
  HandleHostEvent(session, HostEvent{HostEventType::kClose});
  ExitSession(session);
  EXPECT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(ReadBytes(p), BlankCatalogue(1024));
}

// A .dsd that came side after side (40 tracks a side) is saved so again:
// side 1 stays at 102,400, with the guest's write in it.
TEST_F(DiskSaveTest, ASideAfterSideDsdIsSavedInItsLayout) {
  std::vector<uint8_t> file(2 * 102400, 0);
  for (size_t at : {size_t(0), size_t(102400)}) {
    std::memset(file.data() + at, 'S', 8);
    file[at + 256 + 6] = 0x01;  // 400 sectors, no files
    file[at + 256 + 7] = 0x90;
    for (size_t i = 2 * 256; i < 102400; ++i) file[at + i] = static_cast<uint8_t>(i * 13 + at);
  }
  const fs::path p = Image("Two.dsd", file);
  InsertDiskImageFromPath(session, 0, p.string());
  ASSERT_EQ(session.disks[0].side_sequential_tracks, 40);
  // Side 1, track 3, sector 4 (DFS drive 2).
  Fdc8271Write(m, 0xFE80, 0x7A);
  Fdc8271Write(m, 0xFE81, 0x23);
  Fdc8271Write(m, 0xFE81, 0x20);
  Fdc8271Read(m, 0xFE81);
  ControllerWrite(0, 3, 4, 0x99);
  SaveDiskImage(session, 0);
  std::vector<uint8_t> want = file;
  std::fill_n(want.begin() + 102400 + (3 * 10 + 4) * 256, 256, 0x99);
  EXPECT_EQ(ReadBytes(p), want);
}

}  // namespace
