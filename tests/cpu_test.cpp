// The documented NMOS 6502 instruction set: lengths, cycles, penalties,
// addressing routes, flags of every group, stack and control flow.
#include "core/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "tests/cpu_fixture.h"

namespace {

// Base cycle counts of the NMOS 6502; the halting column is given 2.
// clang-format off
const uint8_t kExpectedCycles[16][16] = {
    {7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6},
    {2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7},
    {6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6},
    {2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7},
    {6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6},
    {2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7},
    {6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6},
    {2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7},
    {2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4},
    {2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5},
    {2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4},
    {2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4},
    {2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6},
    {2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7},
    {2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6},
    {2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7},
};
// clang-format on

// Length by addressing mode: the columns of the 6502's opcode matrix, with
// the exceptions (length 0: sets pc or halts; relative; the x9/xB columns of
// the odd rows are abs,Y).
int ExpectedLength(int op) {
  const int row = op >> 4, col = op & 0x0F;
  switch (op) {
    case 0x00:
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x4C:
    case 0x6C: return 0;
    default: break;
  }
  if (col == 0x02) return (op == 0x82 || op == 0xA2 || op == 0xC2 || op == 0xE2) ? 2 : 0;
  if (col == 0x00) return 2;  // branches on odd rows, immediate forms (80, A0, C0, E0)
  if (col == 0x08 || col == 0x0A) return 1;
  if (col == 0x09 || col == 0x0B) return (row & 1) ? 3 : 2;
  if (col >= 0x0C) return 3;
  return 2;  // (zp,X), (zp),Y, zp, zp,X, zp,Y
}

bool IsHalting(int op) {
  return (op & 0x0F) == 0x02 && ExpectedLength(op) == 0;
}

class CpuTest : public MachineTest {
 protected:
  // The registers, and the clock at an even count (the 1 MHz bus's phase).
  void Reset() {
    m.cpu = Cpu6502{0, 0, 0, 0xFF, 0x1000, 0, 0x04};
    m.run_loop.cycles_total = 0;
  }
  // Runs from pc until it reaches stop; false if it takes too many steps.
  bool RunUntil(uint16_t stop, int max_steps = 100000) {
    for (int i = 0; i < max_steps; ++i) {
      if (m.cpu.pc == stop) return true;
      const StepResult r = StepInstruction(m, false);
      if (r.crashed) return false;
    }
    return false;
  }
};

// Every opcode, run once in a neutral setting (no page crossing, branch not
// taken): its base cycles, its length and, for fatal opcodes, the crash.
TEST_F(CpuTest, EveryOpcodeHasTheTableCyclesAndLength) {
  for (int op = 0; op < 256; ++op) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << op);
    Reset();
    Poke(0x0010, {0x00, 0x20});  // pointer 0x2000 for (zp,X) and (zp),Y
    Poke(0xFFFE, {0x00, 0x30});
    // Branch conditions chosen so that the branch is not taken.
    switch (op) {
      case 0x10: m.cpu.nz = kFlagN; break;
      case 0x50: m.cpu.flags |= kFlagV; break;
      case 0x90: m.cpu.flags |= kFlagC; break;
      case 0xD0: m.cpu.nz = kFlagZ; break;
      default: break;
    }
    const StepResult r = Run(0x1000, {uint8_t(op), 0x10, 0x20});
    EXPECT_EQ(kOpcodeCycles[op], kExpectedCycles[op >> 4][op & 0x0F]);
    EXPECT_EQ(kOpcodeLength[op], ExpectedLength(op));
    EXPECT_EQ(r.cycles, kExpectedCycles[op >> 4][op & 0x0F]);
    EXPECT_EQ(r.opcode, op);
    EXPECT_EQ(r.address, 0x1000);
    EXPECT_EQ(r.crashed, IsHalting(op));
    if (IsHalting(op)) {
      EXPECT_EQ(m.cpu.pc, 0x1000);
    } else if (op == 0x20 || op == 0x4C) {
      EXPECT_EQ(m.cpu.pc, 0x2010);
    } else if (op == 0x00) {
      EXPECT_EQ(m.cpu.pc, 0x3000);
    } else if (ExpectedLength(op) != 0) {
      EXPECT_EQ(m.cpu.pc, 0x1000 + ExpectedLength(op));
    }
  }
}

// Every opcode with its index register left in the page and carried out of
// it: the reads of the indexed modes ((zp),Y, abs,Y, abs,X, the undocumented
// LAX, LAS and NOP among them) take one more cycle when they carry; stores,
// read-modify-writes and the rest never do. Branches are not taken here.
TEST_F(CpuTest, EveryOpcodeWithAndWithoutAPageCrossing) {
  const uint8_t kCrossPenalty[] = {
      0x11, 0x31, 0x51, 0x71, 0x91 /* store: none */,
      0xB1, 0xD1, 0xF1, 0xB3, 0x19,
      0x39, 0x59, 0x79, 0xB9, 0xD9,
      0xF9, 0xBE, 0xBF, 0xBB, 0x1D,
      0x3D, 0x5D, 0x7D, 0xBD, 0xDD,
      0xFD, 0xBC, 0x1C, 0x3C, 0x5C,
      0x7C, 0xDC, 0xFC,
  };
  auto penalised = [&](int op) {
    if (op == 0x91) return false;
    for (uint8_t p : kCrossPenalty)
      if (p == op) return true;
    return false;
  };
  for (int op = 0; op < 256; ++op) {
    if ((op & 0x1F) == 0x10) continue;  // branches: their own test
    for (bool cross : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "opcode 0x" << std::hex << op << (cross ? " crossing" : ""));
      Reset();
      // Every zero-page pointer at an even address is 0x20F0.
      for (int i = 0; i < 256; i += 2) Poke(uint16_t(i), {0xF0, 0x20});
      Poke(0xFFFE, {0x00, 0x30});
      m.cpu.x = m.cpu.y = cross ? 0xA0 : 0x01;
      m.cpu.nz = kFlagZ;  // BEQ-style conditions hold, the BNE ones do not
      const StepResult r = Run(0x1000, {uint8_t(op), 0x70, 0x20});  // abs 0x2070, (zp) 0x20F0
      const int want = kExpectedCycles[op >> 4][op & 0x0F] + (cross && penalised(op) ? 1 : 0);
      EXPECT_EQ(r.cycles, want);
    }
  }
}

// ---- Addressing modes and routes ----

struct ReadCase {
  const char* name;
  std::vector<uint8_t> code;
  uint8_t x, y;
  uint16_t data_address;  // where the operand must come from
  int cycles;
  bool io = false;  // the byte is what the I/O page answers (FRED and JIM: the empty bus)
};

TEST_F(CpuTest, AddressingModesReadFromTheRightPlace) {
  const ReadCase cases[] = {
      // From an even cycle count: the dummy read of 0xFE00 (1 MHz) waits a
      // cycle and takes two.
      {"LDA 0xFEFF,Y Y=1 reads 0xFF00 from ram", {0xB9, 0xFF, 0xFE}, 0, 1, 0xFF00, 7},
      {"LDA 0xFDFF,Y Y=1 reads the I/O page", {0xB9, 0xFF, 0xFD}, 0, 1, 0xFE00, 8, true},
      {"LDA 0xFEE3 reads the I/O page", {0xAD, 0xE3, 0xFE}, 0, 0, 0xFEE3, 4, true},
      {"LDA 0xFD40 reads JIM's empty bus", {0xAD, 0x40, 0xFD}, 0, 0, 0xFD40, 6, true},
      {"LDA 0xFF00 reads ram", {0xAD, 0x00, 0xFF}, 0, 0, 0xFF00, 4},
      {"LDA (0xFF),Y pointer from 0x00FF and 0x0000", {0xB1, 0xFF}, 0, 0, 0x3456, 5},
      {"LDA 0xF0,X X=0x20 wraps to 0x0010", {0xB5, 0xF0}, 0x20, 0, 0x0010, 4},
      {"LDX 0xF0,Y Y=0x20 wraps to 0x0010", {0xB6, 0xF0}, 0, 0x20, 0x0010, 4},
      {"LDA (0xFE,X) X=1 pointer from 0x00FF and 0x0000", {0xA1, 0xFE}, 1, 0, 0x3456, 6},
      {"LDA (0x80,X) X=0x90 pointer wraps to 0x0010", {0xA1, 0x80}, 0x90, 0, 0x2345, 6},
      {"LDA 0xFFFF,X X=2 wraps to 0x0001", {0xBD, 0xFF, 0xFF}, 2, 0, 0x0001, 5},
      {"LDA 0x1234 absolute", {0xAD, 0x34, 0x12}, 0, 0, 0x1234, 4},
      {"LDA 0x12 zero page", {0xA5, 0x12}, 0, 0, 0x0012, 3},
      {"LDA (0x40),Y crossing", {0xB1, 0x40}, 0, 0x20, 0x2510, 6},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    CpuTest::Reset();
    Poke(0x00FF, {0x56});
    Poke(0x0000, {0x34});
    Poke(0x0010, {0x45, 0x23});
    Poke(0x0040, {0xF0, 0x24});
    m.cpu.x = c.x;
    m.cpu.y = c.y;
    m.memory_map.ram[c.data_address] = 0x5A;
    std::vector<uint8_t> code = c.code;
    for (size_t i = 0; i < code.size(); ++i) m.memory_map.ram[0x1000 + i] = code[i];
    const StepResult r = Step();
    const uint8_t loaded = c.code[0] == 0xB6 ? m.cpu.x : m.cpu.a;
    // The I/O page answers through its handler, whatever the page image holds.
    const uint8_t answer =
        (c.data_address >> 8) == 0xFE ? IoRead(m, c.data_address) : uint8_t(c.data_address >> 8);
    EXPECT_EQ(loaded, c.io ? answer : 0x5A);
    EXPECT_EQ(r.effective_address, c.data_address);
    EXPECT_EQ(r.cycles, c.cycles);
  }
}

TEST_F(CpuTest, JmpIndirectTakesTheHighByteFromTheSamePage) {
  Poke(0x12FF, {0x34});
  Poke(0x1200, {0x56});
  Poke(0x1300, {0x99});
  const StepResult r = Run(0x1000, {0x6C, 0xFF, 0x12});
  EXPECT_EQ(m.cpu.pc, 0x5634);
  EXPECT_EQ(r.effective_address, 0x5634);
  EXPECT_EQ(r.cycles, 5);
  Poke(0x1280, {0x78, 0x9A});
  Run(0x1000, {0x6C, 0x80, 0x12});
  EXPECT_EQ(m.cpu.pc, 0x9A78);
}

struct PenaltyCase {
  uint8_t opcode;
  int base;
  bool penalty;  // a page crossing adds one cycle
};

TEST_F(CpuTest, PageCrossingPenaltyOnlyForReads) {
  const PenaltyCase cases[] = {
      {0x1D, 4, true},  {0x19, 4, true},  {0x11, 5, true},  {0x3D, 4, true},  {0x39, 4, true},
      {0x31, 5, true},  {0x5D, 4, true},  {0x59, 4, true},  {0x51, 5, true},  {0x7D, 4, true},
      {0x79, 4, true},  {0x71, 5, true},  {0xBD, 4, true},  {0xB9, 4, true},  {0xB1, 5, true},
      {0xDD, 4, true},  {0xD9, 4, true},  {0xD1, 5, true},  {0xFD, 4, true},  {0xF9, 4, true},
      {0xF1, 5, true},  {0xBE, 4, true},  {0xBC, 4, true},  {0x9D, 5, false}, {0x99, 5, false},
      {0x91, 6, false}, {0x1E, 7, false}, {0x3E, 7, false}, {0x5E, 7, false}, {0x7E, 7, false},
      {0xDE, 7, false}, {0xFE, 7, false}, {0x1C, 4, true},  {0x3C, 4, true},  {0xFC, 4, true},
  };
  for (const PenaltyCase& c : cases) {
    for (bool cross : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "opcode 0x" << std::hex << int(c.opcode) << " cross " << cross);
      CpuTest::Reset();
      Poke(0x0070, {0x80, 0x1F});  // (zp),Y pointer 0x1F80
      m.cpu.x = m.cpu.y = cross ? 0x90 : 0x10;
      const StepResult r = Run(0x1000, {c.opcode, 0x70, 0x1F});  // abs 0x1F70
      EXPECT_EQ(r.cycles, c.base + (cross && c.penalty ? 1 : 0));
    }
  }
}

TEST_F(CpuTest, StoreAndShiftIndexedTakeNoPenalty) {
  m.cpu.x = 0x20;
  EXPECT_EQ(Run(0x1000, {0x9D, 0xF0, 0x1F}).cycles, 5);  // STA 0x1FF0,X
  EXPECT_EQ(Run(0x1000, {0x5E, 0xF0, 0x1F}).cycles, 7);  // LSR 0x1FF0,X
}

// ---- Branches ----

struct BranchCase {
  uint8_t opcode;
  uint8_t nz, flags;
  bool taken;
};

TEST_F(CpuTest, BranchesFollowTheirFlag) {
  const BranchCase cases[] = {
      {0x10, 0x00, 0x00, true},    {0x10, kFlagN, 0x00, false}, {0x30, kFlagN, 0x00, true},
      {0x30, 0x00, 0x00, false},   {0x50, 0x00, 0x00, true},    {0x50, 0x00, kFlagV, false},
      {0x70, 0x00, kFlagV, true},  {0x70, 0x00, 0x00, false},   {0x90, 0x00, 0x00, true},
      {0x90, 0x00, kFlagC, false}, {0xB0, 0x00, kFlagC, true},  {0xB0, 0x00, 0x00, false},
      {0xD0, 0x00, 0x00, true},    {0xD0, kFlagZ, 0x00, false}, {0xF0, kFlagZ, 0x00, true},
      {0xF0, 0x00, 0x00, false},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << int(c.opcode));
    m.cpu.nz = c.nz;
    m.cpu.flags = c.flags;
    const StepResult r = Run(0x1000, {c.opcode, 0x10});
    EXPECT_EQ(m.cpu.pc, c.taken ? 0x1012 : 0x1002);
    EXPECT_EQ(r.effective_address, m.cpu.pc);
    EXPECT_EQ(r.cycles, c.taken ? 3 : 2);
  }
}

struct BranchTimingCase {
  uint16_t address;
  uint8_t offset;
  uint16_t target;
  int cycles;
};

TEST_F(CpuTest, TakenBranchTiming) {
  const BranchTimingCase cases[] = {
      {0x10FD, 0x7F, 0x117E, 4},  // target's page differs from that of the next instruction
      {0x1000, 0x10, 0x1012, 3},
      {0x10FE, 0x00, 0x1100, 3},  // next instruction already in page 0x11
      {0x10FC, 0x02, 0x1100, 4},
      {0x1000, 0xFE, 0x1000, 3},  // branch to itself
      {0x1000, 0x80, 0x0F82, 4},  // backwards into the previous page
      {0xFFF0, 0x20, 0x0012, 4},  // wraps at 16 bits
  };
  for (const BranchTimingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    m.cpu.nz = 0;  // BNE taken
    const StepResult r = Run(c.address, {0xD0, c.offset});
    EXPECT_EQ(m.cpu.pc, c.target);
    EXPECT_EQ(r.effective_address, c.target);
    EXPECT_EQ(r.cycles, c.cycles);
  }
}

// ---- Arithmetic ----

// Reference ADC/SBC in plain signed and unsigned arithmetic.
struct Flags {
  int a;
  bool c, v, n, z;
};

Flags ReferenceAdc(int a, int m, int c) {
  const int sum = a + m + c;
  const int signed_sum = int8_t(a) + int8_t(m) + c;
  return {sum & 0xFF, sum > 255, signed_sum < -128 || signed_sum > 127, (sum & 0x80) != 0,
          (sum & 0xFF) == 0};
}

Flags ReferenceSbc(int a, int m, int c) {
  const int diff = a - m - (1 - c);
  const int signed_diff = int8_t(a) - int8_t(m) - (1 - c);
  return {diff & 0xFF, diff >= 0, signed_diff < -128 || signed_diff > 127, (diff & 0x80) != 0,
          (diff & 0xFF) == 0};
}

TEST_F(CpuTest, BinaryAdcAndSbcAllOperands) {
  Poke(0x1000, {0x69, 0x00, 0xE9, 0x00});
  for (int a = 0; a < 256; ++a) {
    for (int operand = 0; operand < 256; ++operand) {
      for (int c = 0; c < 2; ++c) {
        for (int sbc = 0; sbc < 2; ++sbc) {
          const Flags want = sbc ? ReferenceSbc(a, operand, c) : ReferenceAdc(a, operand, c);
          m.cpu.a = uint8_t(a);
          m.cpu.flags = uint8_t(0x04 | c);
          m.cpu.pc = uint16_t(0x1000 + 2 * sbc);
          m.memory_map.ram[m.cpu.pc + 1] = uint8_t(operand);
          StepInstruction(m, false);
          if (m.cpu.a != want.a || C() != want.c || V() != want.v || N() != want.n ||
              Z() != want.z || (m.cpu.flags & ~(kFlagC | kFlagV)) != 0x04) {
            FAIL() << (sbc ? "SBC" : "ADC") << " a=" << a << " m=" << operand << " c=" << c
                   << " gave a=" << int(m.cpu.a) << " C=" << C() << " V=" << V() << " N=" << N()
                   << " Z=" << Z();
          }
        }
      }
    }
  }
}

// Decimal mode of the NMOS 6502, written out from the rules of its data
// (Bruce Clark's description of the NMOS part): for ADC, A and C from the
// digit-by-digit sum, N and V from the sum after the low digit's adjustment
// taken as signed, Z from the binary sum; for SBC, every flag from the binary
// difference and A from the digit-by-digit difference.
Flags DecimalReference(bool sbc, int a, int b, int c) {
  Flags f{};
  if (!sbc) {
    int al = (a & 0x0F) + (b & 0x0F) + c;
    if (al >= 0x0A) al = ((al + 0x06) & 0x0F) + 0x10;
    int sum = (a & 0xF0) + (b & 0xF0) + al;
    const int signed_sum = int8_t(a & 0xF0) + int8_t(b & 0xF0) + al;
    f.n = (sum & 0x80) != 0;
    f.v = signed_sum < -128 || signed_sum > 127;
    if (sum >= 0xA0) sum += 0x60;
    f.a = uint8_t(sum);
    f.c = sum >= 0x100;
    f.z = ((a + b + c) & 0xFF) == 0;
    return f;
  }
  const int binary = a - b - (1 - c);
  f.c = binary >= 0;
  f.n = (binary & 0x80) != 0;
  f.z = (binary & 0xFF) == 0;
  f.v = ((a ^ b) & (a ^ binary) & 0x80) != 0;
  int al = (a & 0x0F) - (b & 0x0F) + c - 1;
  if (al < 0) al = ((al - 0x06) & 0x0F) - 0x10;
  int difference = (a & 0xF0) - (b & 0xF0) + al;
  if (difference < 0) difference -= 0x60;
  f.a = uint8_t(difference);
  return f;
}

TEST_F(CpuTest, DecimalModeForEveryOperandPairAndCarry) {
  Poke(0x1000, {0x69, 0x00, 0xE9, 0x00});
  for (int a = 0; a < 256; ++a) {
    for (int operand = 0; operand < 256; ++operand) {
      for (int c = 0; c < 2; ++c) {
        for (int sbc = 0; sbc < 2; ++sbc) {
          const Flags want = DecimalReference(sbc, a, operand, c);
          m.cpu.a = uint8_t(a);
          m.cpu.flags = uint8_t(0x04 | kFlagD | c);
          m.cpu.pc = uint16_t(0x1000 + 2 * sbc);
          m.memory_map.ram[m.cpu.pc + 1] = uint8_t(operand);
          StepInstruction(m, false);
          if (m.cpu.a != want.a || C() != want.c || V() != want.v || N() != want.n ||
              Z() != want.z || (m.cpu.flags & ~(kFlagC | kFlagV)) != (0x04 | kFlagD)) {
            FAIL() << (sbc ? "SBC" : "ADC") << " decimal a=" << a << " m=" << operand << " c=" << c
                   << " gave a=" << int(m.cpu.a) << " C=" << C() << " V=" << V() << " N=" << N()
                   << " Z=" << Z() << ", want a=" << int(want.a);
          }
        }
      }
    }
  }
}

struct ArithCase {
  const char* name;
  uint8_t opcode;  // 0x69 ADC # or 0xE9 SBC #
  uint8_t a, m;
  bool c, d, v_before;
  uint8_t result;
  bool c_after, v_after, n_after, z_after;
};

TEST_F(CpuTest, ArithmeticEdgeCases) {
  const ArithCase cases[] = {
      {"ADC 50+50 binary", 0x69, 0x50, 0x50, false, false, false, 0xA0, false, true, true, false},
      // N and V from 0xA0 (after the low digit, before the high one), Z from
      // the binary 0xA0.
      {"ADC 50+50 decimal", 0x69, 0x50, 0x50, false, true, false, 0x00, true, true, true, false},
      {"ADC 00+7F+1 binary", 0x69, 0x00, 0x7F, true, false, false, 0x80, false, true, true, false},
      {"SBC 00-80 binary", 0xE9, 0x00, 0x80, true, false, false, 0x80, false, true, true, false},
      {"SBC 10-01 decimal", 0xE9, 0x10, 0x01, true, true, false, 0x09, true, false, false, false},
      {"SBC 00-01 decimal borrows", 0xE9, 0x00, 0x01, true, true, false, 0x99, false, false, true,
       false},
      // A = 00 and C, but N from 0xA0 and Z from the binary 0x9A.
      {"ADC 99+01 decimal carries", 0x69, 0x99, 0x01, false, true, false, 0x00, true, false, true,
       false},
      // Digits above 9: lo = 0xF + 0xF = 0x1E -> (0x1E + 6) & 0xF + 0x10 = 0x14.
      {"ADC 0F+0F decimal, low digit over 15", 0x69, 0x0F, 0x0F, false, true, false, 0x14, false,
       false, false, false},
      // 0xF0 + 0xF0 = 0x1E0 (N from bit 7) + 0x60 = 0x240: A = 0x40, C.
      {"ADC F0+F0 decimal", 0x69, 0xF0, 0xF0, false, true, false, 0x40, true, false, true, false},
      // lo = 0xA -> 0x10.
      {"ADC 0A+00 decimal", 0x69, 0x0A, 0x00, false, true, false, 0x10, false, false, false, false},
      // lo = -15 -> ((-21) & 0xF) - 0x10 = -5; -5 - 0x60 = -101 = 0x9B. Flags
      // of the binary 0x00 - 0x0F = 0xF1.
      {"SBC 00-0F decimal, negative low digit", 0xE9, 0x00, 0x0F, true, true, false, 0x9B, false,
       false, true, false},
      // lo = 0xC (kept), 0xA0 + 0xC = 0xAC; the flags of the binary 0xAC.
      {"SBC AC-00 decimal", 0xE9, 0xAC, 0x00, true, true, false, 0xAC, true, false, true, false},
  };
  for (const ArithCase& c : cases) {
    SCOPED_TRACE(c.name);
    m.cpu.a = c.a;
    m.cpu.flags =
        uint8_t(0x04 | (c.c ? kFlagC : 0) | (c.d ? kFlagD : 0) | (c.v_before ? kFlagV : 0));
    Run(0x1000, {c.opcode, c.m});
    EXPECT_EQ(m.cpu.a, c.result);
    EXPECT_EQ(C(), c.c_after);
    EXPECT_EQ(V(), c.v_after);
    EXPECT_EQ(N(), c.n_after);
    EXPECT_EQ(Z(), c.z_after);
    EXPECT_EQ(m.cpu.flags & kFlagD, c.d ? kFlagD : 0);
  }
}

TEST_F(CpuTest, ArithmeticOperandFromEveryMode) {
  // ADC through each of its eight forms reads the operand it addresses.
  Poke(0x0020, {0x00, 0x30});  // (zp,X) with X=0x10 at 0x10, pointer 0x3000
  Poke(0x0030, {0x00, 0x31});  // (zp),Y pointer 0x3100
  struct Form {
    std::vector<uint8_t> code;
    uint16_t address;
  } forms[] = {
      {{0x61, 0x10}, 0x3000},       {{0x65, 0x40}, 0x0040},       {{0x69, 0x07}, 0},
      {{0x6D, 0x00, 0x32}, 0x3200}, {{0x71, 0x30}, 0x3101},       {{0x75, 0x40}, 0x0050},
      {{0x79, 0x00, 0x33}, 0x3301}, {{0x7D, 0x00, 0x34}, 0x3410},
  };
  for (const Form& f : forms) {
    m.cpu.a = 0x01;
    m.cpu.x = 0x10;
    m.cpu.y = 0x01;
    m.cpu.flags = 0x04;
    if (f.address) m.memory_map.ram[f.address] = 0x07;
    for (size_t i = 0; i < f.code.size(); ++i) m.memory_map.ram[0x1000 + i] = f.code[i];
    m.cpu.pc = 0x1000;
    StepInstruction(m, false);
    EXPECT_EQ(m.cpu.a, 0x08) << "opcode 0x" << std::hex << int(f.code[0]);
    if (f.address) m.memory_map.ram[f.address] = 0;
  }
}

// ---- Logic, compares, shifts, increments ----

TEST_F(CpuTest, LogicalOperationsAllOperands) {
  const struct {
    uint8_t opcode;
    int (*op)(int, int);
  } ops[] = {
      {0x09, [](int a, int m) { return a | m; }},
      {0x29, [](int a, int m) { return a & m; }},
      {0x49, [](int a, int m) { return a ^ m; }},
  };
  for (const auto& o : ops) {
    for (int a = 0; a < 256; a += 3) {
      for (int operand = 0; operand < 256; ++operand) {
        m.cpu.a = uint8_t(a);
        m.cpu.flags = 0x45;  // C, I, V untouched
        Run(0x1000, {o.opcode, uint8_t(operand)});
        const int want = o.op(a, operand);
        ASSERT_EQ(m.cpu.a, want);
        ASSERT_EQ(Z(), want == 0);
        ASSERT_EQ(N(), (want & 0x80) != 0);
        ASSERT_EQ(m.cpu.flags, 0x45);
      }
    }
  }
}

TEST_F(CpuTest, ComparesAllOperands) {
  for (uint8_t opcode : {uint8_t(0xC9), uint8_t(0xE0), uint8_t(0xC0)}) {
    for (int r = 0; r < 256; ++r) {
      for (int operand = 0; operand < 256; ++operand) {
        m.cpu.a = m.cpu.x = m.cpu.y = 0;
        if (opcode == 0xC9) m.cpu.a = uint8_t(r);
        if (opcode == 0xE0) m.cpu.x = uint8_t(r);
        if (opcode == 0xC0) m.cpu.y = uint8_t(r);
        m.cpu.flags = 0x44;
        Run(0x1000, {opcode, uint8_t(operand)});
        ASSERT_EQ(C(), r >= operand) << int(opcode) << " " << r << " " << operand;
        ASSERT_EQ(Z(), r == operand);
        ASSERT_EQ(N(), ((r - operand) & 0x80) != 0);
        ASSERT_EQ(m.cpu.flags & ~kFlagC, 0x44);
        ASSERT_EQ(m.cpu.a | m.cpu.x | m.cpu.y, r);  // register unchanged
      }
    }
  }
}

TEST_F(CpuTest, ComparesFromMemoryForms) {
  Poke(0x0040, {0x30});
  Poke(0x2000, {0x50});
  m.cpu.x = 0x30;
  Run(0x1000, {0xE4, 0x40});  // CPX zp
  EXPECT_TRUE(Z());
  EXPECT_TRUE(C());
  m.cpu.y = 0x40;
  Run(0x1000, {0xCC, 0x00, 0x20});  // CPY abs
  EXPECT_FALSE(C());
  EXPECT_TRUE(N());
  m.cpu.a = 0x60;
  m.cpu.x = 0x01;
  Poke(0x0041, {0x60});
  Run(0x1000, {0xD5, 0x40});  // CMP zp,X
  EXPECT_TRUE(Z());
}

struct ShiftCase {
  uint8_t opcode;  // accumulator form
  int (*result)(int v, int c);
  int (*carry)(int v, int c);
};

TEST_F(CpuTest, ShiftsAndRotatesAllValues) {
  const ShiftCase cases[] = {
      {0x0A, [](int v, int) { return (v << 1) & 0xFF; }, [](int v, int) { return v >> 7; }},
      {0x4A, [](int v, int) { return v >> 1; }, [](int v, int) { return v & 1; }},
      {0x2A, [](int v, int c) { return ((v << 1) | c) & 0xFF; }, [](int v, int) { return v >> 7; }},
      {0x6A, [](int v, int c) { return (v >> 1) | (c << 7); }, [](int v, int) { return v & 1; }},
  };
  for (const ShiftCase& s : cases) {
    for (int v = 0; v < 256; ++v) {
      for (int c = 0; c < 2; ++c) {
        // Accumulator, zero page, zp,X, abs and abs,X forms give the same result.
        const uint8_t forms[] = {s.opcode, uint8_t(s.opcode - 4), uint8_t(s.opcode + 0x0C),
                                 uint8_t(s.opcode + 4), uint8_t(s.opcode + 0x14)};
        for (uint8_t form : forms) {
          m.cpu.a = uint8_t(v);
          m.cpu.x = 0x01;
          m.cpu.flags = uint8_t(0x04 | c);
          Poke(0x0040, {uint8_t(v), uint8_t(v)});
          Poke(0x2040, {uint8_t(v), uint8_t(v)});
          Run(0x1000, {form, 0x40, 0x20});
          int got = m.cpu.a;
          if (form == uint8_t(s.opcode - 4)) got = Peek(0x0040);
          if (form == uint8_t(s.opcode + 0x0C)) got = Peek(0x0041);
          if (form == uint8_t(s.opcode + 4)) got = Peek(0x2040);
          if (form == uint8_t(s.opcode + 0x14)) got = Peek(0x2041);
          const int want = s.result(v, c);
          ASSERT_EQ(got, want) << "opcode " << int(form) << " v=" << v << " c=" << c;
          ASSERT_EQ(int(C()), s.carry(v, c));
          ASSERT_EQ(Z(), want == 0);
          ASSERT_EQ(N(), (want & 0x80) != 0);
        }
      }
    }
  }
}

TEST_F(CpuTest, IncrementsAndDecrementsWrap) {
  const struct {
    uint8_t opcode;
    int delta;
    char where;
  } cases[] = {
      {0xE6, +1, 'm'}, {0xF6, +1, 'm'}, {0xEE, +1, 'M'}, {0xFE, +1, 'M'},
      {0xC6, -1, 'm'}, {0xD6, -1, 'm'}, {0xCE, -1, 'M'}, {0xDE, -1, 'M'},
      {0xE8, +1, 'x'}, {0xCA, -1, 'x'}, {0xC8, +1, 'y'}, {0x88, -1, 'y'},
  };
  for (const auto& c : cases) {
    for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
      SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode) << " v=" << v);
      m.cpu.x = m.cpu.y = uint8_t(v);
      m.cpu.flags = 0x45;
      // zp,X and abs,X forms index with X = v: place the byte at base + v.
      const bool indexed =
          c.opcode == 0xF6 || c.opcode == 0xFE || c.opcode == 0xD6 || c.opcode == 0xDE;
      const uint16_t address = c.where == 'm' ? uint16_t(indexed ? uint8_t(0x40 + v) : 0x40)
                                              : uint16_t(0x2040 + (indexed ? v : 0));
      m.memory_map.ram[address] = uint8_t(v);
      Run(0x1000, {c.opcode, 0x40, 0x20});
      int got = c.where == 'x' ? m.cpu.x : c.where == 'y' ? m.cpu.y : Peek(address);
      const int want = (v + c.delta) & 0xFF;
      EXPECT_EQ(got, want);
      EXPECT_EQ(Z(), want == 0);
      EXPECT_EQ(N(), (want & 0x80) != 0);
      EXPECT_EQ(m.cpu.flags, 0x45);
    }
  }
}

TEST_F(CpuTest, BitSetsNAndVFromMemoryAndZFromTheAnd) {
  const struct {
    uint8_t a, m;
    bool n, v, z;
  } cases[] = {
      {0xFF, 0xC0, true, true, false},   {0x01, 0xC0, true, true, true},
      {0x01, 0x01, false, false, false}, {0x00, 0x40, false, true, true},
      {0x80, 0x80, true, false, false},
  };
  for (const auto& c : cases) {
    for (bool absolute : {false, true}) {
      m.cpu.a = c.a;
      m.cpu.flags = uint8_t(0x05 | (c.v ? 0 : kFlagV));  // V flips to the memory bit
      Poke(0x0040, {c.m});
      Poke(0x2040, {c.m});
      const StepResult r = absolute ? Run(0x1000, {0x2C, 0x40, 0x20}) : Run(0x1000, {0x24, 0x40});
      EXPECT_EQ(N(), c.n);
      EXPECT_EQ(V(), c.v);
      EXPECT_EQ(Z(), c.z);
      EXPECT_EQ(m.cpu.a, c.a);
      EXPECT_EQ(m.cpu.flags & 0x05, 0x05);
      EXPECT_EQ(r.cycles, absolute ? 4 : 3);
    }
  }
}

TEST_F(CpuTest, LoadsStoresAndTransfers) {
  Poke(0x0040, {0x80});
  Run(0x1000, {0xA6, 0x40});  // LDX zp
  EXPECT_EQ(m.cpu.x, 0x80);
  EXPECT_TRUE(N());
  Run(0x1000, {0xA0, 0x00});  // LDY #0
  EXPECT_TRUE(Z());
  m.cpu.a = 0x12;
  Run(0x1000, {0xAA});  // TAX
  EXPECT_EQ(m.cpu.x, 0x12);
  Run(0x1000, {0xA8});  // TAY
  EXPECT_EQ(m.cpu.y, 0x12);
  m.cpu.x = 0x00;
  Run(0x1000, {0x8A});  // TXA
  EXPECT_EQ(m.cpu.a, 0);
  EXPECT_TRUE(Z());
  m.cpu.y = 0xF0;
  Run(0x1000, {0x98});  // TYA
  EXPECT_EQ(m.cpu.a, 0xF0);
  EXPECT_TRUE(N());
  m.cpu.s = 0x00;
  Run(0x1000, {0xBA});  // TSX
  EXPECT_EQ(m.cpu.x, 0);
  EXPECT_TRUE(Z());
  m.cpu.x = 0x80;
  m.cpu.nz = 0;
  Run(0x1000, {0x9A});  // TXS: no flags
  EXPECT_EQ(m.cpu.s, 0x80);
  EXPECT_EQ(m.cpu.nz, 0);
  // Stores: zp,X wraps; no flags change.
  m.cpu.a = 0x77;
  m.cpu.x = 0x20;
  m.cpu.nz = kFlagZ;
  Run(0x1000, {0x95, 0xF0});  // STA 0xF0,X
  EXPECT_EQ(Peek(0x0010), 0x77);
  EXPECT_EQ(m.cpu.nz, kFlagZ);
  m.cpu.y = 0x20;
  Run(0x1000, {0x96, 0xF0});  // STX 0xF0,Y
  EXPECT_EQ(Peek(0x0010), 0x20);
  Run(0x1000, {0x94, 0xF1});  // STY 0xF1,X
  EXPECT_EQ(Peek(0x0011), 0x20);
  Run(0x1000, {0x8C, 0x00, 0x30});  // STY abs
  EXPECT_EQ(Peek(0x3000), 0x20);
  Poke(0x0050, {0x00, 0x31});
  m.cpu.y = 0x05;
  Run(0x1000, {0x91, 0x50});  // STA (0x50),Y
  EXPECT_EQ(Peek(0x3105), 0x77);
  m.cpu.x = 0x10;
  Poke(0x0060, {0x00, 0x32});
  Run(0x1000, {0x81, 0x50});  // STA (0x50,X)
  EXPECT_EQ(Peek(0x3200), 0x77);
}

TEST_F(CpuTest, FlagInstructions) {
  const struct {
    uint8_t opcode;
    uint8_t before, after;
  } cases[] = {
      {0x18, 0x4D, 0x4C}, {0x38, 0x04, 0x05}, {0x58, 0x4D, 0x49}, {0x78, 0x00, 0x04},
      {0xD8, 0x4D, 0x45}, {0xF8, 0x04, 0x0C}, {0xB8, 0x4D, 0x0D}, {0xEA, 0x4D, 0x4D},
  };
  for (const auto& c : cases) {
    m.cpu.flags = c.before;
    m.cpu.nz = kFlagN;
    const StepResult r = Run(0x1000, {c.opcode});
    EXPECT_EQ(m.cpu.flags, c.after) << std::hex << int(c.opcode);
    EXPECT_EQ(m.cpu.nz, kFlagN);
    EXPECT_EQ(r.effective_address, 0);
  }
}

// ---- Stack, subroutines and interrupts ----

TEST_F(CpuTest, PushAndPullWrapWithinPageOne) {
  m.cpu.s = 0x00;
  m.cpu.a = 0x42;
  Run(0x1000, {0x48});  // PHA
  EXPECT_EQ(Peek(0x0100), 0x42);
  EXPECT_EQ(m.cpu.s, 0xFF);
  Poke(0x0100, {0x80});
  Run(0x1000, {0x68});  // PLA from s = 0xFF reads 0x0100
  EXPECT_EQ(m.cpu.a, 0x80);
  EXPECT_TRUE(N());
  EXPECT_EQ(m.cpu.s, 0x00);
  m.cpu.s = 0x01;
  Run(0x2000, {0x20, 0x00, 0x30});  // JSR: pushes at 0x0101 and 0x0100
  EXPECT_EQ(Peek(0x0101), 0x20);
  EXPECT_EQ(Peek(0x0100), 0x02);
  EXPECT_EQ(m.cpu.s, 0xFF);
  Poke(0x3000, {0x60});
  Step();  // RTS pulls across the wrap
  EXPECT_EQ(m.cpu.pc, 0x2003);
  EXPECT_EQ(m.cpu.s, 0x01);
}

// The return address across the page's end both ways: JSR from s = 0x00
// writes its high byte at 0x0100 and its low byte at 0x01FF; RTS from s = 0xFE
// reads them back from there.
TEST_F(CpuTest, JsrAndRtsWrapTheReturnAddressRoundPageOne) {
  m.cpu.s = 0x00;
  Run(0x2345, {0x20, 0x00, 0x30});
  EXPECT_EQ(Peek(0x0100), 0x23);
  EXPECT_EQ(Peek(0x01FF), 0x47);
  EXPECT_EQ(m.cpu.s, 0xFE);
  Poke(0x3000, {0x60});
  Step();
  EXPECT_EQ(m.cpu.pc, 0x2348);
  EXPECT_EQ(m.cpu.s, 0x00);
}

TEST_F(CpuTest, JsrPushesItsAddressPlusTwoAndRtsReturnsPastIt) {
  m.cpu.s = 0xFF;
  StepResult r = Run(0x1234, {0x20, 0x00, 0x40});
  EXPECT_EQ(m.cpu.pc, 0x4000);
  EXPECT_EQ(r.effective_address, 0x4000);
  EXPECT_EQ(r.cycles, 6);
  EXPECT_EQ(Peek(0x01FF), 0x12);
  EXPECT_EQ(Peek(0x01FE), 0x36);
  EXPECT_EQ(m.cpu.s, 0xFD);
  Poke(0x4000, {0x60});
  r = Step();
  EXPECT_EQ(m.cpu.pc, 0x1237);
  EXPECT_EQ(r.effective_address, 0x1237);
  EXPECT_EQ(r.cycles, 6);
  // RTS wraps at 16 bits: a pulled 0xFFFF returns to 0x0000.
  Poke(0x01FE, {0xFF, 0xFF});
  m.cpu.s = 0xFD;
  Run(0x4000, {0x60});
  EXPECT_EQ(m.cpu.pc, 0x0000);
}

TEST_F(CpuTest, PhpPushesB_AndBit5_PlpKeepsOnlyRealBits) {
  m.cpu.s = 0xFF;
  Poke(0x01FF, {0x00});
  m.cpu.s = 0xFE;
  Run(0x1000, {0x28});  // PLP of 0x00
  EXPECT_EQ(m.cpu.nz, 0);
  EXPECT_EQ(m.cpu.flags, 0);
  Run(0x1000, {0x08});  // PHP
  EXPECT_EQ(Peek(0x01FF), 0x30);
  Poke(0x01FF, {0xFF});
  m.cpu.s = 0xFE;
  Run(0x1000, {0x28});  // PLP of 0xFF
  EXPECT_EQ(m.cpu.flags, 0x7D);
  EXPECT_EQ(m.cpu.nz, 0x82);
  Run(0x1000, {0x08});
  EXPECT_EQ(Peek(0x01FF), 0xFF);
  // PHP shows N and Z from nz.
  m.cpu.flags = 0x01;
  m.cpu.nz = kFlagZ;
  Run(0x1000, {0x08});
  EXPECT_EQ(Peek(0x01FE), 0x33);
  m.cpu.nz = kFlagN;
  Run(0x1000, {0x08});
  EXPECT_EQ(Peek(0x01FD), 0xB1);
}

TEST_F(CpuTest, BrkPushesAddressPlusTwoAndStatusThenVectors) {
  Poke(0xFFFE, {0x00, 0xD0});
  m.cpu.s = 0xFF;
  m.cpu.flags = 0x09;  // C, D
  m.cpu.nz = kFlagN;
  const StepResult r = Run(0x1234, {0x00, 0xAA});
  EXPECT_EQ(m.cpu.pc, 0xD000);
  EXPECT_EQ(r.effective_address, 0xD000);
  EXPECT_EQ(r.cycles, 7);
  EXPECT_EQ(Peek(0x01FF), 0x12);
  EXPECT_EQ(Peek(0x01FE), 0x36);
  EXPECT_EQ(Peek(0x01FD), 0xB9);  // N, B, bit 5, D, C
  EXPECT_EQ(m.cpu.s, 0xFC);
  EXPECT_EQ(m.cpu.flags, 0x0D);  // I set, D kept
  // RTI restores the status (N Z in nz, the rest in flags) and the address.
  Poke(0xD000, {0x40});
  Poke(0x01FD, {0xC3});
  const StepResult back = Step();
  EXPECT_EQ(m.cpu.pc, 0x1236);
  EXPECT_EQ(back.effective_address, 0x1236);
  EXPECT_EQ(back.cycles, 6);
  EXPECT_EQ(m.cpu.nz, 0x82);
  EXPECT_EQ(m.cpu.flags, 0x41);
  EXPECT_EQ(m.cpu.s, 0xFF);
}

TEST_F(CpuTest, JmpAbsolute) {
  const StepResult r = Run(0x1000, {0x4C, 0x34, 0x12});
  EXPECT_EQ(m.cpu.pc, 0x1234);
  EXPECT_EQ(r.effective_address, 0x1234);
  EXPECT_EQ(r.cycles, 3);
}

TEST_F(CpuTest, InstructionBytesWrapAtTheTopOfMemory) {
  // An instruction at 0xFFFF takes its operand from 0x0000.
  Poke(0x0000, {0x42});
  Run(0xFFFF, {0xA9});
  EXPECT_EQ(m.cpu.a, 0x42);
  EXPECT_EQ(m.cpu.pc, 0x0001);
}

TEST_F(CpuTest, EffectiveAddressIsZeroForImpliedAndImmediate) {
  EXPECT_EQ(Run(0x1000, {0xA9, 0x05}).effective_address, 0);
  EXPECT_EQ(Run(0x1000, {0xE8}).effective_address, 0);
  EXPECT_EQ(Run(0x1000, {0x0A}).effective_address, 0);
  EXPECT_EQ(Run(0x1000, {0x8D, 0x00, 0x20}).effective_address, 0x2000);
}

// ---- Routed accesses ----

TEST_F(CpuTest, WritesAboveTheRamAreRouted) {
  m.cpu.a = 0x55;
  m.memory_map.ram[0xC000] = 0x11;
  Run(0x1000, {0x8D, 0x00, 0xC0});  // STA 0xC000: the ROM keeps its byte
  EXPECT_EQ(Peek(0xC000), 0x11);
  Run(0x1000, {0x8D, 0x40, 0xFD});  // STA 0xFD40: dropped
  EXPECT_EQ(Peek(0xFD40), 0x00);
  Run(0x1000, {0x8D, 0x63, 0xFE});  // STA 0xFE63: the user VIA's DDRA
  EXPECT_EQ(ViaRegisters(m, m.user_via)[kViaDDRA], 0x55);
  Run(0x1000, {0x8D, 0x00, 0x80});  // no slot latched: dropped
  EXPECT_EQ(Peek(0x8000), 0x00);
  Run(0x1000, {0x8D, 0xFF, 0x7F});  // plain RAM
  EXPECT_EQ(Peek(0x7FFF), 0x55);
  // A read-modify-write on the ROM reads it and drops the write.
  m.memory_map.ram[0xC100] = 0x81;
  Run(0x1000, {0x0E, 0x00, 0xC1});  // ASL 0xC100
  EXPECT_EQ(Peek(0xC100), 0x81);
  EXPECT_TRUE(C());
  EXPECT_EQ(m.cpu.nz, 0);  // the shifted value 0x02
}

TEST_F(CpuTest, TextOnlyWhenAsked) {
  EXPECT_EQ(Run(0x1000, {0xA9, 0x05}).text, nullptr);
  const StepResult r = Run(0x1900, {0xA9, 0x05}, true);
  ASSERT_NE(r.text, nullptr);
  EXPECT_STREQ(r.text, "LDA #& 5        ");
  EXPECT_EQ(r.opcode, 0xA9);
  EXPECT_EQ(r.address, 0x1900);
}

// ---- Small programs: instructions working together ----

TEST_F(CpuTest, ShiftAndAddMultiplyProgram) {
  // 8 x 8 bit multiply: &10 x &11 -> &13 (high), &12 (low).
  Poke(0x1100, {
                   0xA9, 0x00,  // LDA #0
                   0xA2, 0x08,  // LDX #8
                   0x46, 0x11,  // loop: LSR &11
                   0x90, 0x03,  // BCC noadd
                   0x18,        // CLC
                   0x65, 0x10,  // ADC &10
                   0x6A,        // noadd: ROR A
                   0x66, 0x12,  // ROR &12
                   0xCA,        // DEX
                   0xD0, 0xF3,  // BNE loop
                   0x85, 0x13,  // STA &13
                   0x60,        // RTS
               });
  Poke(0x1000, {0x20, 0x00, 0x11});  // JSR &1100
  for (int a = 0; a < 256; a += 7) {
    for (int b = 0; b < 256; b += 5) {
      Poke(0x0010, {uint8_t(a), uint8_t(b), 0xAA, 0xAA});
      m.cpu.pc = 0x1000;
      m.cpu.s = 0xFF;
      ASSERT_TRUE(RunUntil(0x1003));
      ASSERT_EQ(Peek(0x0012) | Peek(0x0013) << 8, a * b) << a << " x " << b;
      ASSERT_EQ(m.cpu.s, 0xFF);
    }
  }
}

TEST_F(CpuTest, DecimalCounterPrograms) {
  // Counts 0 to 99 in decimal into &3000-&3063, then back down into &3100-&3163.
  Poke(0x1200, {
                   0xF8,              // SED
                   0xA9, 0x00,        // LDA #0
                   0xA2, 0x00,        // LDX #0
                   0x9D, 0x00, 0x30,  // up: STA &3000,X
                   0x18,              // CLC
                   0x69, 0x01,        // ADC #1
                   0xE8,              // INX
                   0xE0, 0x64,        // CPX #100
                   0xD0, 0xF5,        // BNE up
                   0xA2, 0x00,        // LDX #0
                   0x38,              // down: SEC
                   0xE9, 0x01,        // SBC #1
                   0x9D, 0x00, 0x31,  // STA &3100,X
                   0xE8,              // INX
                   0xE0, 0x64,        // CPX #100
                   0xD0, 0xF5,        // BNE down
                   0xD8,              // CLD
               });
  m.cpu.pc = 0x1200;
  ASSERT_TRUE(RunUntil(0x121E));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Peek(uint16_t(0x3000 + i)), (i / 10) * 16 + i % 10) << i;
    const int down = 99 - i;
    EXPECT_EQ(Peek(uint16_t(0x3100 + i)), (down / 10) * 16 + down % 10) << i;
  }
  EXPECT_FALSE(m.cpu.flags & kFlagD);
  EXPECT_EQ(m.cpu.a, 0x00);
}

TEST_F(CpuTest, BlockCopyProgram) {
  // Copies 300 bytes through (zp),Y, stepping the pointers' high bytes and
  // counting down a 16-bit length.
  for (int i = 0; i < 300; ++i) m.memory_map.ram[0x4000 + i] = uint8_t(i * 37 + 11);
  Poke(0x0020, {0x00, 0x40, 0x00, 0x50});  // source &4000, destination &5000
  Poke(0x1300, {
                   0xA2, 0x2B,  // LDX #43 (300 = 43 + 1 + 256: count low byte)
                   0xA9, 0x01,  // LDA #1
                   0x85, 0x30,  // STA &30 (count high byte)
                   0xA0, 0x00,  // LDY #0
                   0xB1, 0x20,  // loop: LDA (&20),Y
                   0x91, 0x22,  // STA (&22),Y
                   0xC8,        // INY
                   0xD0, 0x04,  // BNE same
                   0xE6, 0x21,  // INC &21
                   0xE6, 0x23,  // INC &23
                   0xCA,        // same: DEX
                   0xE0, 0xFF,  // CPX #&FF
                   0xD0, 0xF0,  // BNE loop
                   0xC6, 0x30,  // DEC &30
                   0x10, 0xEC,  // BPL loop
               });
  m.cpu.pc = 0x1300;
  ASSERT_TRUE(RunUntil(0x131C));
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(Peek(uint16_t(0x5000 + i)), uint8_t(i * 37 + 11)) << i;
  }
  EXPECT_EQ(Peek(0x5000 + 300), 0x00);  // nothing beyond the block
}

}  // namespace

// A quiet run of instructions with the registers held locally: each opcode,
// from the same starting point, either runs exactly as the single step does
// or is declined with nothing changed; and a run stops short of its limits.
class QuietStepsTest : public CpuTest {
 protected:
  struct Snapshot {
    Cpu6502 cpu;
    std::vector<uint8_t> ram;
  };
  Snapshot Save() { return {m.cpu, {m.memory_map.ram, m.memory_map.ram + 65536}}; }
  void Load(const Snapshot& saved) {
    m.cpu = saved.cpu;
    std::copy(saved.ram.begin(), saved.ram.end(), m.memory_map.ram);
  }
  static bool Same(const Snapshot& a, const Snapshot& b) {
    return a.cpu.a == b.cpu.a && a.cpu.x == b.cpu.x && a.cpu.y == b.cpu.y && a.cpu.s == b.cpu.s &&
           a.cpu.pc == b.cpu.pc && a.cpu.nz == b.cpu.nz && a.cpu.flags == b.cpu.flags &&
           a.ram == b.ram;
  }
};

TEST_F(QuietStepsTest, EveryOpcodeRunsAsItsStepOrIsDeclinedUntouched) {
  // Where the operands and the zero-page pointers lead: low ram, the I/O
  // page, the ROM area. Low ram must take every opcode but the halting ones.
  struct Setting {
    const char* name;
    uint16_t operand, pointer;
    bool all_quiet;
  };
  const Setting kSettings[] = {
      {"low ram", 0x30F0, 0x2345, true},
      {"I/O page", 0xFE40, 0xFE44, false},
      {"ROM area", 0x90F0, 0x9000, false},
  };
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
  for (const Setting& setting : kSettings) {
    for (int op = 0; op < 256; ++op) {
      for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 256; ++i)
          m.memory_map.ram[i] = i & 1 ? setting.pointer >> 8 : setting.pointer & 0xFF;
        for (int i = 0x2000; i < 0x4000; ++i) m.memory_map.ram[i] = next();
        m.memory_map.ram[0x01F0 + round] = next();  // what PLP, PLA and RTS find
        m.memory_map.ram[0xFFFE] = 0x00;
        m.memory_map.ram[0xFFFF] = 0x24;
        Poke(0x1000, {uint8_t(op), uint8_t(setting.operand), uint8_t(setting.operand >> 8)});
        m.cpu =
            Cpu6502{next(), uint8_t(next() & 0x0F), uint8_t(next() & 0x0F), uint8_t(0xE0 + round),
                    0x1000, uint8_t(next() & 0x82), uint8_t(next() & 0x4D)};
        const Snapshot start = Save();

        const StepRun run = RunQuietSteps(m, 1000, 1);
        const Snapshot quiet = Save();
        Load(start);
        const StepResult step = StepInstruction(m, false);
        const Snapshot stepped = Save();
        SCOPED_TRACE(testing::Message()
                     << setting.name << ", opcode " << std::hex << op << ", round " << round);
        ASSERT_LE(run.instructions, 1);
        if (run.instructions == 1) {
          EXPECT_FALSE(step.crashed);
          EXPECT_EQ(run.cycles, step.cycles);
          EXPECT_EQ(run.last_cycles, step.cycles);
          EXPECT_TRUE(Same(quiet, stepped));
        } else {
          EXPECT_EQ(run.cycles, 0);
          EXPECT_TRUE(Same(quiet, start));
          if (setting.all_quiet) {
            EXPECT_TRUE(step.crashed);
          }
        }
      }
    }
  }
}

TEST_F(QuietStepsTest, RunStopsAtItsLimits) {
  for (int i = 0; i < 64; ++i) m.memory_map.ram[0x1000 + i] = 0xEA;  // NOPs, 2 cycles each
  struct Case {
    int cycle_room, count_room;
    int instructions;  // the last one reaches a room, or the count does
  };
  const Case kCases[] = {
      {20, 100, 10}, {21, 100, 11}, {20, 3, 3},  {7, 100, 4}, {1, 100, 1},
      {0, 100, 1},   {-5, 100, 1},  {100, 1, 1}, {7, 3, 3},
  };
  for (const Case& c : kCases) {
    m.cpu.pc = 0x1000;
    const StepRun run = RunQuietSteps(m, c.cycle_room, c.count_room);
    EXPECT_EQ(run.instructions, c.instructions) << c.cycle_room << " " << c.count_room;
    EXPECT_EQ(run.cycles, 2 * c.instructions);
    EXPECT_EQ(run.last_cycles, 2);
    EXPECT_EQ(m.cpu.pc, 0x1000 + c.instructions);
  }
  // An I/O access ends the run before it, with pc at that instruction.
  Poke(0x1004, {0xAD, 0x40, 0xFE});  // LDA &FE40
  m.cpu.pc = 0x1000;
  const StepRun run = RunQuietSteps(m, 1000, 1000);
  EXPECT_EQ(run.instructions, 4);
  EXPECT_EQ(m.cpu.pc, 0x1004);
  m.cpu.pc = 0x1004;
  EXPECT_EQ(RunQuietSteps(m, 1000, 1000).instructions, 0);
  EXPECT_EQ(m.cpu.pc, 0x1004);
}
