// The memory map: read and write routing, sideways-slot paging by copy, the
// write latch and the paging resets of power-up and Break.
#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/cpu_fixture.h"

namespace {

class MemoryTest : public MachineTest {
 protected:
  // Fills a slot with a recognisable pattern: byte i is (seed + i) mod 256.
  void FillSlot(int slot, uint8_t seed) {
    for (int i = 0; i < kSlotSize; ++i) m.memory_map.slots[slot][i] = uint8_t(seed + i);
  }
};

TEST_F(MemoryTest, StartsEmptyWithNoSlotPaged) {
  EXPECT_EQ(m.memory_map.paged_slot, kNoSlot);
  EXPECT_EQ(m.memory_map.rom_latch, kNoSlot);
  for (int i = 0; i < kSlotCount; ++i) EXPECT_FALSE(m.memory_map.slot_is_ram[i]);
  EXPECT_FALSE(m.memory_map.mos_loaded);
  EXPECT_EQ(IoImage(m), m.memory_map.ram + 0xFE00);
}

struct WriteCase {
  uint16_t address;
  bool stored;  // plain RAM: the write lands in ram
};

TEST_F(MemoryTest, WritesOutsideRamAndTheIoPageAreDropped) {
  const WriteCase cases[] = {
      {0x0000, true},  {0x00FF, true},  {0x0100, true},  {0x7FFF, true},
      {0x8000, false}, {0xBFFF, false}, {0xC000, false}, {0xFBFF, false},
      {0xFC00, false}, {0xFDFF, false}, {0xFF00, false}, {0xFFFF, false},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    m.memory_map.ram[c.address] = 0x11;
    WriteMemory(m, c.address, 0xA5);
    EXPECT_EQ(m.memory_map.ram[c.address], c.stored ? 0xA5 : 0x11);
    EXPECT_EQ(ReadMemory(m, c.address), c.stored ? 0xA5 : 0x11);  // the image byte
  }
}

TEST_F(MemoryTest, TheIoPageGoesThroughItsHandlers) {
  // A write reaches the handler: the CRTC's address register is kept in the
  // page's image.
  WriteMemory(m, 0xFE00, 0x12);
  EXPECT_EQ(IoImage(m)[0x00], 0x12);
  // Reads of the page answer what the I/O handler answers, whatever the
  // image holds (0xFEE3 reads as a constant on the machine).
  m.memory_map.ram[0xFEE3] = 0x55;
  EXPECT_EQ(ReadMemory(m, 0xFEE3), IoRead(m, 0xFEE3));
  m.memory_map.ram[0xFEA1] = 0x33;
  EXPECT_EQ(ReadMemory(m, 0xFEA1), IoRead(m, 0xFEA1));
  // Just below and above the page: plain ram, no handler.
  m.memory_map.ram[0xFD40] = 0x77;
  m.memory_map.ram[0xFF40] = 0x88;
  EXPECT_EQ(ReadMemory(m, 0xFD40), 0x77);
  EXPECT_EQ(ReadMemory(m, 0xFF40), 0x88);
}

TEST_F(MemoryTest, SelectPagedSlotCopiesTheSlotInAndSetsTheLatch) {
  FillSlot(4, 0x40);
  SelectPagedSlot(m.memory_map, 0x14);  // the upper four bits are not part of the slot number
  EXPECT_EQ(m.memory_map.paged_slot, 4);
  EXPECT_EQ(m.memory_map.rom_latch, 4);
  EXPECT_EQ(ReadMemory(m, 0x8000), 0x40);
  EXPECT_EQ(ReadMemory(m, 0xBFFF), uint8_t(0x40 + 0x3FFF));
}

TEST_F(MemoryTest, SelectingThePagedSlotAgainCopiesNothing) {
  FillSlot(3, 0x30);
  SelectPagedSlot(m.memory_map, 3);
  m.memory_map.ram[0x8010] = 0xEE;  // a mark in the working copy
  m.memory_map.slots[3][0x20] = 0xDD;
  SelectPagedSlot(m.memory_map, 3);
  EXPECT_EQ(m.memory_map.ram[0x8010], 0xEE);
  EXPECT_EQ(m.memory_map.ram[0x8020], uint8_t(0x30 + 0x20));
  EXPECT_EQ(m.memory_map.slots[3][0x10], uint8_t(0x30 + 0x10));  // ROM: nothing copied back
}

TEST_F(MemoryTest, SidewaysRamWritesSurvivePagingOutAndIn) {
  m.memory_map.slot_is_ram[5] = true;
  FillSlot(6, 0x60);
  SelectPagedSlot(m.memory_map, 5);
  WriteMemory(m, 0x8123, 0x99);
  EXPECT_EQ(m.memory_map.ram[0x8123], 0x99);
  EXPECT_EQ(m.memory_map.slots[5][0x123], 0x00);  // the store is brought up to date at page-out
  SelectPagedSlot(m.memory_map, 6);
  EXPECT_EQ(m.memory_map.slots[5][0x123], 0x99);
  EXPECT_EQ(ReadMemory(m, 0x8123), uint8_t(0x60 + 0x123));
  SelectPagedSlot(m.memory_map, 5);
  EXPECT_EQ(ReadMemory(m, 0x8123), 0x99);
}

TEST_F(MemoryTest, TheLatchDirectsWritesToAnUnpagedRamSlot) {
  FillSlot(5, 0x50);
  m.memory_map.slot_is_ram[7] = true;
  SelectPagedSlot(m.memory_map, 5);
  LatchSlot(m.memory_map, 0x37);  // upper bits removed
  EXPECT_EQ(m.memory_map.rom_latch, 7);
  EXPECT_EQ(m.memory_map.paged_slot, 5);
  WriteMemory(m, 0x8000, 0x42);
  EXPECT_EQ(m.memory_map.slots[7][0], 0x42);
  EXPECT_EQ(ReadMemory(m, 0x8000), 0x50);  // still slot 5's byte
  SelectPagedSlot(m.memory_map, 7);
  EXPECT_EQ(ReadMemory(m, 0x8000), 0x42);
}

struct DroppedCase {
  const char* name;
  bool paged_is_ram;
  int latch;  // -1: the latch names no slot
};

TEST_F(MemoryTest, SidewaysWritesWithoutARamSlotLatchedAreDropped) {
  const DroppedCase cases[] = {
      {"latch names a ROM slot", false, 2},
      {"latch names a ROM slot while RAM is paged", true, 2},
      {"no slot after power-up", false, -1},
  };
  for (const DroppedCase& c : cases) {
    SCOPED_TRACE(c.name);
    InitMemoryMap(m.memory_map);
    FillSlot(2, 0x20);
    m.memory_map.slot_is_ram[9] = c.paged_is_ram;
    if (c.latch >= 0) {
      SelectPagedSlot(m.memory_map, 9);
      LatchSlot(m.memory_map, uint8_t(c.latch));
    }
    const uint8_t before = m.memory_map.ram[0x9000];
    WriteMemory(m, 0x9000, uint8_t(before + 1));
    EXPECT_EQ(m.memory_map.ram[0x9000], before);
    EXPECT_EQ(m.memory_map.slots[2][0x1000], uint8_t(0x20 + 0x1000 % 256));
    EXPECT_EQ(m.memory_map.slots[9][0x1000], 0);
  }
}

TEST_F(MemoryTest, BreakKeepsSidewaysRamAndLeavesTheWindowAsItWas) {
  m.memory_map.slot_is_ram[4] = true;
  SelectPagedSlot(m.memory_map, 4);
  WriteMemory(m, 0x8400, 0x5A);
  ResetPaging(m.memory_map, true);  // Break
  EXPECT_EQ(m.memory_map.paged_slot, kNoSlot);
  EXPECT_EQ(m.memory_map.rom_latch, kNoSlot);
  EXPECT_EQ(ReadMemory(m, 0x8400), 0x5A);  // the working copy stays in ram
  WriteMemory(m, 0x8400, 0x00);            // and is read-only until paging
  EXPECT_EQ(ReadMemory(m, 0x8400), 0x5A);
  FillSlot(1, 0x10);
  SelectPagedSlot(m.memory_map, 1);  // copies nothing back: no slot is paged
  SelectPagedSlot(m.memory_map, 4);
  EXPECT_EQ(ReadMemory(m, 0x8400), 0x5A);
}

TEST_F(MemoryTest, PowerUpPagingResetDropsUnsavedSidewaysRamWrites) {
  m.memory_map.slot_is_ram[4] = true;
  m.memory_map.slots[4][0x400] = 0x01;
  SelectPagedSlot(m.memory_map, 4);
  WriteMemory(m, 0x8400, 0x5A);
  ResetPaging(m.memory_map, false);
  EXPECT_EQ(m.memory_map.paged_slot, kNoSlot);
  EXPECT_EQ(m.memory_map.rom_latch, kNoSlot);
  EXPECT_EQ(m.memory_map.slots[4][0x400], 0x01);
  SelectPagedSlot(m.memory_map, 4);
  EXPECT_EQ(ReadMemory(m, 0x8400), 0x01);
}

TEST_F(MemoryTest, PagingARomSlotOutDoesNotWriteItsStore) {
  FillSlot(2, 0x20);
  SelectPagedSlot(m.memory_map, 2);
  m.memory_map.ram[0x8000] = 0xFF;  // a stray change of the working copy
  SelectPagedSlot(m.memory_map, 3);
  EXPECT_EQ(m.memory_map.slots[2][0], 0x20);
  ResetPaging(m.memory_map, true);
  SelectPagedSlot(m.memory_map, 2);
  EXPECT_EQ(ReadMemory(m, 0x8000), 0x20);
}

}  // namespace
