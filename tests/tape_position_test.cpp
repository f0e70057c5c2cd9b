// The tape's position under an operating system that stops the motor as
// soon as it has a file's last CRC: the next empty-name load reads the file
// after it, for a tape folder and for a UEF image, with the deck paced by
// steps and with real timing.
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
using tape_test::LoadedFile;

class TapePositionTest : public storage_test::StorageTest,
                         public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    const auto [image, real] = GetParam();
    session.settings.fast_tape = !real;
    SyncMachineOptions(session);
    // A1: one block; A2: three; A3: one.
    files_ = {{"A1", Pattern(200, 1)}, {"A2", Pattern(600, 2)}, {"A3", Pattern(10, 3)}};
    if (image) {
      WriteBytes(dir_ / "three.uef", tape_test::UefOfFiles(files_));
      ASSERT_TRUE(InsertTapeImage(session, (dir_ / "three.uef").string()));
    } else {
      for (const auto& [name, data] : files_) {
        WriteBytes(dir_ / "Tapes" / name, data);
        WriteText(dir_ / "Tapes" / (name + ".inf"), name + " FFFF1900 FFFF1900");
      }
    }
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files_;
};

TEST_P(TapePositionTest, EmptyNameLoadsReadOnPastAFileReadToItsEnd) {
  CassetteOs os(session, std::get<1>(GetParam()));
  for (size_t k = 0; k < files_.size(); ++k) {
    SCOPED_TRACE(k);
    const LoadedFile f = os.Load("");
    EXPECT_TRUE(f.complete);
    EXPECT_EQ(f.name, files_[k].first);
    EXPECT_EQ(f.data, files_[k].second);
    EXPECT_EQ(f.load, 0xFFFF1900u);
  }
  EXPECT_EQ(m.tape_deck.position_block, 5);
  EXPECT_EQ(os.Load("").blocks, 0);  // the end of the tape
  // A named load leaves the tape after the file it read.
  HandleMenuCommand(session, kCmdRewindTape);
  EXPECT_EQ(os.Load("a2").data, files_[1].second);
  EXPECT_EQ(m.tape_deck.position_block, 4);
  EXPECT_EQ(os.Load("").name, "A3");
  HandleMenuCommand(session, kCmdRewindTape);
  EXPECT_EQ(os.Load("").name, "A1");
}

INSTANTIATE_TEST_SUITE_P(FolderAndImage, TapePositionTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Uef" : "Folder") +
                                  (std::get<1>(info.param) ? "RealTiming" : "FastTape");
                         });

}  // namespace
