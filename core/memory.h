// The machine's memory: one flat 64 KB array that the processor reads and
// executes from, the sixteen 16 KB sideways slots, and the two slot registers.
// Paging is a copy into ram 0x8000-0xBFFF, never a pointer switch, so an
// instruction fetch is always a plain array index.
#pragma once
#include <cstdint>

struct Machine;

constexpr int kSlotCount = 16;
constexpr int kSlotSize = 16384;
constexpr uint8_t kNoSlot = 0xFF;

struct MemoryMap {
  uint8_t ram[65536];                    // 0xFE00-0xFEFF is the I/O page image
  uint8_t slots[kSlotCount][kSlotSize];  // one 262,144-byte block
  bool slot_is_ram[kSlotCount];
  uint8_t paged_slot;  // slot held in ram 0x8000-0xBFFF; kNoSlot = none
  uint8_t rom_latch;   // slot that writes to 0x8000-0xBFFF address (the paged one after any
                       // ROM select write); kNoSlot = none
  bool mos_loaded;
  // Moved on by every change to what the processor does not write as it runs:
  // the slots and the operating system's image (C000-FDFF, FF00-FFFF), and
  // the 8000-BFFF window while it holds a ROM (a state copy compares those
  // only when this moved).
  uint32_t generation;
};

// The pages of ram written since a state copy was last brought up to the
// machine (core/state_copy.h), marked while `on`: the processor's writes then
// run in forms of the step and the quiet run that mark them (with it off the
// plain forms run, which mark nothing). A write to ram from outside the
// processor while on marks its page too (MarkWrittenPage). Zero page and the
// stack are compared always, so their writes need no marks.
struct WrittenPages {
  bool on;
  uint8_t page[256];  // 1: written
};

inline void MarkWrittenPage(WrittenPages& w, uint16_t address) {
  w.page[address >> 8] = 1;
}
inline void MarkAllPagesWritten(WrittenPages& w) {
  for (uint8_t& p : w.page) p = 1;
}
inline void ClearWrittenPages(WrittenPages& w) {
  for (uint8_t& p : w.page) p = 0;
}

// Something changed the slots or the operating system's image.
inline void MemoryChanged(MemoryMap& mm) {
  ++mm.generation;
}

// Start-up state: everything zero, no slot paged.
void InitMemoryMap(MemoryMap& mm);
// Writes with bit 15 set: the sideways window, the I/O page, or nothing.
void WriteMemorySlow(Machine& m, uint16_t address, uint8_t value);
void SelectPagedSlot(MemoryMap& mm, uint8_t slot);  // write to 0xFE30-0xFE3F (value AND 0x0F)
// Sets the slot sideways writes go to apart from the paged one. No address
// does this on a Model B (ROM select is one write-only register); a saved
// machine may still hold such a latch.
void LatchSlot(MemoryMap& mm, uint8_t slot);
void ResetPaging(MemoryMap& mm, bool keep_ram);

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
constexpr uint32_t kMemoryMapStateVersion = 2;
void SaveMemoryMap(const MemoryMap& mm, StateWriter& w);
bool LoadMemoryMap(MemoryMap& mm, StateReader& r);
