// The ACIA's held interrupt through the whole machine at real tape speed:
// small operating systems start a playback of the tape folder (motor on,
// master reset, 0xD5) and serve the receive interrupts as a cassette filing
// system does, logging what they read. A byte that comes while interrupts
// are masked is served when they are enabled again; one that comes before
// the last was read is lost with the overrun flagged; a carrier detect
// needs the status and then the data read; and a whole file loads with the
// 100 Hz timer's handler masking interrupts for 2 ms of every 10.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "session/session.h"
#include "storage/tape_blocks.h"
#include "storage_fixtures.h"
#include "tests/asm6502.h"

namespace {

using storage_test::Pattern;
using storage_test::WriteBytes;
using storage_test::WriteText;

// How the operating system's IRQ handler reads the ACIA.
enum class Handler {
  kStatusThenData,  // status, and while bit 7 is set the data, again and again
  kDataThenStatus,  // the data register, then the status, once an entry
  kFilingSystem,    // a byte or carrier detect served, then the 100 Hz timer
};

struct Program {
  Handler handler = Handler::kStatusThenData;
  // After the playback starts, interrupts stay masked until a byte has come
  // and then for hold_loops turns of 1,285 cycles (0: enabled at once).
  int hold_loops = 0;
  bool timer = false;  // the system VIA's T1 at 100 Hz
  int tick_loops = 0;  // the timer handler's work, masked, in the same turns
};

// Zero page: 70/71 the log pointer (from &2000), 75 every status OR-ed,
// 76 carrier detects, 77/79 timer ticks, 78/7A timer ticks that ended with
// the ACIA asking (a byte came while the handler masked interrupts).
struct Os {
  OsImage image;
  uint16_t irq = 0, enable = 0;  // the handler, and the CLI that ends the hold
};

void Delay(Asm& a, int loops, const std::string& name) {
  // LDY #loops: outer: LDX #0: inner: DEX: BNE inner: DEY: BNE outer
  a.Op({0xA0, uint8_t(loops)}).Label(name + "o").Op({0xA2, 0x00});
  a.Label(name + "i").Op({0xCA}).Branch(BNE, name + "i");
  a.Op({0x88}).Branch(BNE, name + "o");
}

Os BuildOs(const Program& p) {
  Os os;
  Asm a(0xC000);
  a.Op({0x78, 0xA2, 0xFF, 0x9A});  // SEI: LDX #&FF: TXS
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x75, 0x85, 0x76, 0x85, 0x77, 0x85, 0x78, 0x85, 0x79});
  a.Op({0x85, 0x7A});
  a.Lda(uint8_t(0x20)).Op({0x85, 0x71});
  a.Lda(uint8_t(0x7F)).Sta(0xFE4E).Sta(0xFE4D).Sta(0xFE6E).Sta(0xFE6D);
  if (p.timer) {
    a.Lda(uint8_t(0x40)).Sta(0xFE4B);                                 // T1 free-running
    a.Lda(uint8_t(0x0E)).Sta(0xFE44).Lda(uint8_t(0x27)).Sta(0xFE45);  // 9998: 10 ms
    a.Lda(uint8_t(0xC0)).Sta(0xFE4E);
  }
  a.Lda(uint8_t(0x85)).Sta(0xFE10);  // motor on, cassette
  a.Lda(uint8_t(0x03)).Sta(0xFE08);  // master reset
  a.Lda(uint8_t(0xD5)).Sta(0xFE08);  // receive interrupts, 8N1, 1200 baud: playback
  if (p.hold_loops > 0) {
    a.Label("wait").Lda(uint16_t(0xFE08)).Op({0x29, 0x01}).Branch(BEQ, "wait");
    Delay(a, p.hold_loops, "hold");
  }
  a.Label("enable").Op({0x58});  // CLI
  a.Label("spin").Jmp("spin");

  a.Label("irq").Op({0x48, 0x8A, 0x48, 0x98, 0x48});  // PHA: TXA: PHA: TYA: PHA
  a.Op({0xA0, 0x00});                                 // LDY #0
  switch (p.handler) {
    case Handler::kStatusThenData:
      a.Label("next").Lda(uint16_t(0xFE08)).Op({0xAA}).Jmp("log1");  // TAX
      a.Label("back1").Op({0x8A}).Branch(BPL, "out");                // TXA: BPL
      a.Lda(uint16_t(0xFE09)).Jmp("log2");
      a.Label("back2").Jmp("next");
      a.Label("log1").Op({0x91, 0x70, 0xE6, 0x70}).Branch(BNE, "back1");  // STA (&70),Y: INC
      a.Op({0xE6, 0x71}).Jmp("back1");
      a.Label("log2").Op({0x91, 0x70, 0xE6, 0x70}).Branch(BNE, "back2");
      a.Op({0xE6, 0x71}).Jmp("back2");
      break;
    case Handler::kDataThenStatus:
      a.Lda(uint16_t(0xFE09)).Op({0x91, 0x70, 0xE6, 0x70}).Branch(BNE, "d1").Op({0xE6, 0x71});
      a.Label("d1").Lda(uint16_t(0xFE08)).Op({0x91, 0x70, 0xE6, 0x70}).Branch(BNE, "out");
      a.Op({0xE6, 0x71});
      break;
    case Handler::kFilingSystem:
      a.Lda(uint16_t(0xFE08)).Branch(BPL, "via");
      a.Op({0xAA, 0x05, 0x75, 0x85, 0x75, 0x8A});  // TAX: ORA &75: STA &75: TXA
      a.Op({0x29, 0x01}).Branch(BEQ, "carrier");   // AND #1
      a.Lda(uint16_t(0xFE09)).Op({0x91, 0x70, 0xE6, 0x70}).Branch(BNE, "via");
      a.Op({0xE6, 0x71}).Jmp("via");
      a.Label("carrier").Lda(uint16_t(0xFE09)).Op({0xE6, 0x76});  // the status was read first
      a.Label("via").Lda(uint16_t(0xFE4D)).Op({0x29, 0x40}).Branch(BEQ, "out");
      a.Lda(uint16_t(0xFE44)).Op({0xE6, 0x77}).Branch(BNE, "t1");  // clears T1's flag
      a.Op({0xE6, 0x79});
      a.Label("t1");
      Delay(a, p.tick_loops, "tick");
      a.Lda(uint16_t(0xFE08)).Branch(BPL, "out").Op({0xE6, 0x78}).Branch(BNE, "out");
      a.Op({0xE6, 0x7A});
      break;
  }
  a.Label("out").Op({0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40});  // PLA: TAY: PLA: TAX: PLA: RTI
  a.Into(&os.image);
  os.irq = a.At("irq");
  os.enable = a.At("enable");
  os.image.Vector(0xFFFC, 0xC000);
  os.image.Vector(0xFFFE, os.irq);
  os.image.Vector(0xFFFA, os.irq);
  return os;
}

class AciaMachineTest : public storage_test::StorageTest {
 protected:
  // Boots the program with a tape file of `size` bytes as GAME, real tape
  // speed.
  void Boot(const Program& p, size_t size) {
    os_ = BuildOs(p);
    file_ = Pattern(size, 0x31);
    WriteBytes(dir_ / "Tapes" / "GAME", file_);
    WriteText(dir_ / "Tapes" / "GAME.inf", "GAME FFFF1900 FFFF8023");
    WriteBytes(dir_ / "Roms" / "OS", os_.image.bytes);
    ResetHeadlessHost();
    InitSession(session, dir_.string(), 1);
    session.settings.fast_tape = false;
    shown_boxes.clear();
    ASSERT_TRUE(StartSession(session));
    std::memcpy(m.memory_map.ram + kRequestedNameAddress, "GAME", 5);
  }
  // Runs in steps of `cycles` until done() or `limit` cycles have passed.
  template <typename Done>
  bool RunUntil(Done done, uint64_t limit, uint64_t cycles = 40000) {
    const uint64_t end = m.run_loop.cycles_total + limit;
    while (!done()) {
      if (m.run_loop.cycles_total >= end) return false;
      if (!RunSessionUntil(session, m.run_loop.cycles_total + cycles)) return false;
    }
    return true;
  }
  // What the handler logged (nothing before the program set its pointer up).
  size_t Logged() const {
    const int n = (m.memory_map.ram[0x71] - 0x20) * 256 + m.memory_map.ram[0x70];
    return n > 0 && n < 0x5000 ? static_cast<size_t>(n) : 0;
  }
  std::vector<uint8_t> Log() const {
    return std::vector<uint8_t>(m.memory_map.ram + 0x2000, m.memory_map.ram + 0x2000 + Logged());
  }
  // The stream the deck plays: every block of GAME.
  std::vector<uint8_t> Stream() const {
    int end = 0;
    for (int k = 0; k < kTapeBlockLimit && (k == 0 || m.tape_deck.block_starts[k] != 0); ++k)
      end = m.tape_deck.block_ends[k] + 1;
    return std::vector<uint8_t>(m.tape_deck.tape_buffer, m.tape_deck.tape_buffer + end);
  }

  Os os_;
  std::vector<uint8_t> file_;
};

constexpr uint64_t kSecond = 2000000;

// The first byte comes while the program has interrupts masked: the ACIA
// holds IRQ, and the interrupt is taken after the one instruction that
// follows CLI.
TEST_F(AciaMachineTest, AByteArrivingUnderSeiIsServedAtCli) {
  Program p;
  p.hold_loops = 1;
  Boot(p, 16);
  ASSERT_TRUE(RunUntil([&] { return (m.acia.status & kAciaReceiveFull) != 0; }, 5 * kSecond, 200));
  EXPECT_TRUE(m.cpu.flags & kFlagI);
  EXPECT_TRUE(m.interrupts.irq_pending) << "the ACIA holds IRQ under SEI";
  EXPECT_EQ(Logged(), 0u);
  const uint64_t arrived = m.run_loop.cycles_total;
  while (m.cpu.pc != os_.enable) ASSERT_TRUE(StepSession(session));
  EXPECT_GT(m.run_loop.cycles_total - arrived, 1000u) << "held for the program's whole wait";
  ASSERT_TRUE(StepSession(session));  // CLI
  ASSERT_TRUE(StepSession(session));  // the instruction after it, then the entry
  EXPECT_EQ(m.cpu.pc, os_.irq);
  ASSERT_TRUE(RunUntil([&] { return Logged() >= 3; }, kSecond));
  const std::vector<uint8_t> log = Log();
  EXPECT_EQ(std::vector<uint8_t>(log.begin(), log.begin() + 3),
            std::vector<uint8_t>({0x81, 0x2A, 0x00}));
}

// Interrupts masked for 20,560 cycles after the first byte came, longer than
// a byte's 16,666 at 1200 baud: the second byte is lost, the overrun shows
// once the first is read (the receive register still full, holding it) and
// goes with the next data read; the third byte comes as usual.
TEST_F(AciaMachineTest, AByteArrivingBeforeTheLastIsReadIsLostWithTheOverrun) {
  Program p;
  p.hold_loops = 16;
  Boot(p, 16);
  ASSERT_TRUE(RunUntil([&] { return Logged() >= 8; }, 5 * kSecond));
  const std::vector<uint8_t> stream = Stream();
  ASSERT_GT(stream.size(), 3u);
  const std::vector<uint8_t> want = {0x81, stream[0], 0xA1, stream[0], 0x00, 0x81, stream[2], 0x00};
  const std::vector<uint8_t> log = Log();
  EXPECT_EQ(std::vector<uint8_t>(log.begin(), log.begin() + 8), want);
}

// A handler that reads the data register before the status: a byte is
// served in one entry; the carrier detect at the block's end is not (the
// data read came before the status read), so IRQ stays asserted and the
// second entry's data read, after the first's status read, clears it.
TEST_F(AciaMachineTest, TheCarrierDetectIsClearedByTheStatusThenTheData) {
  Program p;
  p.handler = Handler::kDataThenStatus;
  Boot(p, 16);
  ASSERT_TRUE(RunUntil([&] { return m.tape_deck.tape_active; }, kSecond));
  ASSERT_TRUE(RunUntil([&] { return !m.tape_deck.tape_active; }, 10 * kSecond));
  const uint64_t ended = m.run_loop.cycles_total;
  ASSERT_TRUE(RunUntil([&] { return m.run_loop.cycles_total > ended + 20000; }, 40000, 1000));
  const std::vector<uint8_t> stream = Stream();
  std::vector<uint8_t> want;
  for (uint8_t b : stream) want.insert(want.end(), {b, 0x00});
  want.insert(want.end(), {stream.back(), 0x84, stream.back(), 0x00});
  EXPECT_EQ(Log(), want);
}

// A 1 KB file (four blocks) at 1200 baud with the 100 Hz timer running and
// its handler masking interrupts for 3,855 cycles of every 20,000: bytes
// come during it (the ACIA still asking as it ends) and are served when it
// returns; every byte arrives, none is lost, and each block ends with one
// carrier detect.
TEST_F(AciaMachineTest, AWholeFileLoadsAtRealTapeSpeedWithTheTimerRunning) {
  Program p;
  p.handler = Handler::kFilingSystem;
  p.timer = true;
  p.tick_loops = 3;
  Boot(p, 1024);
  const uint64_t start = m.run_loop.cycles_total;
  ASSERT_TRUE(RunUntil([&] { return m.memory_map.ram[0x76] == 4; }, 30 * kSecond));
  const double seconds = static_cast<double>(m.run_loop.cycles_total - start) / kSecond;
  const std::vector<uint8_t> stream = Stream();
  EXPECT_EQ(Log(), stream);
  EXPECT_EQ(m.memory_map.ram[0x75] & kAciaOverrun, 0) << "no byte lost";
  const int ticks = m.memory_map.ram[0x77] | m.memory_map.ram[0x79] << 8;
  const int held = m.memory_map.ram[0x78] | m.memory_map.ram[0x7A] << 8;
  EXPECT_GT(held, 50) << "bytes came while the timer's handler masked them";
  EXPECT_NEAR(ticks, seconds * 100, 2);
  // The stream's bytes at 16,666 cycles each, the 2 s leader and 0.5 s
  // between blocks: the load took the tape's time, not more.
  const double tape = (static_cast<double>(stream.size()) * 16666 + 4e6 + 3 * 1e6) / kSecond;
  EXPECT_NEAR(seconds, tape, 0.1);
  // The file's bytes, block by block.
  std::vector<uint8_t> data;
  for (size_t at = 0; at < stream.size();) {
    const size_t name = 1 + 5;  // 0x2A, "GAME", 0
    const int length = stream[at + name + 10] | stream[at + name + 11] << 8;
    data.insert(data.end(), stream.begin() + at + name + 19,
                stream.begin() + at + name + 19 + length);
    at += name + 19 + length + 2;
  }
  EXPECT_EQ(data, file_);
}

}  // namespace
