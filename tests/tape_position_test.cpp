// The tape's position under an operating system that stops the motor as
// soon as it has a file's last CRC: the next empty-name load reads the file
// after it, for a tape folder and for a UEF image, with the deck paced by
// steps and with real timing, at the registers and through the whole
// machine (a cassette filing system in 6502 code serving the ACIA's
// interrupts at real tape speed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/tape_image.h"
#include "session/commands.h"
#include "storage_fixtures.h"
#include "tape_fixtures.h"
#include "tests/asm6502.h"

namespace {

using storage_test::Pattern;
using storage_test::WriteBytes;
using storage_test::WriteText;
using tape_test::CassetteOs;
using tape_test::LoadedFile;

// A1: one block; A2: three; A3: one.
const std::vector<std::pair<std::string, std::vector<uint8_t>>> kFiles = {
    {"A1", Pattern(200, 1)}, {"A2", Pattern(600, 2)}, {"A3", Pattern(10, 3)}};

// The files on a UEF image in the deck, or in the tape folder.
void PutTapeFiles(Session& session, const std::filesystem::path& dir, bool image) {
  if (image) {
    WriteBytes(dir / "three.uef", tape_test::UefOfFiles(kFiles));
    ASSERT_TRUE(InsertTapeImage(session, (dir / "three.uef").string()));
    return;
  }
  for (const auto& [name, data] : kFiles) {
    WriteBytes(dir / "Tapes" / name, data);
    WriteText(dir / "Tapes" / (name + ".inf"), name + " FFFF1900 FFFF1900");
  }
}

class TapePositionTest : public storage_test::StorageTest,
                         public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    const auto [image, real] = GetParam();
    session.settings.fast_tape = !real;
    SyncMachineOptions(session);
    PutTapeFiles(session, dir_, image);
  }
  const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files_ = kFiles;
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

// A cassette filing system in 6502 code, for names of two characters. Each
// load is as the operating system's: the motor off twice, the data register
// read, the motor on, a master reset and 0xD5, then the receive interrupts
// served. The handler skips bytes until a block's sync byte, logs each
// block's bytes, takes its length and flag from the header, and at the end
// of the block flagged last stops the motor at once. Three loads, each log
// position kept. Zero page: 70/71 log pointer (from &2000), 72/73 the
// block's byte count, 74/75 its length, 76 its flag, 77/78 its end, 79 a load
// done, 7B loads done, 80+ the log position after each load.
OsImage CassetteFilingSystem() {
  OsImage os;
  Asm a(0xC000);
  a.Op({0x78, 0xA2, 0xFF, 0x9A});  // SEI: LDX #&FF: TXS
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x7B}).Lda(uint8_t(0x20)).Op({0x85, 0x71});
  a.Lda(uint8_t(0x7F)).Sta(0xFE4E).Sta(0xFE6E);  // no VIA interrupts
  a.Label("load").Lda(uint8_t(0)).Sta(0xFE10).Sta(0xFE10).Lda(uint16_t(0xFE09));
  a.Lda(uint8_t(0)).Op({0x85, 0x72, 0x85, 0x73, 0x85, 0x79});
  a.Lda(uint8_t(0x85)).Sta(0xFE10).Lda(uint8_t(0x03)).Sta(0xFE08).Lda(uint8_t(0xD5)).Sta(0xFE08);
  a.Op({0x58});                                                    // CLI
  a.Label("wait").Op({0xA5, 0x79}).Branch(BEQ, "wait");            // LDA &79
  a.Op({0x78, 0xA5, 0x7B, 0x0A, 0xAA});                            // SEI: LDA &7B: ASL A: TAX
  a.Op({0xA5, 0x70, 0x95, 0x80, 0xA5, 0x71, 0x95, 0x81});          // the log position at &80,X
  a.Op({0xE6, 0x7B, 0xA5, 0x7B, 0xC9, 0x03}).Branch(BNE, "load");  // INC &7B: CMP #3
  a.Label("spin").Jmp("spin");

  a.Label("irq").Op({0x48, 0x8A, 0x48, 0x98, 0x48});  // PHA: TXA: PHA: TYA: PHA
  a.Lda(uint16_t(0xFE08)).Branch(BPL, "out");
  a.Op({0x29, 0x01}).Branch(BEQ, "carrier");              // AND #1
  a.Lda(uint16_t(0xFE09)).Op({0xAA});                     // TAX
  a.Op({0xA5, 0x72, 0x05, 0x73}).Branch(BNE, "inblock");  // LDA &72: ORA &73
  a.Op({0xE0, 0x2A}).Branch(BNE, "out");                  // CPX #&2A: hunting the sync byte
  a.Label("inblock").Op({0x8A, 0xA0, 0x00, 0x91, 0x70, 0xE6, 0x70}).Branch(BNE, "logged");
  a.Op({0xE6, 0x71});
  a.Label("logged").Op({0xA5, 0x73}).Branch(BNE, "count");  // the header is in the first 256
  a.Op({0xA5, 0x72, 0xC9, 14}).Branch(BNE, "f1").Op({0x86, 0x74}).Jmp("count");  // STX &74
  a.Label("f1").Op({0xC9, 15}).Branch(BNE, "f2").Op({0x86, 0x75}).Jmp("count");
  a.Label("f2").Op({0xC9, 16}).Branch(BNE, "count").Op({0x86, 0x76});
  a.Label("count").Op({0xE6, 0x72}).Branch(BNE, "counted").Op({0xE6, 0x73});
  // The end: 25 + the length (a name of two characters).
  a.Label("counted").Op({0xA5, 0x74, 0x18, 0x69, 25, 0x85, 0x77, 0xA5, 0x75, 0x69, 0, 0x85, 0x78});
  a.Op({0xA5, 0x73}).Branch(BNE, "whole?");
  a.Op({0xA5, 0x72, 0xC9, 17}).Branch(BCC, "out");  // the length is not in yet
  a.Label("whole?").Op({0xA5, 0x72, 0xC5, 0x77}).Branch(BNE, "out");
  a.Op({0xA5, 0x73, 0xC5, 0x78}).Branch(BNE, "out");
  a.Lda(uint8_t(0)).Op({0x85, 0x72, 0x85, 0x73, 0xA5, 0x76}).Branch(BPL, "out");
  a.Lda(uint8_t(0)).Sta(0xFE10);  // the last block's CRC is in: the motor off at once
  a.Lda(uint8_t(1)).Op({0x85, 0x79}).Jmp("out");
  a.Label("carrier").Lda(uint16_t(0xFE09));                 // the status was read first
  a.Label("out").Op({0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40});  // PLA: TAY: PLA: TAX: PLA: RTI
  a.Into(&os);
  os.Vector(0xFFFC, 0xC000);
  os.Vector(0xFFFE, a.At("irq"));
  os.Vector(0xFFFA, a.At("irq"));
  return os;
}

// The machine runs three empty-name loads at real tape speed: A1, A2 and
// A3 in turn, each whole.
class TapePositionMachineTest : public storage_test::StorageTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(TapePositionMachineTest, AFilingSystemInTheMachineLoadsTheFilesInTurn) {
  WriteBytes(dir_ / "Roms" / "OS", CassetteFilingSystem().bytes);
  ResetHeadlessHost();
  InitSession(session, dir_.string(), 1);
  session.settings.fast_tape = false;
  ASSERT_TRUE(StartSession(session));
  PutTapeFiles(session, dir_, GetParam());
  m.memory_map.ram[kRequestedNameAddress] = 0;
  const uint64_t end = m.run_loop.cycles_total + 60 * 2000000ULL;
  while (m.memory_map.ram[0x7B] < 3 && m.run_loop.cycles_total < end)
    ASSERT_TRUE(RunSessionUntil(session, m.run_loop.cycles_total + 40000));
  ASSERT_EQ(m.memory_map.ram[0x7B], 3);
  // Each load's blocks from the log: the file's name, its data.
  size_t from = 0;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const size_t to = static_cast<size_t>(m.memory_map.ram[0x80 + 2 * k] |
                                          (m.memory_map.ram[0x81 + 2 * k] - 0x20) << 8);
    ASSERT_LE(from, to);
    std::vector<uint8_t> data;
    std::string names;
    for (size_t at = 0x2000 + from; at < 0x2000 + to;) {
      const uint8_t* b = m.memory_map.ram + at;
      names += std::string(reinterpret_cast<const char*>(b + 1), 2) + " ";
      const int length = b[14] | b[15] << 8;
      data.insert(data.end(), b + 23, b + 23 + length);
      at += 25 + static_cast<size_t>(length);
    }
    EXPECT_EQ(names.substr(0, 3), kFiles[k].first + " ");
    EXPECT_EQ(data, kFiles[k].second);
    from = to;
  }
  EXPECT_EQ(m.tape_deck.position_block, 5);
}

INSTANTIATE_TEST_SUITE_P(FolderAndImage, TapePositionTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Uef" : "Folder") +
                                  (std::get<1>(info.param) ? "RealTiming" : "FastTape");
                         });

INSTANTIATE_TEST_SUITE_P(FolderAndImage, TapePositionMachineTest, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "Uef" : "Folder");
                         });

}  // namespace
