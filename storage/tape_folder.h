// Tape folders: a host folder per tape, one host file per tape file, with
// optional .inf companions (name, load and execution address) or a 10-byte
// embedded header; the cassette block format with its CRC.
//
// Names that come from the emulated machine (the requested file, a recorded
// file's name) are used only when they are plain file names, so nothing
// outside the tape folder is ever opened.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int kTapeNameStore = 20;  // bytes, with the terminating zero
constexpr int kTapeBlockData = 256;
constexpr uint16_t kRequestedNameAddress = 0x03D2;

struct TapeFolder {
  std::string tape_folder;
  bool fast_catalogue;     // "Fast *CAT" (404)
  int32_t write_position;  // where the next block goes in tape_buffer
  int32_t block_count;     // blocks in the tables so far
};

extern TapeFolder tape_folder;

void InitTapeFolder(const std::string& program_folder);
bool PrepareTapeBuffer();
bool AddTapeFile(const std::string& name, bool single);
// Appends one block at the write position; false (nothing written) when the
// block would not fit in tape_buffer or holds more than 256 data bytes.
bool BuildTapeBlock(const std::string& name, uint16_t load, uint16_t exec, int block_number,
                    const uint8_t* data, int length, bool last);
// The blocks of one file's data (the part of AddTapeFile after the file is
// read). False, after the limits message, when they do not fit.
bool AddTapeData(const std::string& name, uint16_t load, uint16_t exec, const uint8_t* data,
                 size_t size, bool single);
// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t TapeCrc(const uint8_t* data, size_t length);
constexpr int TapeBlockSize(int name_length, int data_length) {
  return name_length + 23 + data_length;
}

// The companion path + ".inf": false when there is none.
bool ReadInfFile(const std::string& path, uint16_t* load, uint16_t* exec);
// The companion's first line: the second and third words in hexadecimal.
void ParseInfLine(const char* text, size_t length, uint16_t* load, uint16_t* exec);
// The 10-byte header at the file's position: 0xFF, load, execution, checksum.
bool ReadEmbeddedHeader(FILE* file, uint16_t* load, uint16_t* exec);
bool ParseEmbeddedHeader(const uint8_t* bytes, size_t length, uint16_t* load, uint16_t* exec);

// A plain file name: not empty, not "." or "..", no '/' or '\\'.
bool IsPlainFileName(const std::string& name);
// Cuts a name to what the 20-byte name store holds.
std::string FitNameStore(const std::string& name);

// What a recorded stream holds, read without trusting it.
struct RecordedTape {
  std::string name;  // block 0's name, cut to the name store
  bool name_ok = false;
  uint16_t load = 0, exec = 0;
  std::vector<uint8_t> data;  // the data bytes of the blocks that were read
  bool complete = false;      // every block read whole with a matching data CRC
};
RecordedTape ReadRecordedTape(const uint8_t* buffer, int32_t length, const int32_t* block_starts,
                              int block_count);
void SaveRecordedTape();

void SelectTapeFolder();
void SetTapeMenuTitle();
void ToggleFastCatalogue();
