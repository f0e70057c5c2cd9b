// A tape image in the tape deck: a UEF tape, or a recording measured into
// the same items (storage/csw.h), laid out as the deck's blocks (a block is
// the bytes between two stretches of carrier, silence, security cycles or a
// dummy byte), each with what the tape holds before it (the durations of
// its carrier, gaps and security cycles, the dummy byte of a carrier) and
// the time its bytes take. Block k of the whole tape moves the tape's
// position to k + 1 when played, exactly like a folder's tape. The buffer
// holds a stretch of the tape from a given block on; the deck asks for the
// next stretch when it reaches the end of one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "storage/uef.h"

struct TapeDeck;

// What a tape yields from its start: a UEF tape's items at the machine's
// rate, or the items a recording was measured into.
struct TapeItems {
  UefTape* uef = nullptr;
  const std::vector<UefItem>* items = nullptr;  // used when uef is null
};

// Builds the deck's buffer from the tape's block first_block on, as far as
// it holds (more_tape set when the tape goes on). A block larger than the
// whole buffer is left off (counted in left_out) and the next one tried.
// False when no block is on it.
bool BuildTapeFromItems(TapeDeck& t, TapeItems tape, int first_block, int* left_out);
// The block of the whole tape a playback starts at: for an empty name the
// block under the position; for a name the first block 0 of that file
// (matched without regard to case) at or after the position, else from the
// tape's start. -1 when there is none.
int TapeStartBlock(const TapeDeck& t, TapeItems tape, const std::string& name);

inline bool BuildTapeFromUef(TapeDeck& t, UefTape* tape, int first_block, int* left_out) {
  return BuildTapeFromItems(t, TapeItems{tape, nullptr}, first_block, left_out);
}
inline int UefStartBlock(const TapeDeck& t, UefTape* tape, const std::string& name) {
  return TapeStartBlock(t, TapeItems{tape, nullptr}, name);
}

// Every block of the tape: its first bytes (enough for a cassette block's
// header), how many bytes it has, and when its first byte comes, in 2 MHz
// cycles from the start of the tape, played at baud.
struct TapeBlockHead {
  std::vector<uint8_t> head;  // at most 32 bytes
  int32_t bytes = 0;
  int64_t start_cycles = 0;
};
std::vector<TapeBlockHead> ListTapeBlocks(TapeItems tape, int baud);
// The file name and block number of a block from its first bytes ('*',
// name, 0, load, exec, number); false when it does not start like a
// cassette block. load and exec (may be null) get all 32 bits.
bool ReadBlockHeader(const std::vector<uint8_t>& head, std::string* name, int* number,
                     uint32_t* load = nullptr, uint32_t* exec = nullptr, int* length = nullptr,
                     bool* last = nullptr);
