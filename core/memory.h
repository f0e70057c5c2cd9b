// The machine's memory: one flat 64 KB array that the processor reads and
// executes from, the sixteen 16 KB sideways slots, and the two slot registers.
// Paging is a copy into ram 0x8000-0xBFFF, never a pointer switch, so an
// instruction fetch is always a plain array index.
#pragma once
#include <cstdint>

constexpr int kSlotCount = 16;
constexpr int kSlotSize = 16384;
constexpr uint8_t kNoSlot = 0xFF;

struct MemoryMap {
  uint8_t ram[65536];                    // 0xFE00-0xFEFF is io_image
  uint8_t slots[kSlotCount][kSlotSize];  // one 262,144-byte block
  bool slot_is_ram[kSlotCount];
  uint8_t paged_slot;  // slot held in ram 0x8000-0xBFFF; kNoSlot = none
  uint8_t rom_latch;   // slot that writes to 0x8000-0xBFFF address; kNoSlot = none
  bool mos_loaded;
};

extern MemoryMap memory_map;

// The I/O page register image lives inside ram.
inline uint8_t* const io_image = memory_map.ram + 0xFE00;

// Start-up state: everything zero, no slot paged.
void InitMemoryMap();

uint8_t IoRead(uint16_t address);               // io/io_page.cpp
void IoWrite(uint16_t address, uint8_t value);  // io/io_page.cpp

// The processor's routed data read: the I/O page goes to IoRead, all else is ram.
inline uint8_t ReadMemory(uint16_t address) {
  if ((address >> 8) == 0xFE) return IoRead(address);
  return memory_map.ram[address];
}

void WriteMemorySlow(uint16_t address, uint8_t value);

// The processor's routed data write: below 0x8000 a plain store.
inline void WriteMemory(uint16_t address, uint8_t value) {
  if (!(address & 0x8000)) {
    memory_map.ram[address] = value;
    return;
  }
  WriteMemorySlow(address, value);
}

void SelectPagedSlot(uint8_t slot);  // write to 0xFE30 (value AND 0x0F)
void LatchSlot(uint8_t slot);        // write to 0xFE32 (value AND 0x0F)
void ResetPaging(bool keep_ram);
