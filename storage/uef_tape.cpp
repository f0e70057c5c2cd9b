// A tape image as the tape deck's blocks.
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

// Every item of the tape from its start.
template <class Each>
void ForEachItem(TapeItems tape, int baud, Each each) {
  if (!tape.uef) {
    if (tape.items)
      for (const UefItem& item : *tape.items) each(item);
    return;
  }
  RewindUef(tape.uef);
  for (UefItem item = NextUefItem(tape.uef, baud); item.kind != UefItemKind::kEnd;
       item = NextUefItem(tape.uef, baud))
    each(item);
}

// Walks the tape from its start block by block: start(g, lead, first byte)
// at each block's first byte, byte(g, item) for each of its bytes.
template <class Start, class Byte>
void WalkBlocks(TapeItems tape, int baud, Start start, Byte byte) {
  Lead lead;
  bool in_block = false;
  int block = -1;
  auto time = [&](int64_t cycles) {
    in_block = false;
    (lead.dummy ? lead.after : lead.before) += cycles;
  };
  ForEachItem(tape, baud, [&](const UefItem& item) {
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
  });
}

}  // namespace

bool BuildTapeFromItems(TapeDeck& t, TapeItems tape, int first_block, int* left_out) {
  StartTapeBuild(t);
  t.more_tape = false;
  *left_out = 0;
  const int baud = t.baud ? t.baud : kUefDefaultBaud;
  // A byte framed 8N1 at the machine's rate plays at the deck's own byte time.
  const int64_t machine_byte = std::llround(10.0 * kUefClockHz / baud);
  bool storing = false, done = false;
  int32_t start = 0;
  int64_t block_cycles = 0;  // the time the stored bytes of the block take
  // Closes the block in progress; false when the tables are full.
  auto close = [&]() {
    if (!storing) return true;
    storing = false;
    if (t.block_count + 1 >= kTapeBlockLimit) {
      t.write_position = start;
      return false;
    }
    // Its bytes play at their mean time (a recording's wander a little).
    const int32_t bytes = t.write_position - start;
    const int64_t mean = bytes > 0 ? (block_cycles + bytes / 2) / bytes : machine_byte;
    t.block_byte_cycles[t.block_count] = mean == machine_byte ? 0 : Clamp32(mean);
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
      [&](int g, const Lead& lead, const UefItem&) {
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
        block_cycles = 0;
      },
      [&](int g, const UefItem& item) {
        if (done || !storing || g != current) return;
        if (t.write_position >= kTapeBufferSize) {
          overflow();
          return;
        }
        t.tape_buffer[t.write_position++] = item.value;
        block_cycles += item.duration;
      });
  if (!done && !close()) overflow();
  return t.block_count > 0;
}

bool ReadBlockHeader(const std::vector<uint8_t>& b, std::string* name, int* number, uint32_t* load,
                     uint32_t* exec, int* length, bool* last) {
  if (b.empty() || b[0] != 0x2A) return false;
  name->clear();
  size_t i = 1;
  while (i < b.size() && b[i] != 0 && name->size() < 10) name->push_back(static_cast<char>(b[i++]));
  if (i + 10 >= b.size() || b[i] != 0) return false;
  const uint8_t* h = b.data() + i + 1;  // load, exec, number, length, flag
  *number = h[8] | h[9] << 8;
  auto word = [](const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
  };
  if (load) *load = word(h);
  if (exec) *exec = word(h + 4);
  const bool whole = i + 13 < b.size();  // length and flag in the head too
  if (length) *length = whole ? h[10] | h[11] << 8 : -1;
  if (last) *last = whole && (h[12] & 0x80);
  return true;
}

std::vector<TapeBlockHead> ListTapeBlocks(TapeItems tape, int baud) {
  std::vector<TapeBlockHead> blocks;
  int64_t now = 0;  // the end of the last block's bytes
  WalkBlocks(
      tape, baud,
      [&](int, const Lead& lead, const UefItem&) {
        blocks.emplace_back();
        now += lead.before + lead.after;
        blocks.back().start_cycles = now;
      },
      [&](int g, const UefItem& item) {
        TapeBlockHead& b = blocks[static_cast<size_t>(g)];
        if (b.head.size() < 32) b.head.push_back(item.value);
        ++b.bytes;
        now += item.duration;
      });
  return blocks;
}

int TapeStartBlock(const TapeDeck& t, TapeItems tape, const std::string& name) {
  const int baud = t.baud ? t.baud : kUefDefaultBaud;
  const std::vector<TapeBlockHead> blocks = ListTapeBlocks(tape, baud);
  const int count = static_cast<int>(blocks.size());
  if (name.empty()) return t.position_block < count ? t.position_block : -1;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = pass == 0 ? t.position_block : 0; k < count; ++k) {
      std::string block_name;
      int number = 0;
      if (ReadBlockHeader(blocks[static_cast<size_t>(k)].head, &block_name, &number) &&
          number == 0 && SameTapeName(block_name, name))
        return k;
    }
  }
  return -1;
}
