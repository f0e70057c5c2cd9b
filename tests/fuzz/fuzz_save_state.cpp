// Fuzz target: the save-state loader. Every input is either refused with a
// reason, leaving the machine it was to load into exactly as it was, or
// accepted as a machine whose indices are all in range; a state saved from
// an accepted machine loads back to the same bytes. Inputs are also mutated
// around a real state, so the fuzzer reaches past the magic and the CRC.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "media/save_state.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

std::unique_ptr<Machine> target, before, second;
std::vector<uint8_t> valid;

// The CRC the loader checks, recomputed over an edited state so that edits
// inside the sections are not all refused at the CRC (a table a byte, as a
// state is megabytes long).
uint32_t crc_table[256];

uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ crc_table[(crc ^ data[i]) & 0xFF];
  return ~crc;
}

// before holds what target held when the last load was accepted.
void Try(const std::vector<uint8_t>& bytes) {
  StateMedia media;
  std::string why;
  if (!LoadMachine(bytes, target.get(), &media, &why)) {
    Check(!why.empty());
    Check(std::memcmp(before.get(), target.get(), sizeof(Machine)) == 0);
    return;
  }
  const std::vector<uint8_t> again = SaveMachine(*target, media);
  StateMedia media2;
  Check(LoadMachine(again, second.get(), &media2, &why));
  Check(SaveMachine(*second, media2) == again);
  // An accepted machine runs: its bools are bools and its indices in range
  // (UBSan and ASan watch the steps).
  for (int i = 0; i < 200; ++i) StepMachine(*second);
  *before = *target;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    crc_table[i] = c;
  }
  target = std::make_unique<Machine>();
  before = std::make_unique<Machine>();
  second = std::make_unique<Machine>();
  InitMachine(*target, 1);
  InitMachine(*second, 1);
  valid = SaveMachine(*target, StateMedia{});
  *before = *target;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Try(std::vector<uint8_t>(data, data + size));
  // The same bytes written over a real state at an offset the input chooses,
  // with the closing CRC made good.
  if (size < 4) return 0;
  static std::vector<uint8_t> edited;
  edited = valid;
  const size_t at = (size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16) % valid.size();
  for (size_t i = 3; i < size && at + i - 3 < edited.size(); ++i) edited[at + i - 3] = data[i];
  if (edited.size() >= 16) {
    const size_t crc_at = edited.size() - 4;
    const uint32_t crc = Crc32(edited.data(), edited.size() - 16);
    for (int k = 0; k < 4; ++k) edited[crc_at + k] = uint8_t(crc >> (8 * k));
  }
  Try(edited);
  return 0;
}
