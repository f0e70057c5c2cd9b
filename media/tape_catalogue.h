// The tape menu's "Tape Catalogue...": the files of the tape in the deck (a
// tape folder's files, or those a UEF tape or CSW recording holds) with
// where each starts, and a tape counter that puts the tape at any of them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "session/host.h"

struct Session;

struct TapeFileEntry {
  std::string name;             // from the first block's header
  uint32_t load = 0, exec = 0;  // all 32 bits
  uint32_t length = 0;          // the data bytes of its blocks
  int first_block = 0;          // the tape's position at its start
  int blocks = 0;
  int64_t start_cycles = 0;  // its first block's first byte from the tape's start (2 MHz)
};

// The files of the tape in the deck, in order. On an image, blocks that
// follow a file without starting one of their own (the next block number
// of the same name, or no cassette header at all) count as that file's;
// blocks with no header before any file make an entry of their own
// without a name.
std::vector<TapeFileEntry> ListTapeFiles(Session& s);
// "m:ss" of a time on the tape in 2 MHz cycles.
std::string TapeCounterText(int64_t cycles);
// The catalogue as a table: the position, counter, name, addresses, length
// and blocks of each file, the file under the tape's position selected.
HostTable TapeCatalogueTable(Session& s, const std::vector<TapeFileEntry>& files);
// Puts the tape at a block (a file's first, from the catalogue): the next
// empty-name load reads from there. A playback in progress stops, as it
// would with the tape wound under the head.
void MoveTapeToBlock(Session& s, int block);
// The dialog; moving the tape when the user picks a file.
void TapeCatalogueDialog(Session& s);
