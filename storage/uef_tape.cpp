// A UEF tape as the tape deck's blocks.
#include "storage/uef_tape.h"

#include <cstring>

#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"

namespace {

// Closes the block in progress (from `start` to the write position).
bool EndBlock(TapeDeck& t, int32_t start) {
  if (t.write_position == start) return true;
  if (t.block_count + 1 >= kTapeBlockLimit) {
    t.write_position = start;
    return false;
  }
  t.block_starts[t.block_count] = start;
  t.block_ends[t.block_count] = t.write_position - 1;
  t.block_position[t.block_count] = t.block_count + 1;
  t.block_count++;
  t.block_starts[t.block_count] = 0;
  return true;
}

// The file name and block number of the block at k ('*', name, 0, load,
// exec, number); false when it does not start like a cassette block.
bool BlockHeader(const TapeDeck& t, int k, std::string* name, int* number) {
  const int32_t start = t.block_starts[k], end = t.block_ends[k];
  if (start < 0 || end >= kTapeBufferSize || start > end || t.tape_buffer[start] != 0x2A)
    return false;
  name->clear();
  int32_t i = start + 1;
  while (i <= end && t.tape_buffer[i] != 0 && name->size() < 10)
    name->push_back(static_cast<char>(t.tape_buffer[i++]));
  if (i + 10 > end || t.tape_buffer[i] != 0) return false;
  *number = t.tape_buffer[i + 9] | t.tape_buffer[i + 10] << 8;
  return true;
}

}  // namespace

bool BuildTapeFromUef(TapeDeck& t, UefTape* tape, int* left_out) {
  StartTapeBuild(t);
  *left_out = 0;
  RewindUef(tape);
  int32_t start = 0;
  bool full = false, in_block = false;
  // A boundary: the block in progress is on the tape, or counted as left off.
  auto boundary = [&] {
    if (in_block && (full || !EndBlock(t, start))) {
      full = true;
      t.write_position = start;
      ++*left_out;
    }
    in_block = false;
    start = t.write_position;
  };
  const int baud = t.baud ? t.baud : kUefDefaultBaud;
  for (UefItem item = NextUefItem(tape, baud); item.kind != UefItemKind::kEnd;
       item = NextUefItem(tape, baud)) {
    if (item.kind == UefItemKind::kByte) {
      in_block = true;
      if (full) continue;
      if (t.write_position >= kTapeBufferSize) {
        full = true;
        continue;
      }
      t.tape_buffer[t.write_position++] = item.value;
    } else if (item.kind == UefItemKind::kCarrier || item.kind == UefItemKind::kGap) {
      boundary();
    }
  }
  boundary();
  return t.block_count > 0;
}

int UefStartBlock(const TapeDeck& t, const std::string& name) {
  if (name.empty()) return t.position_block < t.block_count ? t.position_block : -1;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = pass == 0 ? t.position_block : 0; k < t.block_count; ++k) {
      std::string block_name;
      int number = 0;
      if (BlockHeader(t, k, &block_name, &number) && number == 0 && SameTapeName(block_name, name))
        return k;
    }
  }
  return -1;
}
