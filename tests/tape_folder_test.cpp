// Tape folders: the block format and its CRCs, .inf companions, the embedded
// header, which files go on the tape, Fast *CAT, names from the machine, the
// limits, and recorded tapes saved as files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "files/safe_file.h"
#include "media/tapes.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/messages.h"
#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"
#include "storage_fixtures.h"

namespace {

using storage_test::Pattern;
using storage_test::ReadBytes;
using storage_test::ReadText;
using storage_test::WriteBytes;
using storage_test::WriteText;
namespace fs = std::filesystem;

// One block of tape_buffer read back field by field.
struct Block {
  std::string name;
  // The four bytes are kept in tape order, low byte first: 0xFFFF1900 is held as 00 19 FF FF.
  // Comparing bytes lets a test see the upper half as well, which a 16-bit value would lose.
  uint8_t load[4], exec[4];
  int number, length, flag;
  // Both CRCs lie on the tape high byte first, unlike the number and length fields, which are low
  // byte first.
  uint16_t header_crc, data_crc;
  std::vector<uint8_t> data;
  // Offsets into tape_buffer. The end is inclusive: it is the offset of the second data CRC byte,
  // so the next block starts at end + 1.
  int start, end;
};

// The tests drive PrepareTapeBuffer and then decode tape_buffer again by hand from the deck's
// tables. ReadBlock does not share code with BuildTapeBlock apart from TapeCrc, so a change of the
// layout on the writing side shows up here as a failed expectation.
class TapeFolderTest : public storage_test::StorageTest {
 protected:
  fs::path Tapes() { return dir_ / "Tapes"; }
  // Block k of tape_buffer, its CRCs and end checked.
  Block ReadBlock(int k) {
    // Layout for a name of n characters, as offsets from the '*': name at 1, its zero at n+1, load
    // at n+2, exec at n+6, number at n+10, length at n+12, flag at n+14, four zero bytes at n+15,
    // header CRC at n+19, data at n+21, then the data CRC. A block therefore takes n + 23 + length
    // bytes.
    const uint8_t* t = m.tape_deck.tape_buffer;
    Block b;
    b.start = m.tape_deck.block_starts[k];
    b.end = m.tape_deck.block_ends[k];
    const uint8_t* p = t + b.start;
    EXPECT_EQ(p[0], 0x2A);
    // Reading as a C string depends on the terminator being there; the found length n then places
    // every later field.
    b.name = reinterpret_cast<const char*>(p + 1);
    int n = static_cast<int>(b.name.size());
    std::memcpy(b.load, p + n + 2, 4);
    std::memcpy(b.exec, p + n + 6, 4);
    b.number = p[n + 10] | p[n + 11] << 8;
    b.length = p[n + 12] | p[n + 13] << 8;
    b.flag = p[n + 14];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[n + 15 + i], 0);
    b.header_crc = static_cast<uint16_t>(p[n + 19] << 8 | p[n + 20]);
    // The n + 18 bytes are the name, its zero, and 17 bytes of fields (4+4+2+2+1+4). The CRC stops
    // just before its own two bytes.
    EXPECT_EQ(b.header_crc, TapeCrc(p + 1, n + 18)) << "header CRC of block " << k;
    b.data.assign(p + n + 21, p + n + 21 + b.length);
    b.data_crc = static_cast<uint16_t>(p[n + 21 + b.length] << 8 | p[n + 22 + b.length]);
    // An empty block still carries these two bytes. TapeCrc over no bytes is 0, so both are
    // expected to be zero there.
    EXPECT_EQ(b.data_crc, TapeCrc(b.data.data(), b.data.size())) << "data CRC of block " << k;
    EXPECT_EQ(b.end, b.start + n + 22 + b.length);
    return b;
  }
  int BlockCount() {
    // Counting begins at 1 because block 0 starts at offset 0, which can't be told from the zero
    // that ends the table. An empty tape would thus count as 1, so callers check the result of
    // PrepareTapeBuffer first.
    int k = 1;
    while (k < kTapeBlockLimit && m.tape_deck.block_starts[k] != 0) ++k;
    return k;
  }
  // Puts the name where the machine leaves the one it wants to load, terminator included. An empty
  // name writes a single zero, which asks for the whole folder. PrepareTapeBuffer clears the first
  // byte, so a test must call this again before each named load; otherwise the next call would be
  // taken as a whole-folder request.
  void Request(const std::string& name) {
    std::memcpy(m.memory_map.ram + kRequestedNameAddress, name.c_str(), name.size() + 1);
  }
  // A file with an embedded header in front of its data.
  static std::vector<uint8_t> WithHeader(uint16_t load, uint16_t exec,
                                         const std::vector<uint8_t>& data) {
    // Ten bytes come before the data: the marker 0xFF, load, exec, a checksum and four more.
    std::vector<uint8_t> v(10 + data.size());
    v[0] = 0xFF;
    v[1] = static_cast<uint8_t>(load);
    v[2] = static_cast<uint8_t>(load >> 8);
    v[3] = static_cast<uint8_t>(exec);
    v[4] = static_cast<uint8_t>(exec >> 8);
    // The checksum is the sum of the four address bytes modulo 256. For load 0x1900 and exec
    // 0x8023 that is 00 + 19 + 23 + 80 = BC.
    v[5] = static_cast<uint8_t>(v[1] + v[2] + v[3] + v[4]);
    for (int i = 6; i < 10; ++i) v[i] = static_cast<uint8_t>(i);  // not examined
    std::copy(data.begin(), data.end(), v.begin() + 10);
    return v;
  }
};

// The values are those of the common CRC-16 with polynomial 0x1021, start value 0 and no bit
// reflection, for which 0x31C3 is the standard check value of "123456789". The empty string shows
// the start value itself.
TEST(TapeCrc, CheckValues) {
  struct Case {
    const char* text;
    uint16_t crc;
  } cases[] = {{"123456789", 0x31C3}, {"abc", 0x9DD6}, {"", 0x0000}, {"A", 0x58E5}};
  for (const Case& c : cases) {
    EXPECT_EQ(TapeCrc(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.crc)
        << c.text;
  }
}

// The first word is skipped as the name, and the next two are read as hexadecimal up to the first
// character that is not a digit, so "12zz" gives 0x12 and "zz" gives 0. More than eight digits
// keep the low 32 bits. A line end stops the parse, and a missing field counts as 0.
TEST(TapeInf, ParsesTheFirstLine) {
  struct Case {
    const char* line;
    uint32_t load, exec;
  } cases[] = {
      {"GAME FFFF1900 FFFF8023", 0xFFFF1900, 0xFFFF8023},  // all 32 bits
      {"GAME  e00 8023", 0x0E00, 0x8023},
      {"  GAME\t0E00   8023\r\nNEXT 1 2", 0x0E00, 0x8023},
      {"GAME ffffffffffff1234 8023", 0xFFFF1234, 0x8023},
      {"", 0, 0},
      {"GAME", 0, 0},
      {"GAME 1900", 0x1900, 0},
      {"GAME zz 8023", 0, 0x8023},
      {"GAME 12zz 8023", 0x12, 0x8023},
      {"GAME\n1900 8023", 0, 0},
      {"GAME 1900 8023 locked extra words", 0x1900, 0x8023},
  };
  for (const Case& c : cases) {
    // Starting from 1 tells a field that was set to 0 from one that was never written.
    uint32_t load = 1, exec = 1;
    ParseInfLine(c.line, std::strlen(c.line), &load, &exec);
    EXPECT_EQ(load, c.load) << c.line;
    EXPECT_EQ(exec, c.exec) << c.line;
  }
  // Only the first 99 characters of the line are read.
  std::string long_line = "GAME " + std::string(94, ' ') + "1900 8023";
  uint32_t load = 1, exec = 1;
  ParseInfLine(long_line.data(), long_line.size(), &load, &exec);
  EXPECT_EQ(load, 0);
  EXPECT_EQ(exec, 0);
}

// The rows change one thing at a time from a good header: the checksum, the marker, the length. In
// the row of 0xFF bytes the sum is 0x3FC, so the low byte 0xFC is what must match. Five bytes are
// too few to hold the checksum.
TEST(TapeHeader, ValidatesTheChecksum) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool valid;
    uint32_t load, exec;
  } cases[] = {
      {{0xFF, 0x00, 0x0E, 0x23, 0x80, 0xB1}, true, 0x0E00, 0x8023},
      {{0xFF, 0x00, 0x0E, 0x23, 0x80, 0xB2}, false, 0, 0},
      {{0xFE, 0x00, 0x0E, 0x23, 0x80, 0xB1}, false, 0, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}, true, 0xFFFF, 0xFFFF},
      {{0xFF, 0x00, 0x0E, 0x23, 0x80}, false, 0, 0},
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t load = 0, exec = 0;
    EXPECT_EQ(ParseEmbeddedHeader(c.bytes.data(), c.bytes.size(), &load, &exec), c.valid);
    // The addresses are checked just for valid headers; nothing is expected of the outputs after a
    // refusal.
    if (c.valid) {
      EXPECT_EQ(load, c.load);
      EXPECT_EQ(exec, c.exec);
    }
  }
}

// 300 bytes split into 256 and 44, which is enough to see the block number, the last-block flag
// and the joining of two blocks.
TEST_F(TapeFolderTest, GameWithCompanionGivesTwoBlocks) {
  std::vector<uint8_t> data = Pattern(300, 2);
  WriteBytes(Tapes() / "GAME", data);
  WriteText(Tapes() / "GAME.inf", "GAME FFFF1900 FFFF8023");
  Request("GAME");
  // An assertion rather than an expectation, because the tables read below mean nothing if the
  // tape was not built.
  ASSERT_TRUE(PrepareTapeBuffer(session));
  // The request is used up once it has been read.
  EXPECT_EQ(m.memory_map.ram[kRequestedNameAddress], 0);
  EXPECT_FALSE(m.tape_deck.whole_folder);
  ASSERT_EQ(BlockCount(), 2);
  Block b0 = ReadBlock(0), b1 = ReadBlock(1);
  // All 32 bits of the companion's addresses reach the block header.
  const uint8_t load[4] = {0x00, 0x19, 0xFF, 0xFF}, exec[4] = {0x23, 0x80, 0xFF, 0xFF};
  for (const Block* b : {&b0, &b1}) {
    EXPECT_EQ(b->name, "GAME");
    EXPECT_EQ(std::memcmp(b->load, load, 4), 0);
    EXPECT_EQ(std::memcmp(b->exec, exec, 4), 0);
  }
  EXPECT_EQ(b0.start, 0);
  EXPECT_EQ(b0.number, 0);
  EXPECT_EQ(b0.length, 256);
  EXPECT_EQ(b0.flag, 0x00);
  // With the four-letter name the first block takes 283 bytes and ends at offset 282. The second
  // starts at 283, takes 4 + 23 + 44 = 71 and ends at 353, so write_position must be 354.
  EXPECT_EQ(b0.end, 4 + 23 + 256 - 1);
  EXPECT_EQ(b1.start, b0.end + 1);
  EXPECT_EQ(b1.number, 1);
  EXPECT_EQ(b1.length, 44);
  EXPECT_EQ(b1.flag, 0x80);
  b0.data.insert(b0.data.end(), b1.data.begin(), b1.data.end());
  EXPECT_EQ(b0.data, data);
  EXPECT_EQ(m.tape_deck.write_position, b1.end + 1);
  // The header CRC covers the name but not the leading '*'.
  const uint8_t* p = m.tape_deck.tape_buffer;
  // The same number of bytes, taken one place earlier so that the '*' is included, must give
  // another CRC.
  EXPECT_NE(b0.header_crc, TapeCrc(p, 4 + 18));
}

// A multiple of 256 does not get an extra empty block: 512 bytes give two full ones, the second
// flagged as last. An empty file with a companion still gives one block, of length 0.
TEST_F(TapeFolderTest, BlocksBySize) {
  struct Case {
    size_t size;
    std::vector<int> lengths;
  } cases[] = {
      {600, {256, 256, 88}}, {512, {256, 256}}, {256, {256}}, {1, {1}}, {0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The same file is rewritten for each size, going from three blocks down to one. BlockCount
    // would therefore also notice starts left in the table by a longer tape before it.
    WriteBytes(Tapes() / "F", Pattern(c.size));
    WriteText(Tapes() / "F.inf", "F 1900 1900");
    Request("F");
    ASSERT_TRUE(PrepareTapeBuffer(session));
    ASSERT_EQ(BlockCount(), static_cast<int>(c.lengths.size()));
    for (size_t k = 0; k < c.lengths.size(); ++k) {
      Block b = ReadBlock(static_cast<int>(k));
      EXPECT_EQ(b.length, c.lengths[k]);
      EXPECT_EQ(b.number, static_cast<int>(k));
      // The value 0x80 marks the last block of a file, and earlier blocks carry 0.
      EXPECT_EQ(b.flag, k + 1 == c.lengths.size() ? 0x80 : 0x00);
    }
  }
}

TEST_F(TapeFolderTest, EmbeddedHeader) {
  std::vector<uint8_t> data = Pattern(40, 6);
  // 00 + 0E + 23 + 80 = B1 makes the header valid. The four nines fill up the ten bytes and must
  // appear neither in the addresses nor in the data.
  std::vector<uint8_t> file = {0xFF, 0x00, 0x0E, 0x23, 0x80, 0xB1, 9, 9, 9, 9};
  file.insert(file.end(), data.begin(), data.end());
  WriteBytes(Tapes() / "HDR", file);
  Request("HDR");
  ASSERT_TRUE(PrepareTapeBuffer(session));
  Block b = ReadBlock(0);
  EXPECT_EQ(b.load[0], 0x00);
  EXPECT_EQ(b.load[1], 0x0E);
  EXPECT_EQ(b.exec[0], 0x23);
  EXPECT_EQ(b.exec[1], 0x80);
  EXPECT_EQ(b.data, data);  // from the eleventh byte

  // One off in the checksum turns the header into plain data. With no companion either, the file
  // has no addresses and can't play.
  file[5] = 0xB2;
  WriteBytes(Tapes() / "HDR", file);
  Request("HDR");
  shown_boxes.clear();
  EXPECT_FALSE(PrepareTapeBuffer(session));
  // The file exists, so this is not the "not found" case, and the named load fails without a
  // message.
  EXPECT_TRUE(shown_boxes.empty());
}

// Six bytes are enough for a valid header although the data begins at the eleventh. When the file
// ends before that point, the data length must come out as 0, not as a negative count such as 8 -
// 10.
TEST_F(TapeFolderTest, FilesShorterThanTheirHeader) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {
      {{0xFF, 0x00, 0x0E, 0x23, 0x80, 0xB1, 1, 2}, true},  // valid, no data: one empty block
      {{0xFF, 0x00, 0x0E, 0x23, 0x80, 0xB1}, true},
      {{0xFF, 0x00, 0x0E}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    WriteBytes(Tapes() / "SHORT", c.bytes);
    Request("SHORT");
    shown_boxes.clear();
    EXPECT_EQ(PrepareTapeBuffer(session), c.ok) << c.bytes.size();
    EXPECT_TRUE(shown_boxes.empty());
    if (c.ok) {
      ASSERT_EQ(BlockCount(), 1);
      EXPECT_EQ(ReadBlock(0).length, 0);
      EXPECT_EQ(ReadBlock(0).flag, 0x80);
    }
  }
}

TEST_F(TapeFolderTest, WholeFolderSkipsCompanionsAndNotes) {
  // The endings are tried in several spellings because the filter must ignore case.
  for (const char* name : {"README.txt", "joy.config", "GAME.inf", "x.TXT", "y.CONFIG", "z.INF"}) {
    WriteText(Tapes() / name, "X 0 0");
  }
  WriteBytes(Tapes() / "GAME", WithHeader(0x1900, 0x8023, Pattern(10)));
  // This file has a .Txt ending but also a header and a companion, and it does play. The ending
  // alone is thus not enough to leave a file out.
  WriteBytes(Tapes() / "notes.Txt", WithHeader(0x1900, 0x1900, Pattern(3)));
  WriteText(Tapes() / "notes.Txt.inf", "notes 2000 2000");
  fs::create_directories(Tapes() / "SUB");
  Request("");
  ASSERT_TRUE(PrepareTapeBuffer(session));
  EXPECT_TRUE(m.tape_deck.whole_folder);
  ASSERT_EQ(BlockCount(), 2);
  std::vector<std::string> names = {ReadBlock(0).name, ReadBlock(1).name};
  // Sorted first, so that the test doesn't rest on the order of the files on the tape.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"GAME", "notes.Txt"}));
}

TEST_F(TapeFolderTest, FastCatalogueTakesOneBlockPerFile) {
  // 1000 bytes are three blocks of 256 and one of 232, which is why a full load gives 4.
  WriteBytes(Tapes() / "BIG", Pattern(1000));
  WriteText(Tapes() / "BIG.inf", "BIG 1900 1900");
  HandleMenuCommand(session, kCmdFastCatalogue);
  EXPECT_TRUE(session.fast_catalogue);
  // An empty-name load is not a catalogue run: the whole file.
  Request("");
  ASSERT_TRUE(PrepareTapeBuffer(session));
  EXPECT_EQ(BlockCount(), 4);
  // A *CAT (the filing system's status byte 0xE2, bit 3) gets one block a file.
  m.memory_map.ram[0xE2] = 0x08;
  Request("");
  ASSERT_TRUE(PrepareTapeBuffer(session));
  ASSERT_EQ(BlockCount(), 1);
  Block b = ReadBlock(0);
  EXPECT_EQ(b.length, 256);
  // The single block is flagged as last although the file goes on, since a reader would otherwise
  // wait for a second block.
  EXPECT_EQ(b.flag, 0x80);
  std::vector<uint8_t> all = Pattern(1000);
  EXPECT_EQ(b.data, std::vector<uint8_t>(all.begin(), all.begin() + 256));
  // A named request ignores the option.
  Request("BIG");
  ASSERT_TRUE(PrepareTapeBuffer(session));
  EXPECT_EQ(BlockCount(), 4);
  HandleMenuCommand(session, kCmdFastCatalogue);
  EXPECT_FALSE(session.fast_catalogue);
}

// Stray files (no companion, no header) are left off the tape with one
// warning naming them; the rest plays.
TEST_F(TapeFolderTest, WholeFolderSkipsStrayFilesWithOneWarning) {
  WriteBytes(Tapes() / "A", WithHeader(0x1900, 0x1900, Pattern(5)));
  WriteBytes(Tapes() / "B", Pattern(50));  // no companion, no header
  // A dot sorts before the letters, which puts this file ahead of B in the warning.
  WriteBytes(Tapes() / ".DS_Store", Pattern(40));
  WriteBytes(Tapes() / "C", WithHeader(0x1900, 0x1900, Pattern(5)));
  Request("");
  shown_boxes.clear();
  ASSERT_TRUE(PrepareTapeBuffer(session));
  // A and C follow each other on the tape with no gap where B was dropped.
  ASSERT_EQ(BlockCount(), 2);
  EXPECT_EQ(ReadBlock(0).name, "A");
  EXPECT_EQ(ReadBlock(1).name, "C");
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text,
            "Tape files without an .inf file or header were skipped: .DS_Store, B");
  // A named load of a stray file does not play, and says nothing more.
  shown_boxes.clear();
  // B does exist, so it is not reported as missing either.
  Request("B");
  EXPECT_FALSE(PrepareTapeBuffer(session));
  EXPECT_TRUE(shown_boxes.empty());
}

// Names match without regard to case, and so do companions: a guest's
// "game" finds GAME and its GAME.INF; the blocks carry the name asked for.
TEST_F(TapeFolderTest, NamesAndCompanionsInAnyCase) {
  WriteBytes(Tapes() / "GAME", Pattern(20));
  WriteText(Tapes() / "GAME.INF", "GAME 2000 2080");
  WriteBytes(Tapes() / "Other", Pattern(30));
  WriteText(Tapes() / "other.Inf", "Other 3000 3000");
  for (const char* name : {"game", "GAME", "GaMe"}) {
    SCOPED_TRACE(name);
    Request(name);
    ASSERT_TRUE(PrepareTapeBuffer(session));
    // block_index is where the deck stands after a named load, so the block is looked up there
    // rather than at 0.
    Block b = ReadBlock(m.tape_deck.block_index);
    // The name comes from the request and the data from the host file, so "game" must be in the
    // block even though the file is GAME.
    EXPECT_EQ(b.name, name);
    EXPECT_EQ(b.load[0], 0x00);
    EXPECT_EQ(b.load[1], 0x20);
    EXPECT_EQ(b.exec[0], 0x80);
    EXPECT_EQ(b.data, Pattern(20));
  }
  Request("");
  ASSERT_TRUE(PrepareTapeBuffer(session));
  // Each file fits in one block and GAME comes first, which makes Other block 1. Neither companion
  // got onto the tape, whatever the case of its ending.
  Block other = ReadBlock(1);
  EXPECT_EQ(other.name, "Other");
  EXPECT_EQ(other.load[1], 0x30);
}

// A folder larger than the buffer goes on it file by file: what fits now,
// the rest when the deck has played that (the position at its end); only a
// file larger than the whole buffer is left out, and named.
TEST_F(TapeFolderTest, ALargeFolderPlaysWhatFits) {
  WriteBytes(Tapes() / "A", Pattern(600000));
  WriteText(Tapes() / "A.inf", "A 0 0");
  WriteBytes(Tapes() / "B", Pattern(600000, 1));
  WriteText(Tapes() / "B.inf", "B 0 0");
  WriteBytes(Tapes() / "C", Pattern(100, 2));
  WriteText(Tapes() / "C.inf", "C 0 0");
  WriteBytes(Tapes() / "D", Pattern(1000001, 3));
  WriteText(Tapes() / "D.inf", "D 0 0");
  WriteBytes(Tapes() / "E", Pattern(10, 4));
  WriteText(Tapes() / "E.inf", "E 0 0");
  Request("");
  shown_boxes.clear();
  ASSERT_TRUE(PrepareTapeBuffer(session));
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(ReadBlock(0).name, "A");
  EXPECT_EQ(m.tape_deck.block_count, 2344);  // A's 600,000 bytes
  EXPECT_TRUE(m.tape_deck.more_tape);
  EXPECT_EQ(m.tape_deck.block_position[2343], 2344);
  // The deck has played A: B and C go on.
  m.tape_deck.position_block = 2344;
  ASSERT_TRUE(PrepareTape(session, true));
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(m.tape_deck.block_count, 2345);
  EXPECT_EQ(ReadBlock(0).name, "B");
  const std::vector<uint8_t> b = Pattern(600000, 1);
  EXPECT_EQ(ReadBlock(0).data, std::vector<uint8_t>(b.begin(), b.begin() + 256));
  EXPECT_EQ(ReadBlock(2344).name, "C");
  EXPECT_EQ(m.tape_deck.block_position[0], 2345);
  EXPECT_TRUE(m.tape_deck.more_tape);
  // Then D, larger than the whole buffer, is left out and named; E plays.
  m.tape_deck.position_block = 2344 + 2345;
  ASSERT_TRUE(PrepareTape(session, true));
  EXPECT_EQ(ReadBlock(0).name, "E");
  EXPECT_EQ(m.tape_deck.block_count, 1);
  EXPECT_FALSE(m.tape_deck.more_tape);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Tape buffer limits violated. Not on the tape: D");
  EXPECT_LE(m.tape_deck.write_position, kTapeBufferSize);
}

// Two failures that look alike to the caller but differ for the user. An empty folder is a normal
// blank tape and stays silent, while a folder that can't be opened is reported.
TEST_F(TapeFolderTest, EmptyOrMissingFolders) {
  Request("");
  EXPECT_FALSE(PrepareTapeBuffer(session));  // a blank tape
  EXPECT_TRUE(shown_boxes.empty());
  session.tape_folder = (dir_ / "no such folder").string();
  Request("");
  EXPECT_FALSE(PrepareTapeBuffer(session));
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, storage_test::CannotOpen(session.tape_folder));
}

TEST_F(TapeFolderTest, NamesFromTheMachineStayInTheFolder) {
  // A valid tape file outside the folder that a bad name would reach.
  WriteBytes(dir_ / "secret", WithHeader(0x1900, 0x1900, Pattern(20)));
  fs::create_directories(Tapes() / "sub");
  WriteBytes(Tapes() / "sub" / "secret", WithHeader(0x1900, 0x1900, Pattern(20)));
  // Both kinds of slash are refused as separators, whatever the host uses. "sub" exists but is a
  // folder, and "MISSING" is an ordinary name with no file: these give the same message as the
  // rest.
  for (const char* name :
       {"../secret", "..", ".", "sub/secret", "..\\secret", "/etc/passwd", "sub", "MISSING"}) {
    SCOPED_TRACE(name);
    shown_boxes.clear();
    Request(name);
    EXPECT_FALSE(PrepareTapeBuffer(session));
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].text, "Tape file not found: " + Tapes().string() + "/" + name);
    EXPECT_EQ(shown_boxes[0].caption, kWarningCaption);
    EXPECT_EQ(shown_boxes[0].icon, HostIcon::kWarning);
    // A failed request is cleared as well, so the machine's next load does not repeat it.
    EXPECT_EQ(m.memory_map.ram[kRequestedNameAddress], 0);
  }
}

TEST_F(TapeFolderTest, ListedNamesWithABackslashStillPlay) {
  // The check on names applies to those the machine asks for. A name that comes from listing the
  // folder already belongs to a file in it, so the backslash does no harm there.
  WriteBytes(Tapes() / "A\\B", WithHeader(0x1900, 0x1900, Pattern(5)));
  Request("");
  ASSERT_TRUE(PrepareTapeBuffer(session));
  EXPECT_EQ(ReadBlock(0).name, "A\\B");
  Request("A\\B");  // but the machine may not ask for it by that name
  EXPECT_FALSE(PrepareTapeBuffer(session));
}

TEST_F(TapeFolderTest, LongNamesAreCutToTheStore) {
  // The stored name holds at most 19 characters, so this file is the longest one a request can
  // name in full.
  std::string cut(19, 'N');
  WriteBytes(Tapes() / cut, WithHeader(0x1900, 0x1900, Pattern(5)));
  // No terminator within the store: the name is its first 19 characters.
  std::memset(m.memory_map.ram + kRequestedNameAddress, 'N', 40);
  ASSERT_TRUE(PrepareTapeBuffer(session));
  EXPECT_EQ(ReadBlock(0).name, cut);
  EXPECT_EQ(m.memory_map.ram[kRequestedNameAddress + 20], 'N');  // RAM is only read
  // A long host file name is read whole and named by its first 19 characters.
  fs::remove(Tapes() / cut);
  WriteBytes(Tapes() / (cut + "-and-more"), WithHeader(0x1900, 0x1900, Pattern(5)));
  Request("");
  ASSERT_TRUE(PrepareTapeBuffer(session));
  EXPECT_EQ(ReadBlock(0).name, cut);
  EXPECT_EQ(ReadBlock(0).data, Pattern(5));
}

// The file that is swapped for a FIFO just before the tape folder's reads
// open it for the nth time (the listing's look at it, then the read).
std::string fifo_swap_path;
int fifo_swap_at = 0, fifo_swap_opens = 0;
void SwapForFifo(int, const char* name) {
  if (fifo_swap_path != name || ++fifo_swap_opens != fifo_swap_at) return;
  std::remove(name);
  mkfifo(name, 0644);
}

// A tape file replaced by a FIFO between the folder's listing and the read
// (here made certain by a hook just before each open): opened without
// blocking, then seen not to be a regular file, so nothing waits on it.
TEST_F(TapeFolderTest, AFileTurnedIntoAFifoIsNeverWaitedOn) {
  for (int at : {1, 2, 3, 4}) {
    // The playback's reads (1, 2), then the tape catalogue's (3, 4).
    const bool listing = at > 2;
    SCOPED_TRACE(at);
    fs::remove_all(Tapes());
    fs::create_directories(Tapes());
    WriteBytes(Tapes() / "GAME", Pattern(300));
    WriteText(Tapes() / "GAME.inf", "GAME 1900 8023");
    fifo_swap_path = (Tapes() / "GAME").string();
    fifo_swap_at = listing ? at - 2 : at;
    fifo_swap_opens = 0;
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(20);  // a read that waits on the FIFO ends the child with SIGALRM
      safe_file_open_hook = SwapForFifo;
      if (listing) {
        const bool listed = !ListTapeFolder(session).empty();
        _exit(!listed && fifo_swap_opens >= fifo_swap_at ? 0 : 1);
      }
      Request("GAME");
      const bool prepared = PrepareTapeBuffer(session);
      _exit(!prepared && fifo_swap_opens >= at ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A warning about many files names the first twenty and says how many more.
TEST_F(TapeFolderTest, AWarningNamesTwentyFilesAndCountsTheRest) {
  for (int i = 0; i < 25; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%02d", i);
    WriteBytes(Tapes() / name, Pattern(10));  // neither a companion nor a header
  }
  WriteBytes(Tapes() / "GOOD", Pattern(10));
  WriteText(Tapes() / "GOOD.inf", "GOOD 0 0");
  Request("");
  shown_boxes.clear();
  EXPECT_TRUE(PrepareTapeBuffer(session));
  ASSERT_EQ(shown_boxes.size(), 1u);
  std::string want = "Tape files without an .inf file or header were skipped: ";
  for (int i = 0; i < 20; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%02d", i);
    want += (i ? ", " : "") + std::string(name);
  }
  EXPECT_EQ(shown_boxes[0].text, want + " and 5 more");
}

TEST_F(TapeFolderTest, LimitsOfTheBufferAndTables) {
  struct Case {
    const char* what;
    size_t size;
    bool ok;
  } cases[] = {
      {"2999 blocks fit with the end mark", 2999 * 256, true},
      {"3000 blocks do not", 2999 * 256 + 1, false},
      {"more bytes than the tape holds", 1000001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Tapes() / "L", Pattern(c.size));
    WriteText(Tapes() / "L.inf", "L 0 0");
    Request("L");
    shown_boxes.clear();
    EXPECT_EQ(PrepareTapeBuffer(session), c.ok);
    if (c.ok) {
      EXPECT_TRUE(shown_boxes.empty());
      EXPECT_EQ(BlockCount(), 2999);
    } else {
      // The file left out is named, though it was the only one.
      ASSERT_EQ(shown_boxes.size(), 1u);
      EXPECT_EQ(shown_boxes[0].text, "Tape buffer limits violated. Not on the tape: L");
    }
    EXPECT_LE(m.tape_deck.write_position, kTapeBufferSize);
  }
  // Files that pass the tables' limits together go on one after the other.
  WriteBytes(Tapes() / "L", Pattern(700000));
  WriteBytes(Tapes() / "M", Pattern(200000));
  WriteText(Tapes() / "M.inf", "M 0 0");
  Request("");
  shown_boxes.clear();
  EXPECT_TRUE(PrepareTapeBuffer(session));
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(BlockCount(), 2735);
  EXPECT_TRUE(m.tape_deck.more_tape);
  m.tape_deck.position_block = 2735;
  EXPECT_TRUE(PrepareTape(session, true));
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(ReadBlock(0).name, "M");
  EXPECT_EQ(BlockCount(), 782);
  EXPECT_FALSE(m.tape_deck.more_tape);
  EXPECT_LE(m.tape_deck.write_position, kTapeBufferSize);
}

TEST_F(TapeFolderTest, BuildTapeBlockRefusesWhatDoesNotFit) {
  uint8_t data[256] = {};
  // A full block named GAME takes 283 bytes. This position leaves 282, one too few, and the next
  // one leaves exactly enough.
  m.tape_deck.write_position = kTapeBufferSize - TapeBlockSize(4, 256) + 1;
  EXPECT_FALSE(BuildTapeBlock(m.tape_deck, "GAME", 0, 0, 0, data, 256, true));
  m.tape_deck.write_position = kTapeBufferSize - TapeBlockSize(4, 256);
  EXPECT_TRUE(BuildTapeBlock(m.tape_deck, "GAME", 0, 0, 0, data, 256, true));
  EXPECT_EQ(m.tape_deck.write_position, kTapeBufferSize);
  m.tape_deck.write_position = 0;
  // Lengths outside 0 to 256 are refused before anything is written, which the unchanged position
  // shows.
  EXPECT_FALSE(BuildTapeBlock(m.tape_deck, "GAME", 0, 0, 0, data, 257, true));
  EXPECT_FALSE(BuildTapeBlock(m.tape_deck, "GAME", 0, 0, 0, data, -1, true));
  EXPECT_EQ(m.tape_deck.write_position, 0);
}

// Covers the way back, from tape to files. RecordedStream makes the bytes, a test may damage them,
// and Save puts them into the deck with its tables before calling SaveRecordedTape.
class RecordedTapeTest : public TapeFolderTest {
 protected:
  // A stream as the operating system records it: the blocks of a file.
  std::vector<uint8_t> RecordedStream(const std::string& name, uint16_t load, uint16_t exec,
                                      const std::vector<uint8_t>& data, std::vector<int>* starts) {
    // The position is the one piece of deck state BuildTapeBlock needs reset here; Save fills in
    // the block table itself.
    m.tape_deck.write_position = 0;
    size_t done = 0;
    int number = 0;
    // Runs at least once, so empty data still gives one block. For 700 bytes named GAME the
    // lengths are 256, 256 and 188 and the starts 0, 283 and 566.
    do {
      int length = static_cast<int>(std::min<size_t>(256, data.size() - done));
      // Taken before the call, since BuildTapeBlock moves write_position past the block.
      starts->push_back(m.tape_deck.write_position);
      BuildTapeBlock(m.tape_deck, name, load, exec, number++, data.data() + done, length,
                     done + length == data.size());
      done += length;
    } while (done < data.size());
    // Returned as a copy, so a test can alter the bytes without touching the deck.
    return std::vector<uint8_t>(m.tape_deck.tape_buffer,
                                m.tape_deck.tape_buffer + m.tape_deck.write_position);
  }
  void Save(const std::vector<uint8_t>& stream, const std::vector<int>& starts) {
    std::memcpy(m.tape_deck.tape_buffer, stream.data(), stream.size());
    m.tape_deck.byte_index = static_cast<int32_t>(stream.size());
    for (size_t k = 0; k < starts.size(); ++k) m.tape_deck.block_starts[k] = starts[k];
    // The zero ends the table. Without it, starts left from an earlier recording could be taken
    // for further blocks.
    m.tape_deck.block_starts[starts.size()] = 0;
    m.tape_deck.block_index = static_cast<int32_t>(starts.size());
    // As the tape deck's kTapeRecorded event gives them.
    SaveRecordedTape(session, m.tape_deck.byte_index, m.tape_deck.block_index);
  }
};

TEST_F(RecordedTapeTest, SavesTheFileAndItsCompanion) {
  std::vector<int> starts;
  std::vector<uint8_t> data = Pattern(700, 4);
  std::vector<uint8_t> stream = RecordedStream("GAME", 0x0E00, 0x8023, data, &starts);
  Save(stream, starts);
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(ReadBytes(Tapes() / "GAME"), data);
  // Addresses are written in lower-case hexadecimal, filled up with spaces to four places, so
  // 0x0E00 gives two spaces before "e00". ParseInfLine reads this form back.
  EXPECT_EQ(ReadText(Tapes() / "GAME.inf"), "GAME  e00 8023");
}

// A recording is written beside the file and renamed over it only when
// whole: a recording that broke off, or a write that fails, leaves the old
// file as it was.
TEST_F(RecordedTapeTest, AFailedOrBrokenRecordingLeavesTheOldFile) {
  std::vector<uint8_t> old_data = Pattern(300, 9);
  WriteBytes(Tapes() / "GAME", old_data);
  WriteText(Tapes() / "GAME.inf", "GAME 1900 1900");
  std::vector<int> starts;
  std::vector<uint8_t> stream = RecordedStream("GAME", 0x2000, 0x2000, Pattern(600, 4), &starts);
  std::vector<uint8_t> broken = stream;
  broken[starts[1] + 4 + 21 + 10] ^= 0xFF;  // a data CRC error in block 1
  Save(broken, starts);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Tape data CRC error on save.");
  EXPECT_EQ(ReadBytes(Tapes() / "GAME"), old_data);
  EXPECT_EQ(ReadText(Tapes() / "GAME.inf"), "GAME 1900 1900");
  // The new file cannot be written beside the old one (the file size limit
  // stops it part-way, in a child): nothing changes and the user is told.
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(77);
    shown_boxes.clear();
    Save(stream, starts);
    _exit(shown_boxes.size() == 1 && ReadBytes(Tapes() / "GAME") == old_data ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) != 77) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(ReadBytes(Tapes() / "GAME"), old_data);
  // Every temporary name of the older form taken (by folders, which are no
  // save's leftovers) no longer stops a save: a whole recording replaces the
  // file, with nothing left beside it.
  fs::create_directories(Tapes() / "GAME.corvale-save");
  for (int i = 1; i < 100; ++i)
    fs::create_directories(Tapes() / ("GAME.corvale-save" + std::to_string(i)));
  shown_boxes.clear();
  Save(stream, starts);
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_EQ(ReadBytes(Tapes() / "GAME"), Pattern(600, 4));
  EXPECT_EQ(ReadText(Tapes() / "GAME.inf"), "GAME 2000 2000");
  int files = 0, folders = 0;
  for (const auto& e : fs::directory_iterator(Tapes())) {
    files += e.is_regular_file();
    folders += e.is_directory();
  }
  EXPECT_EQ(files, 2);
  EXPECT_EQ(folders, 100);
}

TEST_F(RecordedTapeTest, DataCrcErrorKeepsWhatCameBefore) {
  std::vector<int> starts;
  std::vector<uint8_t> data = Pattern(600, 4);
  std::vector<uint8_t> stream = RecordedStream("GAME", 0x1900, 0x1900, data, &starts);
  stream[starts[1] + 4 + 21 + 10] ^= 0xFF;  // a data byte of block 1
  Save(stream, starts);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Tape data CRC error on save.");
  EXPECT_EQ(shown_boxes[0].caption, kWarningCaption);
  std::vector<uint8_t> saved = ReadBytes(Tapes() / "GAME");
  // The count takes in the 256 bytes of the failing block; the last 88 are dropped. The comparison
  // below is limited to the first block, since the second was damaged.
  ASSERT_EQ(saved.size(), 512u);
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 256, data.begin()));
  // No companion is written for a recording that is not whole.
  EXPECT_FALSE(fs::exists(Tapes() / "GAME.inf"));
}

TEST_F(RecordedTapeTest, TruncatedRecordingIsTreatedLikeABadCrc) {
  std::vector<int> starts;
  std::vector<uint8_t> data = Pattern(600, 4);
  std::vector<uint8_t> stream = RecordedStream("GAME", 0x1900, 0x1900, data, &starts);
  // The last block starts at 566 and keeps 10 of its bytes, too few for its header. The two whole
  // blocks before it give the 512 bytes.
  stream.resize(starts[2] + 10);  // the last block's header is cut off
  Save(stream, starts);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Tape data CRC error on save.");
  EXPECT_EQ(ReadBytes(Tapes() / "GAME").size(), 512u);
  EXPECT_FALSE(fs::exists(Tapes() / "GAME.inf"));
}

TEST_F(RecordedTapeTest, NamesThatAreNotPlainAreRefused) {
  WriteText(dir_ / "victim", "keep");
  // The empty name belongs here too: joined to the folder it would name the folder itself.
  for (const char* name : {"../victim", "..", ".", "a/b", "a\\b", ""}) {
    SCOPED_TRACE(name);
    std::vector<int> starts;
    std::vector<uint8_t> stream = RecordedStream(name, 0x1900, 0x1900, Pattern(10), &starts);
    shown_boxes.clear();
    Save(stream, starts);
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].text, storage_test::CannotOpen(Tapes().string() + "/" + name));
  }
  EXPECT_EQ(ReadText(dir_ / "victim"), "keep");
  // Anything at all in the folder counts, so a temporary file or a companion would also be found.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Tapes())) ++entries;
  EXPECT_EQ(entries, 0);
}

TEST_F(RecordedTapeTest, LongRecordedNameIsCut) {
  std::string name(30, 'R');
  std::vector<int> starts;
  std::vector<uint8_t> data = Pattern(300);
  std::vector<uint8_t> stream = RecordedStream(name, 0x1900, 0x8023, data, &starts);
  Save(stream, starts);
  EXPECT_TRUE(shown_boxes.empty());
  // The file and the name inside its companion are cut to the same 19 characters, so the two still
  // belong together.
  EXPECT_EQ(ReadBytes(Tapes() / std::string(19, 'R')), data);
  EXPECT_EQ(ReadText(Tapes() / (std::string(19, 'R') + ".inf")),
            std::string(19, 'R') + " 1900 8023");
}

TEST(RecordedTapeReader, UntrustedStreams) {
  // A name without its terminator inside the recorded bytes.
  std::vector<uint8_t> stream = {0x2A, 'A', 'B', 'C'};
  int32_t starts[2] = {0, 0};
  RecordedTape r = ReadRecordedTape(stream.data(), 4, starts, 1);
  EXPECT_FALSE(r.name_ok);
  EXPECT_FALSE(r.complete);
  // A block start beyond the recorded bytes.
  std::vector<uint8_t> good(64, 0);
  good[0] = 0x2A;
  good[1] = 'A';
  // The second start points past the 64 bytes. The name comes from block 0 and is still accepted,
  // while the tape as a whole is not complete.
  int32_t far[3] = {0, 5000, 0};
  r = ReadRecordedTape(good.data(), 64, far, 2);
  EXPECT_TRUE(r.name_ok);
  EXPECT_FALSE(r.complete);
  // A length field far larger than the stream.
  good[1 + 1 + 12] = 0xFF;
  good[1 + 1 + 13] = 0xFF;
  r = ReadRecordedTape(good.data(), 64, starts, 1);
  EXPECT_FALSE(r.complete);
  // Nothing is copied in part when the length runs past the recorded bytes.
  EXPECT_TRUE(r.data.empty());
}

// A block table that goes back (a block starting inside the one before it)
// ends the file there: no block's data is taken twice.
TEST(RecordedTapeReader, ABlockStartingInsideTheLastEndsTheFile) {
  // Two blocks named "A", four data bytes each: 28 bytes a block.
  std::vector<uint8_t> stream;
  for (int block = 0; block < 2; ++block) {
    std::vector<uint8_t> b(28, 0);
    b[0] = 0x2A;
    b[1] = 'A';
    b[1 + 10] = static_cast<uint8_t>(block);  // offsets from the block start, after a 1-byte name
    b[1 + 12] = 4;                            // length
    const uint16_t header_crc = TapeCrc(b.data() + 1, 1 + 18);
    b[1 + 1 + 18] = static_cast<uint8_t>(header_crc >> 8);
    b[1 + 1 + 19] = static_cast<uint8_t>(header_crc);
    for (int i = 0; i < 4; ++i) b[1 + 21 + i] = static_cast<uint8_t>('W' + i);
    const uint16_t data_crc = TapeCrc(b.data() + 22, 4);
    b[26] = static_cast<uint8_t>(data_crc >> 8);
    b[27] = static_cast<uint8_t>(data_crc);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  int32_t in_order[3] = {0, 28, 0};
  RecordedTape r = ReadRecordedTape(stream.data(), 56, in_order, 2);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.data.size(), 8u);
  int32_t repeated[4] = {0, 28, 28, 0};
  r = ReadRecordedTape(stream.data(), 56, repeated, 3);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.data.size(), 8u);
}

TEST_F(TapeFolderTest, SelectFolderAndTitle) {
  fs::path chosen = dir_ / "Games Tape";
  fs::create_directories(chosen);
  headless_options.dialog_answers = {chosen.string()};
  std::string before = session.tape_folder;
  SelectTapeFolder(session);
  ASSERT_EQ(shown_dialogs.size(), 1u);
  EXPECT_EQ(shown_dialogs[0].kind, "Folder");
  EXPECT_EQ(shown_dialogs[0].title, "Select Tape Folder");
  EXPECT_EQ(shown_dialogs[0].initial, before);
  EXPECT_EQ(session.tape_folder, chosen.string());
  RefreshMenus(session);
  EXPECT_EQ(HostMenuTitle(kTapeMenuPosition), "Tape: [Games Tape]");
  SelectTapeFolder(session);  // cancelled
  EXPECT_EQ(session.tape_folder, chosen.string());
  RefreshMenus(session);
  EXPECT_EQ(HostMenuTitle(kTapeMenuPosition), "Tape: [Games Tape]");
  // The menu command, and a folder chosen with a trailing separator.
  headless_options.dialog_answers = {(dir_ / "Tapes").string() + "/"};
  HandleMenuCommand(session, 499);
  EXPECT_EQ(HostMenuTitle(kTapeMenuPosition), "Tape: [Tapes]");
}

TEST_F(TapeFolderTest, TapeMenuStartsWithItsInitialTitle) {
  EXPECT_EQ(HostMenuTitle(kTapeMenuPosition), "Tape [oo]");
  EXPECT_EQ(session.tape_folder, (dir_ / "Tapes").string());
}

TEST_F(TapeFolderTest, FastCatalogueCommandChecksItsItem) {
  // The number serves both as the command and as the menu item, and the check mark must follow the
  // session's flag in both directions.
  EXPECT_FALSE(HostMenuCheck(404));
  HandleMenuCommand(session, 404);
  EXPECT_TRUE(session.fast_catalogue);
  EXPECT_TRUE(HostMenuCheck(404));
  HandleMenuCommand(session, 404);
  EXPECT_FALSE(session.fast_catalogue);
  EXPECT_FALSE(HostMenuCheck(404));
}

}  // namespace
