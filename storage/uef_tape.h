// A UEF tape in the tape deck: its data bytes laid out as the deck's blocks
// (a block is the bytes between two stretches of carrier, silence, security
// cycles or a dummy byte), each with what the tape holds before it (the
// durations of its carrier, gaps and security cycles, the dummy byte of a
// 0x0111 carrier) and the time its bytes take. Block k of the whole tape
// moves the tape's position to k + 1 when played, exactly like a folder's
// tape. The buffer holds a stretch of the tape from a given block on; the
// deck asks for the next stretch when it reaches the end of one.
#pragma once
#include <string>

#include "storage/uef.h"

struct TapeDeck;

// Builds the deck's buffer from the tape's block first_block on, as far as
// it holds (more_tape set when the tape goes on). A block larger than the
// whole buffer is left off (counted in left_out) and the next one tried.
// False when no block is on it.
bool BuildTapeFromUef(TapeDeck& t, UefTape* tape, int first_block, int* left_out);
// The block of the whole tape a playback starts at: for an empty name the
// block under the position; for a name the first block 0 of that file
// (matched without regard to case) at or after the position, else from the
// tape's start. -1 when there is none.
int UefStartBlock(const TapeDeck& t, UefTape* tape, const std::string& name);
