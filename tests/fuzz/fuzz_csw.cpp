// Fuzz target: the CSW reader, the measurement of its pulses and the writer.
// Each input is read as a whole file and, behind version 1 and version 2
// headers (RLE, and Z-RLE compressed here), as RLE data. A recording that is
// read holds whole pulses only, within its limits; measured at both rates
// every item has a duration that is never negative and bytes have their
// rate; laid out as the tape deck's blocks from a few starting blocks every
// table entry stays in bounds; written back it reads as the same pulses.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "storage/csw.h"
#include "storage/tape_deck.h"
#include "storage/uef_tape.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void Exercise(const uint8_t* data, size_t size) {
  CswTape tape;
  std::string error, problem;
  if (!ReadCsw(data, size, &tape, &error, &problem)) {
    Check(!error.empty() && tape.rle.empty() && tape.pulse_count == 0);
    return;
  }
  Check(error.empty() && tape.pulse_count > 0 && tape.rle.size() <= kCswMaxData);
  Check(tape.sample_rate >= kCswMinRate && tape.sample_rate <= kCswMaxRate);
  // Whole pulses only: a count that matches the RLE bytes.
  uint32_t pulses = 0;
  for (size_t at = 0; at < tape.rle.size(); ++pulses) {
    if (tape.rle[at] != 0) {
      ++at;
      continue;
    }
    Check(tape.rle.size() - at >= 5);
    Check((tape.rle[at + 1] | tape.rle[at + 2] | tape.rle[at + 3] | tape.rle[at + 4]) != 0);
    at += 5;
  }
  Check(pulses == tape.pulse_count);

  static auto deck = std::make_unique<TapeDeck>();
  for (int baud : {1200, 300}) {
    const std::vector<UefItem> items = DecodeCswItems(tape, baud);
    Check(items.size() <= tape.pulse_count);
    for (const UefItem& item : items) {
      Check(item.duration >= 0);
      if (item.kind == UefItemKind::kByte) Check(item.baud == baud && item.duration > 0);
    }
    InitTapeDeck(*deck);
    deck->baud = static_cast<uint16_t>(baud);
    const TapeItems source{nullptr, &items};
    const std::vector<TapeBlockHead> blocks = ListTapeBlocks(source, baud);
    for (const TapeBlockHead& b : blocks) Check(b.bytes > 0 && b.start_cycles >= 0);
    const int count = static_cast<int>(blocks.size());
    for (int first : {0, 1, count / 2, count}) {
      int left_out = 0;
      const bool built = BuildTapeFromItems(*deck, source, first, &left_out);
      const TapeDeck& t = *deck;
      Check(built == (t.block_count > 0) && t.block_count < kTapeBlockLimit);
      Check(t.write_position >= 0 && t.write_position <= kTapeBufferSize);
      for (int k = 0; k < t.block_count; ++k) {
        Check(t.block_starts[k] <= t.block_ends[k] && t.block_ends[k] < t.write_position);
        Check(t.block_position[k] > first && t.block_lead[k] >= 0 && t.block_byte_cycles[k] >= 0);
      }
      deck->position_block = first;
      Check(TapeStartBlock(t, source, "") == (first < count ? first : -1));
      Check(TapeStartBlock(t, source, "GAME") >= -1);
    }
  }

  const std::vector<uint8_t> again = WriteCsw(tape);
  CswTape back;
  Check(ReadCsw(again.data(), again.size(), &back, &error, &problem) && problem.empty());
  Check(back.rle == tape.rle && back.pulse_count == tape.pulse_count);
}

std::vector<uint8_t> Header(int version, int compression, size_t pulses) {
  const std::string signature = "Compressed Square Wave";
  std::vector<uint8_t> f(signature.begin(), signature.end());
  f.push_back(0x1A);
  if (version == 1) {
    f.insert(f.end(), {1, 1, 0x44, 0xAC, 1, 0, 0, 0, 0});
    return f;
  }
  f.insert(f.end(), {2, 0, 0x44, 0xAC, 0, 0});
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(pulses >> (8 * i)));
  f.insert(f.end(), {static_cast<uint8_t>(compression), 0, 0});
  f.insert(f.end(), 16, 0);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Exercise(data, size);
  // A pulse count that the first byte scales, so it is short of, at, or past the data.
  const size_t count = size ? size * data[0] / 128 : 0;
  for (int version : {1, 2}) {
    std::vector<uint8_t> file = Header(version, 1, count);
    file.insert(file.end(), data, data + size);
    Exercise(file.data(), file.size());
  }
  std::vector<uint8_t> file = Header(2, 2, count);
  uLongf length = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> packed(length);
  if (compress2(packed.data(), &length, data, static_cast<uLong>(size), 1) == Z_OK) {
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<long>(length));
    Exercise(file.data(), file.size());
  }
  return 0;
}
