// The memory map: routing of processor writes above 0x7FFF and sideways-slot
// paging. Paging copies a slot's 16 KB into ram 0x8000-0xBFFF, so the CPU
// always fetches and reads the window straight from ram.
#include "core/memory.h"

#include <cstddef>
#include <cstring>

#include "core/clear.h"
#include "core/machine.h"
#include "core/state_io.h"

void InitMemoryMap(MemoryMap& mm) {
  ClearBytes(&mm, sizeof mm);
  mm.paged_slot = kNoSlot;
  mm.rom_latch = kNoSlot;
}

// Writes with bit 15 set: the sideways window, the I/O page, or nothing.
void WriteMemorySlow(Machine& m, uint16_t address, uint8_t value) {
  MemoryMap& memory_map = m.memory_map;
  if (address <= 0xBFFF) {
    const uint8_t latch = memory_map.rom_latch;
    if (latch < kSlotCount && memory_map.slot_is_ram[latch]) {
      if (latch == memory_map.paged_slot) {
        memory_map.ram[address] = value;
      } else {
        // Sideways RAM that is not paged in is written in its store; the
        // working copy of the paged slot is not touched.
        memory_map.slots[latch][address - 0x8000] = value;
        MemoryChanged(memory_map);
      }
    }
    return;  // a ROM slot, or no slot latched: dropped
  }
  if ((address >> 8) == 0xFE) IoWrite(m, address, value);
  // 0xC000-0xFDFF and 0xFF00-0xFFFF are the operating-system image: dropped.
}

// Saves a paged sideways-RAM slot's working copy back into its store.
static void SavePagedRam(MemoryMap& memory_map) {
  const uint8_t paged = memory_map.paged_slot;
  if (paged < kSlotCount && memory_map.slot_is_ram[paged]) {
    std::memcpy(memory_map.slots[paged], memory_map.ram + 0x8000, kSlotSize);
    MemoryChanged(memory_map);
  }
}

void SelectPagedSlot(MemoryMap& memory_map, uint8_t slot) {
  slot &= 0x0F;
  // The operating system rewrites the same slot often: that costs no copy.
  if (slot != memory_map.paged_slot) {
    SavePagedRam(memory_map);
    std::memcpy(memory_map.ram + 0x8000, memory_map.slots[slot], kSlotSize);
    memory_map.paged_slot = slot;
  }
  memory_map.rom_latch = slot;
}

void LatchSlot(MemoryMap& memory_map, uint8_t slot) {
  memory_map.rom_latch = slot & 0x0F;
}

void ResetPaging(MemoryMap& memory_map, bool keep_ram) {
  if (keep_ram) SavePagedRam(memory_map);
  // The working copy stays in ram until the operating system pages again.
  memory_map.paged_slot = kNoSlot;
  memory_map.rom_latch = kNoSlot;
}

// Version 2: the 64 KB, the slot registers, then which slots hold anything
// (16 bits) and those slots (an empty one is all zero). Version 1 was the
// record as it was held, without the generation (327,699 bytes).
constexpr size_t kMemoryMapV1Size = offsetof(MemoryMap, mos_loaded) + 1;
static_assert(kMemoryMapV1Size == 327699);

namespace {

bool SlotEmpty(const uint8_t* slot) {
  for (int i = 0; i < kSlotSize; i += 8) {
    uint64_t word;
    std::memcpy(&word, slot + i, 8);
    if (word != 0) return false;
  }
  return true;
}

}  // namespace

void SaveMemoryMap(const MemoryMap& mm, StateWriter& w) {
  StatePut(w, mm.ram, sizeof mm.ram);
  StatePut(w, mm.slot_is_ram, sizeof mm.slot_is_ram);
  StatePut(w, &mm.paged_slot, 1);
  StatePut(w, &mm.rom_latch, 1);
  StatePut(w, &mm.mos_loaded, 1);
  uint16_t filled = 0;
  for (int s = 0; s < kSlotCount; ++s)
    if (!SlotEmpty(mm.slots[s])) filled = static_cast<uint16_t>(filled | (1u << s));
  StatePut(w, &filled, sizeof filled);
  for (int s = 0; s < kSlotCount; ++s)
    if (filled & (1u << s)) StatePut(w, mm.slots[s], kSlotSize);
}

// The slot registers name a slot or none.
bool LoadMemoryMap(MemoryMap& mm, StateReader& r) {
  InitMemoryMap(mm);
  if (r.version == 1) {
    if (!StateTake(r, &mm, kMemoryMapV1Size)) return false;
  } else {
    uint16_t filled;
    if (!StateTake(r, mm.ram, sizeof mm.ram) ||
        !StateTake(r, mm.slot_is_ram, sizeof mm.slot_is_ram) || !StateTake(r, &mm.paged_slot, 1) ||
        !StateTake(r, &mm.rom_latch, 1) || !StateTake(r, &mm.mos_loaded, 1) ||
        !StateTake(r, &filled, sizeof filled))
      return false;
    for (int s = 0; s < kSlotCount; ++s)
      if ((filled & (1u << s)) && !StateTake(r, mm.slots[s], kSlotSize)) return false;
  }
  if (!StateBoolsOk(mm.slot_is_ram) || !StateBoolOk(mm.mos_loaded)) return false;
  if (mm.paged_slot >= kSlotCount && mm.paged_slot != kNoSlot) return false;
  return mm.rom_latch < kSlotCount || mm.rom_latch == kNoSlot;
}
