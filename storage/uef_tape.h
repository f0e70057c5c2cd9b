// A UEF tape in the tape deck: its data bytes laid out as the deck's blocks
// (a block is the bytes between two stretches of carrier or silence), each
// block moving the tape's position past it when played, exactly like a
// folder's tape.
#pragma once
#include <string>

#include "storage/uef.h"

struct TapeDeck;

// Builds the deck's buffer from the tape (rewound first). Blocks that do not
// fit the buffer or the tables are left off; false when none is on it.
// left_out receives how many blocks were left off.
bool BuildTapeFromUef(TapeDeck& t, UefTape* tape, int* left_out);
// The block a playback starts at: for an empty name the block under the
// position; for a name the first block 0 of that file (matched without
// regard to case) at or after the position, else from the tape's start.
// -1 when there is none.
int UefStartBlock(const TapeDeck& t, const std::string& name);
