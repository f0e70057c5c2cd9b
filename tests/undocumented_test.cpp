// The undocumented opcodes as the NMOS chip runs them: the read-modify-write
// families in every mode (checked against each family's combined effect),
// the immediate forms (ARR in both modes, SBX, LAS, ANC, ALR, XAA, LXA,
// SBC), SAX, LAX, the SH* stores with their high-byte rule, the NOP forms'
// reads and the halting opcodes. (The alert: tests/illegal_alert_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/cpu.h"
#include "core/disassembler.h"
#include "core/interrupts.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/trace.h"
#include "tests/cpu_fixture.h"

namespace {

// Runs single instructions on the fixture's machine and compares registers, flags, memory and
// cycle counts with expected results. The read-modify-write test crosses the kFamilies table with
// the kModes table, so an expected effect is written once per family and an address once per mode.
// The later tests use rows or examples worked out by hand. Machine state carries over between the
// cases of one test, so a case must set again whatever an earlier one may have changed: usually
// the whole CPU, and the memory map where old bytes could mislead.
struct Mode;

class UndocumentedTest : public MachineTest {
 protected:
  // Writes the zero-page pointer that the two indirect modes need. The operand itself is stored by
  // the caller.
  void SetUpMode(const Mode& mode);
};

// The seven modes of the read-modify-write families, as offsets from the
// family's base opcode, and where each finds its operand for op1 = 0x70,
// op2 = 0x20, X = 4, Y = 5.
struct Mode {
  const char* name;
  // Added to a family's base to form the opcode: RLA abs,X is 0x20 + 0x1F = 0x3F.
  uint8_t offset;
  // The effective address after indexing, which is where the operand is placed and where the
  // result is read back.
  uint16_t address;
  // Instruction bytes, checked through how far the PC moves.
  int length;
};
// For (zp,X), 0x70 + 4 = 0x74 holds the pointer 0x3000. For (zp),Y the pointer at 0x70 is 0x3100,
// and adding Y = 5 gives 0x3105. These addresses hold only for the operand bytes and index values
// used by the test.
const Mode kModes[] = {
    {"(zp,X)", 0x03, 0x3000, 2}, {"zp", 0x07, 0x0070, 2},   {"abs", 0x0F, 0x2070, 3},
    {"(zp),Y", 0x13, 0x3105, 2}, {"zp,X", 0x17, 0x0074, 2}, {"abs,Y", 0x1B, 0x2075, 3},
    {"abs,X", 0x1F, 0x2074, 3},
};

// The expected A, memory byte, C and V after one instruction. N and Z are absent because the test
// derives them from these values.
struct Outcome {
  uint8_t a, m;
  bool c, v;
};

struct Family {
  const char* name;
  uint8_t base;
  bool sets_v;
  // Takes the values before the instruction and returns those after it. The lambdas capture
  // nothing, so they convert to plain function pointers; a family that leaves V alone hands the
  // incoming v back.
  Outcome (*effect)(uint8_t a, uint8_t m, bool c, bool v);
};

// Models the binary add only, so callers must run with D clear. new_m passes through untouched
// because the byte added is not always the byte stored: ISC adds ~r but stores r.
Outcome Adc(uint8_t a, uint8_t m, bool c, uint8_t new_m) {
  const int sum = a + m + c;
  // Overflow is judged on the signed sum: 0x7F + 0x01 is 128, which is above 127, so V is set
  // although the unsigned sum gives no carry.
  const int signed_sum = int8_t(a) + int8_t(m) + c;
  return {uint8_t(sum), new_m, sum > 255, signed_sum < -128 || signed_sum > 127};
}

const Family kFamilies[] = {
    {"SLO", 0x00, false,
     [](uint8_t a, uint8_t m, bool, bool v) {
       // The cast drops the bit shifted out, which is why C is taken from m: 0x81 gives r = 0x02
       // and C = 1.
       const uint8_t r = uint8_t(m << 1);
       return Outcome{uint8_t(a | r), r, (m & 0x80) != 0, v};
     }},
    {"RLA", 0x20, false,
     [](uint8_t a, uint8_t m, bool c, bool v) {
       // The old carry enters at bit 0: m = 0x80 with C = 1 gives r = 0x01 and C = 1 again.
       const uint8_t r = uint8_t(m << 1 | c);
       return Outcome{uint8_t(a & r), r, (m & 0x80) != 0, v};
     }},
    {"SRE", 0x40, false,
     [](uint8_t a, uint8_t m, bool, bool v) {
       const uint8_t r = uint8_t(m >> 1);
       return Outcome{uint8_t(a ^ r), r, (m & 1) != 0, v};
     }},
    {"RRA", 0x60, true,
     [](uint8_t a, uint8_t m, bool c, bool) {
       // The old carry enters at bit 7: m = 0x01 with C = 1 gives r = 0x80.
       const uint8_t r = uint8_t(m >> 1 | c << 7);
       // The carry into the add is the bit just rotated out of m, not the carry the instruction
       // started with.
       return Adc(a, r, (m & 1) != 0, r);
     }},
    {"DCP", 0xC0, false,
     [](uint8_t a, uint8_t m, bool, bool v) {
       const uint8_t r = uint8_t(m - 1);
       // A is only compared, so it comes back unchanged, and C means no borrow in the unsigned
       // comparison with the decremented byte. m = 0x00 wraps to 0xFF, so C is then set only for A
       // = 0xFF.
       return Outcome{a, r, a >= r, v};
     }},
    {"ISC", 0xE0, true,
     [](uint8_t a, uint8_t m, bool c, bool) {
       const uint8_t r = uint8_t(m + 1);
       Outcome o = Adc(a, uint8_t(~r), c, r);  // A - M - (1 - C) = A + ~M + C
       return o;
     }},
};

// Selects by offset, the same for every family; modes other than these two need no pointer.
void UndocumentedTest::SetUpMode(const Mode& mode) {
  // Pointers for (zp,X) at 0x74 and for (zp),Y at 0x70, where they do not
  // disturb the operand of the other modes (each mode is run on its own).
  if (mode.offset == 0x03) m.memory_map.ram[0x74] = 0x00, m.memory_map.ram[0x75] = 0x30;
  if (mode.offset == 0x13) m.memory_map.ram[0x70] = 0x00, m.memory_map.ram[0x71] = 0x31;
}

// Six families, seven modes, 64 pairs of A and operand and four C/V pairs make 10,752 runs. The
// ASSERT forms stop at the first mismatch, and the trace message names the failing combination.
TEST_F(UndocumentedTest, ReadModifyWriteFamiliesInEveryMode) {
  // Chosen for the edges: zero, both sides of the sign change, bytes with bit 0 or bit 7 set, and
  // 0xFF, which wraps when incremented.
  const uint8_t values[] = {0x00, 0x01, 0x40, 0x7F, 0x80, 0x81, 0xC3, 0xFF};
  for (const Family& f : kFamilies) {
    for (const Mode& mode : kModes) {
      const uint8_t opcode = uint8_t(f.base + mode.offset);
      for (uint8_t a : values) {
        for (uint8_t operand : values) {
          for (bool c : {false, true}) {
            for (bool v : {false, true}) {
              SCOPED_TRACE(testing::Message() << f.name << " " << mode.name << " a=" << int(a)
                                              << " m=" << int(operand) << " c=" << c << " v=" << v);
              // Needed for every run: the zp and zp,X modes put their operands at 0x70 and 0x74,
              // over the pointers an earlier run left there.
              SetUpMode(mode);
              m.memory_map.ram[mode.address] = operand;
              m.memory_map.ram[0x01FF] = 0xEE;
              m.memory_map.ram[0x01FE] = 0xEE;
              m.cpu = Cpu6502{a,
                              0x04,
                              0x05,
                              0xFF,
                              0x1000,
                              0,
                              uint8_t(0x04 | (c ? kFlagC : 0) | (v ? kFlagV : 0))};
              // Three bytes are placed even for two-byte modes; the PC check then shows that the
              // last one was not consumed.
              Poke(0x1000, {opcode, 0x70, 0x20});
              const StepResult r = StepInstruction(m, false);
              const Outcome want = f.effect(a, operand, c, v);
              ASSERT_FALSE(r.crashed);
              ASSERT_EQ(m.memory_map.ram[mode.address], want.m);
              ASSERT_EQ(m.cpu.a, want.a);
              ASSERT_EQ(C(), want.c);
              ASSERT_EQ(V(), want.v);
              // N and Z come from the last instruction: ORA/AND/EOR/ADC/SBC
              // give them from A, CMP from A - M.
              const uint8_t nz_from = f.base == 0xC0 ? uint8_t(a - want.m) : want.a;
              // For DCP the difference matters, not A: A = 0x80 and operand 0x81 store 0x80, so
              // the difference is 0 and Z is set although A is not zero.
              ASSERT_EQ(Z(), nz_from == 0);
              ASSERT_EQ(N(), (nz_from & 0x80) != 0);
              ASSERT_EQ(m.cpu.x, 0x04);
              ASSERT_EQ(m.cpu.y, 0x05);
              ASSERT_EQ(m.cpu.s, 0xFF);
              ASSERT_EQ(m.cpu.flags & (kFlagI | kFlagD), kFlagI);
              ASSERT_EQ(m.memory_map.ram[0x01FE], 0xEE);  // nothing pushed
              ASSERT_EQ(m.cpu.pc, 0x1000 + mode.length);
              // No mode here crosses a page (0x2070 + 5, 0x3100 + 5), so the table's count must
              // match exactly.
              ASSERT_EQ(r.cycles, kOpcodeCycles[opcode]);
              ASSERT_EQ(r.effective_address, mode.address);
            }
          }
        }
      }
    }
  }
}

TEST_F(UndocumentedTest, RraAndIscFollowTheDecimalFlag) {
  // RRA and ISC finish with ADC and SBC, which follow the D flag.
  Poke(0x0070, {0x09});
  m.cpu.a = 0x01;
  m.cpu.flags = 0x04 | kFlagD;
  Run(0x1000, {0x67, 0x70});  // RRA zp: M = 0x04, C = 1; A = 01 + 04 + 1 = 06 decimal
  EXPECT_EQ(Peek(0x0070), 0x04);
  EXPECT_EQ(m.cpu.a, 0x06);
  Poke(0x0070, {0x09});
  m.cpu.a = 0x20;
  m.cpu.flags = 0x04 | kFlagD | kFlagC;
  // The low digit 0 - A borrows: -10 less the adjustment of 6 leaves digit 0, and the high digit
  // falls from 2 to 1. A binary subtraction would give 0x16.
  Run(0x1000, {0xE7, 0x70});  // ISC zp: M = 0x0A; 20 - 0A decimal-adjusted
  EXPECT_EQ(Peek(0x0070), 0x0A);
  EXPECT_EQ(m.cpu.a, 0x10);
  EXPECT_TRUE(C());
}

TEST_F(UndocumentedTest, SloZeroPageExample) {
  Poke(0x0070, {0x81});
  m.cpu.a = 0x01;
  m.cpu.s = 0xF0;
  // Marks the byte a push would overwrite with S at 0xF0, so the final check can show the stack
  // was untouched.
  Poke(0x01F0, {0xEE});
  Run(0x1000, {0x07, 0x70});
  EXPECT_EQ(Peek(0x0070), 0x02);
  EXPECT_EQ(m.cpu.a, 0x03);
  EXPECT_TRUE(C());
  EXPECT_FALSE(N());
  EXPECT_FALSE(Z());
  EXPECT_EQ(m.cpu.s, 0xF0);
  EXPECT_EQ(Peek(0x01F0), 0xEE);
}

TEST_F(UndocumentedTest, DcpAndIscExamples) {
  Poke(0x0070, {0x05});
  m.cpu.a = 0x04;
  // DCP lowers 0x05 to 0x04, which equals A, so Z and C are set. The 0x99 behind the two-byte
  // instruction must survive.
  Run(0x1000, {0xC7, 0x70, 0x99});
  EXPECT_EQ(Peek(0x0070), 0x04);
  EXPECT_TRUE(Z());
  EXPECT_TRUE(C());
  EXPECT_EQ(Peek(0x1002), 0x99);
  Poke(0x0070, {0xFF});
  m.cpu.a = 0x05;
  m.cpu.flags = 0x04 | kFlagC;
  // 0xFF wraps to 0x00, and subtracting 0 with C set leaves A at 0x05.
  Run(0x1000, {0xE7, 0x70});
  EXPECT_EQ(Peek(0x0070), 0x00);
  EXPECT_EQ(m.cpu.a, 0x05);
}

// The indexed forms other than (zp,X) use Y: 0xB7 reads 0x70 + 5 = 0x75, not 0x74.
TEST_F(UndocumentedTest, LaxLoadsAAndX) {
  const struct {
    uint8_t opcode;
    uint16_t address;
  } forms[] = {
      {0xA3, 0x3000}, {0xA7, 0x0070}, {0xAF, 0x2070},
      {0xB3, 0x3105}, {0xB7, 0x0075}, {0xBF, 0x2075},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(testing::Message() << std::hex << int(f.opcode));
    // A fresh map for each form, so that a 0x9C left by an earlier one cannot be loaded from a
    // wrong address.
    InitMemoryMap(m.memory_map);
    if (f.opcode == 0xA3) Poke(0x0074, {0x00, 0x30});
    if (f.opcode == 0xB3) Poke(0x0070, {0x00, 0x31});
    m.memory_map.ram[f.address] = 0x9C;
    m.cpu = Cpu6502{0, 0x04, 0x05, 0xFF, 0x1000, 0, 0x04};
    const StepResult r = Run(0x1000, {f.opcode, 0x70, 0x20});
    EXPECT_EQ(m.cpu.a, 0x9C);
    EXPECT_EQ(m.cpu.x, 0x9C);
    EXPECT_TRUE(N());
    EXPECT_EQ(m.cpu.s, 0xFF);
    EXPECT_EQ(r.cycles, kOpcodeCycles[f.opcode]);
  }
}

// The immediate forms, each from a given A, X, S, C, D and V.
struct ImmediateCase {
  const char* name;
  uint8_t opcode, imm, a, x;
  bool c, d;
  // want_x is compared only for SBX, LXA and XAA.
  uint8_t want_a, want_x;
  // want_v is compared only for ARR and SBC, so its value in other rows has no effect.
  bool want_c, want_v, want_n, want_z;
};

TEST_F(UndocumentedTest, ImmediateForms) {
  // Binary ARR with 0xFF and 0x80: the AND gives 0x80, rotated with C = 0 to 0x40; bit 6 sets C,
  // and bits 6 and 5 differ, so V is set. Decimal ARR with 0xFF and 0xFF: 0x7F after the rotate,
  // the low digit plus 6 gives 0x75, the high digit plus 6 gives 0xD5 and sets C. SBX takes 0x10
  // from 0xF0 & 0x3C = 0x30, leaving 0x20. XAA is (0x00 | 0xEE) & 0x35 & 0x0F = 0x04, while the
  // LXA rows expect the operand itself.
  const ImmediateCase cases[] = {
      {"ANC 0B sets C from N", 0x0B, 0x8F, 0xF0, 0, false, false, 0x80, 0, true, false, true,
       false},
      {"ANC 2B", 0x2B, 0x0F, 0xF0, 0, true, false, 0x00, 0, false, false, false, true},
      {"ALR", 0x4B, 0x03, 0x0F, 0, false, false, 0x01, 0, true, false, false, false},
      {"ARR C from bit 6, V from 6^5", 0x6B, 0xFF, 0xFF, 0, true, false, 0xFF, 0, true, false, true,
       false},
      {"ARR V set, C clear", 0x6B, 0x40, 0xFF, 0, false, false, 0x20, 0, false, true, false, false},
      {"ARR V and C set", 0x6B, 0x80, 0xFF, 0, false, false, 0x40, 0, true, true, false, false},
      {"ARR decimal, both digits adjusted", 0x6B, 0xFF, 0xFF, 0, false, true, 0xD5, 0, true, false,
       false, false},
      {"ARR decimal, low digit only", 0x6B, 0xFF, 0x05, 0, false, true, 0x08, 0, false, false,
       false, false},
      {"ARR decimal, N is the old C", 0x6B, 0xFF, 0x00, 0, true, true, 0x80, 0, false, false, true,
       false},
      {"ARR decimal, Z from the rotated byte", 0x6B, 0xFF, 0x00, 0, false, true, 0x00, 0, false,
       false, false, true},
      {"SBX no borrow in", 0xCB, 0x10, 0xF0, 0x3C, false, false, 0xF0, 0x20, true, false, false,
       false},
      {"SBX borrow out", 0xCB, 0x31, 0xF0, 0x3C, true, false, 0xF0, 0xFF, false, false, true,
       false},
      {"SBX ignores D", 0xCB, 0x09, 0xFF, 0x10, false, true, 0xFF, 0x07, true, false, false, false},
      {"SBC EB binary", 0xEB, 0x20, 0x50, 0, true, false, 0x30, 0, true, false, false, false},
      {"SBC EB decimal", 0xEB, 0x21, 0x50, 0, true, true, 0x29, 0, true, false, false, false},
      {"XAA with K = 0xEE", 0x8B, 0x0F, 0x00, 0x35, false, false, 0x04, 0x35, false, false, false,
       false},
      {"XAA with A = 0xFF", 0x8B, 0x0F, 0xFF, 0x35, false, false, 0x05, 0x35, false, false, false,
       false},
      {"LXA loads A and X", 0xAB, 0x3C, 0x00, 0x11, false, false, 0x3C, 0x3C, false, false, false,
       false},
      {"LXA #0", 0xAB, 0x00, 0x55, 0x11, false, false, 0x00, 0x00, false, false, false, true},
  };
  for (const ImmediateCase& c : cases) {
    SCOPED_TRACE(c.name);
    m.cpu = Cpu6502{
        c.a, c.x, 0, 0xFF, 0x1000, 0, uint8_t(0x04 | (c.c ? kFlagC : 0) | (c.d ? kFlagD : 0))};
    const StepResult r = Run(0x1000, {c.opcode, c.imm});
    EXPECT_EQ(m.cpu.a, c.want_a);
    if (c.opcode == 0xCB || c.opcode == 0xAB || c.opcode == 0x8B) {
      EXPECT_EQ(m.cpu.x, c.want_x);
    }
    EXPECT_EQ(C(), c.want_c);
    if (c.opcode == 0x6B || c.opcode == 0xEB) {
      EXPECT_EQ(V(), c.want_v);
    }
    EXPECT_EQ(N(), c.want_n);
    EXPECT_EQ(Z(), c.want_z);
    EXPECT_EQ(r.cycles, 2);
    EXPECT_EQ(m.cpu.pc, 0x1002);
  }
  // SBX leaves V alone.
  m.cpu = Cpu6502{0xF0, 0x3C, 0, 0xFF, 0x1000, 0, uint8_t(0x04 | kFlagV)};
  Run(0x1000, {0xCB, 0x10});
  EXPECT_TRUE(V());
}

TEST_F(UndocumentedTest, LasAndsMemoryWithS) {
  Poke(0x2105, {0xF7});
  m.cpu = Cpu6502{0, 0, 0x05, 0x3F, 0x1000, 0, 0x04};
  // 0xF7 & 0x3F = 0x37 goes to A, X and S alike.
  StepResult r = Run(0x1000, {0xBB, 0x00, 0x21});
  EXPECT_EQ(m.cpu.a, 0x37);
  EXPECT_EQ(m.cpu.x, 0x37);
  EXPECT_EQ(m.cpu.s, 0x37);
  EXPECT_EQ(r.cycles, 4);
  Poke(0x2204, {0x80});
  m.cpu = Cpu6502{0, 0, 0x14, 0xFF, 0x1000, 0, 0x04};
  // 0x21F0 + 0x14 = 0x2204, and the page crossing costs the fifth cycle.
  r = Run(0x1000, {0xBB, 0xF0, 0x21});  // crosses into 0x2204
  EXPECT_EQ(m.cpu.s, 0x80);
  EXPECT_TRUE(N());
  EXPECT_EQ(r.cycles, 5);
}

TEST_F(UndocumentedTest, SaxStoresAAndXWithoutTouchingTheFlags) {
  const struct {
    uint8_t opcode;
    uint16_t address;
    int cycles;
  } forms[] = {{0x87, 0x0070, 3}, {0x8F, 0x2070, 4}, {0x97, 0x0075, 4}, {0x83, 0x3000, 6}};
  for (const auto& f : forms) {
    SCOPED_TRACE(testing::Message() << std::hex << int(f.opcode));
    // Written again for each form because 0x97 stores at 0x70 + Y = 0x75, the pointer's high byte;
    // without this, 0x83 would follow a pointer to 0x0400.
    Poke(0x0074, {0x00, 0x30});
    // Different N/Z sources on entry show that the store leaves them as they were, whatever A & X
    // is.
    for (const uint8_t nz : {uint8_t(0), uint8_t(kFlagZ), uint8_t(kFlagN)}) {
      m.cpu = Cpu6502{0x8C, 0x04, 0x05, 0xFF, 0x1000, nz, 0x04};
      const StepResult r = Run(0x1000, {f.opcode, 0x70, 0x20});
      EXPECT_EQ(Peek(f.address), 0x04);
      EXPECT_EQ(m.cpu.nz, nz);
      EXPECT_EQ(m.cpu.a, 0x8C);
      EXPECT_EQ(r.cycles, f.cycles);
    }
  }
  // Above 0x7FFF the store is routed: the ROM keeps its byte.
  m.memory_map.ram[0xC000] = 0x77;
  // A still holds 0x8C, so the store would put 0x04 over the 0x77 if it reached the byte.
  m.cpu.x = 0x04;
  Poke(0x0074, {0x00, 0xC0});
  Run(0x1000, {0x83, 0x70});
  EXPECT_EQ(Peek(0xC000), 0x77);
}

// SHA, SHX, SHY and TAS store the register ANDed with the base address's
// high byte + 1; when the index carries, that byte is also the page written.
struct HighAndCase {
  const char* name;
  // The operand bytes as they follow the opcode. For SHA (zp),Y, low is the zero-page pointer's
  // address and high is not part of the instruction.
  uint8_t opcode, low, high;
  uint8_t a, x, y;
  uint16_t address;
  uint8_t value;
  // S afterwards. It starts at 0xFF, and TAS alone changes it, to A & X: 0xF3 & 0x3F = 0x33.
  uint8_t s;
};

TEST_F(UndocumentedTest, HighByteStores) {
  // SHX without a carry: 0x12F0 + 5 = 0x12F5 receives 0x0F & 0x13 = 0x03. With Y = 0x20 the sum is
  // 0x1310, but the stored byte 0x03 replaces the page, so the write lands at 0x0310. SHY crossing
  // works alike: 0x13 & 0x21 = 0x01 goes to 0x0110.
  const HighAndCase cases[] = {
      {"SHX abs,Y", 0x9E, 0xF0, 0x12, 0, 0x0F, 0x05, 0x12F5, 0x03, 0xFF},
      {"SHX abs,Y crossing writes page X & (H+1)", 0x9E, 0xF0, 0x12, 0, 0x0F, 0x20, 0x0310, 0x03,
       0xFF},
      {"SHY abs,X", 0x9C, 0xF0, 0x20, 0, 0x05, 0xFF, 0x20F5, 0x21, 0xFF},
      {"SHY abs,X crossing", 0x9C, 0xF0, 0x20, 0, 0x20, 0x13, 0x0110, 0x01, 0xFF},
      {"SHA abs,Y", 0x9F, 0x10, 0x20, 0xF3, 0x3F, 0x02, 0x2012, 0x21, 0xFF},
      {"SHA (zp),Y", 0x93, 0x70, 0x00, 0xF3, 0x3F, 0x02, 0x2012, 0x21, 0xFF},
      {"TAS abs,Y", 0x9B, 0x10, 0x20, 0xF3, 0x3F, 0x02, 0x2012, 0x21, 0x33},
  };
  for (const HighAndCase& c : cases) {
    SCOPED_TRACE(c.name);
    InitMemoryMap(m.memory_map);
    Poke(0x0070, {0x10, 0x20});  // the (zp),Y pointer: 0x2010
    m.cpu = Cpu6502{c.a, c.x, c.y, 0xFF, 0x1000, 0, 0x04};
    const StepResult r = Run(0x1000, {c.opcode, c.low, c.high});
    EXPECT_EQ(Peek(c.address), c.value);
    EXPECT_EQ(m.cpu.s, c.s);
    EXPECT_EQ(r.cycles, kOpcodeCycles[c.opcode]);
    EXPECT_EQ(m.cpu.pc, 0x1000 + kOpcodeLength[c.opcode]);
  }
  // Above the RAM the store is routed: the operating-system image keeps its byte.
  m.memory_map.ram[0xD005] = 0x42;
  m.cpu = Cpu6502{0, 0x05, 0xFF, 0xFF, 0x1000, 0, 0x04};
  // The target is 0xD000 + 5 with no carry, and the byte offered is 0xFF & 0xD1 = 0xD1, which
  // differs from the 0x42 in place.
  Run(0x1000, {0x9C, 0x00, 0xD0});
  EXPECT_EQ(Peek(0xD005), 0x42);
}

TEST_F(UndocumentedTest, NopFormsMakeTheirModesReads) {
  const uint8_t nops[] = {0x04, 0x44, 0x64, 0x0C, 0x14, 0x34, 0x54, 0x74, 0xD4,
                          0xF4, 0x1A, 0x3A, 0x5A, 0x7A, 0xDA, 0xFA, 0x1C, 0x3C,
                          0x5C, 0x7C, 0xDC, 0xFC, 0x80, 0x82, 0x89, 0xC2, 0xE2};
  uint8_t* const user = ViaRegisters(m, m.user_via);
  for (uint8_t op : nops) {
    SCOPED_TRACE(testing::Message() << std::hex << int(op));
    // Operand 0xFE64, the user VIA's T1 counter: reading it clears the T1 flag.
    user[kViaIFR] = kViaT1;
    // X is 0 so that the absolute,X forms also address exactly 0xFE64. An N/Z source of 0x80 with
    // flags 0x45 makes P 0xC5.
    m.cpu = Cpu6502{0x12, 0x00, 0x02, 0xFF, 0x1000, 0x80, 0x45};
    Run(0x1000, {op, 0x64, 0xFE});
    EXPECT_EQ(m.cpu.pc, 0x1000 + kOpcodeLength[op]);
    EXPECT_EQ(m.cpu.a, 0x12);
    EXPECT_EQ(m.cpu.x, 0x00);
    EXPECT_EQ(m.cpu.y, 0x02);
    EXPECT_EQ(m.cpu.s, 0xFF);
    EXPECT_EQ(P(), 0xC5);
    // Low digit C marks the absolute and absolute,X forms. The others take 0x64 as a zero-page
    // address or immediate byte, or have no operand, so the timer flag must stay set.
    const bool reads_absolute = (op & 0x0F) == 0x0C;
    EXPECT_EQ((user[kViaIFR] & kViaT1) == 0, reads_absolute);
  }
  // The absolute,X forms take the page-crossing cycle.
  m.cpu.x = 0x20;
  // 0x20F0 + 0x20 crosses into 0x2110; with X = 1 below, 0x20F1 stays on the page.
  EXPECT_EQ(Run(0x1000, {0x1C, 0xF0, 0x20}).cycles, 5);
  m.cpu.x = 0x01;
  EXPECT_EQ(Run(0x1000, {0x1C, 0xF0, 0x20}).cycles, 4);
  EXPECT_EQ(Run(0x1000, {0x0C, 0xF0, 0x20}).cycles, 4);
}

TEST_F(UndocumentedTest, AReadModifyWriteOnTheIoPageGoesThroughTheHandlers) {
  ViaRegisters(m, m.user_via)[kViaDDRA] = 0x41;
  m.cpu.a = 0x10;
  // 0x41 shifts to 0x82 with no carry out, and A becomes 0x10 | 0x82 = 0x92.
  Run(0x1000, {0x0F, 0x63, 0xFE});  // SLO 0xFE63, the user VIA's DDRA
  EXPECT_EQ(ViaRegisters(m, m.user_via)[kViaDDRA], 0x82);
  EXPECT_EQ(m.cpu.a, 0x92);
  EXPECT_FALSE(C());
}

TEST_F(UndocumentedTest, OnlyTheHaltingOpcodesCrashAndTheyChangeNothing) {
  int undocumented = 0;
  for (int op = 0; op < 256; ++op) {
    char text[kDisassemblyTextSize];
    DisassembleInstruction(uint8_t(op), 0x10, 0x20, 0x1000, text);
    if (IsUndocumented(text)) ++undocumented;
    SCOPED_TRACE(testing::Message() << std::hex << op);
    // Some opcodes store to memory, so the map is rebuilt before each one; the zero checks for
    // halting opcodes depend on that.
    InitMemoryMap(m.memory_map);
    Poke(0x0070, {0x00, 0x30});
    m.cpu = Cpu6502{0x81, 0x42, 0x24, 0xF0, 0x2000, 0x80, 0x45};
    const StepResult r = Run(0x2000, {uint8_t(op), 0x70, 0x30});
    // Twelve opcodes: the sixteen ending in 2, less 0x82, 0xC2 and 0xE2, which are NOPs, and 0xA2,
    // which is LDX immediate.
    const bool halting =
        (op & 0x0F) == 0x02 && op != 0x82 && op != 0xA2 && op != 0xC2 && op != 0xE2;
    EXPECT_EQ(r.crashed, halting);
    if (halting) {
      // The PC stays on the halting opcode itself instead of moving past it.
      EXPECT_EQ(m.cpu.pc, 0x2000);
      EXPECT_EQ(m.cpu.a, 0x81);
      EXPECT_EQ(m.cpu.x, 0x42);
      EXPECT_EQ(m.cpu.y, 0x24);
      EXPECT_EQ(m.cpu.s, 0xF0);
      EXPECT_EQ(P(), 0xC5);
      EXPECT_EQ(Peek(0x3000), 0x00);
      EXPECT_EQ(Peek(0x01F0), 0x00);
    }
  }
  // The 256 opcodes less the 151 documented ones; this checks the disassembler's marking, not the
  // CPU.
  EXPECT_EQ(undocumented, 105);
}

}  // namespace
