// A UEF tape as the tape deck's blocks.
#include "storage/uef_tape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"

namespace {

// What the tape holds before a block's first byte.
struct Lead {
  int64_t before = 0;  // carrier, gaps and security cycles (before the dummy byte if any)
  int64_t after = 0;   // after the dummy byte
  bool dummy = false;
};

int32_t Clamp32(int64_t cycles) {
  return static_cast<int32_t>(std::clamp<int64_t>(cycles, 0, std::numeric_limits<int32_t>::max()));
}

// Walks the tape from its start block by block: start(g, lead, first byte)
// at each block's first byte, byte(g, item) for each of its bytes.
template <class Start, class Byte>
void WalkBlocks(UefTape* tape, int baud, Start start, Byte byte) {
  RewindUef(tape);
  Lead lead;
  bool in_block = false;
  int block = -1;
  auto time = [&](int64_t cycles) {
    in_block = false;
    (lead.dummy ? lead.after : lead.before) += cycles;
  };
  for (UefItem item = NextUefItem(tape, baud); item.kind != UefItemKind::kEnd;
       item = NextUefItem(tape, baud)) {
    switch (item.kind) {
      case UefItemKind::kByte:
        if (item.dummy) {
          // A second dummy byte before a block: everything before it is lead.
          if (lead.dummy) lead.before += lead.after + item.duration;
          lead.after = 0;
          lead.dummy = true;
          in_block = false;
          break;
        }
        if (!in_block) {
          in_block = true;
          start(++block, lead, item);
          lead = Lead{};
        }
        byte(block, item);
        break;
      case UefItemKind::kCarrier:
      case UefItemKind::kGap:
      case UefItemKind::kSecurity:
      case UefItemKind::kBit:  // raw bits carry no bytes the ACIA would frame here
        time(item.duration);
        break;
      case UefItemKind::kBaud:
      case UefItemKind::kEnd: break;
    }
  }
}

// The file name and block number of a block from its first bytes ('*',
// name, 0, load, exec, number); false when it does not start like a
// cassette block.
bool BlockHeader(const std::vector<uint8_t>& b, std::string* name, int* number) {
  if (b.empty() || b[0] != 0x2A) return false;
  name->clear();
  size_t i = 1;
  while (i < b.size() && b[i] != 0 && name->size() < 10) name->push_back(static_cast<char>(b[i++]));
  if (i + 10 >= b.size() || b[i] != 0) return false;
  *number = b[i + 9] | b[i + 10] << 8;
  return true;
}

}  // namespace

bool BuildTapeFromUef(TapeDeck& t, UefTape* tape, int first_block, int* left_out) {
  StartTapeBuild(t);
  t.more_tape = false;
  *left_out = 0;
  const int baud = t.baud ? t.baud : kUefDefaultBaud;
  // A byte framed 8N1 at the machine's rate plays at the deck's own byte time.
  const int64_t machine_byte = std::llround(10.0 * kUefClockHz / baud);
  bool storing = false, done = false;
  int32_t start = 0;
  // Closes the block in progress; false when the tables are full.
  auto close = [&]() {
    if (!storing) return true;
    storing = false;
    if (t.block_count + 1 >= kTapeBlockLimit) {
      t.write_position = start;
      return false;
    }
    t.block_ends[t.block_count] = t.write_position - 1;
    t.block_count++;
    t.block_starts[t.block_count] = 0;
    return true;
  };
  // A block that does not fit: the tape goes on from it next time, or, on
  // an empty buffer, it can never be on it.
  auto overflow = [&]() {
    storing = false;
    t.write_position = start;
    t.block_starts[t.block_count] = 0;
    if (t.block_count > 0) {
      t.more_tape = true;
      done = true;
    } else {
      ++*left_out;
    }
  };
  int current = -1;
  WalkBlocks(
      tape, baud,
      [&](int g, const Lead& lead, const UefItem& first) {
        if (done) return;
        if (!close()) {
          overflow();
          return;
        }
        current = g;
        if (g < first_block) return;
        storing = true;
        start = t.write_position;
        const int k = t.block_count;
        t.block_starts[k] = start;
        t.block_position[k] = g + 1;
        t.block_lead[k] = Clamp32(lead.before);
        t.block_dummy_lead[k] = lead.dummy ? Clamp32(lead.after) : kTapeNoDummy;
        t.block_byte_cycles[k] = first.duration == machine_byte ? 0 : Clamp32(first.duration);
      },
      [&](int g, const UefItem& item) {
        if (done || !storing || g != current) return;
        if (t.write_position >= kTapeBufferSize) {
          overflow();
          return;
        }
        t.tape_buffer[t.write_position++] = item.value;
      });
  if (!done && !close()) overflow();
  return t.block_count > 0;
}

int UefStartBlock(const TapeDeck& t, UefTape* tape, const std::string& name) {
  // The first bytes of every block, enough for its header.
  std::vector<std::vector<uint8_t>> heads;
  const int baud = t.baud ? t.baud : kUefDefaultBaud;
  WalkBlocks(
      tape, baud, [&](int, const Lead&, const UefItem&) { heads.emplace_back(); },
      [&](int g, const UefItem& item) {
        if (heads[g].size() < 32) heads[g].push_back(item.value);
      });
  const int count = static_cast<int>(heads.size());
  if (name.empty()) return t.position_block < count ? t.position_block : -1;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = pass == 0 ? t.position_block : 0; k < count; ++k) {
      std::string block_name;
      int number = 0;
      if (BlockHeader(heads[k], &block_name, &number) && number == 0 &&
          SameTapeName(block_name, name))
        return k;
    }
  }
  return -1;
}
