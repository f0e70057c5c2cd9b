// UEF tape images through the cassette deck: files built byte by byte in
// the test (data, carrier, gap and baud chunks, gzip), inserted as the tape
// menu and --tape do, and played through the ACIA to the bytes the
// operating system sees, with the tape's position as for a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "media/tape_image.h"
#include "media/tapes.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"
#include "storage/disc_image.h"
#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"
#include "storage/uef.h"
#include "storage_fixtures.h"
#include "tape_fixtures.h"

namespace {

using storage_test::Pattern;
using storage_test::WriteBytes;
namespace fs = std::filesystem;
using tape_test::CassetteBlock;
using tape_test::Chunk;

// Two files: GAME (300 bytes, two blocks) and NEXT (one block), a carrier
// before every block, a gap between the files, a baud chunk at the start.
std::vector<uint8_t> TwoFileUef(std::vector<std::vector<uint8_t>>* blocks) {
  std::vector<uint8_t> game = Pattern(300, 1), next = Pattern(40, 2);
  blocks->push_back(CassetteBlock("GAME", 0, {game.begin(), game.begin() + 256}, false));
  blocks->push_back(CassetteBlock("GAME", 1, {game.begin() + 256, game.end()}, true));
  blocks->push_back(CassetteBlock("NEXT", 0, next, true));
  std::vector<uint8_t> uef = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
  Chunk(&uef, 0x0000, {'C', 'o', 'r', 'v', 'a', 'l', 'e', 0});  // origin
  Chunk(&uef, 0x0117, {0xB0, 0x04});                            // 1200 baud
  for (size_t k = 0; k < blocks->size(); ++k) {
    if (k == 2) Chunk(&uef, 0x0112, {0x00, 0x10});  // a gap between the files
    Chunk(&uef, 0x0110, {0x00, 0x06});              // carrier
    Chunk(&uef, 0x0100, (*blocks)[k]);
  }
  Chunk(&uef, 0x0110, {0x00, 0x02});
  return uef;
}

class UefDeckTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    session.settings.fast_tape = true;
    SyncMachineOptions(session);
  }
  void Serve() {
    MachineEvent e;
    while (TakeEvent(m, &e)) {
      if (e.kind == EventKind::kTapePlayback) ServeTapePlayback(session);
      if (e.kind == EventKind::kTapeRecorded) SaveRecordedTape(session, e.count, e.count_b);
      if (e.kind == EventKind::kWarning)
        ShowMessage(session, e.text, kWarningCaption, HostIcon::kWarning);
    }
  }
  // The blocks the operating system sees (bytes between carrier detects)
  // from a playback started for `name`, until `blocks` have passed or the
  // tape stops. With real_clock the clock moves straight to each thing the
  // tape gives; otherwise the deck steps as Fast Tape runs it.
  std::vector<std::vector<uint8_t>> Play(const std::string& name, size_t blocks, int steps,
                                         bool real_clock) {
    std::memcpy(m.memory_map.ram + kRequestedNameAddress, name.c_str(), name.size() + 1);
    SerialUlaWrite(m, 0x85);
    AciaWrite(m, 0xFE08, 0x03);  // master reset: the last motor-off's carrier detect gone
    AciaWrite(m, 0xFE08, 0xD5);
    Serve();
    std::vector<std::vector<uint8_t>> seen;
    std::vector<uint8_t> block;
    for (int i = 0; i < steps && m.tape_deck.tape_active && seen.size() < blocks; ++i) {
      if (real_clock)
        m.run_loop.cycles_total = std::max(m.run_loop.cycles_total + 1, m.tape_deck.tape_due);
      TapeStepActive(m);
      Serve();
      if (!AciaIrq(m.acia)) continue;
      const uint8_t status = AciaRead(m, 0xFE08);
      const uint8_t byte = AciaRead(m, 0xFE09);
      if (status == 0x84) {
        seen.push_back(block);
        block.clear();
      } else {
        block.push_back(byte);
      }
    }
    return seen;
  }
  // One playback, then the motor stops.
  std::vector<std::vector<uint8_t>> Load(const std::string& name, int blocks) {
    std::vector<std::vector<uint8_t>> seen =
        Play(name, static_cast<size_t>(blocks), 3000000, false);
    SerialUlaWrite(m, 0x00);
    SerialUlaWrite(m, 0x00);
    return seen;
  }
};

TEST_F(UefDeckTest, PlaysFilesInTurnFromThePosition) {
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip);
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> uef = TwoFileUef(&blocks);
    if (gzip) uef = GzipBytes(uef.data(), uef.size());
    const fs::path path = dir_ / (gzip ? "two.uef.gz" : "two.uef");
    WriteBytes(path, uef);
    shown_boxes.clear();
    ASSERT_TRUE(InsertTapeImage(session, path.string()));
    EXPECT_TRUE(shown_boxes.empty());
    EXPECT_EQ(TapeMenuTitle(session), "Tape: [" + path.filename().string() + "]");
    EXPECT_EQ(Load("", 2), (std::vector<std::vector<uint8_t>>{blocks[0], blocks[1]}));
    EXPECT_EQ(Load("", 1), (std::vector<std::vector<uint8_t>>{blocks[2]}));
    EXPECT_TRUE(Load("", 1).empty());  // the end of the tape
    HandleMenuCommand(session, kCmdRewindTape);
    // A named load finds its file whatever the case, and the tape goes on after it.
    EXPECT_EQ(Load("next", 1), (std::vector<std::vector<uint8_t>>{blocks[2]}));
    EXPECT_EQ(m.tape_deck.position_block, 3);
    HandleMenuCommand(session, kCmdRewindTape);
    EXPECT_EQ(Load("", 1), (std::vector<std::vector<uint8_t>>{blocks[0]}));
  }
}

TEST_F(UefDeckTest, DamagedImagesAreRefusedWithAMessage) {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> good = TwoFileUef(&blocks);
  WriteBytes(dir_ / "good.uef", good);
  ASSERT_TRUE(InsertTapeImage(session, (dir_ / "good.uef").string()));
  std::vector<uint8_t> bad = good;
  bad[3] = 'X';  // not the magic
  WriteBytes(dir_ / "bad.uef", bad);
  shown_boxes.clear();
  EXPECT_FALSE(InsertTapeImage(session, (dir_ / "bad.uef").string()));
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text.rfind(
                "Tape image: " + (dir_ / "bad.uef").string() + " is not a UEF tape", 0),
            0u);
  EXPECT_EQ(session.tape_image, (dir_ / "good.uef").string());  // the old tape stays
  shown_boxes.clear();
  EXPECT_FALSE(InsertTapeImage(session, (dir_ / "none.uef").string()));
  EXPECT_EQ(shown_boxes.size(), 1u);
  // Choosing a folder puts the folder back in the deck.
  headless_options.dialog_answers = {(dir_ / "Tapes").string()};
  SelectTapeFolder(session);
  EXPECT_TRUE(session.tape_image.empty());
}

// A recording made while an image is in the deck goes on the end of that
// tape, and the file (gzip-compressed as it came) holds it afterwards.
TEST_F(UefDeckTest, RecordingGoesOnTheEndOfTheImage) {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> uef = TwoFileUef(&blocks);
  uef = GzipBytes(uef.data(), uef.size());
  const fs::path path = dir_ / "tape.uef";
  WriteBytes(path, uef);
  ASSERT_TRUE(InsertTapeImage(session, path.string()));
  const std::vector<uint8_t> saved = CassetteBlock("SAVED", 0, Pattern(20, 7), true);
  SerialUlaWrite(m, 0x85);
  AciaWrite(m, 0xFE08, 0x15);
  AciaWrite(m, 0xFE08, 0x35);
  for (uint8_t b : saved) {
    for (int i = 0; i < 100000 && !AciaIrq(m.acia); ++i) TapeStepActive(m);
    ASSERT_EQ(AciaRead(m, 0xFE08), 0x82);
    AciaWrite(m, 0xFE09, b);
  }
  SerialUlaWrite(m, 0x00);
  SerialUlaWrite(m, 0x00);
  shown_boxes.clear();
  Serve();
  EXPECT_TRUE(shown_boxes.empty());
  std::vector<uint8_t> file = storage_test::ReadBytes(path);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file[0], 0x1F);  // still gzip
  EXPECT_EQ(file[1], 0x8B);
  // Read afresh: the old files, then the recording, with a leader before it.
  ASSERT_TRUE(InsertTapeImage(session, path.string()));
  const std::vector<UefEvent>& events = session.uef.events;
  ASSERT_GE(events.size(), 3u);
  const UefEvent& leader = events[events.size() - 3];
  EXPECT_EQ(leader.kind, UefEventKind::kCarrier);
  EXPECT_EQ(leader.count, 4800u);  // 2 s of 2400 Hz
  EXPECT_EQ(events[events.size() - 2].kind, UefEventKind::kData);
  EXPECT_EQ(Load("saved", 1), (std::vector<std::vector<uint8_t>>{saved}));
  HandleMenuCommand(session, kCmdRewindTape);
  EXPECT_EQ(Load("", 4),
            (std::vector<std::vector<uint8_t>>{blocks[0], blocks[1], blocks[2], saved}));
}

// Each chunk's real effect on the tape's time line, played through the deck
// with real timing (the clock moved straight to each thing the tape gives):
// carrier (0x0110), integer gap (0x0112), floating-point gap (0x0116), the
// carrier with its dummy byte 0xAA (0x0111), security cycles (0x0114) and
// data in a defined format (0x0104, 8E2: twelve bits a byte).
TEST_F(UefDeckTest, ChunksTakeTheirTimeOnTheTape) {
  session.settings.fast_tape = false;
  SyncMachineOptions(session);
  std::vector<uint8_t> game = Pattern(300, 1), next = Pattern(40, 2);
  const std::vector<uint8_t> b0 =
      CassetteBlock("GAME", 0, {game.begin(), game.begin() + 256}, false);
  const std::vector<uint8_t> b1 = CassetteBlock("GAME", 1, {game.begin() + 256, game.end()}, true);
  const std::vector<uint8_t> b2 = CassetteBlock("NEXT", 0, next, true);
  std::vector<uint8_t> uef = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
  Chunk(&uef, 0x0110, {0xB0, 0x04});  // 1200 cycles of 2400 Hz: 0.5 s
  Chunk(&uef, 0x0100, b0);
  Chunk(&uef, 0x0112, {0x60, 0x09});              // 2400 units: 1 s
  Chunk(&uef, 0x0116, {0x00, 0x00, 0x80, 0x3E});  // 0.25 s
  Chunk(&uef, 0x0111, {0xF0, 0x00, 0xE0, 0x01});  // 240 cycles, 0xAA, 480 cycles
  Chunk(&uef, 0x0100, b1);
  Chunk(&uef, 0x0114, {0x08, 0x00, 0x00, 'W', 'W', 0xF0});  // 4 short, 4 long: 12/2400 s
  Chunk(&uef, 0x0110, {0x58, 0x02});                        // 0.25 s
  std::vector<uint8_t> defined = {8, 'E', 2};
  defined.insert(defined.end(), b2.begin(), b2.end());
  Chunk(&uef, 0x0104, defined);
  WriteBytes(dir_ / "timed.uef", uef);
  ASSERT_TRUE(InsertTapeImage(session, (dir_ / "timed.uef").string()));

  SerialUlaWrite(m, 0x85);
  AciaWrite(m, 0xFE08, 0x03);  // master reset
  m.memory_map.ram[kRequestedNameAddress] = 0;
  const uint64_t start = m.run_loop.cycles_total;
  AciaWrite(m, 0xFE08, 0xD5);
  Serve();
  struct Seen {
    uint64_t at;
    uint8_t status, byte;
  };
  std::vector<Seen> seen;
  for (int i = 0; i < 100000 && m.tape_deck.tape_active; ++i) {
    m.run_loop.cycles_total = std::max(m.run_loop.cycles_total + 1, m.tape_deck.tape_due);
    TapeStepActive(m);
    Serve();
    if (!AciaIrq(m.acia)) continue;
    const uint8_t status = AciaRead(m, 0xFE08);
    seen.push_back({m.run_loop.cycles_total, status, AciaRead(m, 0xFE09)});
  }
  // b0, its carrier detect, the dummy byte, b1, carrier detect, b2, carrier detect.
  ASSERT_EQ(seen.size(), b0.size() + 1 + 1 + b1.size() + 1 + b2.size() + 1);
  const uint64_t byte = 16666;  // ten bits at 1200 baud
  size_t i = 0;
  auto block = [&](const std::vector<uint8_t>& bytes, uint64_t lead, uint64_t from,
                   uint64_t spacing) -> uint64_t {
    EXPECT_EQ(seen[i].at - from, lead);
    for (size_t k = 0; k < bytes.size(); ++k, ++i) {
      EXPECT_EQ(seen[i].status, 0x81) << i;
      EXPECT_EQ(seen[i].byte, bytes[k]) << i;
      if (k > 0) {
        EXPECT_EQ(seen[i].at - seen[i - 1].at, spacing) << i;
      }
    }
    EXPECT_EQ(seen[i].status, 0x84);
    EXPECT_EQ(seen[i].at - seen[i - 1].at, spacing);
    return seen[i++].at;
  };
  uint64_t carrier = block(b0, 1000000, start, byte);
  // 1 s + 0.25 s of gaps and 0.1 s of carrier, the dummy byte, 0.2 s of carrier.
  EXPECT_EQ(seen[i].status, 0x81);
  EXPECT_EQ(seen[i].byte, 0xAA);
  EXPECT_EQ(seen[i].at - carrier, 2000000u + 500000u + 200000u);
  const uint64_t dummy = seen[i++].at;
  carrier = block(b1, byte + 400000, dummy, byte);
  // 10,000 cycles of security cycles and 0.25 s of carrier; 12 bits a byte.
  block(b2, 10000 + 500000, carrier, 20000);
  EXPECT_FALSE(m.tape_deck.tape_active);

  // Written back, the tape reads as the same events.
  UefTape again;
  std::string error;
  const std::vector<uint8_t> written = WriteUefTape(session.uef, false);
  ASSERT_TRUE(ReadUef(written.data(), written.size(), &again, &error)) << error;
  EXPECT_EQ(again.events, session.uef.events);
}

// A tape with more blocks than the deck's tables hold plays whole: the deck
// asks for the rest at the end of what its buffer holds. A block larger
// than the whole buffer is left out and counted; the tape goes on after it.
TEST_F(UefDeckTest, ATapeLargerThanTheBufferPlaysWhole) {
  std::vector<uint8_t> uef = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
  std::vector<std::vector<uint8_t>> blocks;
  for (int k = 0; k < 3100; ++k) {
    blocks.push_back(CassetteBlock("MANY", k, {static_cast<uint8_t>(k), 1, 2}, k == 3099));
    Chunk(&uef, 0x0110, {0x10, 0x00});
    Chunk(&uef, 0x0100, blocks.back());
  }
  Chunk(&uef, 0x0110, {0x10, 0x00});
  Chunk(&uef, 0x0100, Pattern(kTapeBufferSize + 1, 9));
  blocks.push_back(CassetteBlock("LAST", 0, {7}, true));
  Chunk(&uef, 0x0110, {0x10, 0x00});
  Chunk(&uef, 0x0100, blocks.back());
  WriteBytes(dir_ / "long.uef", uef);
  ASSERT_TRUE(InsertTapeImage(session, (dir_ / "long.uef").string()));
  shown_boxes.clear();
  // Real timing, the clock moved straight to each thing the tape gives.
  session.settings.fast_tape = false;
  SyncMachineOptions(session);
  const std::vector<std::vector<uint8_t>> seen = Play("", SIZE_MAX, 1000000, true);
  ASSERT_EQ(seen.size(), blocks.size());
  for (size_t k = 0; k < blocks.size(); ++k) ASSERT_EQ(seen[k], blocks[k]) << k;
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Tape buffer limits violated. Blocks not on the tape: 1");
  EXPECT_EQ(m.tape_deck.position_block, 3102);
}

// The information chunks go into the trace when the image goes in (or at
// the first playback when tracing started later), once; a tape made for
// another machine goes in with a warning naming it.
TEST_F(UefDeckTest, InformationChunksAreTracedAtInsertion) {
  auto image = [](uint8_t target) {
    std::vector<uint8_t> uef = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
    Chunk(&uef, 0x0000, {'M', 'a', 'k', 'e', 'r', 0});
    Chunk(&uef, 0x0001, {'P', 'r', 'e', 's', 's', ' ', 'S', 'P', 'A', 'C', 'E', 0});
    Chunk(&uef, 0x0005, {target});
    Chunk(&uef, 0x0110, {0x10, 0x00});
    Chunk(&uef, 0x0100, CassetteBlock("GAME", 0, {1, 2, 3}, true));
    return uef;
  };
  auto lines = [&] {
    std::vector<std::string> v;
    for (int i = 0; i < m.trace.line_count; ++i) {
      const std::string line = m.trace.lines[i];
      const size_t at = line.find("UEF: ");
      if (at != std::string::npos) v.push_back(line.substr(at));
    }
    m.trace.line_count = 0;
    return v;
  };
  const std::string path = (dir_ / "info.uef").string();
  WriteBytes(path, image(0x02));
  m.trace.tracing = true;
  m.trace.options.tape = true;
  shown_boxes.clear();
  ASSERT_TRUE(InsertTapeImage(session, path));
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "UEF: " + path + ", version 0.10", "UEF: origin: Maker",
                         "UEF: instructions: Press SPACE", "UEF: target machine: BBC Model B"}));
  EXPECT_EQ(Load("", 1).size(), 1u);
  EXPECT_TRUE(lines().empty());  // not again at playback

  // Inserted while not tracing: at the first playback with tracing on.
  m.trace.tracing = false;
  WriteBytes(path, image(0x01));
  ASSERT_TRUE(InsertTapeImage(session, path));
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text,
            "Tape image: " + path + " is made for the Electron; it may not run on a BBC Model B.");
  EXPECT_EQ(shown_boxes[0].caption, kWarningCaption);
  EXPECT_EQ(session.tape_image, path);  // in the deck all the same
  m.trace.tracing = true;
  EXPECT_EQ(Load("", 1).size(), 1u);
  const std::vector<std::string> traced = lines();
  ASSERT_EQ(traced.size(), 4u);
  EXPECT_EQ(traced[3], "UEF: target machine: Electron");
  m.trace.tracing = false;
  m.trace.options.tape = false;
}

// A file dropped on the desktop window: a disc image into drive 0, a UEF
// into the tape deck, whatever the case of the extension; anything else is
// left alone.
TEST_F(UefDeckTest, DroppedFilesGoWhereTheirKindBelongs) {
  std::vector<std::vector<uint8_t>> blocks;
  WriteBytes(dir_ / "Game.UEF", TwoFileUef(&blocks));
  WriteBytes(dir_ / "Disc.SSD", std::vector<uint8_t>(40 * 2560, 0));
  WriteBytes(dir_ / "Both.dsd", std::vector<uint8_t>(2 * 40 * 2560, 0));
  WriteBytes(dir_ / "notes.txt", {'h', 'i'});
  WriteBytes(dir_ / "uef", {'x'});
  shown_boxes.clear();
  EXPECT_TRUE(OpenDroppedFile(session, (dir_ / "Game.UEF").string()));
  EXPECT_EQ(session.tape_image, (dir_ / "Game.UEF").string());
  EXPECT_EQ(HostMenuTitle(kTapeMenuPosition), "Tape: [Game.UEF]");
  EXPECT_EQ(Load("", 1), (std::vector<std::vector<uint8_t>>{blocks[0]}));
  EXPECT_TRUE(OpenDroppedFile(session, (dir_ / "Disc.SSD").string()));
  EXPECT_TRUE(m.drives[0].loaded);
  EXPECT_EQ(m.drives[0].format, DiscFormat::kSsd);
  EXPECT_EQ(session.disks[0].image_path, (dir_ / "Disc.SSD").string());
  EXPECT_TRUE(OpenDroppedFile(session, (dir_ / "Both.dsd").string()));
  EXPECT_EQ(m.drives[0].format, DiscFormat::kDsd);
  EXPECT_FALSE(m.drives[1].loaded);
  for (const char* other : {"notes.txt", "uef"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(OpenDroppedFile(session, (dir_ / other).string()));
  }
  EXPECT_EQ(session.tape_image, (dir_ / "Game.UEF").string());
  EXPECT_EQ(session.disks[0].image_path, (dir_ / "Both.dsd").string());
  EXPECT_TRUE(shown_boxes.empty());
}

}  // namespace
