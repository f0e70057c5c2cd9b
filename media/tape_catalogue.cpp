// The tape catalogue and the tape counter.
#include "media/tape_catalogue.h"

#include "core/format.h"
#include "core/machine.h"
#include "media/tape_image.h"
#include "media/tapes.h"
#include "session/session.h"
#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"
#include "storage/uef_tape.h"

namespace {

// The time a folder's block takes as the deck plays it: its lead, its
// bytes at 1200 baud and the carrier detect after them.
int64_t FolderBlockCycles(int block_number, int name_length, int data_length) {
  // Ten bits to a byte at 1200 baud: 16666 cycles of the 2 MHz clock after integer division. The +
  // 1 below is the carrier detect, counted as one more byte.
  const int64_t byte = 10 * 2000000 / 1200;
  const int64_t lead = block_number == 0 ? kTapeLeaderCycles : kTapeCarrierCycles;
  return lead + byte * (TapeBlockSize(name_length, data_length) + 1);
}

std::vector<TapeFileEntry> FolderFiles(Session& s) {
  std::vector<TapeFileEntry> files;
  int64_t now = 0;
  for (const TapeFolderFile& f : ListTapeFolder(s)) {
    TapeFileEntry e;
    e.name = FitNameStore(f.name);
    e.load = f.load;
    e.exec = f.exec;
    e.length = static_cast<uint32_t>(std::min<uint64_t>(f.length, UINT32_MAX));
    e.first_block = f.first_block;
    e.blocks = f.blocks;
    // The previous file's last block ended at now, so this file's first byte comes one leader
    // later. The loop counts that leader again within block 0's time, so now itself must not move
    // here.
    e.start_cycles = now + kTapeLeaderCycles;
    uint64_t left = f.length;
    for (int k = 0; k < f.blocks; ++k) {
      // Full blocks until less is left; the last one takes the rest, which is 0 for an empty file.
      const int data = static_cast<int>(std::min<uint64_t>(left, kTapeBlockData));
      left -= static_cast<uint64_t>(data);
      now += FolderBlockCycles(k, static_cast<int>(e.name.size()), data);
    }
    files.push_back(e);
  }
  return files;
}

std::vector<TapeFileEntry> ImageFiles(Session& s) {
  // Any rate other than 300 is read as 1200.
  const int baud = s.machine->tape_deck.baud == 300 ? 300 : 1200;
  const std::vector<TapeBlockHead> blocks = ListTapeBlocks(CurrentTapeItems(s, baud), baud);
  std::vector<TapeFileEntry> files;
  int next_number = -1;  // the block number that goes on the last file
  for (size_t k = 0; k < blocks.size(); ++k) {
    std::string name;
    int number = 0, length = 0;
    uint32_t load = 0, exec = 0;
    const bool header =
        ReadBlockHeader(blocks[k].head, &name, &number, &load, &exec, &length, nullptr);
    // With blocks 0, 1 and 2 of one name read, 3 is expected, so another block 0 starts a new
    // entry even under the same name.
    const bool goes_on =
        !files.empty() &&
        (!header || (number == next_number && SameTapeName(name, files.back().name)));
    if (!goes_on) {
      TapeFileEntry e;
      if (header) {
        e.name = name;
        e.load = load;
        e.exec = exec;
      }
      // The index in the image's block list, not the number in the header, since the table
      // compares it with the deck's position_block.
      e.first_block = static_cast<int>(k);
      e.start_cycles = blocks[k].start_cycles;
      files.push_back(e);
    }
    TapeFileEntry& f = files.back();
    ++f.blocks;
    // A length that is not positive is left out, as a negative one would wrap the unsigned total.
    if (header && length > 0) f.length += static_cast<uint32_t>(length);
    // A block without a header leaves the expected number alone: after block 1 it stays 2, so a
    // following block 2 of that name still joins.
    next_number = header ? number + 1 : next_number;
  }
  return files;
}

}  // namespace

std::vector<TapeFileEntry> ListTapeFiles(Session& s) {
  return s.tape_image.empty() ? FolderFiles(s) : ImageFiles(s);
}

std::string TapeCounterText(int64_t cycles) {
  // Part seconds are dropped: 150000000 cycles are 75 seconds, shown as "1:15". A negative time
  // shows as "0:00".
  const int64_t seconds = cycles < 0 ? 0 : cycles / 2000000;
  return Format("%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
}

HostTable TapeCatalogueTable(Session& s, const std::vector<TapeFileEntry>& files) {
  const int position = s.machine->tape_deck.position_block;
  HostTable table;
  table.title = "Tape Catalogue";
  table.columns = {"Counter", "Block", "Name", "Load", "Exec", "Length", "Blocks"};
  int end = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const TapeFileEntry& f = files[i];
    table.rows.push_back({TapeCounterText(f.start_cycles), std::to_string(f.first_block),
                          f.name.empty() ? "(no header)" : f.name, Format("%08X", f.load),
                          Format("%08X", f.exec), Format("%06X", f.length),
                          std::to_string(f.blocks)});
    // A file of 3 blocks from block 4 covers positions 4 to 6; position 7 belongs to the next.
    if (position >= f.first_block && position < f.first_block + f.blocks)
      table.selected = static_cast<int>(i);
    end = f.first_block + f.blocks;
  }
  // Relies on six characters before the bracket in the menu title; a change to that title must be
  // matched here.
  const std::string where = TapeMenuTitle(s).substr(6);  // "[name]"
  // Tested first because end is still 0 without files, and position 0 would read as the tape's
  // end.
  if (files.empty()) {
    table.above = "Tape " + where + ": no files on it.";
  } else if (position >= end) {
    table.above = "Tape " + where + ": at its end.";
  } else if (table.selected >= 0) {
    const TapeFileEntry& f = files[static_cast<size_t>(table.selected)];
    table.above = "Tape " + where + ": at block " + std::to_string(position) +
                  (position == f.first_block ? ", the start of " : ", inside ") +
                  (f.name.empty() ? "a file" : f.name) + ".";
  }
  table.below = "Pick a file and Move Tape Here: the next *LOAD \"\" or *RUN \"\" reads from it.";
  table.choose = "Move Tape Here";
  return table;
}

void MoveTapeToBlock(Session& s, int block) {
  TapeDeck& t = s.machine->tape_deck;
  // Only a playback is ended here; another active process keeps running while the position
  // changes.
  if (t.tape_active && t.tape_playback) EndTapeProcess(t);
  t.position_block = block < 0 ? 0 : block;
}

void TapeCatalogueDialog(Session& s) {
  const std::vector<TapeFileEntry> files = ListTapeFiles(s);
  const int row = HostTableDialog(TapeCatalogueTable(s, files));
  // The row indexes the same list the table was built from; a row outside it leaves the tape where
  // it is.
  if (row >= 0 && row < static_cast<int>(files.size()))
    MoveTapeToBlock(s, files[static_cast<size_t>(row)].first_block);
}
