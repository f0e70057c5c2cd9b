// Whole-machine storage checks: 6502 code in a small operating system drives
// the 8271 the way a disc filing system does (command, parameters, an NMI
// handler moving the bytes, the result) and the ACIA the way a cassette
// filing system does (0xD5 playback with a byte per receive interrupt and
// carrier detect between blocks; 0x15 recording with 0x35 block starts and
// two motor-offs). The images and tape files written are checked byte by byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "core/interrupts.h"
#include "core/machine.h"
#include "core/memory.h"
#include "hosts/disc/disc_tool.h"
#include "io/io_page.h"
#include "media/disks.h"
#include "media/tapes.h"
#include "session/commands.h"
#include "session/host.h"
#include "storage/disk_drive.h"
#include "storage/fdc8271.h"
#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"
#include "storage_fixtures.h"
#include "tests/asm6502.h"

namespace {

using storage_test::Pattern;
using storage_test::ReadBytes;
using storage_test::ReadText;
using storage_test::WriteBytes;
using storage_test::WriteText;
namespace fs = std::filesystem;

// Zero page: 70/71 data pointer, 72 result seen, 74 direction (1 write),
// 80/81 results of the read and the write, 82 0xFF when done.
OsImage DiscFilingSystem() {
  OsImage os;
  Asm a(0xC000);
  a.Op({0x78, 0xA2, 0xFF, 0x9A});  // SEI: LDX #&FF: TXS
  // Read data, drive 0, track 2 sector 3, one sector, into &2000.
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x72, 0x85, 0x74}).Lda(uint8_t(0x20)).Op({0x85, 0x71});
  a.Lda(uint8_t(0x53)).Sta(0xFE80).Lda(uint8_t(2)).Sta(0xFE81).Lda(uint8_t(3)).Sta(0xFE81);
  a.Lda(uint8_t(0x21)).Sta(0xFE81);
  a.Label("wait1").Op({0xA5, 0x72}).Branch(BEQ, "wait1");
  a.Lda(uint16_t(0xFE81)).Op({0x85, 0x80});
  // Write data, drive 0, track 4 sector 0, two sectors, from &3000.
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x72}).Lda(uint8_t(0x30)).Op({0x85, 0x71});
  a.Lda(uint8_t(1)).Op({0x85, 0x74});
  a.Lda(uint8_t(0x4B)).Sta(0xFE80).Lda(uint8_t(4)).Sta(0xFE81).Lda(uint8_t(0)).Sta(0xFE81);
  a.Lda(uint8_t(0x22)).Sta(0xFE81);
  a.Label("wait2").Op({0xA5, 0x72}).Branch(BEQ, "wait2");
  a.Lda(uint16_t(0xFE81)).Op({0x85, 0x81});
  a.Lda(uint8_t(0xFF)).Op({0x85, 0x82});
  a.Label("spin").Jmp("spin");
  // The NMI handler: a data request moves one byte, a full result ends.
  a.Label("nmi").Op({0x48, 0x98, 0x48});  // PHA: TYA: PHA
  a.Lda(uint16_t(0xFE80)).Op({0x29, 0x04}).Branch(BEQ, "notdata");
  a.Op({0xA0, 0x00, 0xA5, 0x74}).Branch(BNE, "write");
  a.Lda(uint16_t(0xFE84)).Op({0x91, 0x70}).Jmp("next");  // STA (&70),Y
  a.Label("write").Op({0xB1, 0x70}).Sta(0xFE84);         // LDA (&70),Y
  a.Label("next").Op({0xE6, 0x70}).Branch(BNE, "out").Op({0xE6, 0x71}).Jmp("out");
  a.Label("notdata").Lda(uint16_t(0xFE80)).Op({0x29, 0x10}).Branch(BEQ, "out");
  a.Lda(uint8_t(1)).Op({0x85, 0x72});
  a.Label("out").Op({0x68, 0xA8, 0x68, 0x40});  // PLA: TAY: PLA: RTI
  a.Label("irq").Op({0x40});
  a.Into(&os);
  return os;
}

class StorageMachineTest : public storage_test::StorageTest {
 protected:
  void Boot(OsImage os, const std::string& config_extra = "") {
    os.Vector(0xFFFC, 0xC000);
    WriteBytes(dir_ / "Roms" / "OS", os.bytes);
    WriteText(dir_ / "corvale.config", "SOCKET MOS OS\n" + config_extra);
    ResetHeadlessHost();
    InitSession(session, dir_.string(), 1);
    session.settings.fast_tape = true;  // the cassette tests count steps, not baud-rate time
    shown_boxes.clear();                // start-up's own messages
    ASSERT_TRUE(StartSession(session));
  }
  // Runs until the byte at address reads value, at most max instructions.
  bool RunUntil(uint16_t address, uint8_t value, int max) {
    for (int i = 0; i < max; ++i) {
      if (m.memory_map.ram[address] == value) return true;
      if (!StepSession(session)) return false;
    }
    return m.memory_map.ram[address] == value;
  }
};

// Where a handler starts: the first place its opening bytes appear.
uint16_t FindSequence(const OsImage& os, std::initializer_list<uint8_t> seq, uint16_t from) {
  std::vector<uint8_t> s(seq);
  for (size_t i = from - 0xC000; i + s.size() <= os.bytes.size(); ++i) {
    if (std::equal(s.begin(), s.end(), os.bytes.begin() + i)) return 0xC000 + i;
  }
  return 0;
}

TEST_F(StorageMachineTest, DiscFilingSystemReadsAndWritesSectors) {
  OsImage os = DiscFilingSystem();
  // The NMI handler starts with PHA: TYA: PHA: LDA &FE80; the IRQ is the
  // lone RTI after the handler's PLA: TAY: PLA: RTI.
  uint16_t nmi = FindSequence(os, {0x48, 0x98, 0x48, 0xAD, 0x80, 0xFE}, 0xC000);
  uint16_t irq = FindSequence(os, {0x68, 0xA8, 0x68, 0x40, 0x40}, nmi) + 4;
  ASSERT_NE(nmi, 0);
  os.Vector(0xFFFA, nmi);
  os.Vector(0xFFFE, irq);

  struct Case {
    const char* what;
    bool write_protected;
    uint8_t write_result;
  } cases[] = {{"writable", false, 0x00}, {"write-protected", true, 0x12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An 80-sector image whose catalogue describes a file up to its end.
    std::vector<uint8_t> file = Pattern(80 * 256, 0x21);
    std::memset(file.data() + 0x100, 0, 0x100);
    file[0x108 + 5] = 78;  // 78 sectors from sector 2
    file[0x108 + 7] = 2;
    fs::path image = dir_ / "Disks" / "Elite.ssd";
    WriteBytes(image, file);
    if (c.write_protected) fs::permissions(image, fs::perms::owner_read);
    Boot(os, "DRIVE 0 Elite.ssd\n");
    ASSERT_TRUE(m.drives[0].loaded);
    ASSERT_EQ(m.drives[0].write_protected, c.write_protected);
    std::vector<uint8_t> data = Pattern(512, 0x99);
    std::memcpy(m.memory_map.ram + 0x3000, data.data(), data.size());

    ASSERT_TRUE(RunUntil(0x82, 0xFF, 200000));
    EXPECT_EQ(m.memory_map.ram[0x80], 0x00);
    EXPECT_TRUE(
        std::equal(file.begin() + 5888, file.begin() + 5888 + 256, m.memory_map.ram + 0x2000));
    EXPECT_EQ(m.memory_map.ram[0x81], c.write_result);
    EXPECT_EQ(m.drives[0].modified, !c.write_protected);
    EXPECT_EQ(HostMenuTitle(DriveMenuPosition(0)),
              c.write_protected ? "Drive: 0 [Elite]" : "Drive: 0 [Elite*]");
    EXPECT_TRUE(shown_boxes.empty());

    std::vector<uint8_t> want = file;
    if (!c.write_protected) {
      std::copy(data.begin(), data.end(), want.begin() + 40 * 256);
      HandleMenuCommand(session, 201);  // Save Disk Image
      EXPECT_EQ(HostMenuTitle(DriveMenuPosition(0)), "Drive: 0 [Elite]");
    }
    EXPECT_EQ(ReadBytes(image), want);
    fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
    ShutDownSession(session);
  }
}

// A disc made with corvale-disc, read through the 8271 by the machine: the
// tool puts a file at track 2 sector 3 (after a filler of 21 sectors), the
// filing system reads that sector and writes two free ones; saved, the disc
// still lists and gives its files back through the tool.
TEST_F(StorageMachineTest, DiscFilingSystemReadsADiscTheToolMade) {
  OsImage os = DiscFilingSystem();
  uint16_t nmi = FindSequence(os, {0x48, 0x98, 0x48, 0xAD, 0x80, 0xFE}, 0xC000);
  uint16_t irq = FindSequence(os, {0x68, 0xA8, 0x68, 0x40, 0x40}, nmi) + 4;
  ASSERT_NE(nmi, 0);
  os.Vector(0xFFFA, nmi);
  os.Vector(0xFFFE, irq);
  const std::string image = (dir_ / "Disks" / "made.ssd").string();
  const std::vector<uint8_t> game = Pattern(256, 0x5C);
  WriteBytes(dir_ / "filler", Pattern(21 * 256, 1));
  WriteBytes(dir_ / "GAME", game);
  std::string out, err;
  ASSERT_EQ(RunDiscTool({"new", image, "--tracks", "40", "--title", "MADE"}, &out, &err), 0) << err;
  ASSERT_EQ(RunDiscTool({"put", image, (dir_ / "filler").string()}, &out, &err), 0) << err;
  ASSERT_EQ(RunDiscTool({"put", image, (dir_ / "GAME").string(), "--load", "FFFF1900"}, &out, &err),
            0)
      << err;
  Boot(os, "DRIVE 0 made.ssd\n");
  ASSERT_TRUE(m.drives[0].loaded);
  EXPECT_EQ(m.drives[0].tracks, 40);
  std::vector<uint8_t> data = Pattern(512, 0x99);
  std::memcpy(m.memory_map.ram + 0x3000, data.data(), data.size());
  ASSERT_TRUE(RunUntil(0x82, 0xFF, 200000));
  EXPECT_EQ(m.memory_map.ram[0x80], 0x00);
  EXPECT_TRUE(std::equal(game.begin(), game.end(), m.memory_map.ram + 0x2000));
  EXPECT_EQ(m.memory_map.ram[0x81], 0x00);
  HandleMenuCommand(session, 201);  // Save Disk Image
  EXPECT_FALSE(m.drives[0].modified);
  out.clear();
  ASSERT_EQ(RunDiscTool({"list", image}, &out, &err), 0) << err;
  EXPECT_NE(out.find("$.GAME    FF1900  000000  000100  017"), std::string::npos) << out;
  ASSERT_EQ(RunDiscTool({"get", image, "game", (dir_ / "back").string()}, &out, &err), 0) << err;
  EXPECT_EQ(ReadBytes(dir_ / "back"), game);
  const std::vector<uint8_t> saved = ReadBytes(image);
  ASSERT_GE(saved.size(), 42u * 256);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), saved.begin() + 40 * 256));
}

// A filing system whose NMI handler dawdles: a delay loop of `delay` turns
// (5 cycles each) before it reads the data register. Zero page: 70/71 data
// pointer, 72 result seen, 80 the result, 82 0xFF when done.
OsImage SlowDiscReader(uint8_t delay) {
  OsImage os;
  Asm a(0xC000);
  a.Op({0x78, 0xA2, 0xFF, 0x9A});
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x72}).Lda(uint8_t(0x20)).Op({0x85, 0x71});
  a.Lda(uint8_t(0x53)).Sta(0xFE80).Lda(uint8_t(2)).Sta(0xFE81).Lda(uint8_t(3)).Sta(0xFE81);
  a.Lda(uint8_t(0x21)).Sta(0xFE81);
  a.Label("wait").Op({0xA5, 0x72}).Branch(BEQ, "wait");
  a.Lda(uint16_t(0xFE81)).Op({0x85, 0x80});
  a.Lda(uint8_t(0xFF)).Op({0x85, 0x82});
  a.Label("spin").Jmp("spin");
  a.Label("nmi").Op({0x48, 0x98, 0x48, 0x8A, 0x48});  // PHA: TYA: PHA: TXA: PHA
  a.Lda(uint16_t(0xFE80)).Op({0x29, 0x04}).Branch(BEQ, "notdata");
  a.Op({0xA2, delay}).Label("slow").Op({0xCA}).Branch(BNE, "slow");  // LDX #d: DEX: BNE
  a.Op({0xA0, 0x00}).Lda(uint16_t(0xFE84)).Op({0x91, 0x70});
  a.Op({0xE6, 0x70}).Branch(BNE, "out").Op({0xE6, 0x71}).Jmp("out");
  a.Label("notdata").Lda(uint16_t(0xFE80)).Op({0x29, 0x10}).Branch(BEQ, "out");
  a.Lda(uint8_t(1)).Op({0x85, 0x72});
  a.Label("out").Op({0x68, 0xAA, 0x68, 0xA8, 0x68, 0x40});  // PLA: TAX: PLA: TAY: PLA: RTI
  a.Label("irq").Op({0x40});
  a.Into(&os);
  return os;
}

// Zero page: 70/71 where the next received byte goes (from &2000), 74 the
// last status, 76 carrier detects seen, positions of each at &2F00/&2F80.
OsImage CassetteReader() {
  OsImage os;
  Asm a(0xC000);
  a.Op({0x78, 0xA2, 0xFF, 0x9A});
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x76}).Lda(uint8_t(0x20)).Op({0x85, 0x71});
  a.Lda(uint8_t(0x85)).Sta(0xFE10);  // motor on
  a.Lda(uint8_t(0xD5)).Sta(0xFE08);  // playback set-up
  a.Op({0x58});                      // CLI
  a.Label("spin").Jmp("spin");
  a.Label("irq").Op({0x48, 0x98, 0x48, 0x8A, 0x48});  // PHA: TYA: PHA: TXA: PHA
  a.Lda(uint16_t(0xFE08)).Op({0x85, 0x74, 0x29, 0x01}).Branch(BEQ, "notbyte");
  a.Op({0xA0, 0x00}).Lda(uint16_t(0xFE09)).Op({0x91, 0x70});
  a.Op({0xE6, 0x70}).Branch(BNE, "out").Op({0xE6, 0x71}).Jmp("out");
  a.Label("notbyte").Op({0xA5, 0x74, 0x29, 0x04}).Branch(BEQ, "out");
  a.Op({0xA6, 0x76, 0xA5, 0x70, 0x9D, 0x00, 0x2F, 0xA5, 0x71, 0x9D, 0x80, 0x2F, 0xE6, 0x76});
  a.Lda(uint16_t(0xFE09));  // clears the carrier detect
  a.Label("out").Op({0x68, 0xAA, 0x68, 0xA8, 0x68, 0x40});
  a.Into(&os);
  return os;
}

TEST_F(StorageMachineTest, CassetteFilingSystemPlaysATapeFile) {
  OsImage os = CassetteReader();
  uint16_t irq = FindSequence(os, {0x48, 0x98, 0x48, 0x8A, 0x48}, 0xC000);
  ASSERT_NE(irq, 0);
  os.Vector(0xFFFE, irq);
  os.Vector(0xFFFA, irq);
  std::vector<uint8_t> data = Pattern(300, 0x44);
  WriteBytes(dir_ / "Tapes" / "GAME", data);
  WriteText(dir_ / "Tapes" / "GAME.inf", "GAME FFFF1900 FFFF8023");
  Boot(os);
  std::memcpy(m.memory_map.ram + kRequestedNameAddress, "GAME", 5);

  ASSERT_TRUE(RunUntil(0x76, 2, 3000000));
  for (int i = 0; i < 5000; ++i) StepSession(session);
  EXPECT_FALSE(m.tape_deck.tape_active);
  EXPECT_EQ(m.memory_map.ram[0x76], 2);  // one carrier detect after each block
  EXPECT_EQ(m.memory_map.ram[kRequestedNameAddress], 0);
  int received = (m.memory_map.ram[0x71] - 0x20) * 256 + m.memory_map.ram[0x70];
  ASSERT_EQ(received, 283 + 71);
  auto position = [this](int k) {
    return (m.memory_map.ram[0x2F80 + k] - 0x20) * 256 + m.memory_map.ram[0x2F00 + k];
  };
  EXPECT_EQ(position(0), 283);
  EXPECT_EQ(position(1), 283 + 71);
  // The stream: two blocks of GAME with their addresses, data and CRCs.
  const uint8_t* s = m.memory_map.ram + 0x2000;
  for (int block = 0; block < 2; ++block) {
    const uint8_t* b = s + (block == 0 ? 0 : 283);
    int length = block == 0 ? 256 : 44;
    EXPECT_EQ(b[0], 0x2A);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 1), 5), std::string("GAME\0", 5));
    EXPECT_EQ(b[6], 0x00);
    EXPECT_EQ(b[7], 0x19);
    EXPECT_EQ(b[10], 0x23);
    EXPECT_EQ(b[11], 0x80);
    EXPECT_EQ(b[14], block);
    EXPECT_EQ(b[16] | b[17] << 8, length);
    EXPECT_EQ(b[18], block == 1 ? 0x80 : 0x00);
    EXPECT_EQ(b[23] << 8 | b[24], TapeCrc(b + 1, 4 + 18));
    EXPECT_TRUE(std::equal(b + 25, b + 25 + length, data.begin() + 256 * block));
    EXPECT_EQ(b[25 + length] << 8 | b[26 + length], TapeCrc(b + 25, length));
  }
}

// Zero page: 70/71 the next byte to send (the test puts the blocks at
// &3000), 7A/7B the end of the current block, 76 blocks started, 77 blocks
// to send, 72 set when all are sent, 82 0xFF when the motor is off twice.
// Each transmit interrupt sends a byte; at a block's end it starts the next
// (0x35 again) or, with all sent, turns transmit interrupts off.
// The block ends are at &2F00 (low) and &2F80 (high).
OsImage CassetteWriter() {
  OsImage os;
  Asm a(0xC000);
  a.Op({0x78, 0xA2, 0xFF, 0x9A});
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x7A, 0x85, 0x72, 0x85, 0x76});
  a.Lda(uint8_t(0x30)).Op({0x85, 0x71, 0x85, 0x7B});
  a.Lda(uint8_t(0x85)).Sta(0xFE10);  // motor on
  a.Lda(uint8_t(0x15)).Sta(0xFE08);  // recording set-up
  // The first block starts: its end from the table, then transmit
  // interrupts on (0x35), each asking for the next byte.
  a.Op({0xAD, 0x00, 0x2F, 0x85, 0x7A, 0xAD, 0x80, 0x2F, 0x85, 0x7B, 0xE6, 0x76});
  a.Lda(uint8_t(0x35)).Sta(0xFE08);
  a.Op({0x58});
  a.Label("wait").Op({0xA5, 0x72}).Branch(BEQ, "wait");
  a.Op({0x78}).Lda(uint8_t(0x00)).Sta(0xFE10).Sta(0xFE10);  // motor off twice
  a.Lda(uint8_t(0xFF)).Op({0x85, 0x82});
  a.Label("spin").Jmp("spin");
  a.Label("irq").Op({0x48, 0x98, 0x48, 0x8A, 0x48});
  a.Lda(uint16_t(0xFE08)).Op({0x29, 0x02}).Branch(BEQ, "out");
  a.Op({0xA5, 0x70, 0xC5, 0x7A}).Branch(BNE, "send");  // at the block's end?
  a.Op({0xA5, 0x71, 0xC5, 0x7B}).Branch(BNE, "send");
  a.Op({0xA6, 0x76, 0xE4, 0x77}).Branch(BEQ, "finished");
  a.Op({0xBD, 0x00, 0x2F, 0x85, 0x7A, 0xBD, 0x80, 0x2F, 0x85, 0x7B, 0xE6, 0x76});
  a.Lda(uint8_t(0x35)).Sta(0xFE08);  // a block starts
  a.Label("send").Op({0xA0, 0x00, 0xB1, 0x70}).Sta(0xFE09);
  a.Op({0xE6, 0x70}).Branch(BNE, "out").Op({0xE6, 0x71}).Jmp("out");
  // All sent: transmit interrupts off, or the empty register would interrupt on.
  a.Label("finished").Lda(uint8_t(1)).Op({0x85, 0x72});
  a.Lda(uint8_t(0x15)).Sta(0xFE08);
  a.Label("out").Op({0x68, 0xAA, 0x68, 0xA8, 0x68, 0x40});
  a.Into(&os);
  return os;
}

TEST_F(StorageMachineTest, CassetteFilingSystemRecordsATapeFile) {
  OsImage os = CassetteWriter();
  uint16_t irq = FindSequence(os, {0x48, 0x98, 0x48, 0x8A, 0x48}, 0xC000);
  ASSERT_NE(irq, 0);
  os.Vector(0xFFFE, irq);
  os.Vector(0xFFFA, irq);
  Boot(os);
  // Three blocks of SAVED (600 bytes), laid out as the system writes them.
  std::vector<uint8_t> data = Pattern(600, 0x55);
  std::vector<uint8_t> stream;
  std::vector<int> ends;
  for (int block = 0; block < 3; ++block) {
    m.tape_deck.write_position = 0;
    int length = block < 2 ? 256 : 88;
    BuildTapeBlock(m.tape_deck, "SAVED", 0x0E00, 0x8023, block, data.data() + 256 * block, length,
                   block == 2);
    stream.insert(stream.end(), m.tape_deck.tape_buffer,
                  m.tape_deck.tape_buffer + m.tape_deck.write_position);
    ends.push_back(0x3000 + static_cast<int>(stream.size()));
  }
  std::memcpy(m.memory_map.ram + 0x3000, stream.data(), stream.size());
  for (int k = 0; k < 3; ++k) {
    m.memory_map.ram[0x2F00 + k] = static_cast<uint8_t>(ends[k]);
    m.memory_map.ram[0x2F80 + k] = static_cast<uint8_t>(ends[k] >> 8);
  }
  m.memory_map.ram[0x77] = 3;

  ASSERT_TRUE(RunUntil(0x82, 0xFF, 3000000));
  EXPECT_FALSE(m.tape_deck.tape_active);
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), m.tape_deck.tape_buffer));
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(ReadBytes(dir_ / "Tapes" / "SAVED"), data);
  EXPECT_EQ(ReadText(dir_ / "Tapes" / "SAVED.inf"), "SAVED  e00 8023");
}

}  // namespace

namespace {

// The headless runner: --disk0/--disk1 insert images at start, --dialog
// answers the dialogs in turn, and each dialog's title goes to stderr.
std::string RunHeadless(const std::string& args) {
  std::string command = std::string(CORVALE_HEADLESS_EXE) + " " + args + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

std::string Quoted(const fs::path& p) {
  std::string q(1, '\'');
  q += p.string();
  q += '\'';
  return q;
}

// A filing system that moves ten sectors of side 1, track 0 of drive 0
// (command 0x4B write or 0x53 read; the side is bit 5 of the drive output
// port) between the disc and &3000. Zero page: 70/71 data pointer, 72 result
// seen, 74 direction (1 write), 80 the result, 82 0xFF when done.
OsImage SideOneTransfer(uint8_t command) {
  OsImage os;
  Asm a(0xC000);
  a.Op({0x78, 0xA2, 0xFF, 0x9A});
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x72}).Lda(uint8_t(0x30)).Op({0x85, 0x71});
  a.Lda(uint8_t(command == 0x4B ? 1 : 0)).Op({0x85, 0x74});
  a.Lda(uint8_t(0x7A)).Sta(0xFE80).Lda(uint8_t(0x23)).Sta(0xFE81).Lda(uint8_t(0x20)).Sta(0xFE81);
  a.Lda(uint16_t(0xFE81));
  a.Lda(command).Sta(0xFE80).Lda(uint8_t(0)).Sta(0xFE81).Sta(0xFE81);
  a.Lda(uint8_t(0x2A)).Sta(0xFE81);
  a.Label("wait").Op({0xA5, 0x72}).Branch(BEQ, "wait");
  a.Lda(uint16_t(0xFE81)).Op({0x85, 0x80});
  a.Lda(uint8_t(0xFF)).Op({0x85, 0x82});
  a.Label("spin").Jmp("spin");
  a.Label("nmi").Op({0x48, 0x98, 0x48});
  a.Lda(uint16_t(0xFE80)).Op({0x29, 0x04}).Branch(BEQ, "notdata");
  a.Op({0xA0, 0x00, 0xA5, 0x74}).Branch(BNE, "write");
  a.Lda(uint16_t(0xFE84)).Op({0x91, 0x70}).Jmp("next");
  a.Label("write").Op({0xB1, 0x70}).Sta(0xFE84);
  a.Label("next").Op({0xE6, 0x70}).Branch(BNE, "out").Op({0xE6, 0x71}).Jmp("out");
  a.Label("notdata").Lda(uint16_t(0xFE80)).Op({0x29, 0x10}).Branch(BEQ, "out");
  a.Lda(uint8_t(1)).Op({0x85, 0x72});
  a.Label("out").Op({0x68, 0xA8, 0x68, 0x40});
  a.Label("irq").Op({0x40});
  a.Into(&os);
  uint16_t nmi = 0;
  for (size_t i = 0; i + 6 <= os.bytes.size() && !nmi; ++i) {
    const uint8_t* b = os.bytes.data() + i;
    if (b[0] == 0x48 && b[1] == 0x98 && b[2] == 0x48 && b[3] == 0xAD && b[4] == 0x80)
      nmi = static_cast<uint16_t>(0xC000 + i);
  }
  os.Vector(0xFFFA, nmi);
  return os;
}

// Two sectors of catalogue for a side of 400 sectors with no files.
void PutCatalogue(std::vector<uint8_t>* image, size_t at, uint8_t fill) {
  std::memset(image->data() + at, fill, 8);
  std::memset(image->data() + at + 256, 0, 256);
  (*image)[at + 256 + 6] = 0x01;
  (*image)[at + 256 + 7] = 0x90;
}

// A .ssd put into drive 0 while the controller moves side 1 of the .dsd it
// held: the drive stops being ready, the command ends with 0x10, and nothing
// of it reaches the new disc (which has no side 1), so nothing is saved.
TEST_F(StorageMachineTest, ADiscChangedDuringATransferEndsItNotReady) {
  for (uint8_t command : {uint8_t(0x4B), uint8_t(0x53)}) {
    SCOPED_TRACE(command == 0x4B ? "write" : "read");
    std::vector<uint8_t> dsd(2 * 2560, 0x44);  // track 0 of both sides, interleaved
    PutCatalogue(&dsd, 0, 'A');
    PutCatalogue(&dsd, 2560, 'B');
    WriteBytes(dir_ / "Disks" / "two.dsd", dsd);
    std::vector<uint8_t> ssd(1024, 0x55);
    PutCatalogue(&ssd, 0, 'C');
    const fs::path one = dir_ / "Disks" / "one.ssd";
    WriteBytes(one, ssd);
    Boot(SideOneTransfer(command), "DRIVE 0 two.dsd\n");
    ASSERT_EQ(m.drives[0].format, DiscFormat::kDsd);
    std::memset(m.memory_map.ram + 0x3000, 0xEE, 2560);
    // A sector and a bit in, the disc changes (the .dsd's changes let go).
    ASSERT_TRUE(RunUntil(0x71, 0x31, 400000));
    ASSERT_TRUE(RunUntil(0x70, 0x40, 100000));
    headless_options.answer = "no";
    InsertDiskImageFromPath(session, 0, one.string());
    ASSERT_EQ(m.drives[0].format, DiscFormat::kSsd);
    ASSERT_TRUE(RunUntil(0x82, 0xFF, 400000));
    EXPECT_EQ(m.memory_map.ram[0x80], 0x10);  // drive not ready
    EXPECT_TRUE(std::equal(ssd.begin(), ssd.end(), m.drives[0].image));
    EXPECT_EQ(m.drives[0].image[ssd.size()], 0);
    EXPECT_FALSE(m.drives[0].modified);
    shown_boxes.clear();
    ExitSession(session);
    EXPECT_TRUE(shown_boxes.empty());
    EXPECT_EQ(ReadBytes(one), ssd);
    ShutDownSession(session);
  }
}

TEST_F(StorageMachineTest, HeadlessRunnerInsertsAndAnswersDialogs) {
  std::vector<uint8_t> file = Pattern(4096, 0x12);
  std::memset(file.data() + 0x100, 0, 0x100);
  fs::path image = dir_ / "elsewhere" / "Elite.ssd";
  fs::create_directories(image.parent_path());
  WriteBytes(image, file);
  fs::path copy = dir_ / "Copy.ssd";
  fs::path second = dir_ / "Second.ssd";
  WriteBytes(second, Pattern(512, 3));
  std::string out =
      RunHeadless("--dir " + Quoted(dir_) + " --frames 4 --disk0 " + Quoted(image) + " --disk1 " +
                  Quoted(dir_ / "missing.ssd") + " --command 203@1 --dialog " + Quoted(copy) +
                  " --command 300@2 --dialog " + Quoted(second) + " --command 499@3");
  EXPECT_NE(out.find("Save dialog: Save Disk Image in Drive: 0 As"), std::string::npos) << out;
  EXPECT_NE(out.find("Open dialog: Insert Disk Image into Drive: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("Folder dialog: Select Tape Folder (cancelled)"), std::string::npos) << out;
  EXPECT_NE(out.find("File: " + (dir_ / "missing.ssd").string() + " does not exist."),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadBytes(copy), file);  // saved whole: the file's own length
}

}  // namespace

namespace {

// Power-up and Break stop the controller's transfer and the tape process,
// and leave the drives and their images alone.
TEST_F(StorageMachineTest, RestartsStopTransfersButKeepTheDisks) {
  OsImage os = CountingOs();
  std::vector<uint8_t> file = Pattern(2048, 0x31);
  WriteBytes(dir_ / "Disks" / "Elite.ssd", file);
  WriteBytes(dir_ / "Tapes" / "GAME", Pattern(300));
  WriteText(dir_ / "Tapes" / "GAME.inf", "GAME 1900 1900");
  Boot(os, "DRIVE 0 Elite.ssd\n");
  for (bool power_up : {false, true}) {
    SCOPED_TRACE(power_up ? "power-up" : "Break");
    IoWrite(m, 0xFE80, 0x4B);  // write data, track 0 sector 1
    IoWrite(m, 0xFE81, 0);
    IoWrite(m, 0xFE81, 1);
    IoWrite(m, 0xFE81, 0x21);
    while (!(m.fdc.status & 0x04)) {  // the first byte's data request
      m.run_loop.cycles_total += 16;
      Fdc8271Step(m);
    }
    IoWrite(m, 0xFE84, 0x77);
    std::memcpy(m.memory_map.ram + kRequestedNameAddress, "GAME", 5);
    IoWrite(m, 0xFE08, 0xD5);
    ASSERT_GT(m.fdc.bytes_left, 0);
    ASSERT_TRUE(m.tape_deck.tape_active);
    if (power_up) {
      ASSERT_TRUE(PowerUp(session));
    } else {
      Break(session);
    }
    EXPECT_EQ(m.fdc.bytes_left, 0);
    EXPECT_EQ(m.fdc.status, 0);
    EXPECT_FALSE(m.interrupts.nmi_requested);
    EXPECT_FALSE(m.tape_deck.tape_active);
    EXPECT_EQ(m.acia.status, 0);
    EXPECT_TRUE(m.drives[0].loaded);
    EXPECT_TRUE(m.drives[0].modified);
    EXPECT_EQ(m.drives[0].image[256], 0x77);
    EXPECT_EQ(HostMenuTitle(DriveMenuPosition(0)), "Drive: 0 [Elite*]");
  }
}

// Zero page: 70/71 data pointer, 72 command ended, 73/74 timer interrupts,
// 75 track, 76 the stack pointer before the first command, 77 its lowest
// value seen after a track, 80 last result, 82 0xFF when four tracks are in.
// The NMI handler does what a disc filing system does with an interrupt
// that is not a data request: it waits there until the command is no longer
// busy, then takes the result.
OsImage TimerThroughDiscTransfer() {
  OsImage os;
  Asm a(0xC000);
  a.Op({0x78, 0xA2, 0xFF, 0x9A});  // SEI: LDX #&FF: TXS
  a.Lda(uint8_t(0)).Op({0x85, 0x70, 0x85, 0x72, 0x85, 0x73, 0x85, 0x74, 0x85, 0x75});
  a.Lda(uint8_t(0x20)).Op({0x85, 0x71});
  // System VIA T1 free-running every 10 ms (latch 9998), its interrupt enabled.
  a.Lda(uint8_t(0x40)).Sta(0xFE4B).Lda(uint8_t(0x0E)).Sta(0xFE44).Lda(uint8_t(0x27)).Sta(0xFE45);
  a.Lda(uint8_t(0x7F)).Sta(0xFE4E).Lda(uint8_t(0xC0)).Sta(0xFE4E);
  a.Op({0x58, 0xBA, 0x86, 0x76, 0x86, 0x77});  // CLI: TSX: STX &76: STX &77
  // Read data, drive 0, a whole track (ten sectors) at a time.
  a.Label("track").Lda(uint8_t(0)).Op({0x85, 0x72});
  a.Lda(uint8_t(0x53)).Sta(0xFE80).Op({0xA5, 0x75}).Sta(0xFE81).Lda(uint8_t(0)).Sta(0xFE81);
  a.Lda(uint8_t(0x2A)).Sta(0xFE81);
  a.Label("wait").Op({0xA5, 0x72}).Branch(BEQ, "wait");
  a.Op({0xBA, 0xE4, 0x77}).Branch(0xB0, "higher").Op({0x86, 0x77});  // TSX: CPX &77: BCS
  a.Label("higher").Op({0xE6, 0x75, 0xA5, 0x75, 0xC9, 0x04}).Branch(BNE, "track");
  a.Lda(uint8_t(0xFF)).Op({0x85, 0x82});
  a.Label("spin").Jmp("spin");
  a.Label("nmi").Op({0x48, 0x98, 0x48});  // PHA: TYA: PHA
  a.Lda(uint16_t(0xFE80)).Op({0x29, 0x04}).Branch(BEQ, "notdata");
  a.Op({0xA0, 0x00}).Lda(uint16_t(0xFE84)).Op({0x91, 0x70});
  a.Op({0xE6, 0x70}).Branch(BNE, "out").Op({0xE6, 0x71}).Jmp("out");
  a.Label("notdata").Lda(uint16_t(0xFE80)).Branch(0x30, "notdata");  // BMI: busy
  a.Lda(uint16_t(0xFE81)).Op({0x85, 0x80}).Lda(uint8_t(1)).Op({0x85, 0x72});
  a.Label("out").Op({0x68, 0xA8, 0x68, 0x40});      // PLA: TAY: PLA: RTI
  a.Label("irq").Op({0x48}).Lda(uint16_t(0xFE44));  // PHA: LDA &FE44 clears T1's flag
  a.Op({0xE6, 0x73}).Branch(BNE, "irqout").Op({0xE6, 0x74});
  a.Label("irqout").Op({0x68, 0x40});
  a.Into(&os);
  return os;
}

// The 100 Hz timer keeps interrupting through a multi-track read: the
// controller raises no NMI when it accepts the command, so the filing
// system's handler never sits masked inside an NMI for a whole track.
TEST_F(StorageMachineTest, TimerInterruptsGoOnThroughAMultiTrackRead) {
  OsImage os = TimerThroughDiscTransfer();
  uint16_t nmi = FindSequence(os, {0x48, 0x98, 0x48, 0xAD, 0x80, 0xFE}, 0xC000);
  uint16_t irq = FindSequence(os, {0x48, 0xAD, 0x44, 0xFE}, nmi);
  ASSERT_NE(nmi, 0);
  ASSERT_NE(irq, 0);
  os.Vector(0xFFFA, nmi);
  os.Vector(0xFFFE, irq);
  std::vector<uint8_t> file = Pattern(40 * 2560, 0x45);
  WriteBytes(dir_ / "Disks" / "Long.ssd", file);
  Boot(os, "DRIVE 0 Long.ssd\n");
  ASSERT_TRUE(m.drives[0].loaded);
  const uint64_t start = m.run_loop.cycles_total;
  ASSERT_TRUE(RunUntil(0x82, 0xFF, 3000000));
  const uint64_t elapsed = m.run_loop.cycles_total - start;
  EXPECT_EQ(m.memory_map.ram[0x80], 0x00);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 4 * 2560, m.memory_map.ram + 0x2000));
  const int interrupts = m.memory_map.ram[0x73] | m.memory_map.ram[0x74] << 8;
  const int due = static_cast<int>(elapsed / 20000);  // 2 MHz cycles per 10 ms
  ASSERT_GT(due, 20);                                 // the read is long enough to show it
  EXPECT_GE(interrupts, due - 2);
  EXPECT_LE(interrupts, due + 1);
  EXPECT_EQ(m.memory_map.ram[0x77], m.memory_map.ram[0x76]);  // the stack does not drop
}

}  // namespace

namespace {

// Through the whole machine: a handler that takes its byte in time reads the
// sector; one that takes longer than the 64 us to the next byte gets late
// DMA (0x0A) and no more bytes; with instant disc access the slow one reads
// the sector too.
TEST_F(StorageMachineTest, ASlowNmiHandlerGetsLateDma) {
  struct Case {
    const char* what;
    uint8_t delay;
    bool instant;
    uint8_t result;
  } cases[] = {
      {"quick handler", 1, false, 0x00},
      {"slow handler", 40, false, 0x0A},
      {"slow handler, instant disc", 40, true, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OsImage os = SlowDiscReader(c.delay);
    const uint16_t nmi = FindSequence(os, {0x48, 0x98, 0x48, 0x8A, 0x48, 0xAD, 0x80, 0xFE}, 0xC000);
    const uint16_t irq = FindSequence(os, {0x68, 0xAA, 0x68, 0xA8, 0x68, 0x40, 0x40}, nmi) + 6;
    ASSERT_NE(nmi, 0);
    os.Vector(0xFFFA, nmi);
    os.Vector(0xFFFE, irq);
    const std::vector<uint8_t> file = Pattern(40 * 2560, 0x37);
    WriteBytes(dir_ / "Disks" / "Slow.ssd", file);
    Boot(os, "DRIVE 0 Slow.ssd\n");
    session.settings.instant_disc = c.instant;
    SyncMachineOptions(session);
    ASSERT_TRUE(RunUntil(0x82, 0xFF, 2000000));
    EXPECT_EQ(m.cpu.s, 0xFF);  // no handler was entered inside another
    EXPECT_EQ(m.memory_map.ram[0x80], c.result);
    const uint16_t moved =
        static_cast<uint16_t>(m.memory_map.ram[0x70] | m.memory_map.ram[0x71] << 8) - 0x2000;
    if (c.result == 0x00) {
      EXPECT_EQ(moved, 256);
      EXPECT_TRUE(
          std::equal(file.begin() + 23 * 256, file.begin() + 24 * 256, m.memory_map.ram + 0x2000));
    } else {
      EXPECT_LE(moved, 1);
    }
    ShutDownSession(session);
  }
}

// ---- The end of a headless run with a modified disk ----

// The disc filing system above with its vectors, in a program folder: it
// writes two zero sectors at track 4 of Elite.ssd (an 80-sector image of
// patterned bytes) and spins.
void WriteDiscWriterFolder(const fs::path& dir, const fs::path& image) {
  OsImage os = DiscFilingSystem();
  const uint16_t nmi = FindSequence(os, {0x48, 0x98, 0x48, 0xAD, 0x80, 0xFE}, 0xC000);
  os.Vector(0xFFFA, nmi);
  os.Vector(0xFFFE, FindSequence(os, {0x68, 0xA8, 0x68, 0x40, 0x40}, nmi) + 4);
  os.Vector(0xFFFC, 0xC000);
  WriteBytes(dir / "Roms" / "OS", os.bytes);
  WriteText(dir / "corvale.config", "SOCKET MOS OS\nDRIVE 0 Elite.ssd\n");
  std::vector<uint8_t> file = Pattern(80 * 256, 0x21);
  std::memset(file.data() + 0x100, 0, 0x100);
  file[0x108 + 5] = 78;  // one file of 78 sectors from sector 2
  file[0x108 + 7] = 2;
  file[0x106] = 0;
  WriteBytes(image, file);
}

// corvale-headless started in a child with these arguments, its standard
// error going to err.
pid_t SpawnHeadless(const std::vector<std::string>& args, const fs::path& err) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = open("/dev/null", O_WRONLY);
  dup2(out, 2);
  dup2(null, 1);
  std::vector<char*> argv = {const_cast<char*>(CORVALE_HEADLESS_EXE)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(CORVALE_HEADLESS_EXE, argv.data());
  _exit(127);
}

bool WaitForFile(const fs::path& path, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The exit status, or 128 + the signal that ended it.
int StatusOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// SIGTERM, SIGINT and SIGHUP end corvale-headless as its frame limit does:
// the modified disk is offered (the default Yes saves it) and the status is 0.
TEST_F(StorageMachineTest, HeadlessEndsOnSignalsAsAtItsFrameLimit) {
  const fs::path image = dir_ / "Disks" / "Elite.ssd";
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    WriteDiscWriterFolder(dir_, image);
    const fs::path ready = dir_ / "ready.state", err = dir_ / "err.txt";
    fs::remove(ready);
    // No frame limit: the run would go on for ever.
    const pid_t pid =
        SpawnHeadless({"--dir", dir_.string(), "--save-state", ready.string() + "@100"}, err);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(ready, 60));
    kill(pid, signal_number);
    EXPECT_EQ(StatusOf(pid), 0);
    const std::string text = ReadText(err);
    EXPECT_NE(text.find("The data in Drive: 0 has been modified. Do you wish to save it?  File: " +
                        image.string()),
              std::string::npos)
        << text;
    const std::vector<uint8_t> saved = ReadBytes(image);
    ASSERT_EQ(saved.size(), 80u * 256u);
    EXPECT_TRUE(std::all_of(saved.begin() + 40 * 256, saved.begin() + 42 * 256,
                            [](uint8_t b) { return b == 0; }));
  }
}

// A save at the end into a full and into a read-only file system (a small
// tmpfs on Disks/, in a mount namespace of a child): the message says what
// happened, the question comes back with Retry and Save As..., headless
// answers No, a message names the disk not saved, the old file stays whole
// and the run ends with status 4.
TEST_F(StorageMachineTest, AFailedSaveAtTheEndIsSaidAndEndsWithStatusFour) {
  struct Case {
    const char* what;
    bool read_only;
    const char* message;
  } cases[] = {{"full", false, " cannot be saved. The disk is full."},
               {"read-only", true, " cannot be opened. File may be in use or read only."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path disks = dir_ / "Disks", image = disks / "Elite.ssd";
    const fs::path err = dir_ / "err.txt", ready = dir_ / "ready.state";
    fs::remove(ready);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", disks.c_str(), "tmpfs", 0, "size=64k") != 0)
        _exit(77);
      WriteDiscWriterFolder(dir_, image);
      const std::vector<uint8_t> before = ReadBytes(image);
      // The rest of the file system filled (a full one), or made read-only
      // once the guest has written (a read-only one).
      if (!c.read_only) {
        std::vector<uint8_t> filler(4096, 0xAA);
        FILE* f = std::fopen((disks / "filler").c_str(), "wb");
        while (f && std::fwrite(filler.data(), 1, filler.size(), f) == filler.size()) {
        }
        if (f) std::fclose(f);
      }
      const pid_t run = SpawnHeadless(
          {"--dir", dir_.string(), "--answer", "yes", "--save-state", ready.string() + "@100"},
          err);
      if (!WaitForFile(ready, 60)) _exit(90);
      if (c.read_only &&
          mount(nullptr, disks.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        _exit(77);
      kill(run, SIGTERM);
      const int status = StatusOf(run);
      if (ReadBytes(image) != before) _exit(91);
      for (const auto& e : fs::directory_iterator(disks))
        if (e.path().filename() != "Elite.ssd" && e.path().filename() != "filler") _exit(92);
      _exit(status);
    }
    const int status = StatusOf(child);
    if (status == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(status, 4) << "90 never ready, 91 the file changed, 92 a file left beside it";
    const std::string text = ReadText(err);
    EXPECT_NE(text.find("File: " + image.string() + c.message), std::string::npos) << text;
    EXPECT_NE(text.find("It could not be saved there. Retry tries again; Save As... saves it in "
                        "another file."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("The data in Drive: 0 was not saved. File: " + image.string()),
              std::string::npos)
        << text;
  }
}

}  // namespace
