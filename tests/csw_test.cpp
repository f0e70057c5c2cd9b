// CSW recordings through the cassette deck: files built in the test pulse by
// pulse (versions 1 and 2, RLE and Z-RLE, 1200 and 300 baud, with the wander
// and the uneven halves of a real recording), inserted as the tape menu,
// a drop and --tape do, and loaded by a cassette filing system at the ACIA
// to the bytes the operating system sees; the position, rewind and real
// timing as for folders and UEF images; damaged files refused or played as
// far as they are whole, with a message naming the file.
#include "storage/csw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/tape_image.h"
#include "session/commands.h"
#include "storage/tape_deck.h"
#include "storage_fixtures.h"
#include "tape_fixtures.h"

namespace {

using storage_test::Pattern;
using storage_test::ReadBytes;
using storage_test::WriteBytes;
using tape_test::CassetteOs;
using tape_test::CswFile;
using tape_test::LoadedFile;
using tape_test::PulseWriter;
namespace fs = std::filesystem;

class CswTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Real timing, the clock moved straight to each thing the tape gives
    // (a 300-baud tape paced by steps would take millions of them).
    session.settings.fast_tape = false;
    SyncMachineOptions(session);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    WriteBytes(path, bytes);
    return path.string();
  }
  // The messages shown since the last call.
  std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    for (const ShownBox& b : shown_boxes) texts.push_back(b.text);
    shown_boxes.clear();
    return texts;
  }
};

struct Recording {
  const char* label;
  int version, compression;
  int baud;
  uint32_t rate;
  double wander, skew;
};

// Two files, GAME (three blocks) and NEXT, recorded at the baud; each is
// loaded in turn by an empty name, then again by name after a rewind.
TEST_F(CswTest, RecordingsLoadToTheBytesTheOperatingSystemSees) {
  const Recording cases[] = {
      {"v1 RLE 1200", 1, 1, 1200, 44100, 1.0, 0.0},
      {"v1 RLE 300", 1, 1, 300, 44100, 1.0, 0.0},
      {"v2 RLE 1200", 2, 1, 1200, 48000, 1.0, 0.0},
      {"v2 RLE 300", 2, 1, 300, 22050, 1.0, 0.0},
      {"v2 Z-RLE 1200", 2, 2, 1200, 44100, 1.0, 0.0},
      {"v2 Z-RLE 300", 2, 2, 300, 44100, 1.0, 0.0},
      // A recorder running 12% slow with a lopsided signal, and one 15% fast.
      {"v2 Z-RLE 1200 slow, uneven", 2, 2, 1200, 44100, 1.12, 0.15},
      {"v2 Z-RLE 1200 fast", 2, 2, 1200, 44100, 0.85, 0.0},
      {"v2 Z-RLE 300 slow, uneven", 2, 2, 300, 44100, 1.15, 0.1},
  };
  const std::vector<uint8_t> game = Pattern(600, 3), next = Pattern(77, 4);
  for (const Recording& c : cases) {
    SCOPED_TRACE(c.label);
    PulseWriter w(c.rate, c.wander, c.skew);
    w.Silence(0.3);
    w.File("GAME", game, c.baud);
    w.File("NEXT", next, c.baud);
    const std::string path = Write("tape.csw", CswFile(c.version, c.compression, c.rate, w.pulses));
    ASSERT_TRUE(InsertTapeImage(session, path));
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(TapeMenuTitle(session), "Tape: [tape.csw]");
    CassetteOs os(session, true);
    LoadedFile f = os.Load("", c.baud);
    EXPECT_TRUE(f.complete);
    EXPECT_EQ(f.name, "GAME");
    EXPECT_EQ(f.blocks, 3);
    EXPECT_EQ(f.data, game);
    EXPECT_EQ(f.load, 0xFFFF1900u);
    f = os.Load("", c.baud);
    EXPECT_EQ(f.name, "NEXT");
    EXPECT_EQ(f.data, next);
    EXPECT_EQ(os.Load("", c.baud).blocks, 0);  // the end of the tape
    HandleMenuCommand(session, kCmdRewindTape);
    EXPECT_EQ(os.Load("next", c.baud).data, next);
    HandleMenuCommand(session, kCmdRewindTape);
    EXPECT_EQ(os.Load("", c.baud).name, "GAME");
  }
}

// The ACIA's rate decides how the pulses are measured: a tape recorded at
// 300 baud read at 1200 gives no block, and one at 1200 read at 300 none.
TEST_F(CswTest, TheRateOfTheAciaMeasuresThePulses) {
  for (int baud : {1200, 300}) {
    SCOPED_TRACE(baud);
    PulseWriter w(44100);
    w.File("GAME", Pattern(100, 1), baud);
    ASSERT_TRUE(InsertTapeImage(session, Write("rate.csw", CswFile(2, 2, 44100, w.pulses))));
    CassetteOs os(session, true);
    EXPECT_EQ(os.Load("", baud == 1200 ? 300 : 1200).blocks, 0);
    HandleMenuCommand(session, kCmdRewindTape);
    EXPECT_TRUE(os.Load("", baud).complete);
  }
}

// Real timing: the carrier before each block and the bytes take the time
// the recording gives them; a stop bit held longer between two bytes stays
// inside the block; the dummy byte in the leader is not a block.
TEST_F(CswTest, RealTimingFollowsTheRecording) {
  PulseWriter w(44100);
  w.Carrier(2.0);
  const std::vector<std::vector<uint8_t>> blocks = tape_test::FileBlocks("TIMED", Pattern(300, 5));
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (k > 0) w.Carrier(0.75);
    for (size_t i = 0; i < blocks[k].size(); ++i)
      w.Byte(blocks[k][i], 1200, i == 40 ? 3 : 1);  // two stop bits more after byte 40
  }
  w.Carrier(0.5);
  ASSERT_TRUE(InsertTapeImage(session, Write("timed.csw", CswFile(2, 1, 44100, w.pulses))));
  const std::vector<UefItem>& items = *CurrentTapeItems(session, 1200).items;
  int bytes = 0, carriers = 0;
  for (const UefItem& i : items) {
    bytes += i.kind == UefItemKind::kByte;
    carriers += i.kind == UefItemKind::kCarrier;
  }
  EXPECT_EQ(bytes, static_cast<int>(blocks[0].size() + blocks[1].size()));
  EXPECT_EQ(carriers, 3);  // before each block and after the last

  m.memory_map.ram[kRequestedNameAddress] = 0;
  SerialUlaWrite(m, 0x85);
  AciaWrite(m, 0xFE08, 0x03);  // master reset
  const uint64_t start = m.run_loop.cycles_total;
  AciaWrite(m, 0xFE08, 0xD5);
  CassetteOs serve(session, true);
  serve.Serve();
  std::vector<uint64_t> byte_times, carrier_times;
  for (int i = 0; i < 100000 && m.tape_deck.tape_active; ++i) {
    m.run_loop.cycles_total = std::max(m.run_loop.cycles_total + 1, m.tape_deck.tape_due);
    TapeStepActive(m);
    serve.Serve();
    if (!AciaIrq(m.acia)) continue;
    const uint8_t status = AciaRead(m, 0xFE08);
    AciaRead(m, 0xFE09);
    ((status & kAciaReceiveFull) ? byte_times : carrier_times)
        .push_back(m.run_loop.cycles_total - start);
  }
  ASSERT_EQ(byte_times.size(), blocks[0].size() + blocks[1].size());
  ASSERT_EQ(carrier_times.size(), 2u);
  // 2 s of carrier before the first byte, 0.75 s after the first block.
  EXPECT_NEAR(static_cast<double>(byte_times[0]), 4000000.0, 2000.0);
  const size_t second = blocks[0].size();
  EXPECT_NEAR(static_cast<double>(byte_times[second] - byte_times[second - 1]), 1500000.0 + 16667.0,
              3000.0);
  // Ten bits a byte at 1200 baud, two more bits' time spread over the block.
  const double mean =
      static_cast<double>(byte_times[second - 1] - byte_times[0]) / static_cast<double>(second - 1);
  EXPECT_NEAR(mean, 16667.0 + 2 * 1667.0 / static_cast<double>(second), 30.0);
}

// Damaged and hostile files: refused with a message naming the file, or
// played as far as they are whole with a warning; never a crash or a hang.
TEST_F(CswTest, DamagedFilesAreRefusedOrPlayAsFarAsTheyAreWhole) {
  PulseWriter w(44100);
  w.File("FIRST", Pattern(50, 1), 1200);
  const size_t first_end = w.pulses.size();
  w.File("SECOND", Pattern(50, 2), 1200);
  const std::vector<uint32_t>& pulses = w.pulses;
  const std::vector<uint8_t> good = CswFile(2, 2, 44100, pulses);

  struct Case {
    const char* label;
    std::vector<uint8_t> file;
    bool inserted;
    const char* message;  // part of the message shown
    int files;            // how many of the two files load
  };
  std::vector<Case> cases;
  cases.push_back({"signature only",
                   {good.begin(), good.begin() + 23},
                   false,
                   "is too short for a CSW header",
                   0});
  cases.push_back({"a version 2 header cut short",
                   {good.begin(), good.begin() + 0x30},
                   false,
                   "too short for a version 2 CSW header",
                   0});
  std::vector<uint8_t> newer = good;
  newer[0x17] = 3;
  cases.push_back(
      {"a newer version", newer, false, "version 3.00 is not one this program reads", 0});
  std::vector<uint8_t> no_rate = good;
  for (int i = 0; i < 4; ++i) no_rate[0x19 + i] = 0;
  cases.push_back({"no sample rate", no_rate, false, "a sample rate of 0 Hz is absurd", 0});
  std::vector<uint8_t> compression = good;
  compression[0x21] = 3;
  cases.push_back({"an unknown compression", compression, false,
                   "compression 3 is neither 1 (RLE) nor 2 (Z-RLE)", 0});
  std::vector<uint8_t> extension = good;
  extension[0x23] = 200;
  extension.resize(0x34 + 100);
  cases.push_back({"a header extension past the end", extension, false,
                   "header extension of 200 bytes runs past the end", 0});
  cases.push_back({"a pulse count past the data", CswFile(2, 1, 44100, pulses, 100000000), true,
                   "the header counts 100000000 pulses, the data holds", 2});
  std::vector<uint32_t> zero = pulses;
  zero[first_end + 10] = 0;  // written as 0 and a length of 0
  cases.push_back(
      {"a zero-length pulse", CswFile(2, 1, 44100, zero), true, "has a length of zero", 1});
  std::vector<uint8_t> cut = CswFile(1, 1, 44100, pulses);
  cut.insert(cut.end(), {0, 0x10, 0x27});  // a long pulse whose length stops short
  cases.push_back({"data cut inside a pulse's length", cut, true,
                   "the data stops inside the length of pulse", 2});
  std::vector<uint8_t> bad_zlib = good;
  for (size_t i = bad_zlib.size() * 2 / 3; i < bad_zlib.size(); ++i) bad_zlib[i] ^= 0x5A;
  cases.push_back({"a damaged zlib stream", bad_zlib, true, "the compressed data is damaged", 1});
  std::vector<uint8_t> short_zlib(good.begin(), good.end() - static_cast<long>(good.size() / 3));
  cases.push_back(
      {"a zlib stream cut short", short_zlib, true, "the compressed data is cut short", 1});
  std::vector<uint8_t> not_zlib(good.begin(), good.begin() + 0x34);
  for (int i = 0; i < 500; ++i) not_zlib.push_back(static_cast<uint8_t>(i * 37 + 11));
  cases.push_back(
      {"garbage for a zlib stream", not_zlib, false, "the compressed data is damaged", 0});
  std::vector<uint8_t> noise(good.begin(), good.begin() + 0x34);
  noise[0x21] = 1;
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<uint8_t>((i * 7919) >> 3));
  cases.push_back({"noise for pulses", noise, true, "the header counts", 0});
  cases.push_back({"no pulses", CswFile(2, 1, 44100, {}), false, "it holds no pulses", 0});
  std::vector<uint8_t> huge = CswFile(2, 1, 44100, pulses);
  huge.resize(kCswMaxFileSize + 1, 20);
  cases.push_back({"a file beyond the size a tape can have", huge, false, "cannot be read", 0});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HandleMenuCommand(session, kCmdRewindTape);
    const std::string path = Write("bad.csw", c.file);
    session.tape_image.clear();
    EXPECT_EQ(InsertTapeImage(session, path), c.inserted);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Tape image: " + path + " ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(c.message), std::string::npos) << shown[0];
    if (!c.inserted) {
      EXPECT_TRUE(session.tape_image.empty());
      continue;
    }
    CassetteOs os(session, true);
    int loaded = 0;
    for (const char* name : {"FIRST", "SECOND"}) {
      const LoadedFile f = os.Load("");
      if (!f.complete) break;
      EXPECT_EQ(f.name, name);
      ++loaded;
    }
    EXPECT_EQ(loaded, c.files);
  }
}

// A recording made while a CSW recording is in the deck goes on its end as
// pulses; the file stays a CSW file of its version and compression, and
// loads back.
TEST_F(CswTest, RecordingGoesOnTheEndOfTheRecording) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    PulseWriter w(44100);
    w.File("OLD", Pattern(20, 1), 1200);
    const std::string path = Write("rec.csw", CswFile(version, version, 44100, w.pulses));
    ASSERT_TRUE(InsertTapeImage(session, path));
    const std::vector<uint8_t> saved = tape_test::CassetteBlock("SAVED", 0, Pattern(30, 7), true);
    SerialUlaWrite(m, 0x85);
    AciaWrite(m, 0xFE08, 0x03);  // master reset: what the last load left in the ACIA gone
    AciaWrite(m, 0xFE08, 0x15);
    AciaWrite(m, 0xFE08, 0x35);
    for (uint8_t b : saved) {
      for (int i = 0; i < 100000 && !AciaIrq(m.acia); ++i) {
        m.run_loop.cycles_total = std::max(m.run_loop.cycles_total + 1, m.tape_deck.tape_due);
        TapeStepActive(m);
      }
      ASSERT_EQ(AciaRead(m, 0xFE08), 0x82);
      AciaWrite(m, 0xFE09, b);
    }
    SerialUlaWrite(m, 0x00);
    SerialUlaWrite(m, 0x00);
    CassetteOs os(session, true);
    os.Serve();
    EXPECT_TRUE(Shown().empty());
    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_TRUE(IsCswFile(file.data(), file.size()));
    EXPECT_EQ(file[0x17], version);
    ASSERT_TRUE(InsertTapeImage(session, path));  // read afresh
    EXPECT_EQ(session.csw.compression, version);
    EXPECT_EQ(os.Load("").name, "OLD");
    const LoadedFile f = os.Load("");
    EXPECT_EQ(f.name, "SAVED");
    EXPECT_EQ(f.data, Pattern(30, 7));
  }
}

// The reader's header fields and the writer's round trip.
TEST(CswFormat, HeaderFieldsAndWriteBack) {
  PulseWriter w(96000);
  w.Carrier(0.01);
  w.Silence(2.0);  // 192,000 samples: a long pulse
  std::vector<uint8_t> file = CswFile(2, 2, 96000, w.pulses);
  file[0x22] = 1;  // the first pulse high
  CswTape tape;
  std::string error, problem;
  ASSERT_TRUE(ReadCsw(file.data(), file.size(), &tape, &error, &problem)) << error;
  EXPECT_TRUE(problem.empty()) << problem;
  EXPECT_EQ(tape.major_version, 2);
  EXPECT_EQ(tape.sample_rate, 96000u);
  EXPECT_EQ(tape.compression, 2);
  EXPECT_TRUE(tape.first_pulse_high);
  EXPECT_EQ(tape.encoder, "tests");
  EXPECT_EQ(tape.pulse_count, w.pulses.size());
  EXPECT_EQ(tape.rle, tape_test::Rle(w.pulses));
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    CswTape copy = tape;
    copy.major_version = static_cast<uint8_t>(version);
    copy.compression = static_cast<uint8_t>(version);
    copy.sample_rate = 44100;
    const std::vector<uint8_t> written = WriteCsw(copy);
    CswTape back;
    ASSERT_TRUE(ReadCsw(written.data(), written.size(), &back, &error, &problem)) << error;
    EXPECT_TRUE(problem.empty()) << problem;
    EXPECT_EQ(back.rle, copy.rle);
    EXPECT_EQ(back.pulse_count, copy.pulse_count);
    EXPECT_EQ(back.major_version, version);
    EXPECT_TRUE(back.first_pulse_high);
  }
}

// --tape FILE.csw and a drop on the window take a recording like a UEF tape.
TEST_F(CswTest, DroppedAndCommandLineRecordingsGoIntoTheDeck) {
  PulseWriter w(44100);
  w.File("DROP", Pattern(10, 1), 1200);
  const std::string path = Write("Drop.CSW", CswFile(2, 2, 44100, w.pulses));
  EXPECT_TRUE(OpenDroppedFile(session, path));
  EXPECT_EQ(session.tape_image, path);
  EXPECT_TRUE(session.tape_image_csw);
  CassetteOs os(session, true);
  EXPECT_EQ(os.Load("").name, "DROP");
  // A UEF tape in its place is a UEF tape again.
  WriteBytes(dir_ / "two.uef", tape_test::UefOfFiles({{"U", Pattern(5, 1)}}));
  ASSERT_TRUE(InsertTapeImage(session, (dir_ / "two.uef").string()));
  EXPECT_FALSE(session.tape_image_csw);
  EXPECT_EQ(os.Load("").name, "U");
}

}  // namespace
