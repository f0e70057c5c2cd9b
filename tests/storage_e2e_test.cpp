// Whole-machine storage checks: 6502 code in a small operating system drives
// the 8271 the way a disc filing system does (command, parameters, an NMI
// handler moving the bytes, the result) and the ACIA the way a cassette
// filing system does (0xD5 playback with a byte per receive interrupt and
// carrier detect between blocks; 0x15 recording with 0x35 block starts and
// two motor-offs). The images and tape files written are checked byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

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

}  // namespace
