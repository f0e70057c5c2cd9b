// UEF tape images: files built byte by byte here (plain and gzip-compressed
// with zlib), played item by item with their durations; damaged files
// refused with a reason; the writers read back to what they were given.
#include "storage/uef.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the twelve bytes that come before the first chunk: the ten-byte magic with its closing
// zero, then the minor version before the major. The default is version 0.10. Code that patches
// chunks in place counts on this length and starts at offset 12.
Bytes Header(uint8_t minor = 10, uint8_t major = 0) {
  Bytes b = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, minor, major};
  return b;
}

// Appends one chunk: a 16-bit id and a 32-bit payload length, both low byte first, then the
// payload. The length comes from the payload, so a chunk with a false length has to be written out
// by hand or cut short afterwards.
void Chunk(Bytes* b, uint16_t id, const Bytes& payload) {
  uint32_t n = static_cast<uint32_t>(payload.size());
  b->insert(b->end(), {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                       static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                       static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)});
  b->insert(b->end(), payload.begin(), payload.end());
}

Bytes Le16(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// Copies the float's bit pattern rather than its value, so NaN and negative numbers reach the
// reader unchanged.
Bytes LeFloat(float f) {
  uint32_t v = std::bit_cast<uint32_t>(f);
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// gzip through zlib directly, apart from the code under test.
Bytes Gzip(const Bytes& in) {
  z_stream zs{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The whole input goes through one deflate call, which returns Z_STREAM_END only if the output
  // has room for everything; deflateBound gives that worst case and the resize below trims it.
  Bytes out(deflateBound(&zs, static_cast<uLong>(in.size())) + 64);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Reads a file that must be good. A failure is recorded with the reader's reason but does not stop
// the test, so the checks that follow still run on whatever tape came back.
UefTape Read(const Bytes& file) {
  UefTape tape;
  std::string error;
  EXPECT_TRUE(ReadUef(file.data(), file.size(), &tape, &error)) << error;
  return tape;
}

// One played item in comparable form. Fields that do not apply to a kind are zero: value is for
// bytes and bits, cycles for carrier and security items, and duration counts 2 MHz cycles rounded
// to the nearest whole one.
struct Played {
  UefItemKind kind;
  int value;
  int baud;
  uint32_t cycles;
  int64_t duration;
  bool operator==(const Played&) const = default;
};

// Lets GoogleTest print the items readably when two lists differ.
std::ostream& operator<<(std::ostream& os, const Played& p) {
  return os << "{kind " << static_cast<int>(p.kind) << ", value " << p.value << ", baud " << p.baud
            << ", cycles " << p.cycles << ", duration " << p.duration << "}";
}

// Plays from the tape's current position to its end and leaves it there, so a second run needs
// RewindUef first. The end item is not in the list. machine_baud matters only for data that comes
// before any baud chunk, and the guard stops a tape that never reports its end.
std::vector<Played> PlayAll(UefTape* tape, int machine_baud) {
  std::vector<Played> out;
  for (int guard = 0; guard < 100000; ++guard) {
    UefItem i = NextUefItem(tape, machine_baud);
    if (i.kind == UefItemKind::kEnd) break;
    out.push_back({i.kind, i.value, i.baud, i.cycles, i.duration});
  }
  return out;
}

constexpr auto kByte = UefItemKind::kByte;
constexpr auto kBit = UefItemKind::kBit;
constexpr auto kCarrier = UefItemKind::kCarrier;
constexpr auto kGap = UefItemKind::kGap;
constexpr auto kBaud = UefItemKind::kBaud;
constexpr auto kSecurity = UefItemKind::kSecurity;

// Durations in 2 MHz cycles: a 2400 Hz cycle is 833.3, a byte of ten bits
// at 1200 baud 16666.7 and at 300 baud 66666.7.
Bytes MixedTape() {
  Bytes f = Header();
  Chunk(&f, 0x0000, {'M', 'a', 'k', 'e', 'r', 0});
  Chunk(&f, 0x0110, Le16(1000));
  // No baud chunk has come yet, so these three bytes play at the machine's rate; the expected list
  // holds only when that is 1200.
  Chunk(&f, 0x0100, {0x2A, 'A', 0x00});
  // Integer gaps count units of 1/2400 s, so 2400 is one second, or 2,000,000 cycles; the
  // floating-point gap after it is in seconds.
  Chunk(&f, 0x0112, Le16(2400));
  Chunk(&f, 0x0116, LeFloat(1.5f));
  Chunk(&f, 0x0117, Le16(300));
  Chunk(&f, 0x0100, {0x55});
  // One chunk that plays as three items: 4 cycles of carrier, a dummy byte 0xAA at the current 300
  // baud, then 12218 cycles of carrier.
  Chunk(&f, 0x0111, Cat({Le16(4), Le16(12218)}));
  Chunk(&f, 0x0999, {1, 2, 3});  // unknown: skipped
  return f;
}

// What MixedTape plays at a machine rate of 1200. The origin and unknown chunks give no item. A
// carrier's duration is its count times 2,000,000 / 2400, so 1000 cycles give 833,333.
const std::vector<Played> kMixedItems = {
    {kCarrier, 0, 0, 1000, 833333}, {kByte, 0x2A, 1200, 0, 16667},     {kByte, 'A', 1200, 0, 16667},
    {kByte, 0x00, 1200, 0, 16667},  {kGap, 0, 0, 0, 2000000},          {kGap, 0, 0, 0, 3000000},
    {kBaud, 0, 300, 0, 0},          {kByte, 0x55, 300, 0, 66667},      {kCarrier, 0, 0, 4, 3333},
    {kByte, 0xAA, 300, 0, 66667},   {kCarrier, 0, 0, 12218, 10181667},
};

TEST(UefTest, PlaysDataCarrierGapAndBaudChunks) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "gzip" : "plain");
    Bytes file = compressed ? Gzip(MixedTape()) : MixedTape();
    if (compressed) {
      ASSERT_EQ(file[0], 0x1F);
    }
    UefTape tape = Read(file);
    EXPECT_EQ(tape.minor_version, 10);
    EXPECT_EQ(tape.info, std::vector<std::string>{"origin: Maker"});
    EXPECT_EQ(PlayAll(&tape, 1200), kMixedItems);
    EXPECT_TRUE(UefAtEnd(tape));
  }
}

TEST(UefTest, DataWithoutABaudChunkPlaysAtTheMachinesRate) {
  Bytes f = Header();
  Chunk(&f, 0x0100, {0x01});
  UefTape tape = Read(f);
  EXPECT_EQ(PlayAll(&tape, 300), (std::vector<Played>{{kByte, 1, 300, 0, 66667}}));
  RewindUef(&tape);
  // A machine rate of 0 falls back to 1200 baud.
  EXPECT_EQ(PlayAll(&tape, 0), (std::vector<Played>{{kByte, 1, 1200, 0, 16667}}));
}

TEST(UefTest, DefinedFormatRawBitsSecurityCyclesAndBaseFrequency) {
  Bytes f = Header();
  // The stop-bit count 0xFF is -1 as a signed byte: one stop bit plus an extra short wave. With
  // seven data bits the byte 0xFF loses its top bit and plays as 0x7F.
  Chunk(&f, 0x0104, {7, 'E', 0xFF, 0xFF, 0x41});  // 7E, one stop bit and a short wave
  // The first byte says how many bits of the last byte are unused: 16 - 5 leaves 11. Bits play
  // lowest first, so 0x05 gives 1 0 1 0 0 0 0 0 and 0x06 gives 0 1 1.
  Chunk(&f, 0x0102, {5, 0x05, 0x06});             // 11 bits
  // A 24-bit count, the marks for the first and last cycle, then the bits highest first: 0xA0
  // starts 1 0 1, where 1 is a short cycle and 0 a long one. P halves the first cycle, W leaves
  // the last whole.
  Chunk(&f, 0x0114, {3, 0, 0, 'P', 'W', 0xA0});   // short (a half pulse), long, short
  // Carrier runs at twice the base frequency. The change applies to what follows it, so it comes
  // after the chunks timed at the normal rate.
  Chunk(&f, 0x0113, LeFloat(600.0f));
  Chunk(&f, 0x0110, Le16(100));  // cycles of 1200 Hz now
  UefTape tape = Read(f);
  std::vector<Played> want = {
      // (1 + 7 + 1 + 1) / 1200 s plus 1/2400 s
      {kByte, 0x7F, 1200, 0, 17500},
      {kByte, 0x41, 1200, 0, 17500},
  };
  for (int bit : {1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}) want.push_back({kBit, bit, 1200, 0, 1667});
  want.push_back({kSecurity, 0, 0, 3, 2917});  // 1/4800 + 1/1200 + 1/2400 s
  want.push_back({kCarrier, 0, 0, 100, 166667});
  EXPECT_EQ(PlayAll(&tape, 1200), want);
}

TEST(UefTest, InformationChunksBecomeText) {
  Bytes f = Header();
  // The newline becomes a space, the control byte a question mark, and the text ends at the zero,
  // so the x is dropped.
  Chunk(&f, 0x0001, {'L', 'o', 'a', 'd', '\n', 'i', 't', 0x01, 0, 'x'});
  Chunk(&f, 0x0005, {0x02});
  Chunk(&f, 0x0003, {64, 0, 32, 0, 8});
  // Width and height are 16-bit values, low byte first, followed by the bits per pixel.
  Chunk(&f, 0x0120, {'S', 'i', 'd', 'e', ' ', 'B'});
  UefTape tape = Read(f);
  EXPECT_EQ(tape.info, (std::vector<std::string>{
                           "instructions: Load it?", "target machine: BBC Model B",
                           "inlay scan: 64 x 32, 8 bits per pixel", "position marker: Side B"}));
  // Information chunks add no events, so the tape is at its end before anything has played.
  EXPECT_TRUE(tape.events.empty());
  EXPECT_TRUE(UefAtEnd(tape));
}

TEST(UefTest, PositionMovesForwardStopsAtTheEndAndRewinds) {
  UefTape tape = Read(MixedTape());
  NextUefItem(&tape, 1200);  // carrier
  NextUefItem(&tape, 1200);  // 0x2A
  // Event 1 is the data run, with one of its bytes played; the origin chunk takes no event number.
  EXPECT_EQ(tape.position, (UefPosition{1, 1}));
  EXPECT_EQ(NextUefItem(&tape, 1200).value, 'A');
  // The copy carries its own position, so playing it on leaves the first tape where it was. Three
  // items have gone by then: the carrier, 0x2A and A.
  UefTape later = tape;
  EXPECT_EQ(PlayAll(&later, 1200).size(), kMixedItems.size() - 3);
  UefPosition end = later.position;
  // Asking again at the end gives the end item again and must not move the position.
  EXPECT_EQ(NextUefItem(&later, 1200).kind, UefItemKind::kEnd);
  EXPECT_EQ(later.position, end);
  RewindUef(&later);
  EXPECT_FALSE(UefAtEnd(later));
  EXPECT_EQ(PlayAll(&later, 1200), kMixedItems);
}

struct Damaged {
  const char* name;
  Bytes file;
  const char* reason;  // part of the error text
};

Bytes WithChunk(uint16_t id, const Bytes& payload) {
  Bytes f = Header();
  Chunk(&f, id, payload);
  return f;
}

std::vector<Damaged> DamagedFiles() {
  Bytes good = MixedTape();
  Bytes beyond = Header();
  Chunk(&beyond, 0x0100, {1, 2, 3, 4});
  // The chunk still claims four bytes but only three are left.
  beyond.resize(beyond.size() - 1);
  // The largest length there is, with one payload byte behind it. A 32-bit sum of offset and
  // length would wrap, 18 + 0xFFFFFFFF giving 17, and seem to fit.
  Bytes huge_length = Cat({Header(), {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0}});
  Bytes gz = Gzip(good);
  Bytes gz_cut(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
  Bytes gz_bad = gz;
  // Leaves the ten-byte gzip header and the eight-byte trailer alone, so the file is still taken
  // for gzip and the fault lies in the compressed stream.
  for (size_t i = 10; i < gz_bad.size() - 8; ++i) gz_bad[i] ^= 0x5A;
  return {
      {"empty", {}, "too short for the UEF header"},
      {"short header", Bytes(good.begin(), good.begin() + 11), "too short"},
      {"bad magic", Cat({{'U', 'E', 'F', ' ', 'f', 'i', 'l', 'e', '!', 0, 10, 0}}), "bad magic"},
      {"truncated chunk header", Cat({Header(), {0x00, 0x01, 0x04}}), "truncated chunk header"},
      {"chunk beyond the end", beyond, "runs beyond the end of the file"},
      {"length 0xFFFFFFFF", huge_length, "runs beyond the end of the file"},
      {"short carrier", WithChunk(0x0110, {1}), "needs at least 2"},
      {"short dummy carrier", WithChunk(0x0111, {1, 0, 2}), "needs at least 4"},
      {"short float gap", WithChunk(0x0116, {0, 0}), "needs at least 4"},
      {"baud 0", WithChunk(0x0117, Le16(0)), "absurd baud rate"},
      {"negative gap", WithChunk(0x0116, LeFloat(-1.0f)), "absurd gap"},
      {"NaN gap", WithChunk(0x0116, LeFloat(std::nanf(""))), "absurd gap"},
      {"day-long gap", WithChunk(0x0116, LeFloat(86400.0f)), "absurd gap"},
      {"base 0 Hz", WithChunk(0x0113, LeFloat(0.0f)), "absurd base frequency"},
      {"9-bit packets", WithChunk(0x0104, {9, 'N', 1, 0}), "bits per packet"},
      {"parity X", WithChunk(0x0104, {8, 'X', 1, 0}), "parity"},
      {"no stop bits", WithChunk(0x0104, {8, 'N', 0, 0}), "stop bits"},
      {"8 unused bits", WithChunk(0x0102, {8, 0xFF}), "unused"},
      {"security bits missing", WithChunk(0x0114, {100, 0, 0, 'P', 'W', 0}), "needs 13"},
      {"security mark", WithChunk(0x0114, {1, 0, 0, 'X', 'W', 0}), "pulse mark"},
      {"gzip cut short", gz_cut, "compressed data is truncated"},
      {"gzip damaged", gz_bad, "compressed data is damaged"},
      {"gzip of plain text", Gzip({'h', 'e', 'l', 'l', 'o'}), "too short"},
  };
}

TEST(UefTest, DamagedFilesAreRefusedWithAReason) {
  for (const Damaged& c : DamagedFiles()) {
    SCOPED_TRACE(c.name);
    // Starting from a full tape shows that a refused read clears the old contents.
    UefTape tape = Read(MixedTape());  // refused reads leave an empty tape
    std::string error;
    EXPECT_FALSE(ReadUef(c.file.data(), c.file.size(), &tape, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(tape.events.empty() && tape.bytes.empty() && tape.info.empty());
  }
}

TEST(UefTest, SizeLimitsAreEnforced) {
  // A small gzip that would inflate beyond the limit.
  Bytes bomb = Header();
  // The payload alone is as large as the limit; the file and chunk headers take the image 18 bytes
  // over it.
  Bytes zeros(kUefMaxSize, 0);
  Chunk(&bomb, 0x0100, zeros);
  Bytes packed = Gzip(bomb);
  // The packed file has to be small, so that the refusal can only come from its inflated size.
  ASSERT_LT(packed.size(), 100000u);
  UefTape tape;
  std::string error;
  EXPECT_FALSE(ReadUef(packed.data(), packed.size(), &tape, &error));
  EXPECT_NE(error.find("decompressed image is larger than"), std::string::npos) << error;
  // One event more than the tape takes.
  const uint8_t carrier[8] = {0x10, 0x01, 2, 0, 0, 0, 1, 0};
  Bytes many = Header();
  // Each carrier chunk is eight bytes, a six-byte chunk header and a 16-bit count, and makes one
  // event.
  many.resize(many.size() + (kUefMaxEvents + 1) * 8);
  for (size_t at = 12; at < many.size(); at += 8) std::memcpy(&many[at], carrier, 8);
  EXPECT_FALSE(ReadUef(many.data(), many.size(), &tape, &error));
  EXPECT_NE(error.find("tape events"), std::string::npos) << error;
}

TEST(UefTest, RecordingRoundTripsThroughTheWriter) {
  UefRecording r;
  r.baud = 300;
  // A carrier chunk's count has only 16 bits, so the writer must split the 70,000 cycles after the
  // dummy byte into two carriers.
  r.blocks.push_back({0, 4, true, 70000, {0x2A, 'G', 0}});  // after the dummy: 65535 + 4465
  // The leading 1200 is the gap before the block, in units of 1/2400 s: half a second, or
  // 1,000,000 cycles. The first block's gap of 0 writes no gap at all.
  r.blocks.push_back({1200, 600, false, 0, {0x2A, 'H'}});
  r.trailing_carrier = 20;
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "gzip" : "plain");
    Bytes file = WriteUefRecording(r, compress);
    EXPECT_EQ(file[0] == 0x1F, compress);
    UefTape tape = Read(file);
    EXPECT_EQ(tape.info, std::vector<std::string>{"origin: Corvale"});
    std::vector<Played> want = {
        {kBaud, 0, 300, 0, 0},           {kCarrier, 0, 0, 4, 3333},
        {kByte, 0xAA, 300, 0, 66667},    {kCarrier, 0, 0, 65535, 54612500},
        {kCarrier, 0, 0, 4465, 3720833}, {kByte, 0x2A, 300, 0, 66667},
        {kByte, 'G', 300, 0, 66667},     {kByte, 0, 300, 0, 66667},
        {kGap, 0, 0, 0, 1000000},        {kCarrier, 0, 0, 600, 500000},
        {kByte, 0x2A, 300, 0, 66667},    {kByte, 'H', 300, 0, 66667},
        {kCarrier, 0, 0, 20, 16667},
    };
    EXPECT_EQ(PlayAll(&tape, 1200), want);
  }
}

// Adds the chunk kinds MixedTape lacks, so that the writer has to reproduce each of them. Events
// and bytes must match after a second read; the information lines are not compared.
TEST(UefTest, TapeRoundTripsThroughTheWriter) {
  Bytes f = MixedTape();
  Chunk(&f, 0x0104, {7, 'O', 0xFE, 0x12, 0x34});
  Chunk(&f, 0x0102, {3, 0xF0, 0x0F});
  // Nine cycles need two bytes of bits, the ninth being the top bit of the second byte.
  Chunk(&f, 0x0114, {9, 0, 0, 'W', 'P', 0x81, 0x80});
  Chunk(&f, 0x0113, LeFloat(1234.5f));
  Chunk(&f, 0x0112, Le16(77));
  UefTape tape = Read(f);
  for (bool compress : {false, true}) {
    Bytes again = WriteUefTape(tape, compress);
    UefTape back = Read(again);
    EXPECT_EQ(back.events, tape.events);
    EXPECT_EQ(back.bytes, tape.bytes);
  }
}

}  // namespace
