// The cassette block format, built into and read back from the tape deck's
// buffer: '*', name, 0, load (4), exec (4), block number (2), length (2),
// flag (0x80 on the last block), 4 zero bytes, header CRC (high byte first,
// over name to spare bytes), data, data CRC. Also the two companions a tape
// file may carry: the .inf line and the 10-byte embedded header. Nothing here
// touches the host's files (media/tapes.h does).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TapeDeck;

constexpr int kTapeNameStore = 20;  // bytes, with the terminating zero
constexpr int kTapeBlockData = 256;
constexpr uint16_t kRequestedNameAddress = 0x03D2;

// Empties the buffer's tables before a new tape is built.
void StartTapeBuild(TapeDeck& t);
// Appends one block at the write position; false (nothing written) when the
// block would not fit in tape_buffer or holds more than 256 data bytes.
bool BuildTapeBlock(TapeDeck& t, const std::string& name, uint32_t load, uint32_t exec,
                    int block_number, const uint8_t* data, int length, bool last);
// The blocks of one file's data. False when they do not fit the buffer or
// the block tables (the caller reports the limits).
bool AddTapeData(TapeDeck& t, const std::string& name, uint32_t load, uint32_t exec,
                 const uint8_t* data, size_t size, bool single);
// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t TapeCrc(const uint8_t* data, size_t length);
constexpr int TapeBlockSize(int name_length, int data_length) {
  return name_length + 23 + data_length;
}

// The companion's first line: the second and third words in hexadecimal,
// all 32 bits (0xFFFFxxxx is an I/O processor address).
void ParseInfLine(const char* text, size_t length, uint32_t* load, uint32_t* exec);
// The 10-byte header at a file's start: 0xFF, load, execution, checksum.
bool ParseEmbeddedHeader(const uint8_t* bytes, size_t length, uint32_t* load, uint32_t* exec);

// Tape file names match without regard to case (a guest "prog" finds PROG).
bool SameTapeName(const std::string& a, const std::string& b);
// The listed name a request means: the same name if listed, else the first
// listed one that matches without regard to case; -1 when none.
int FindTapeName(const std::vector<std::string>& listed, const std::string& name);
// The listed companion of a file: name + ".inf" in any case; -1 when none.
int FindCompanion(const std::vector<std::string>& listed, const std::string& name);

// A plain file name: not empty, not "." or "..", no '/' or '\\'.
bool IsPlainFileName(const std::string& name);
// Cuts a name to what the 20-byte name store holds.
std::string FitNameStore(const std::string& name);

// What a recorded stream holds, read without trusting it.
struct RecordedTape {
  std::string name;  // block 0's name, cut to the name store
  bool name_ok = false;
  uint32_t load = 0, exec = 0;  // all 32 bits of the block header
  std::vector<uint8_t> data;    // the data bytes of the blocks that were read
  bool complete = false;        // every block read whole with a matching data CRC
};
RecordedTape ReadRecordedTape(const uint8_t* buffer, int32_t length, const int32_t* block_starts,
                              int block_count);
