// The drive menus' Catalogue..., Import Files... and Export Files... through
// the command table with the headless host's dialogs: the catalogue as the
// tool lists it (both sides of a .dsd), host files put on the disc in the
// drive (then modified, saved like a guest write), the disc's files out to
// a folder with their .inf companions, and what each refuses.
#include "media/disc_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/disc/disc_tool.h"
#include "media/disks.h"
#include "session/commands.h"
#include "storage/dfs_catalogue.h"
#include "storage_fixtures.h"

namespace {

using storage_test::Pattern;
using storage_test::ReadBytes;
using storage_test::ReadText;
using storage_test::WriteBytes;
using storage_test::WriteText;
namespace fs = std::filesystem;

class DiscFilesTest : public storage_test::StorageTest {
 protected:
  void Tool(std::vector<std::string> args) {
    std::string out, err;
    ASSERT_EQ(RunDiscTool(args, &out, &err), 0) << err;
  }
  // A disc made with corvale-disc, in the drive.
  std::string Insert(const std::string& name, int drive = 0) {
    const std::string image = (dir_ / name).string();
    if (!fs::exists(image)) Tool({"new", image, "--title", "FILES"});
    InsertDiskImageFromPath(session, drive, image);
    EXPECT_TRUE(m.drives[drive].loaded);
    return image;
  }
  const ShownDialog* LastTable() {
    for (auto it = shown_dialogs.rbegin(); it != shown_dialogs.rend(); ++it)
      if (it->kind == "Table") return &*it;
    return nullptr;
  }
  DfsCatalogue DriveCatalogue(int drive, int side = 0) {
    const DiskDrive& d = m.drives[drive];
    DiscImage image;
    image.format = DriveFormat(d);
    image.tracks = d.tracks;
    image.bytes.assign(d.image, d.image + DiscMaxSize(image.format));
    DfsCatalogue c;
    std::string error;
    EXPECT_TRUE(ReadSoundCatalogue(image, side, &c, &error)) << error;
    return c;
  }
};

TEST_F(DiscFilesTest, CatalogueListsEverySideAsTheToolDoes) {
  const std::string image = (dir_ / "two.dsd").string();
  Tool({"new", image, "--title", "BOTH", "--boot", "3"});
  WriteBytes(dir_ / "f", Pattern(300, 1));
  Tool({"put", image, (dir_ / "f").string(), "--name", "!BOOT", "--load", "FFFF1900"});
  Tool({"put", image, (dir_ / "f").string(), "--name", "B.BACK", "--side", "1", "--locked"});
  Insert("two.dsd", 1);
  HandleMenuCommand(session, kCmdDiscCatalogue1);
  const ShownDialog* table = LastTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->title, "Catalogue of Drive: 1");
  EXPECT_EQ(table->table.columns, (std::vector<std::string>{"Drive", "Name", "Load", "Exec",
                                                            "Length", "Sector", "Locked"}));
  EXPECT_EQ(table->table.rows, (std::vector<std::vector<std::string>>{
                                   {"1", "$.!BOOT", "FF1900", "000000", "00012C", "002", ""},
                                   {"3", "B.BACK", "000000", "000000", "00012C", "002", "L"}}));
  EXPECT_NE(table->table.above.find("Drive 1: Title \"BOTH\", boot option 3 (*EXEC), 80 tracks"),
            std::string::npos)
      << table->table.above;
  EXPECT_NE(table->table.below.find("Drive 3: 1 of 31 files, 796 of 800 sectors free"),
            std::string::npos)
      << table->table.below;
  EXPECT_TRUE(table->table.choose.empty());  // a table to read only
  // A damaged catalogue says so; nothing is repaired.
  std::vector<uint8_t> bad = ReadBytes(image);
  bad[0x105] = 0x0B;
  WriteBytes(dir_ / "bad.dsd", bad);
  Insert("bad.dsd", 1);
  HandleMenuCommand(session, kCmdDiscCatalogue1);
  ASSERT_NE(LastTable(), nullptr);
  EXPECT_NE(
      LastTable()->table.above.find("Drive 1: the catalogue of side 0 is damaged: file count"),
      std::string::npos);
  EXPECT_EQ(LastTable()->table.rows.size(), 1u);  // side 1's file
  EXPECT_FALSE(m.drives[1].modified);
}

// Imported files go on the disc in the drive, which is then modified; a
// save writes them, and the tool reads them back.
TEST_F(DiscFilesTest, ImportedFilesGoOnTheDiscInTheDrive) {
  const std::string image = Insert("import.ssd");
  WriteBytes(dir_ / "GAME", Pattern(700, 1));
  WriteText(dir_ / "GAME.inf", "$.ELITE FFFF1900 FFFF8023 0002BC L\n");
  WriteBytes(dir_ / "notes.txt", Pattern(20, 2));
  WriteBytes(dir_ / "huge", Pattern(300000, 3));
  headless_options.dialog_answers = {(dir_ / "GAME").string() + ":" + (dir_ / "GAME.inf").string() +
                                     ":" + (dir_ / "notes.txt").string() + ":" +
                                     (dir_ / "huge").string()};
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdImportFiles0);
  ASSERT_FALSE(shown_dialogs.empty());
  EXPECT_EQ(shown_dialogs.back().kind, "Open Files");
  EXPECT_EQ(shown_dialogs.back().title, "Import Files to Drive: 0");
  // The companion went with its file; the huge file did not fit.
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_NE(shown_boxes[0].text.find("Drive: 0: 2 of 3 files put on the disc."), std::string::npos)
      << shown_boxes[0].text;
  EXPECT_NE(shown_boxes[0].text.find("huge: $.huge: 300000 bytes is more than a disc holds"),
            std::string::npos);
  EXPECT_TRUE(m.drives[0].modified);
  EXPECT_EQ(HostMenuTitle(DriveMenuPosition(0)), "Drive: 0 [import*]");
  const DfsCatalogue c = DriveCatalogue(0);
  ASSERT_EQ(c.files.size(), 2u);
  EXPECT_EQ(c.files[1].name, "ELITE");
  EXPECT_TRUE(c.files[1].locked);
  EXPECT_EQ(c.files[1].exec_address, 0xFF8023u);
  EXPECT_EQ(c.files[0].name, "notes");
  HandleMenuCommand(session, kCmdSaveDisk0);
  EXPECT_FALSE(m.drives[0].modified);
  std::string out, err;
  ASSERT_EQ(RunDiscTool({"get", image, "elite", (dir_ / "back").string()}, &out, &err), 0) << err;
  EXPECT_EQ(ReadBytes(dir_ / "back"), Pattern(700, 1));

  // A write-protected disc takes nothing.
  HandleMenuCommand(session, kCmdWriteProtect0);
  headless_options.dialog_answers = {(dir_ / "notes.txt").string()};
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdImportFiles0);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "The disc in Drive: 0 is write protected: no file is put on it.");
  EXPECT_FALSE(m.drives[0].modified);
  // Cancelled: nothing happens.
  HandleMenuCommand(session, kCmdWriteProtect0);
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdImportFiles0);
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_FALSE(m.drives[0].modified);
}

// Exported files land in the folder with their companions; files already
// there are replaced only when the user says so.
TEST_F(DiscFilesTest, ExportedFilesCarryTheirCompanions) {
  const std::string image = (dir_ / "export.ssd").string();
  Tool({"new", image});
  WriteBytes(dir_ / "f", Pattern(300, 4));
  Tool({"put", image, (dir_ / "f").string(), "--name", "PROG", "--load", "1900", "--exec", "8023"});
  Tool({"put", image, (dir_ / "f").string(), "--name", "X.A/B", "--locked"});
  Insert("export.ssd");
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  headless_options.dialog_answers = {out.string()};
  shown_boxes.clear();
  HandleMenuCommand(session, kCmdExportFiles0);
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(shown_dialogs.back().title, "Export Files from Drive: 0");
  EXPECT_EQ(ReadBytes(out / "PROG"), Pattern(300, 4));
  EXPECT_EQ(ReadText(out / "PROG.inf"), "$.PROG 00001900 00008023 00012C\n");
  EXPECT_EQ(ReadBytes(out / "X.A_B"), Pattern(300, 4));
  EXPECT_EQ(ReadText(out / "X.A_B.inf"), "X.A/B 00000000 00000000 00012C L\n");
  // Again, with PROG changed on the host: kept unless the answer is yes.
  WriteText(out / "PROG", "mine");
  for (const char* answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    headless_options.answer = answer;
    headless_options.dialog_answers = {out.string()};
    shown_boxes.clear();
    HandleMenuCommand(session, kCmdExportFiles0);
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].icon, HostIcon::kQuestion);
    EXPECT_NE(shown_boxes[0].text.find("4 of the files are in " + out.string() + " already"),
              std::string::npos);
    const std::vector<uint8_t> data = Pattern(300, 4);
    EXPECT_EQ(ReadText(out / "PROG"), std::string(answer) == "no"
                                          ? std::string("mine")
                                          : std::string(data.begin(), data.end()));
  }
  // An exported file imports back as it was.
  HandleMenuCommand(session, kCmdRemoveDisk0);
  const std::string fresh = (dir_ / "fresh.ssd").string();
  Tool({"new", fresh});
  InsertDiskImageFromPath(session, 0, fresh);
  headless_options.dialog_answers = {(out / "X.A_B").string()};
  HandleMenuCommand(session, kCmdImportFiles0);
  const DfsCatalogue c = DriveCatalogue(0);
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(DfsFullName(c.files[0].directory, c.files[0].name), "X.A/B");
  EXPECT_TRUE(c.files[0].locked);
}

// The items are greyed while their drive is empty.
TEST_F(DiscFilesTest, ItemsNeedADiscInTheDrive) {
  RefreshMenus(session);
  for (int id : {kCmdDiscCatalogue0, kCmdImportFiles0, kCmdExportFiles0, kCmdDiscCatalogue1,
                 kCmdImportFiles1, kCmdExportFiles1})
    EXPECT_FALSE(HostMenuItemEnabled(id)) << id;
  Insert("one.ssd", 1);
  RefreshMenus(session);
  EXPECT_TRUE(HostMenuItemEnabled(kCmdImportFiles1));
  EXPECT_FALSE(HostMenuItemEnabled(kCmdImportFiles0));
}

}  // namespace
