// Tape folders: a host folder per tape, one host file per tape file, with
// optional .inf companions; the cassette block format with its CRC.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct TapeFolder {
  std::string tape_folder;
  bool fast_catalogue;
};

extern TapeFolder tape_folder;

void InitTapeFolder(const std::string& program_folder);
bool PrepareTapeBuffer();
bool AddTapeFile(const std::string& name, bool single);
void BuildTapeBlock(const std::string& name, uint16_t load, uint16_t exec, int block_number,
                    const uint8_t* data, int length, bool last);
uint16_t TapeCrc(const uint8_t* data, size_t length);
void SaveRecordedTape();
void SelectTapeFolder();
void SetTapeMenuTitle();
void ToggleFastCatalogue();
