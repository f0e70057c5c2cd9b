// The tape menu's Tape Catalogue...: the files of a tape folder, a UEF tape
// and a CSW recording with their blocks and tape counter, the file under
// the position picked, and the tape put at the file the user chooses, from
// where the next empty-name load reads.
#include "media/tape_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/tape_image.h"
#include "session/commands.h"
#include "storage_fixtures.h"
#include "tape_fixtures.h"

namespace {

using storage_test::Pattern;
using storage_test::WriteBytes;
using storage_test::WriteText;
using tape_test::CassetteOs;
namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::vector<uint8_t>>> kFiles = {
    {"A1", Pattern(200, 1)}, {"A2", Pattern(600, 2)}, {"A3", Pattern(10, 3)}};

class TapeCatalogueTest : public storage_test::StorageTest,
                          public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    session.settings.fast_tape = false;
    SyncMachineOptions(session);
    const std::string kind = GetParam();
    if (kind == "uef") {
      WriteBytes(dir_ / "t.uef", tape_test::UefOfFiles(kFiles));
      ASSERT_TRUE(InsertTapeImage(session, (dir_ / "t.uef").string()));
    } else if (kind == "csw") {
      tape_test::PulseWriter w(44100);
      for (const auto& [name, data] : kFiles) w.File(name, data, 1200);
      WriteBytes(dir_ / "t.csw", tape_test::CswFile(2, 2, 44100, w.pulses));
      ASSERT_TRUE(InsertTapeImage(session, (dir_ / "t.csw").string()));
    } else {
      for (const auto& [name, data] : kFiles) {
        WriteBytes(dir_ / "Tapes" / name, data);
        WriteText(dir_ / "Tapes" / (name + ".inf"), name + " FFFF1900 FFFF1900");
      }
    }
  }
  const HostTable& Shown() {
    EXPECT_FALSE(shown_dialogs.empty());
    EXPECT_EQ(shown_dialogs.back().kind, "Table");
    return shown_dialogs.back().table;
  }
};

TEST_P(TapeCatalogueTest, ListsTheFilesAndMovesTheTapeToOne) {
  const std::vector<TapeFileEntry> files = ListTapeFiles(session);
  ASSERT_EQ(files.size(), 3u);
  const int blocks[] = {1, 3, 1}, first[] = {0, 1, 4};
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(files[k].name, kFiles[k].first);
    EXPECT_EQ(files[k].length, kFiles[k].second.size());
    EXPECT_EQ(files[k].blocks, blocks[k]);
    EXPECT_EQ(files[k].first_block, first[k]);
    EXPECT_EQ(files[k].load, 0xFFFF1900u);
    if (k > 0) {
      EXPECT_GT(files[k].start_cycles, files[k - 1].start_cycles);
    }
  }
  // The first block comes after the tape's leader: 2 s of carrier.
  EXPECT_GE(files[0].start_cycles, 3900000);
  EXPECT_LT(files[0].start_cycles, 4200000);

  // The user picks A3: the tape is put at its first block.
  headless_options.dialog_answers = {"2"};
  HandleMenuCommand(session, kCmdTapeCatalogue);
  const HostTable& table = Shown();
  EXPECT_EQ(table.title, "Tape Catalogue");
  EXPECT_EQ(table.choose, "Move Tape Here");
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[1], (std::vector<std::string>{TapeCounterText(files[1].start_cycles), "1",
                                                     "A2", "FFFF1900", "FFFF1900", "000258", "3"}));
  EXPECT_EQ(table.selected, 0);  // at the start of the tape
  EXPECT_EQ(m.tape_deck.position_block, 4);
  CassetteOs os(session, true);
  EXPECT_EQ(os.Load("").name, "A3");
  // At the end now: nothing selected; then A2, picked, loads next.
  headless_options.dialog_answers = {"1"};
  HandleMenuCommand(session, kCmdTapeCatalogue);
  EXPECT_EQ(Shown().selected, -1);
  EXPECT_NE(Shown().above.find("at its end"), std::string::npos);
  EXPECT_EQ(os.Load("").name, "A2");
  // Closed without a choice: the tape stays where it is (in A3 now).
  HandleMenuCommand(session, kCmdTapeCatalogue);
  EXPECT_EQ(Shown().selected, 2);
  EXPECT_EQ(m.tape_deck.position_block, 4);
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfTape, TapeCatalogueTest,
                         ::testing::Values("folder", "uef", "csw"),
                         [](const auto& info) { return std::string(info.param); });

TEST(TapeCounter, MinutesAndSeconds) {
  EXPECT_EQ(TapeCounterText(0), "0:00");
  EXPECT_EQ(TapeCounterText(2000000 * 59 + 1999999), "0:59");
  EXPECT_EQ(TapeCounterText(2000000LL * 61), "1:01");
  EXPECT_EQ(TapeCounterText(2000000LL * 3600), "60:00");
  EXPECT_EQ(TapeCounterText(-5), "0:00");
}

// A playback in progress stops when the tape is moved under the head.
class TapeCounterTest : public storage_test::StorageTest {};
TEST_F(TapeCounterTest, MovingTheTapeStopsAPlayback) {
  WriteBytes(dir_ / "Tapes" / "GAME", Pattern(300, 1));
  WriteText(dir_ / "Tapes" / "GAME.inf", "GAME 1900 1900");
  m.memory_map.ram[kRequestedNameAddress] = 0;
  SerialUlaWrite(m, 0x85);
  AciaWrite(m, 0xFE08, 0xD5);
  CassetteOs(session, false).Serve();
  ASSERT_TRUE(m.tape_deck.tape_active);
  MoveTapeToBlock(session, 1);
  EXPECT_FALSE(m.tape_deck.tape_active);
  EXPECT_EQ(m.tape_deck.position_block, 1);
}

}  // namespace
