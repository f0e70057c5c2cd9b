#include "core/memory.h"

#include <cstring>

MemoryMap memory_map;

void InitMemoryMap() {
  std::memset(&memory_map, 0, sizeof memory_map);
  memory_map.paged_slot = kNoSlot;
  memory_map.rom_latch = kNoSlot;
}

// TODO(core): the sideways window and the I/O page.
void WriteMemorySlow(uint16_t address, uint8_t value) {
  if (address >= 0xFE00 && address <= 0xFEFF) IoWrite(address, value);
}

void SelectPagedSlot(uint8_t) {}
void LatchSlot(uint8_t) {}
void ResetPaging(bool) {}
