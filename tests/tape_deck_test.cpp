// The cassette interface through the ACIA and serial ULA registers, with the
// run loop's part imitated: the tape step once per step while a tape process
// runs, the ACIA's IRQ output watched for each rise, and the session's part:
// the events a step raised served when it ends.
#include "storage/tape_deck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/trace.h"
#include "media/tapes.h"
#include "session/commands.h"
#include "session/messages.h"
#include "storage/tape_blocks.h"
#include "storage_fixtures.h"

namespace {

using storage_test::Pattern;
using storage_test::ReadBytes;
using storage_test::ReadText;
using storage_test::WriteBytes;
using storage_test::WriteText;
namespace fs = std::filesystem;

// What the CPU saw on one ACIA interrupt.
struct Event {
  uint8_t status;
  uint8_t byte;  // the data register, read when a byte was received
};

class TapeDeckTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    WriteBytes(dir_ / "Tapes" / "GAME", Pattern(300, 1));
    WriteText(dir_ / "Tapes" / "GAME.inf", "GAME FFFF1900 FFFF8023");
    SerialUlaWrite(m, 0x85);            // the cassette motor on: the tape moves only then
    session.settings.fast_tape = true;  // paced by steps; real timing has its own test
    SyncMachineOptions(session);
  }
  void Request(const std::string& name) {
    std::memcpy(m.memory_map.ram + kRequestedNameAddress, name.c_str(), name.size() + 1);
  }
  // The session's part when the run stops after a step that raised events:
  // the tape for a playback, the file of a finished recording, the messages
  // shown as boxes.
  void Serve() {
    MachineEvent e;
    while (TakeEvent(m, &e)) {
      switch (e.kind) {
        case EventKind::kError: ReportError(session, e.code, e.text); break;
        case EventKind::kWarning:
          ShowMessage(session, e.text, kWarningCaption, HostIcon::kWarning);
          break;
        case EventKind::kTapePlayback: ServeTapePlayback(session); break;
        case EventKind::kTapeRecorded: SaveRecordedTape(session, e.count, e.count_b); break;
      }
    }
  }
  // The processor's writes to the ACIA (0xFE08, 0xFE09) and the serial ULA,
  // each in a step of its own: the session serves what it raised.
  void WriteAcia(uint16_t address, uint8_t value) {
    AciaWrite(m, address, value);
    Serve();
  }
  void WriteSerialUla(uint8_t value) {
    SerialUlaWrite(m, value);
    Serve();
  }
  // One step; true when the ACIA's IRQ output went up in it (a byte, a
  // carrier detect or a transmit request, with its interrupt enabled).
  bool Step() {
    const bool before = AciaIrq(m.acia);
    if (m.tape_deck.tape_active) TapeStepActive(m);
    Serve();
    ++steps;
    return !before && AciaIrq(m.acia);
  }
  // An operating system's receive handler: status, then the data register.
  std::vector<Event> Play(int max_steps, bool read_data = true) {
    std::vector<Event> events;
    for (int i = 0; i < max_steps && m.tape_deck.tape_active; ++i) {
      if (!Step()) continue;
      Event e{AciaRead(m, 0xFE08), 0};
      if (read_data) e.byte = AciaRead(m, 0xFE09);
      events.push_back(e);
    }
    return events;
  }
  int steps = 0;

 public:
  bool StepOnce() { return Step(); }
};

TEST_F(TapeDeckTest, PlaysA300ByteFileAsTwoBlocks) {
  Request("GAME");
  WriteAcia(0xFE08, 0xD5);
  ASSERT_TRUE(m.tape_deck.tape_active);
  ASSERT_TRUE(m.tape_deck.tape_playback);
  std::vector<uint8_t> tape(m.tape_deck.tape_buffer,
                            m.tape_deck.tape_buffer + m.tape_deck.write_position);
  std::vector<Event> events = Play(2000000);
  EXPECT_FALSE(m.tape_deck.tape_active);
  const size_t block0 = 4 + 23 + 256, block1 = 4 + 23 + 44;
  ASSERT_EQ(events.size(), block0 + 1 + block1 + 1);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < events.size(); ++i) {
    bool carrier = i == block0 || i == events.size() - 1;
    EXPECT_EQ(events[i].status, carrier ? 0x84 : 0x81) << i;
    if (!carrier) bytes.push_back(events[i].byte);
  }
  EXPECT_EQ(bytes, tape);
  EXPECT_EQ(bytes[0], 0x2A);
  EXPECT_EQ(bytes[block0], 0x2A);
  EXPECT_EQ(m.tape_deck.byte_index, 0);
  EXPECT_EQ(m.tape_deck.block_index, 0);
  // The first byte at once, then one 1000 steps after each read.
  EXPECT_EQ(steps, 1000 * (static_cast<int>(events.size()) - 1) + 1);
}

TEST_F(TapeDeckTest, WholeFolderIsPacedSlower) {
  Request("");
  WriteAcia(0xFE08, 0xD5);
  ASSERT_TRUE(m.tape_deck.whole_folder);
  ASSERT_EQ(Play(1).size(), 1u);  // the first byte at once
  for (int gap : {1500, 1500}) {
    int before = steps;
    ASSERT_EQ(Play(gap - 1).size(), 0u);
    ASSERT_EQ(Play(1).size(), 1u);
    EXPECT_EQ(steps - before, gap);
  }
}

TEST_F(TapeDeckTest, NoByteWhileTheInterruptIsPending) {
  Request("GAME");
  WriteAcia(0xFE08, 0xD5);
  std::vector<Event> events = Play(50000, false);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(m.tape_deck.byte_index, 1);
  EXPECT_EQ(AciaRead(m, 0xFE08), 0x81);  // reading the status clears nothing
  EXPECT_EQ(AciaRead(m, 0xFE09), 0x2A);
  EXPECT_EQ(AciaRead(m, 0xFE08), 0x00);
  EXPECT_EQ(Play(1001).size(), 1u);
}

TEST_F(TapeDeckTest, MissingFileDoesNotStart) {
  Request("NOPE");
  WriteAcia(0xFE08, 0xD5);
  EXPECT_FALSE(m.tape_deck.tape_active);
  EXPECT_EQ(shown_boxes.size(), 1u);
  EXPECT_TRUE(Play(5000).empty());
}

TEST_F(TapeDeckTest, MotorOffTwiceEndsTheProcess) {
  struct Case {
    std::vector<uint8_t> writes;
    bool active;
  } cases[] = {
      {{0x00, 0x00}, false},       {{0x00, 0x80, 0x00}, true},
      {{0x00, 0xC0, 0x00}, false},                         // bits 7 and 6 set: only stored
      {{0x85, 0x00}, true},        {{0x00, 0x40}, false},  // bit 7 clear is a motor-off
  };
  for (const Case& c : cases) {
    Request("GAME");
    ResetTapeDeck(m.tape_deck);
    ResetAcia(m.acia);
    m.tape_deck.motor_off_seen = false;
    WriteAcia(0xFE08, 0xD5);
    ASSERT_TRUE(m.tape_deck.tape_active);
    for (uint8_t v : c.writes) WriteSerialUla(v);
    EXPECT_EQ(m.tape_deck.tape_active, c.active) << c.writes.size();
    EXPECT_EQ(m.serial_ula.control, c.writes.back());
  }
}

// Real tape timing (the default): a leader of carrier, then ten bits a
// byte at the ACIA's rate, and carrier again before the next block.
TEST_F(TapeDeckTest, RealTimingPlaysAtTheBaudRate) {
  session.settings.fast_tape = false;
  SyncMachineOptions(session);
  struct Case {
    uint8_t control;
    uint64_t byte_cycles;
  } cases[] = {{0xD5, 16666}, {0xD6, 66666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ResetTapeDeck(m.tape_deck);
    ResetAcia(m.acia);
    Request("GAME");
    const uint64_t start = m.run_loop.cycles_total;
    WriteAcia(0xFE08, c.control);
    std::vector<uint64_t> at;
    std::vector<uint8_t> status;
    for (int i = 0; i < 2000000 && m.tape_deck.tape_active && at.size() < 300; ++i) {
      m.run_loop.cycles_total += 50;
      TapeStepActive(m);
      if (!AciaIrq(m.acia)) continue;
      at.push_back(m.run_loop.cycles_total);
      status.push_back(AciaRead(m, 0xFE08));
      AciaRead(m, 0xFE09);
    }
    ASSERT_EQ(at.size(), 300u);
    const size_t block0 = 4 + 23 + 256;  // its bytes, then the carrier detect
    EXPECT_GE(at[0] - start, uint64_t{kTapeLeaderCycles});
    EXPECT_LT(at[0] - start, uint64_t{kTapeLeaderCycles} + 100);
    for (size_t k = 1; k <= block0; ++k) {
      EXPECT_GE(at[k] - at[k - 1], c.byte_cycles) << k;
      EXPECT_LT(at[k] - at[k - 1], c.byte_cycles + 100) << k;
    }
    EXPECT_EQ(status[block0], 0x84);
    EXPECT_GE(at[block0 + 1] - at[block0], uint64_t{kTapeCarrierCycles});
    EXPECT_EQ(status[block0 + 1], 0x81);
  }
}

// The motor relay: with the motor stopped no byte comes and the tape stays
// where it is; started again, it goes on from there.
TEST_F(TapeDeckTest, TheTapeMovesOnlyWithTheMotorOn) {
  Request("GAME");
  WriteAcia(0xFE08, 0xD5);
  ASSERT_EQ(Play(1).size(), 1u);
  const int at = m.tape_deck.byte_index;
  WriteSerialUla(0x05);  // motor off (once: the process goes on)
  AciaRead(m, 0xFE08);   // its carrier detect served: status, then data
  AciaRead(m, 0xFE09);
  ASSERT_TRUE(m.tape_deck.tape_active);
  EXPECT_TRUE(Play(5000).empty());
  EXPECT_EQ(m.tape_deck.byte_index, at);
  WriteSerialUla(0x85);
  std::vector<Event> events = Play(1001);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].byte, m.tape_deck.tape_buffer[at]);
}

// The motor off is no carrier on the ACIA's DCD input: the status shows it,
// with an interrupt only while receive interrupts are on, held until the
// status and then the data are read; with the motor on again the bit goes.
TEST_F(TapeDeckTest, MotorOffIsNoCarrierOnDcd) {
  ASSERT_FALSE(m.tape_deck.tape_active);
  WriteSerialUla(0x00);
  EXPECT_EQ(AciaRead(m, 0xFE08), 0x04);  // receive interrupts off: no IRQ
  AciaRead(m, 0xFE09);
  EXPECT_EQ(AciaRead(m, 0xFE08), 0x04) << "the input still has no carrier";
  WriteSerialUla(0xC0);  // the motor on
  EXPECT_EQ(AciaRead(m, 0xFE08), 0x00);
  AciaWriteControl(m.acia, 0x95);  // receive interrupts (the chip alone: no playback)
  WriteSerialUla(0x00);
  EXPECT_EQ(AciaRead(m, 0xFE08), 0x84);
  WriteSerialUla(0x80);
  EXPECT_EQ(AciaRead(m, 0xFE08), 0x84) << "held until the data register is read";
  AciaRead(m, 0xFE09);
  EXPECT_EQ(AciaRead(m, 0xFE08), 0x00);
}

// An operating system's cassette write: 0x15, then per block 0x35 and the
// block's bytes on each transmit request, then the motor off twice.
class TapeRecordingTest : public TapeDeckTest {
 protected:
  std::vector<std::vector<uint8_t>> Blocks(const std::string& name, uint32_t load, uint32_t exec,
                                           const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> blocks;
    size_t done = 0;
    int number = 0;
    do {
      int length = static_cast<int>(std::min<size_t>(256, data.size() - done));
      m.tape_deck.write_position = 0;
      BuildTapeBlock(m.tape_deck, name, load, exec, number++, data.data() + done, length,
                     done + length == data.size());
      blocks.emplace_back(m.tape_deck.tape_buffer,
                          m.tape_deck.tape_buffer + m.tape_deck.write_position);
      done += length;
    } while (done < data.size());
    return blocks;
  }
  void Record(const std::vector<std::vector<uint8_t>>& blocks) {
    WriteSerialUla(0x85);
    WriteAcia(0xFE08, 0x15);
    for (const auto& block : blocks) {
      WriteAcia(0xFE08, 0x35);
      for (uint8_t b : block) {
        while (!Step()) {
        }
        ASSERT_EQ(AciaRead(m, 0xFE08), 0x82);
        WriteAcia(0xFE09, b);
      }
    }
    WriteSerialUla(0x00);
    WriteSerialUla(0x00);
  }
};

TEST_F(TapeRecordingTest, RecordsAFileWithItsCompanion) {
  std::vector<uint8_t> data = Pattern(600, 3);
  Record(Blocks("SAVED", 0x0E00, 0x8023, data));
  EXPECT_FALSE(m.tape_deck.tape_active);
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(ReadBytes(dir_ / "Tapes" / "SAVED"), data);
  EXPECT_EQ(ReadText(dir_ / "Tapes" / "SAVED.inf"), "SAVED  e00 8023");
}

// The companion keeps all 32 bits of the addresses the blocks carry.
TEST_F(TapeRecordingTest, CompanionKeeps32BitAddresses) {
  std::vector<uint8_t> data = Pattern(40, 5);
  Record(Blocks("IOP", 0xFFFF1900, 0x00038023, data));
  EXPECT_EQ(ReadBytes(dir_ / "Tapes" / "IOP"), data);
  EXPECT_EQ(ReadText(dir_ / "Tapes" / "IOP.inf"), "IOP ffff1900 00038023");
  // And a playback gives them back.
  Request("IOP");
  WriteAcia(0xFE08, 0x03);  // master reset
  WriteAcia(0xFE08, 0xD5);
  const uint8_t* block = m.tape_deck.tape_buffer;
  EXPECT_EQ(block[5] | block[6] << 8 | block[7] << 16 | block[8] << 24, 0xFFFF1900u);
  EXPECT_EQ(block[9] | block[10] << 8 | block[11] << 16 | block[12] << 24, 0x00038023);
}

// The transmit register empties 400 steps after the recording starts, and
// 1000 steps after each byte written; it stays empty until the next byte.
TEST_F(TapeRecordingTest, TransmitRequests400StepsAfterTheStartAnd1000AfterAByte) {
  WriteAcia(0xFE08, 0x15);
  const auto steps_to_empty = [&] {
    int n = 0;
    while (!(m.acia.status & kAciaTransmitEmpty) && n < 100000) {
      Step();
      ++n;
    }
    return n;
  };
  EXPECT_EQ(steps_to_empty(), 400);
  EXPECT_EQ(m.acia.status, kAciaTransmitEmpty) << "no transmit interrupt with 0x15";
  for (int i = 0; i < 2000; ++i) Step();
  EXPECT_EQ(m.acia.status, kAciaTransmitEmpty);
  WriteAcia(0xFE09, 0x2A);
  EXPECT_EQ(m.acia.status & 0x87, 0);
  EXPECT_EQ(steps_to_empty(), 1000);
}

TEST_F(TapeRecordingTest, NothingRecordedWithoutBlockStarts) {
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x15);  // bit 5 clear: bytes are not kept
  for (int i = 0; i < 50; ++i) WriteAcia(0xFE09, 0x41);
  EXPECT_EQ(m.tape_deck.byte_index, 0);
  WriteSerialUla(0x00);
  WriteSerialUla(0x00);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "Tapes")) ++entries;
  EXPECT_EQ(entries, 2);  // only GAME and GAME.inf
  EXPECT_TRUE(shown_boxes.empty());
}

TEST_F(TapeRecordingTest, BreakDuringARecordingSavesNothing) {
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x15);
  WriteAcia(0xFE08, 0x35);
  std::vector<std::vector<uint8_t>> blocks = Blocks("LOST", 0, 0, Pattern(20));
  for (uint8_t b : blocks[0]) WriteAcia(0xFE09, b);
  ResetTapeDeck(m.tape_deck);
  ResetAcia(m.acia);
  WriteSerialUla(0x00);
  WriteSerialUla(0x00);
  EXPECT_FALSE(fs::exists(dir_ / "Tapes" / "LOST"));
}

TEST_F(TapeRecordingTest, RecordedNameMayNotLeaveTheFolder) {
  Record(Blocks("../ESCAPE", 0, 0, Pattern(20)));
  EXPECT_FALSE(fs::exists(dir_ / "ESCAPE"));
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text,
            storage_test::CannotOpen((dir_ / "Tapes").string() + "/../ESCAPE"));
}

TEST_F(TapeRecordingTest, BlockLimit) {
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x15);
  for (int i = 0; i < kTapeBlockLimit; ++i) WriteAcia(0xFE08, 0x35);
  EXPECT_TRUE(m.tape_deck.tape_active);
  EXPECT_TRUE(shown_boxes.empty());
  WriteAcia(0xFE08, 0x35);
  EXPECT_FALSE(m.tape_deck.tape_active);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Tape buffer limits violated.");
  EXPECT_EQ(shown_boxes[0].caption, kWarningCaption);
}

TEST_F(TapeRecordingTest, ByteLimit) {
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x15);
  WriteAcia(0xFE08, 0x35);
  for (int i = 0; i < kTapeBufferSize; ++i) WriteAcia(0xFE09, 0x55);
  EXPECT_TRUE(m.tape_deck.tape_active);
  EXPECT_TRUE(shown_boxes.empty());
  WriteAcia(0xFE09, 0x55);
  EXPECT_FALSE(m.tape_deck.tape_active);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Tape buffer limits violated.");
  WriteSerialUla(0x00);
  WriteSerialUla(0x00);
  EXPECT_EQ(shown_boxes.size(), 1u);  // nothing saved
}

TEST_F(TapeRecordingTest, FullTablesThenPlaybackStayInBounds) {
  // 3000 block starts, then 0xD5 switches to playback with the same tables.
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x15);
  for (int i = 0; i < kTapeBlockLimit; ++i) {
    WriteAcia(0xFE08, 0x35);
    WriteAcia(0xFE09, 0x2A);
  }
  WriteAcia(0xFE08, 0xD5);
  EXPECT_TRUE(m.tape_deck.tape_playback);
  Play(4000000);
  EXPECT_FALSE(m.tape_deck.tape_active);
  // And a save with every table entry in use reads only what was recorded.
  WriteAcia(0xFE08, 0x15);
  for (int i = 0; i < kTapeBlockLimit; ++i) WriteAcia(0xFE08, 0x35);
  WriteSerialUla(0x00);
  WriteSerialUla(0x00);
  EXPECT_FALSE(m.tape_deck.tape_active);
}

TEST_F(TapeDeckTest, SwitchingDirectionKeepsTheBuffer) {
  Request("GAME");
  WriteAcia(0xFE08, 0xD5);
  Play(5000);
  int at = m.tape_deck.byte_index;
  ASSERT_GT(at, 0);
  WriteAcia(0xFE08, 0x15);
  EXPECT_FALSE(m.tape_deck.tape_playback);
  EXPECT_EQ(m.tape_deck.byte_index, at);
  WriteAcia(0xFE08, 0xD5);
  EXPECT_TRUE(m.tape_deck.tape_playback);
  EXPECT_EQ(m.tape_deck.byte_index, at);
}

TEST_F(TapeDeckTest, BreakStopsPlayback) {
  Request("GAME");
  WriteAcia(0xFE08, 0xD5);
  Play(3000);
  ResetTapeDeck(m.tape_deck);
  ResetAcia(m.acia);
  EXPECT_FALSE(m.tape_deck.tape_active);
  EXPECT_EQ(m.acia.status, 0);
  EXPECT_EQ(m.tape_deck.byte_index, 0);
  EXPECT_TRUE(Play(5000).empty());
}

}  // namespace

namespace {

TEST_F(TapeDeckTest, TraceLinesOnlyWithTheirOption) {
  m.trace.tracing = true;
  Request("GAME");
  WriteAcia(0xFE08, 0xD5);
  Play(10);
  WriteSerialUla(0x00);
  EXPECT_EQ(m.trace.line_count, 0);
  ResetTapeDeck(m.tape_deck);
  ResetAcia(m.acia);
  WriteSerialUla(0x85);  // the motor on again, before the tape lines are traced
  m.trace.options.tape = true;
  Request("GAME");
  WriteAcia(0xFE08, 0xD5);
  ASSERT_EQ(Play(1001).size(), 1u);  // the delay left from before runs out first
  WriteSerialUla(0x80);
  WriteSerialUla(0x00);
  WriteSerialUla(0x00);
  std::vector<std::string> lines;
  for (int i = 0; i < m.trace.line_count; ++i) lines.push_back(m.trace.lines[i] + 7);
  // The session prepares the tape when the step that asked for it ends.
  std::vector<std::string> want = {
      "Poked FE08 with: 0xd5",
      "Prepare tape buffer OK.",
      "Tape byte processed: buffer index: 0x   1 block: 0x 0 byte: 0x2a",
      "Motor on.",
      "Motor off.",
      "******************************** Tape DCD interrupt. ********************************",
      "Motor off twice in a row... Tape process ended.",
      "******************************** Tape DCD interrupt. ********************************",
  };
  EXPECT_EQ(lines, want);
  m.trace.line_count = 0;
  Request("NONE");
  WriteAcia(0xFE08, 0xD5);
  ASSERT_GE(m.trace.line_count, 2);
  EXPECT_STREQ(m.trace.lines[0] + 7, "Poked FE08 with: 0xd5");
  EXPECT_STREQ(m.trace.lines[1] + 7, "Prepare tape buffer failed. Tape process ended.");
  m.trace.tracing = false;
}

// The ACIA's control value by its bits: the divider gives the rate, bit 7
// playback, the transmitter bits recording and block starts.
TEST(AciaControl, DecodedByItsBits) {
  struct Case {
    uint8_t value;
    AciaTapeMode mode;
    uint16_t baud;
  } cases[] = {
      {0xD5, AciaTapeMode::kPlayback, 1200},  {0xD6, AciaTapeMode::kPlayback, 300},
      {0x95, AciaTapeMode::kPlayback, 1200},  {0x15, AciaTapeMode::kRecord, 1200},
      {0x16, AciaTapeMode::kRecord, 300},     {0x35, AciaTapeMode::kBlockStart, 1200},
      {0x36, AciaTapeMode::kBlockStart, 300}, {0x03, AciaTapeMode::kNone, 999},
      {0xD7, AciaTapeMode::kNone, 999},       {0x55, AciaTapeMode::kNone, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint16_t baud = 999;
    EXPECT_EQ(DecodeAciaControl(c.value, &baud), c.mode);
    EXPECT_EQ(baud, c.baud);
  }
}

// The tape has a position: each empty-name load reads on from where the
// last one stopped; at the end nothing plays until the tape is rewound.
TEST_F(TapeDeckTest, SuccessiveEmptyNameLoadsReadSuccessiveFiles) {
  WriteBytes(dir_ / "Tapes" / "SECOND", Pattern(100, 2));
  WriteText(dir_ / "Tapes" / "SECOND.inf", "SECOND 1900 1900");
  // Plays until `blocks` blocks have passed (a carrier detect after each),
  // then the operating system stops the motor; the names of the blocks.
  auto load = [&](int blocks) {
    std::vector<std::string> names;
    Request("");
    WriteSerialUla(0x85);
    WriteAcia(0xFE08, 0x03);  // master reset: the carrier detect of the last motor-off gone
    WriteAcia(0xFE08, 0xD5);
    std::vector<uint8_t> block;
    int carriers = 0;
    for (int i = 0; i < 3000000 && m.tape_deck.tape_active && carriers < blocks; ++i) {
      if (!Step()) continue;
      uint8_t status = AciaRead(m, 0xFE08);
      uint8_t byte = AciaRead(m, 0xFE09);
      if (status == 0x84) {
        ++carriers;
        names.push_back(reinterpret_cast<const char*>(block.data() + 1));
        block.clear();
      } else {
        block.push_back(byte);
      }
    }
    WriteSerialUla(0x00);
    WriteSerialUla(0x00);
    return names;
  };
  EXPECT_EQ(load(2), (std::vector<std::string>{"GAME", "GAME"}));
  EXPECT_EQ(m.tape_deck.position_block, 2);
  EXPECT_EQ(load(1), (std::vector<std::string>{"SECOND"}));
  EXPECT_TRUE(load(1).empty());  // the tape is at its end
  HandleMenuCommand(session, kCmdRewindTape);
  EXPECT_EQ(m.tape_deck.position_block, 0);
  EXPECT_EQ(load(1), (std::vector<std::string>{"GAME"}));
  // A named load moves the position past the file it read.
  std::memcpy(m.memory_map.ram + kRequestedNameAddress, "SECOND", 7);
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x03);  // master reset
  WriteAcia(0xFE08, 0xD5);
  Play(1000000);
  EXPECT_FALSE(m.tape_deck.tape_active);
  EXPECT_EQ(m.tape_deck.position_block, 3);
}

// 300 baud: recorded with the divide-by-64 control values and played back
// with 0xD6, at a quarter of the pace; the file comes back byte for byte.
TEST_F(TapeRecordingTest, ThreeHundredBaudRoundTrip) {
  std::vector<uint8_t> data = Pattern(300, 8);
  std::vector<std::vector<uint8_t>> blocks = Blocks("SLOW", 0x1900, 0x1900, data);
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x16);
  EXPECT_EQ(m.tape_deck.baud, 300);
  int first_request = 0;
  for (const auto& block : blocks) {
    WriteAcia(0xFE08, 0x36);
    for (uint8_t b : block) {
      int waited = 0;
      while (!Step()) ++waited;
      if (first_request == 0) first_request = waited + 1;
      ASSERT_EQ(AciaRead(m, 0xFE08), 0x82);
      WriteAcia(0xFE09, b);
    }
  }
  WriteSerialUla(0x00);
  WriteSerialUla(0x00);
  EXPECT_EQ(first_request, 1600);  // 400 steps at 1200 baud
  EXPECT_EQ(ReadBytes(dir_ / "Tapes" / "SLOW"), data);
  EXPECT_EQ(ReadText(dir_ / "Tapes" / "SLOW.inf"), "SLOW 1900 1900");

  Request("SLOW");
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x03);  // master reset: the carrier detect of the motor-off gone
  WriteAcia(0xFE08, 0xD6);
  ASSERT_TRUE(m.tape_deck.tape_active);
  std::vector<uint8_t> played;
  int last = -1, gap = 0;
  for (int i = 0; i < 4000000 && m.tape_deck.tape_active; ++i) {
    if (!Step()) continue;
    if (last >= 0) gap = steps - last;
    last = steps;
    if (AciaRead(m, 0xFE08) == 0x81)
      played.push_back(AciaRead(m, 0xFE09));
    else
      AciaRead(m, 0xFE09);
  }
  std::vector<uint8_t> want;
  for (const auto& block : blocks) want.insert(want.end(), block.begin(), block.end());
  EXPECT_EQ(played, want);
  EXPECT_EQ(gap, 4000);  // 1000 steps a byte at 1200 baud
}

// Real timing, the clock moved straight to each thing the tape gives: the
// cycle, the status and the byte of every interrupt until the tape ends.
struct Timed {
  uint64_t at;
  uint8_t status, byte;
};
std::vector<Timed> PlayInRealTime(TapeDeckTest* test, Machine& m, size_t most) {
  std::vector<Timed> seen;
  while (m.tape_deck.tape_active && seen.size() < most) {
    m.run_loop.cycles_total = std::max(m.run_loop.cycles_total, m.tape_deck.tape_due);
    if (!test->StepOnce()) {
      ++m.run_loop.cycles_total;
      continue;
    }
    const uint8_t status = AciaRead(m, 0xFE08);
    seen.push_back({m.run_loop.cycles_total, status, AciaRead(m, 0xFE09)});
  }
  return seen;
}

// The blocks of a played tape: (name, number, cycle of the sync byte, cycle
// of the carrier detect before it), from the bytes between carrier detects.
struct PlayedBlock {
  std::string name;
  int number;
  uint64_t first_at, carrier_at;
  std::vector<uint8_t> bytes;
};
std::vector<PlayedBlock> PlayedBlocks(const std::vector<Timed>& seen, uint64_t start) {
  std::vector<PlayedBlock> blocks;
  PlayedBlock b{"", -1, 0, start, {}};
  for (const Timed& t : seen) {
    if (t.status == 0x84) {
      const size_t n =
          b.bytes.size() > 1 ? std::strlen(reinterpret_cast<const char*>(b.bytes.data() + 1)) : 0;
      b.name.assign(b.bytes.begin() + 1, b.bytes.begin() + 1 + static_cast<long>(n));
      if (b.bytes.size() > n + 11) b.number = b.bytes[n + 10] | b.bytes[n + 11] << 8;
      blocks.push_back(b);
      b = PlayedBlock{"", -1, 0, t.at, {}};
      continue;
    }
    if (b.bytes.empty()) b.first_at = t.at;
    b.bytes.push_back(t.byte);
  }
  return blocks;
}

// A recording saved into the folder plays back with the tones of a tape:
// the leader before each file's first block, carrier before the others,
// ten bits a byte; a whole-folder playback plays every file so.
TEST_F(TapeRecordingTest, FolderRecordingsPlayWithLeaderAndCarrier) {
  std::vector<uint8_t> data = Pattern(400, 5);
  Record(Blocks("REC", 0x1900, 0x1900, data));
  ASSERT_EQ(ReadBytes(dir_ / "Tapes" / "REC"), data);
  session.settings.fast_tape = false;
  SyncMachineOptions(session);
  Request("");
  WriteSerialUla(0x85);
  WriteAcia(0xFE08, 0x03);  // master reset
  const uint64_t start = m.run_loop.cycles_total;
  WriteAcia(0xFE08, 0xD5);
  const std::vector<PlayedBlock> blocks = PlayedBlocks(PlayInRealTime(this, m, 10000), start);
  ASSERT_EQ(blocks.size(), 4u);
  const char* names[] = {"GAME", "GAME", "REC", "REC"};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(blocks[k].name, names[k]);
    EXPECT_EQ(blocks[k].number, k % 2);
    const uint64_t lead = k % 2 == 0 ? kTapeLeaderCycles : kTapeCarrierCycles;
    EXPECT_GE(blocks[k].first_at - blocks[k].carrier_at, lead);
    EXPECT_LT(blocks[k].first_at - blocks[k].carrier_at, lead + 20000);
  }
  std::vector<uint8_t> rec(blocks[2].bytes.end() - 258, blocks[2].bytes.end() - 2);
  EXPECT_EQ(rec, std::vector<uint8_t>(data.begin(), data.begin() + 256));
}

// A folder larger than the buffer plays whole: at the end of what the
// buffer holds the deck asks for the rest while the carrier plays.
TEST_F(TapeDeckTest, AFolderLargerThanTheBufferPlaysWhole) {
  WriteBytes(dir_ / "Tapes" / "A", Pattern(1500 * 256, 1));
  WriteText(dir_ / "Tapes" / "A.inf", "A 0 0");
  WriteBytes(dir_ / "Tapes" / "B", Pattern(1500 * 256, 2));
  WriteText(dir_ / "Tapes" / "B.inf", "B 0 0");
  session.settings.fast_tape = false;
  SyncMachineOptions(session);
  Request("");
  const uint64_t start = m.run_loop.cycles_total;
  WriteAcia(0xFE08, 0xD5);
  EXPECT_TRUE(m.tape_deck.more_tape);  // A fits, B waits
  shown_boxes.clear();
  const std::vector<PlayedBlock> blocks = PlayedBlocks(PlayInRealTime(this, m, 2000000), start);
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_FALSE(m.tape_deck.tape_active);
  ASSERT_EQ(blocks.size(), 3002u);
  for (size_t k = 0; k < blocks.size(); ++k) {
    const char* name = k < 1500 ? "A" : k < 3000 ? "B" : "GAME";
    const int number = static_cast<int>(k < 3000 ? k % 1500 : k - 3000);
    ASSERT_EQ(blocks[k].name, name) << k;
    ASSERT_EQ(blocks[k].number, number) << k;
  }
  // B's first block comes after its leader, as if it had been there all along.
  EXPECT_GE(blocks[1500].first_at - blocks[1500].carrier_at, uint64_t{kTapeLeaderCycles});
  EXPECT_EQ(m.tape_deck.position_block, 3002);
}

}  // namespace
