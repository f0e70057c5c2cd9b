// The cassette block format in the tape deck's buffer, and the companions of
// a tape file (.inf line, embedded header).
#include "storage/tape_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "storage/tape_deck.h"

namespace {

// ParseInfLine looks at no more than this many characters, so digits beyond them are dropped.
constexpr int kInfLineLimit = 99;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The leading hexadecimal digits of a word, low 32 bits; 0 when there are none.
uint32_t HexWord(const std::string& word) {
  uint32_t value = 0;
  for (char c : word) {
    int d = HexDigit(c);
    // A "0x" prefix is not understood: "0x1900" stops at the x and gives 0.
    if (d < 0) break;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return value;
}

// Low byte first; bits above the low 16 are dropped. The CRCs are stored high byte first, so they
// do not go through here.
void Put16(uint8_t* p, int value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void StartTapeBuild(TapeDeck& t) {
  TapeContentChanged(t);
  t.more_tape = false;
  t.write_position = 0;
  t.block_count = 0;
  t.block_starts[0] = 0;
  t.block_ends[0] = 1;
}

bool SameTapeName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

int FindTapeName(const std::vector<std::string>& listed, const std::string& name) {
  // The exact pass must cover the whole list first: with "Prog" and "PROG" listed, a request for
  // "PROG" gives 1, not 0.
  for (size_t i = 0; i < listed.size(); ++i)
    if (listed[i] == name) return static_cast<int>(i);
  for (size_t i = 0; i < listed.size(); ++i)
    if (SameTapeName(listed[i], name)) return static_cast<int>(i);
  return -1;
}

int FindCompanion(const std::vector<std::string>& listed, const std::string& name) {
  return FindTapeName(listed, name + ".inf");
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string::npos;
}

std::string FitNameStore(const std::string& name) {
  return name.substr(0, std::min<size_t>(name.size(), kTapeNameStore - 1));
}

uint16_t TapeCrc(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

bool BuildTapeBlock(TapeDeck& t, const std::string& name, uint32_t load, uint32_t exec,
                    int block_number, const uint8_t* data, int length, bool last) {
  TapeContentChanged(t);
  int n = static_cast<int>(name.size());
  // Bounding n and length first keeps the sum in TapeBlockSize from overflowing.
  if (length < 0 || length > kTapeBlockData || n > kTapeBufferSize) return false;
  int32_t at = t.write_position;
  // Comparing with the space left avoids adding to at; a position past the buffer makes that space
  // negative and is refused too.
  if (at < 0 || TapeBlockSize(n, length) > kTapeBufferSize - at) return false;
  uint8_t* p = t.tape_buffer + at;
  p[0] = 0x2A;
  std::memcpy(p + 1, name.data(), n);
  uint8_t* h = p + n + 1;  // the header after the name
  h[0] = 0x00;
  Put16(h + 1, static_cast<int>(load & 0xFFFF));
  Put16(h + 3, static_cast<int>(load >> 16));
  Put16(h + 5, static_cast<int>(exec & 0xFFFF));
  Put16(h + 7, static_cast<int>(exec >> 16));
  Put16(h + 9, block_number);
  Put16(h + 11, length);
  h[13] = last ? 0x80 : 0x00;
  std::memset(h + 14, 0, 4);
  // Covers the name and h[0] to h[17], but not the 0x2A before them.
  uint16_t header_crc = TapeCrc(p + 1, n + 18);
  h[18] = static_cast<uint8_t>(header_crc >> 8);
  h[19] = static_cast<uint8_t>(header_crc);
  uint8_t* d = h + 20;
  if (length > 0) std::memcpy(d, data, length);
  // An empty block still gets its two CRC bytes, both zero, because TapeBlockSize counts them and
  // ReadRecordedTape expects them.
  uint16_t data_crc = TapeCrc(d, length);
  d[length] = static_cast<uint8_t>(data_crc >> 8);
  d[length + 1] = static_cast<uint8_t>(data_crc);
  t.write_position = at + TapeBlockSize(n, length);
  return true;
}

bool AddTapeData(TapeDeck& t, const std::string& name, uint32_t load, uint32_t exec,
                 const uint8_t* data, size_t size, bool single) {
  TapeContentChanged(t);
  size_t done = 0;
  int block_number = 0;
  // An empty file still makes one (empty) block flagged last, as a file of
  // no bytes saved by the machine does.
  do {
    int length = static_cast<int>(std::min<size_t>(size - done, kTapeBlockData));
    // 600 bytes make blocks of 256, 256 and 88, the third flagged last; 512 bytes make two, with
    // no empty one after. With single set, the first block is flagged last and the loop ends
    // there, whatever the size.
    bool last = done + length == size || single;
    // Room for this block in the tables and for the end mark after it.
    if (t.block_count + 1 >= kTapeBlockLimit) return false;
    t.block_starts[t.block_count] = t.write_position;
    // A failure part way leaves the file's earlier blocks in the buffer and counted.
    if (!BuildTapeBlock(t, name, load, exec, block_number, data + done, length, last)) return false;
    // The end is inclusive and relies on BuildTapeBlock having moved write_position: a 4-letter
    // name with 256 data bytes takes 283 bytes, so a block at 0 ends at 282.
    t.block_ends[t.block_count] = t.write_position - 1;
    SetFileBlockLead(t, t.block_count, block_number);
    t.block_count++;
    block_number++;
    done += length;
    if (last) break;
  } while (done < size);
  // A start of 0 past the first entry is the end mark ReadRecordedTape stops at. block_count does
  // not include it, so the next call overwrites it and its file follows on.
  t.block_starts[t.block_count] = 0;
  return true;
}

void ParseInfLine(const char* text, size_t length, uint32_t* load, uint32_t* exec) {
  std::string words[3];
  // Starts at -1 so that the first word lands in words[0], which is collected but not used.
  // Missing words stay empty and give 0.
  int word = -1;
  bool in_word = false;
  for (size_t i = 0; i < length && i < static_cast<size_t>(kInfLineLimit); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r' || c == '\0') break;
    if (c == ' ' || c == '\t') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      if (++word >= 3) break;
    }
    words[word] += c;
  }
  *load = HexWord(words[1]);
  *exec = HexWord(words[2]);
}

bool ParseEmbeddedHeader(const uint8_t* b, size_t length, uint32_t* load, uint32_t* exec) {
  if (length < 6 || b[0] != 0xFF) return false;
  // The sum is cut to 8 bits: bytes 00 19 23 80 need 0xBC, and give load 0x1900 and exec 0x8023.
  // On failure the outputs are left untouched.
  if (b[5] != static_cast<uint8_t>(b[1] + b[2] + b[3] + b[4])) return false;
  *load = static_cast<uint32_t>(b[1] | b[2] << 8);
  *exec = static_cast<uint32_t>(b[3] | b[4] << 8);
  return true;
}

RecordedTape ReadRecordedTape(const uint8_t* buffer, int32_t length, const int32_t* block_starts,
                              int block_count) {
  RecordedTape r;
  if (length <= 1 || block_count <= 0) return r;
  // Block 0's name, which must end inside the recorded bytes.
  int32_t n = 0;
  while (1 + n < length && buffer[1 + n] != 0) ++n;
  if (1 + n >= length) return r;
  std::string full(reinterpret_cast<const char*>(buffer + 1), n);
  r.name = FitNameStore(full);
  r.name_ok = IsPlainFileName(r.name);
  // The last exec byte is at n + 9; in a shorter recording both addresses stay 0.
  if (n + 10 <= length) {
    r.load = static_cast<uint32_t>(buffer[n + 2] | buffer[n + 3] << 8 | buffer[n + 4] << 16 |
                                   static_cast<uint32_t>(buffer[n + 5]) << 24);
    r.exec = static_cast<uint32_t>(buffer[n + 6] | buffer[n + 7] << 8 | buffer[n + 8] << 16 |
                                   static_cast<uint32_t>(buffer[n + 9]) << 24);
  }
  // Offsets are 64-bit so that a wild block start cannot overflow the sums below; starting from 0
  // also refuses a negative one.
  int64_t previous_end = 0;
  for (int k = 0; k < block_count; ++k) {
    int64_t o = block_starts[k];
    if (k > 0 && o == 0) break;  // the end mark
    // Every block is read with block 0's name length; a block that does not
    // lie whole inside the recorded bytes, or starts inside the one before
    // it, ends the file like a bad CRC.
    if (o < previous_end || o + n + 14 > length) return r;
    // The length field can say up to 65535; it is held only to the recorded bytes, not to
    // kTapeBlockData.
    int32_t l = buffer[o + n + 12] | buffer[o + n + 13] << 8;
    // 21 is the 0x2A, the zero after the name and 19 more header bytes, matching BuildTapeBlock.
    int64_t data = o + n + 21;
    if (data + l + 2 > length) return r;
    // Added before the CRC is compared, so a block with a bad CRC still leaves its bytes in data,
    // with complete false.
    r.data.insert(r.data.end(), buffer + data, buffer + data + l);
    previous_end = data + l + 2;
    uint16_t crc = static_cast<uint16_t>(buffer[data + l] << 8 | buffer[data + l + 1]);
    if (TapeCrc(buffer + data, l) != crc) return r;
  }
  r.complete = true;
  return r;
}
