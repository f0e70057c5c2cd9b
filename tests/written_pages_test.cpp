// The written-page marks a state copy is brought up by: every way the
// processor writes ram (each store form, read-modify-write, the sideways
// window), in quiet runs and single steps alike, marks its page, so the copy
// brought up comparing only the marked pages is the copy taken afresh; and
// marks turned on late or writes from outside the processor leave nothing
// out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/debug.h"
#include "core/state_copy.h"
#include "tests/cpu_fixture.h"

namespace {

class WrittenPagesTest : public MachineTest {
 protected:
  // The fragment at 0x2000, then a loop on itself; the pointer at 0x70 holds
  // 0x5E80 (Y 0x90 takes it to 0x5F10); sideways RAM in slot 4, paged in.
  void Load(const std::vector<uint8_t>& code) {
    uint16_t at = 0x2000;
    for (uint8_t b : code) m.memory_map.ram[at++] = b;
    Poke(at, {0x4C, uint8_t(at), uint8_t(at >> 8)});
    Poke(0x70, {0x80, 0x5E});
    m.memory_map.slot_is_ram[4] = true;
    SelectPagedSlot(m.memory_map, 4);
    MemoryChanged(m.memory_map);
    m.cpu.pc = 0x2000;
    m.cpu.x = 0x10;
    m.cpu.y = 0x90;
    m.cpu.a = 0xA5;
  }
  // Whether the copy, brought up to the machine, is byte for byte the copy
  // of it taken afresh; changed counts the chunks it took.
  bool UpToDate(StateCopy& copy, int* changed) {
    *changed = 0;
    UpdateStateCopy(
        m, copy,
        [](void* context, uint32_t, const uint8_t*, const uint8_t*) {
          ++*static_cast<int*>(context);
        },
        changed);
    StateCopy fresh;
    TakeStateCopy(m, &fresh);
    return copy.bytes == fresh.bytes;
  }
};

struct WriteCase {
  const char* name;
  std::vector<uint8_t> code;
  uint16_t address;  // the byte the fragment writes
};

const WriteCase kWrites[] = {
    {"STA abs", {0x8D, 0x56, 0x34}, 0x3456},
    {"STA abs,X", {0x9D, 0xF8, 0x34}, 0x3508},
    {"STA (zp),Y", {0x91, 0x70}, 0x5F10},
    {"INC abs", {0xEE, 0x10, 0x4A}, 0x4A10},
    {"INC abs,X", {0xFE, 0xF0, 0x4A}, 0x4B00},
    {"SHX abs,Y", {0x9E, 0x00, 0x33}, 0x3390},
    {"ISC abs (undocumented)", {0xEF, 0x77, 0x66}, 0x6677},
    {"STA into sideways RAM", {0x8D, 0x23, 0x91}, 0x9123},
};

TEST_F(WrittenPagesTest, EveryWriteOfTheProcessorIsMarkedInQuietRunsAndSteps) {
  for (bool steps : {false, true}) {
    for (const WriteCase& c : kWrites) {
      SCOPED_TRACE(std::string(c.name) + (steps ? ", stepped" : ", quiet run"));
      InitMachine(m, 1);
      Load(c.code);
      KeepWrittenPages(m, true);
      StateCopy copy;
      TakeStateCopy(m, &copy);
      const uint8_t before = m.memory_map.ram[c.address];
      if (steps) {
        for (int i = 0; i < 3; ++i) StepBareMachine(m);
      } else {
        RunMachine(m, m.run_loop.cycles_total + 200);
      }
      ASSERT_NE(m.memory_map.ram[c.address], before);  // the fragment wrote it
      EXPECT_TRUE(m.written_pages.page[c.address >> 8]);
      int changed = 0;
      EXPECT_TRUE(UpToDate(copy, &changed));
      EXPECT_GT(changed, 0);
      // Brought up, the marks start again.
      EXPECT_FALSE(m.written_pages.page[c.address >> 8]);
    }
  }
}

// Marks off: nothing is marked and the copy compares all of ram. Turned on
// over a copy brought up without them, every page counts as written once.
TEST_F(WrittenPagesTest, MarksTurnedOnLateLeaveNoWriteOut) {
  Load({0x8D, 0x56, 0x34});
  StateCopy copy;
  TakeStateCopy(m, &copy);
  RunMachine(m, m.run_loop.cycles_total + 200);
  EXPECT_FALSE(m.written_pages.page[0x34]);
  KeepWrittenPages(m, true);
  int changed = 0;
  EXPECT_TRUE(UpToDate(copy, &changed));
  EXPECT_GT(changed, 0);
  // On, off (a write unmarked), on again.
  KeepWrittenPages(m, false);
  m.cpu.pc = 0x2000;
  m.cpu.a = 0x5A;
  RunMachine(m, m.run_loop.cycles_total + 200);
  KeepWrittenPages(m, true);
  EXPECT_TRUE(UpToDate(copy, &changed));
  EXPECT_GT(changed, 0);
}

// The debugger's pokes mark their pages too.
TEST_F(WrittenPagesTest, ADebuggerPokeIsMarked) {
  KeepWrittenPages(m, true);
  StateCopy copy;
  TakeStateCopy(m, &copy);
  PokeMemory(m, 0x6123, 0x77);
  EXPECT_TRUE(m.written_pages.page[0x61]);
  int changed = 0;
  EXPECT_TRUE(UpToDate(copy, &changed));
  EXPECT_EQ(changed, 2);  // the byte's chunk, and the run loop's (AttendAll)
}

}  // namespace
