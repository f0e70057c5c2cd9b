// Fuzz target: the UEF reader, player and tape writer. Each input is read as
// a whole file and, behind a UEF header, as a list of chunks. A tape that is
// read plays every item once with a duration that is never negative, ends
// where it should, and written back reads as the same events and bytes; laid
// out as the tape deck's blocks from a few starting blocks, every table entry
// stays in bounds.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "storage/tape_deck.h"
#include "storage/uef.h"
#include "storage/uef_tape.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void Exercise(const uint8_t* data, size_t size, int baud) {
  UefTape tape;
  std::string error;
  if (!ReadUef(data, size, &tape, &error)) {
    Check(!error.empty() && tape.events.empty() && tape.bytes.empty());
    return;
  }
  Check(error.empty() && tape.events.size() <= kUefMaxEvents && tape.bytes.size() <= size * 1100);
  size_t expected = 0;
  for (const UefEvent& e : tape.events) {
    bool counted = e.kind == UefEventKind::kData || e.kind == UefEventKind::kBits;
    expected += counted ? e.count : 1;
    if (e.kind == UefEventKind::kData)
      Check(e.first + static_cast<size_t>(e.count) <= tape.bytes.size());
  }
  size_t items = 0;
  for (;;) {
    UefItem item = NextUefItem(&tape, baud);
    if (item.kind == UefItemKind::kEnd) break;
    Check(item.duration >= 0 && ++items <= expected);
    if (item.kind == UefItemKind::kByte) Check(item.duration > 0 && item.baud > 0);
  }
  Check(items == expected && UefAtEnd(tape));
  UefPosition end = tape.position;
  Check(NextUefItem(&tape, baud).kind == UefItemKind::kEnd && tape.position == end);
  RewindUef(&tape);
  Check(tape.position == UefPosition{});

  static auto deck = std::make_unique<TapeDeck>();
  InitTapeDeck(*deck);
  deck->baud = static_cast<uint16_t>(baud & ~1);
  int blocks = 0;  // of the tape, or of what the buffer holds when it is not whole
  bool whole = true;
  {
    int left_out = 0;
    BuildTapeFromUef(*deck, &tape, 0, &left_out);
    blocks = deck->block_count + left_out;
    whole = !deck->more_tape;
  }
  for (int first : {0, 1, blocks / 2, blocks}) {
    int left_out = 0;
    const bool built = BuildTapeFromUef(*deck, &tape, first, &left_out);
    const TapeDeck& t = *deck;
    Check(built == (t.block_count > 0) && t.block_count < kTapeBlockLimit && left_out >= 0);
    Check(t.write_position >= 0 && t.write_position <= kTapeBufferSize);
    Check(t.block_starts[t.block_count] == 0 && (t.more_tape ? t.block_count > 0 : true));
    for (int k = 0; k < t.block_count; ++k) {
      Check(t.block_starts[k] <= t.block_ends[k] && t.block_ends[k] < t.write_position);
      Check(k == 0 || t.block_starts[k] == t.block_ends[k - 1] + 1);
      Check(t.block_position[k] > first && t.block_lead[k] >= 0 && t.block_dummy_lead[k] >= -1 &&
            t.block_byte_cycles[k] >= 0);
    }
    deck->position_block = first;
    const int start = UefStartBlock(t, &tape, "");
    if (first < blocks) Check(start == first);
    if (first >= blocks && whole) Check(start == -1);
    Check(UefStartBlock(t, &tape, "GAME") >= -1);
  }
  RewindUef(&tape);

  std::vector<uint8_t> again = WriteUefTape(tape, baud & 1);
  UefTape back;
  Check(ReadUef(again.data(), again.size(), &back, &error));
  Check(back.events == tape.events && back.bytes == tape.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int baud = size ? (data[0] & 0x80 ? 300 : 1200) : 1200;
  Exercise(data, size, baud);
  std::vector<uint8_t> file = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
  file.insert(file.end(), data, data + size);
  Exercise(file.data(), file.size(), baud + 1);
  return 0;
}
