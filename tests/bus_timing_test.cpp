// The processor's accesses on the bus: the 1 MHz stretch of each device by
// the clock's phase, the cycle a device sees an access at, and the dummy
// accesses of indexed and read-modify-write instructions reaching the VIAs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "io/via6522.h"
#include "tests/cpu_fixture.h"

namespace {

class BusTimingTest : public MachineTest {
 protected:
  // The clock at a cycle count of the given parity, the VIAs counted up to it.
  // The VIAs' clock and the run loop's count are one clock.
  void ClockAt(uint64_t cycles_total) {
    ViaSync(m);
    m.run_loop.cycles_total = cycles_total;
    m.via_clock.now = cycles_total;
    m.via_clock.pending = 0;
    ViaSchedule(m);
  }
};

struct StretchCase {
  const char* name;
  std::vector<uint8_t> code;
  int even, odd;  // cycles from an even and from an odd count
};

// 1 MHz cycles begin on even counts: an access that begins on an odd count
// waits a cycle, and every 1 MHz access then takes two.
TEST_F(BusTimingTest, OneMhzAccessesStretchByPhase) {
  const StretchCase cases[] = {
      {"LDA &FE60 user VIA", {0xAD, 0x60, 0xFE}, 6, 5},
      {"LDA &FE4F system VIA", {0xAD, 0x4F, 0xFE}, 6, 5},
      {"LDA &FE00 CRTC", {0xAD, 0x00, 0xFE}, 6, 5},
      {"LDA &FE09 ACIA", {0xAD, 0x09, 0xFE}, 6, 5},
      {"LDA &FE10 serial ULA", {0xAD, 0x10, 0xFE}, 6, 5},
      {"LDA &FE18 station ID", {0xAD, 0x18, 0xFE}, 6, 5},
      {"LDA &FEC1 converter", {0xAD, 0xC1, 0xFE}, 6, 5},
      {"LDA &FC00 FRED", {0xAD, 0x00, 0xFC}, 6, 5},
      {"LDA &FDFF JIM", {0xAD, 0xFF, 0xFD}, 6, 5},
      {"LDA &FE21 video ULA: 2 MHz", {0xAD, 0x21, 0xFE}, 4, 4},
      {"LDA &FE30 ROM select: 2 MHz", {0xAD, 0x30, 0xFE}, 4, 4},
      {"LDA &FE80 8271: 2 MHz", {0xAD, 0x80, 0xFE}, 4, 4},
      {"LDA &FEA0 network: 2 MHz", {0xAD, 0xA0, 0xFE}, 4, 4},
      {"LDA &FEE0 Tube: 2 MHz", {0xAD, 0xE0, 0xFE}, 4, 4},
      {"LDA &FF00 ROM", {0xAD, 0x00, 0xFF}, 4, 4},
      // The access in cycle 5: from an even count it begins on one.
      {"LDA (&70),Y to &FE60", {0xB1, 0x70}, 6, 7},
      // The dummy read of cycle 4 and the write: two 1 MHz accesses in a row.
      {"STA &FE60,X", {0x9D, 0x60, 0xFE}, 8, 7},
      // Read, the unchanged byte written back, the new byte: three in a row.
      {"INC &FE6F", {0xEE, 0x6F, 0xFE}, 10, 9},
      {"STA &FE21 video ULA", {0x8D, 0x21, 0xFE}, 4, 4},
      {"STA &FE4F system VIA", {0x8D, 0x4F, 0xFE}, 6, 5},
  };
  for (const StretchCase& c : cases) {
    for (int phase = 0; phase < 2; ++phase) {
      SCOPED_TRACE(testing::Message() << c.name << (phase ? ", odd" : ", even"));
      Poke(0x0070, {0x60, 0xFE});
      m.cpu = Cpu6502{0x00, 0x00, 0x00, 0xFF, 0x1000, 0, 0x04};
      ClockAt(1000 + phase);
      for (size_t i = 0; i < c.code.size(); ++i) m.memory_map.ram[0x1000 + i] = c.code[i];
      const StepResult r = Step();
      EXPECT_EQ(r.cycles, phase ? c.odd : c.even);
      // What the instruction put on the clock itself, and what it leaves
      // to the run loop: the cycles after its last I/O access.
      EXPECT_EQ(m.run_loop.cycles_total, 1000u + phase + r.counted);
      EXPECT_LE(r.counted, r.cycles);
    }
  }
}

// When the VIA's handler runs, its clock stands at the cycle the access
// begins on: T1 read at that count.
struct AccessCycleCase {
  const char* name;
  std::vector<uint8_t> code;
  int phase;
  int cycles_before;  // the 2 MHz cycles counted when the VIA sees the read
};

TEST_F(BusTimingTest, AVia1ReadSeesTheCounterAtItsOwnCycle) {
  const AccessCycleCase cases[] = {
      {"LDA &FE64 from even: cycle 4 waits to 5", {0xAD, 0x64, 0xFE}, 0, 4},
      {"LDA &FE64 from odd: cycle 4 begins on an even count", {0xAD, 0x64, 0xFE}, 1, 3},
      {"LDA (&70),Y from odd: cycle 5 waits", {0xB1, 0x70}, 1, 5},
      {"LDA &FE64,X from even", {0xBD, 0x64, 0xFE}, 0, 4},
  };
  for (const AccessCycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Poke(0x0070, {0x64, 0xFE});
    m.cpu = Cpu6502{0x00, 0x00, 0x00, 0xFF, 0x1000, 0, 0x04};
    ClockAt(2000 + c.phase);
    // T1 loaded with 1000 now, in VIA cycle w: it reads 1000 in w + 1 and
    // one less each VIA cycle after.
    ViaWrite(m, m.user_via, kViaT1CL, 0xE8);
    ViaWrite(m, m.user_via, kViaT1CH, 0x03);
    const uint64_t w = ViaCycleNow(m.via_clock);
    for (size_t i = 0; i < c.code.size(); ++i) m.memory_map.ram[0x1000 + i] = c.code[i];
    Step();
    const uint64_t v =
        (2000 + c.phase + c.cycles_before) / 2;  // a 1 MHz access begins on an even count
    EXPECT_EQ(m.cpu.a, static_cast<uint8_t>(1000 - (v - (w + 1))));
  }
}

// The indexed forms' extra cycle reads the uncorrected address: a VIA there
// sees the read (reading T1's low counter clears its flag).
TEST_F(BusTimingTest, DummyReadsReachTheVia) {
  uint8_t* const user = ViaRegisters(m, m.user_via);
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t x;
    bool clears;
  } cases[] = {
      {"LDA &FEF4,X crossing: reads &FE64 first", {0xBD, 0xF4, 0xFE}, 0x70, true},
      {"LDA &FEF4,X not crossing", {0xBD, 0xF4, 0xFE}, 0x05, false},
      {"STA &FE64,X: the dummy read first", {0x9D, 0x64, 0xFE}, 0x00, true},
      {"STA &FE64: no dummy read", {0x8D, 0x64, 0xFE}, 0x00, false},
      {"STA (&70),Y: the dummy read first", {0x91, 0x70}, 0x00, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    user[kViaIFR] = kViaT1;
    Poke(0x0070, {0x64, 0xFE});
    m.cpu = Cpu6502{0x00, c.x, 0x00, 0xFF, 0x1000, 0, 0x04};
    for (size_t i = 0; i < c.code.size(); ++i) m.memory_map.ram[0x1000 + i] = c.code[i];
    Step();
    EXPECT_EQ((user[kViaIFR] & kViaT1) == 0, c.clears);
  }
}

// A read-modify-write writes the unchanged byte before the new one: LSR on
// the IFR clears the flags it read before writing the shifted byte.
TEST_F(BusTimingTest, ReadModifyWriteWritesTheOldByteFirst) {
  uint8_t* const user = ViaRegisters(m, m.user_via);
  user[kViaIER] = 0;
  user[kViaIFR] = kViaT1 | kViaT2;
  m.cpu = Cpu6502{0x00, 0x00, 0x00, 0xFF, 0x1000, 0, 0x04};
  Run(0x1000, {0x4E, 0x6D, 0xFE});  // LSR &FE6D: writes 0x60, then 0x30
  EXPECT_EQ(user[kViaIFR], 0x00);
  // The same on the page image through a mirror: the final byte stays.
  user[kViaDDRA] = 0x41;
  Run(0x1000, {0x0E, 0x73, 0xFE});  // ASL &FE73, the user VIA's DDRA
  EXPECT_EQ(user[kViaDDRA], 0x82);
}

}  // namespace
