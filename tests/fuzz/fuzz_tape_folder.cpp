// Fuzz target: the tape-folder builder, the .inf and embedded-header readers
// and the reader of recorded streams. Each input becomes a small tape folder
// (up to four files, some with companions) and a requested name in RAM; the
// tape built from it must keep every block inside the buffer and tables,
// with CRCs that check.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "hosts/headless/headless.h"
#include "media/tapes.h"
#include "session/session.h"
#include "storage/tape_blocks.h"

namespace {

std::string folder;
Session session;

void Check(bool ok) {
  if (!ok) abort();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  if (n) std::fwrite(data, 1, n, f);
  std::fclose(f);
}

// Splits the input at each "\n--\n" into pieces.
std::vector<std::vector<uint8_t>> Parts(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (i + 4 <= size && std::memcmp(data + i, "\n--\n", 4) == 0) {
      parts.emplace_back();
      i += 3;
      continue;
    }
    parts.back().push_back(data[i]);
  }
  return parts;
}

void CheckTape() {
  const TapeDeck& t = session.machine->tape_deck;
  int count = t.block_count;
  Check(count >= 0 && count < kTapeBlockLimit);
  Check(t.write_position >= 0 && t.write_position <= kTapeBufferSize);
  if (count > 0) Check(t.block_starts[count] == 0);
  for (int k = 0; k < count; ++k) {
    int32_t s = t.block_starts[k], e = t.block_ends[k];
    Check(s >= 0 && e < t.write_position && s < e);
    Check(t.tape_buffer[s] == 0x2A);
    size_t n = strnlen(reinterpret_cast<const char*>(t.tape_buffer + s + 1), e - s);
    Check(n < kTapeNameStore);
    const uint8_t* h = t.tape_buffer + s + 1;
    int length = h[n + 11] | h[n + 12] << 8;
    Check(length <= 256 && s + TapeBlockSize(static_cast<int>(n), length) - 1 == e);
    uint16_t header_crc = static_cast<uint16_t>(h[n + 18] << 8 | h[n + 19]);
    Check(header_crc == TapeCrc(h, n + 18));
    const uint8_t* d = h + n + 20;
    Check(static_cast<uint16_t>(d[length] << 8 | d[length + 1]) == TapeCrc(d, length));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/corvale-fuzz-tape-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  folder = pattern;
  ResetHeadlessHost();
  InitSession(session, folder, 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  std::vector<std::vector<uint8_t>> parts = Parts(data + 1, size - 1);

  // The readers on raw bytes.
  uint32_t load = 0, exec = 0;
  ParseInfLine(reinterpret_cast<const char*>(data), size, &load, &exec);
  ParseEmbeddedHeader(data, size, &load, &exec);

  // Piece 0: the requested name (untrusted, straight into RAM). Pieces 1-4:
  // files; with bit k of the flags set, the following piece is its companion.
  static const char* kNames[] = {"F0", "F1", "F2", "F3"};
  for (const char* name : kNames) {
    unlink((folder + "/" + name).c_str());
    unlink((folder + "/" + name + ".inf").c_str());
  }
  size_t p = 1;
  for (int f = 0; f < 4 && p < parts.size(); ++f) {
    std::string path = folder + "/" + kNames[f];
    WriteFile(path, parts[p].data(), parts[p].size());
    ++p;
    if ((flags >> f) & 1 && p < parts.size()) {
      WriteFile(path + ".inf", parts[p].data(), parts[p].size());
      ++p;
    }
  }
  const std::vector<uint8_t>& request = parts[0];
  uint8_t* ram = session.machine->memory_map.ram;
  std::memset(ram + kRequestedNameAddress, 0, 64);
  if (!request.empty()) {
    std::memcpy(ram + kRequestedNameAddress, request.data(), std::min<size_t>(request.size(), 64));
  }
  session.tape_folder = folder;
  session.fast_catalogue = (flags & 0x10) != 0;
  shown_boxes.clear();
  if (PrepareTapeBuffer(session)) {
    CheckTape();
    Check(session.machine->tape_deck.block_count > 0);
  }
  Check(ram[kRequestedNameAddress] == 0);

  // The recorded-stream reader on the input itself, with block starts taken
  // from its first bytes.
  int32_t starts[8] = {0};
  for (int k = 1; k < 8 && static_cast<size_t>(k * 2 + 1) < size; ++k) {
    starts[k] = data[k * 2] | data[k * 2 + 1] << 8;
  }
  RecordedTape r = ReadRecordedTape(data, static_cast<int32_t>(size), starts, (flags >> 5) + 1);
  Check(r.data.size() <= size);
  Check(r.name.size() < kTapeNameStore);
  if (r.name_ok) Check(IsPlainFileName(r.name));
  return 0;
}
