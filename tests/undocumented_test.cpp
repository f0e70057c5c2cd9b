// The undocumented opcodes: the sequences of documented opcodes that carry
// them out (checked against each family's combined effect in every mode), the
// directly implemented ones, the NOP forms, the fatal ones and the alert.
#include "core/undocumented.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/cpu.h"
#include "core/disassembler.h"
#include "core/interrupts.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/trace.h"
#include "cpu_fixture.h"
#include "shell/headless/headless.h"

namespace {

struct Mode;

class UndocumentedTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    shown_boxes.clear();
  }
  void SetUpMode(const Mode& mode);
  // "Alert If Illegal Opcode Executed" (1003), as the session hands it to the machine.
  void EnableAlert(bool on) {
    session.settings.illegal_alert = on;
    SyncMachineOptions(session);
  }
  // The alert is a warning event: the run stops for the session, which shows
  // it. With events queued the session's step serves them before running an
  // instruction, so no instruction runs here.
  void ServeEvents() {
    if (m.events.count == 0) return;
    const uint64_t instructions = m.run_loop.instructions;
    ASSERT_TRUE(StepSession(session));
    EXPECT_EQ(m.events.count, 0);
    EXPECT_EQ(m.run_loop.instructions, instructions);
  }
};

// The seven modes of the read-modify-write families, as offsets from the
// family's base opcode, and where each finds its operand for op1 = 0x70,
// op2 = 0x20, X = 4, Y = 5.
struct Mode {
  const char* name;
  uint8_t offset;
  uint16_t address;
  int length;
};
const Mode kModes[] = {
    {"(zp,X)", 0x03, 0x3000, 2}, {"zp", 0x07, 0x0070, 2},   {"abs", 0x0F, 0x2070, 3},
    {"(zp),Y", 0x13, 0x3105, 2}, {"zp,X", 0x17, 0x0074, 2}, {"abs,Y", 0x1B, 0x2075, 3},
    {"abs,X", 0x1F, 0x2074, 3},
};

struct Outcome {
  uint8_t a, m;
  bool c, v;
};

struct Family {
  const char* name;
  uint8_t base;
  bool sets_v;
  Outcome (*effect)(uint8_t a, uint8_t m, bool c, bool v);
};

Outcome Adc(uint8_t a, uint8_t m, bool c, uint8_t new_m) {
  const int sum = a + m + c;
  const int signed_sum = int8_t(a) + int8_t(m) + c;
  return {uint8_t(sum), new_m, sum > 255, signed_sum < -128 || signed_sum > 127};
}

const Family kFamilies[] = {
    {"SLO", 0x00, false,
     [](uint8_t a, uint8_t m, bool, bool v) {
       const uint8_t r = uint8_t(m << 1);
       return Outcome{uint8_t(a | r), r, (m & 0x80) != 0, v};
     }},
    {"RLA", 0x20, false,
     [](uint8_t a, uint8_t m, bool c, bool v) {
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
       const uint8_t r = uint8_t(m >> 1 | c << 7);
       return Adc(a, r, (m & 1) != 0, r);
     }},
    {"DCP", 0xC0, false,
     [](uint8_t a, uint8_t m, bool, bool v) {
       const uint8_t r = uint8_t(m - 1);
       return Outcome{a, r, a >= r, v};
     }},
    {"ISC", 0xE0, true,
     [](uint8_t a, uint8_t m, bool c, bool) {
       const uint8_t r = uint8_t(m + 1);
       Outcome o = Adc(a, uint8_t(~r), c, r);  // A - M - (1 - C) = A + ~M + C
       return o;
     }},
};

void UndocumentedTest::SetUpMode(const Mode& mode) {
  // Pointers for (zp,X) at 0x74 and for (zp),Y at 0x70, where they do not
  // disturb the operand of the other modes (each mode is run on its own).
  if (mode.offset == 0x03) m.memory_map.ram[0x74] = 0x00, m.memory_map.ram[0x75] = 0x30;
  if (mode.offset == 0x13) m.memory_map.ram[0x70] = 0x00, m.memory_map.ram[0x71] = 0x31;
}

TEST_F(UndocumentedTest, ReadModifyWriteFamiliesInEveryMode) {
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
              ASSERT_EQ(Z(), nz_from == 0);
              ASSERT_EQ(N(), (nz_from & 0x80) != 0);
              ASSERT_EQ(m.cpu.x, 0x04);
              ASSERT_EQ(m.cpu.y, 0x05);
              ASSERT_EQ(m.cpu.s, 0xFF);
              ASSERT_EQ(m.cpu.flags & (kFlagI | kFlagD), kFlagI);
              ASSERT_EQ(m.cpu.pc, 0x1000 + mode.length);
              ASSERT_EQ(r.cycles, kOpcodeCycles[opcode]);
              ASSERT_EQ(r.effective_address, mode.address);
            }
          }
        }
      }
    }
  }
}

TEST_F(UndocumentedTest, SequencesWorkOnAInDecimalModeToo) {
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
  Run(0x1000, {0xE7, 0x70});  // ISC zp: M = 0x0A, 20 - 0A in decimal rules
  EXPECT_EQ(Peek(0x0070), 0x0A);
  // lo = 0 - 10 + 1 - 1 = -10 -> 0, k = 1; hi = 2 - 0 - 1 = 1: 0x10, C = 1.
  EXPECT_EQ(m.cpu.a, 0x10);
  EXPECT_TRUE(C());
}

TEST_F(UndocumentedTest, SloZeroPageExample) {
  Poke(0x0070, {0x81});
  m.cpu.a = 0x01;
  m.cpu.s = 0xF0;
  Poke(0x01F0, {0xEE});
  Run(0x1000, {0x07, 0x70});
  EXPECT_EQ(Peek(0x0070), 0x02);
  EXPECT_EQ(m.cpu.a, 0x03);
  EXPECT_TRUE(C());
  EXPECT_FALSE(N());
  EXPECT_FALSE(Z());
  EXPECT_EQ(m.cpu.s, 0xF0);
  EXPECT_EQ(Peek(0x01F0), 0xEE);  // the zero-page form does not touch the stack
}

struct StackCase {
  const char* name;
  uint8_t opcode;
  uint8_t below_s, two_below_s;  // bytes left at 0x0100 + s and 0x0100 + s - 1
};

TEST_F(UndocumentedTest, SequencesWithoutAMemoryFormLeaveTheirPushesBelowS) {
  const StackCase cases[] = {
      {"SLO (zp),Y saves A", 0x13, 0x11, 0xEE},
      {"SLO abs,Y saves A", 0x1B, 0x11, 0xEE},
      {"SLO (zp,X) saves A", 0x03, 0x11, 0xEE},
      {"DCP (zp),Y saves A and X", 0xD3, 0x11, 0x04},
      {"DCP (zp,X) saves A and Y", 0xC3, 0x11, 0x05},
      {"ISC abs,Y saves A and X", 0xFB, 0x11, 0x04},
      {"SAX zp saves A", 0x87, 0x11, 0xEE},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    InitMemoryMap(m.memory_map);
    Poke(0x0070, {0x00, 0x31});
    Poke(0x0074, {0x00, 0x30});
    Poke(0x01C0, {0xEE, 0xEE});
    m.cpu = Cpu6502{0x11, 0x04, 0x05, 0xC1, 0x1000, 0, 0x04};
    Run(0x1000, {c.opcode, 0x70, 0x20});
    EXPECT_EQ(m.cpu.s, 0xC1);
    EXPECT_EQ(Peek(0x01C1), c.below_s);
    EXPECT_EQ(Peek(0x01C0), c.two_below_s);
  }
}

TEST_F(UndocumentedTest, DcpAndIscExamples) {
  Poke(0x0070, {0x05});
  m.cpu.a = 0x04;
  Run(0x1000, {0xC7, 0x70, 0x99});
  EXPECT_EQ(Peek(0x0070), 0x04);
  EXPECT_TRUE(Z());
  EXPECT_TRUE(C());
  EXPECT_EQ(Peek(0x1002), 0x99);
  Poke(0x0070, {0xFF});
  m.cpu.a = 0x05;
  m.cpu.flags = 0x04 | kFlagC;
  Run(0x1000, {0xE7, 0x70});
  EXPECT_EQ(Peek(0x0070), 0x00);
  EXPECT_EQ(m.cpu.a, 0x05);
}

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
    InitMemoryMap(m.memory_map);
    if (f.opcode == 0xA3) Poke(0x0074, {0x00, 0x30});
    if (f.opcode == 0xB3) Poke(0x0070, {0x00, 0x31});
    m.memory_map.ram[f.address] = 0x9C;
    m.cpu = Cpu6502{0, 0x04, 0x05, 0xFF, 0x1000, 0, 0x04};
    Run(0x1000, {f.opcode, 0x70, 0x20});
    EXPECT_EQ(m.cpu.a, 0x9C);
    EXPECT_EQ(m.cpu.x, 0x9C);
    EXPECT_TRUE(N());
    EXPECT_EQ(m.cpu.s, 0xFF);
  }
  Run(0x1000, {0xAB, 0x3C});  // LAX #imm
  EXPECT_EQ(m.cpu.a, 0x3C);
  EXPECT_EQ(m.cpu.x, 0x3C);
  Run(0x1000, {0xAB, 0x00});
  EXPECT_TRUE(Z());
}

TEST_F(UndocumentedTest, ImmediateForms) {
  m.cpu.x = 0x35;
  m.cpu.a = 0xFF;
  Run(0x1000, {0x8B, 0x0F});  // XAA: TXA, AND #imm
  EXPECT_EQ(m.cpu.a, 0x05);
  for (uint8_t opcode : {uint8_t(0x0B), uint8_t(0x2B)}) {  // ANC
    m.cpu.a = 0xF0;
    m.cpu.flags = 0x04;
    Run(0x1000, {opcode, 0x8F});
    EXPECT_EQ(m.cpu.a, 0x80);
    EXPECT_TRUE(C());
    EXPECT_TRUE(N());
    Run(0x1000, {opcode, 0x0F});
    EXPECT_EQ(m.cpu.a, 0x00);
    EXPECT_FALSE(C());
    EXPECT_TRUE(Z());
  }
  m.cpu.a = 0x0F;
  m.cpu.flags = 0x04;
  Run(0x1000, {0x4B, 0x03});  // ALR: AND #imm, LSR A
  EXPECT_EQ(m.cpu.a, 0x01);
  EXPECT_TRUE(C());
}

TEST_F(UndocumentedTest, SaxFormsStoreAAndX) {
  // zp and abs: N and Z from A (the closing PLA), A unchanged.
  for (const auto& f : {std::pair<uint8_t, uint16_t>{0x87, 0x0070}, {0x8F, 0x2070}}) {
    m.cpu = Cpu6502{0x8C, 0x0F, 0x05, 0xFF, 0x1000, 0, 0x04};
    Run(0x1000, {f.first, 0x70, 0x20});
    EXPECT_EQ(Peek(f.second), 0x0C);
    EXPECT_EQ(m.cpu.a, 0x8C);
    EXPECT_EQ(m.cpu.x, 0x0F);
    EXPECT_TRUE(N());
    EXPECT_EQ(m.cpu.s, 0xFF);
  }
  // (zp,X) and zp,Y: N and Z from A AND X.
  m.cpu = Cpu6502{0x8C, 0x04, 0x05, 0xFF, 0x1000, 0, 0x04};
  Poke(0x0074, {0x00, 0x30});
  Run(0x1000, {0x83, 0x70});
  EXPECT_EQ(Peek(0x3000), 0x04);
  EXPECT_FALSE(N());
  m.cpu.x = 0x0C;
  Run(0x1000, {0x97, 0xFE});  // zp,Y wraps: 0xFE + 5 = 0x03
  EXPECT_EQ(Peek(0x0003), 0x0C);
  EXPECT_FALSE(Z());
  EXPECT_FALSE(N());
  m.cpu.x = 0x03;
  Run(0x1000, {0x97, 0xFE});
  EXPECT_EQ(Peek(0x0003), 0x00);
  EXPECT_TRUE(Z());
  // (zp,X) to 0x8000 and above goes through the routed write: the ROM keeps its byte.
  m.memory_map.ram[0xC000] = 0x77;
  m.cpu.x = 0x04;
  Poke(0x0074, {0x00, 0xC0});
  Run(0x1000, {0x83, 0x70});
  EXPECT_EQ(Peek(0xC000), 0x77);
}

TEST_F(UndocumentedTest, ShyStoresAZeroAtTheUnindexedAddress) {
  Poke(0x1234, {0x55});
  Poke(0x1239, {0x66});
  m.cpu.x = 5;
  m.cpu.y = 0x80;
  const StepResult r = Run(0x1000, {0x9C, 0x34, 0x12});
  EXPECT_EQ(Peek(0x1234), 0x00);
  EXPECT_EQ(Peek(0x1239), 0x66);
  EXPECT_EQ(r.cycles, 5);
  EXPECT_EQ(m.cpu.pc, 0x1003);
  // Above the RAM the store is routed, so the operating-system image keeps
  // its byte and the I/O page sees an ordinary write.
  m.memory_map.ram[0xD000] = 0x42;
  Run(0x1000, {0x9C, 0x00, 0xD0});
  EXPECT_EQ(Peek(0xD000), 0x42);
  IoImage(m)[0x85] = 0x42;
  Run(0x1000, {0x9C, 0x85, 0xFE});
  EXPECT_EQ(IoImage(m)[0x85], 0x00);
}

TEST_F(UndocumentedTest, NopFormsReadNothing) {
  const uint8_t nops[] = {0x04, 0x44, 0x64, 0x0C, 0x14, 0x34, 0x54, 0x74, 0xD4,
                          0xF4, 0x1A, 0x3A, 0x5A, 0x7A, 0xDA, 0xFA, 0x1C, 0x3C,
                          0x5C, 0x7C, 0xDC, 0xFC, 0x80, 0x82, 0x89, 0xC2, 0xE2};
  m.trace.tracing = true;
  m.trace.options.mapped_io = true;  // an I/O read would leave a trace line
  for (uint8_t op : nops) {
    SCOPED_TRACE(testing::Message() << std::hex << int(op));
    m.cpu = Cpu6502{0x12, 0x01, 0x02, 0xFF, 0x1000, 0x80, 0x45};
    const StepResult r = Run(0x1000, {op, 0x40, 0xFE});  // operand 0xFE40: the system VIA
    EXPECT_EQ(r.cycles, kOpcodeCycles[op]);
    EXPECT_EQ(m.cpu.pc, 0x1000 + kOpcodeLength[op]);
    EXPECT_EQ(m.cpu.a, 0x12);
    EXPECT_EQ(m.cpu.x, 0x01);
    EXPECT_EQ(m.cpu.y, 0x02);
    EXPECT_EQ(m.cpu.s, 0xFF);
    EXPECT_EQ(P(), 0xC5);
    EXPECT_EQ(m.trace.line_count, 0);
  }
  m.cpu.x = 0xFF;
  EXPECT_EQ(Run(0x1000, {0x1C, 0x40, 0xFE}).cycles, 4);  // no page-crossing penalty
  EXPECT_EQ(Run(0x1000, {0x0C, 0x40, 0xFE}).cycles, 4);
}

TEST_F(UndocumentedTest, PenaltiesOfTheSequenceAreAdded) {
  const struct {
    uint8_t opcode;
    int extra;
  } cases[] = {
      {0x1B, 2},  // SLO abs,Y: LDA and ORA cross, STA does not count
      {0x13, 2},  // SLO (zp),Y
      {0x1F, 1},  // SLO abs,X: ASL takes none, ORA one
      {0xBF, 1},  // LAX abs,Y: LDA
      {0xB3, 1},  // LAX (zp),Y
      {0xDB, 2},  // DCP abs,Y: LDA and CMP
      {0xFF, 1},  // ISC abs,X: SBC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode));
    Poke(0x00F0, {0xF0, 0x1F});
    m.cpu.x = m.cpu.y = 0x20;
    EXPECT_EQ(Run(0x1000, {c.opcode, 0xF0, 0x1F}).cycles, kOpcodeCycles[c.opcode] + c.extra);
    m.cpu.x = m.cpu.y = 0x01;
    EXPECT_EQ(Run(0x1000, {c.opcode, 0xF0, 0x1F}).cycles, kOpcodeCycles[c.opcode]);
  }
  m.cpu.y = 0x20;
  EXPECT_EQ(Run(0x1000, {0x1B, 0xF0, 0x1F}).cycles, 7 + 2);
}

TEST_F(UndocumentedTest, ASequenceOnTheIoPageGoesThroughTheHandlers) {
  IoImage(m)[0x85] = 0x41;
  m.cpu.a = 0x10;
  Run(0x1000, {0x0F, 0x85, 0xFE});  // SLO 0xFE85
  EXPECT_EQ(IoImage(m)[0x85], 0x82);
  EXPECT_EQ(m.cpu.a, 0x92);
  EXPECT_FALSE(C());
}

TEST_F(UndocumentedTest, FatalOpcodesChangeOnlyPc) {
  const struct {
    uint8_t opcode;
    int length;
  } cases[] = {
      {0x02, 0}, {0x12, 0}, {0x22, 0}, {0x32, 0}, {0x42, 0}, {0x52, 0}, {0x62, 0},
      {0x72, 0}, {0x92, 0}, {0xB2, 0}, {0xD2, 0}, {0xF2, 0}, {0x6B, 2}, {0x93, 2},
      {0x9F, 3}, {0x9B, 3}, {0x9E, 3}, {0xBB, 3}, {0xCB, 2}, {0xEB, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode));
    InitMemoryMap(m.memory_map);
    Poke(0x0070, {0x00, 0x30});
    m.cpu = Cpu6502{0x81, 0x42, 0x24, 0xF0, 0x2000, 0x80, 0x45};
    const StepResult r = Run(0x2000, {c.opcode, 0x70, 0x30});
    EXPECT_TRUE(r.crashed);
    EXPECT_EQ(m.cpu.pc, 0x2000 + c.length);
    EXPECT_EQ(m.cpu.a, 0x81);
    EXPECT_EQ(m.cpu.x, 0x42);
    EXPECT_EQ(m.cpu.y, 0x24);
    EXPECT_EQ(m.cpu.s, 0xF0);
    EXPECT_EQ(P(), 0xC5);
    EXPECT_EQ(Peek(0x3000), 0x00);
    EXPECT_EQ(Peek(0x3070), 0x00);
    EXPECT_EQ(Peek(0x01F0), 0x00);
  }
}

TEST_F(UndocumentedTest, EveryUndocumentedOpcodeIsHandledOneWay) {
  // 105 opcodes: expanded (with a sequence of documented opcodes only),
  // implemented directly, a NOP form, or fatal.
  int undocumented = 0;
  for (int op = 0; op < 256; ++op) {
    char text[kDisassemblyTextSize];
    DisassembleInstruction(uint8_t(op), 0x10, 0x20, 0x1000, text);
    const ExpansionSequence& sequence = kExpansionSequences[op];
    if (!IsUndocumented(text)) {
      EXPECT_EQ(sequence.length, 0) << op;
      continue;
    }
    ++undocumented;
    for (int i = 0; i < sequence.length; ++i) {
      char inner[kDisassemblyTextSize];
      DisassembleInstruction(sequence.ops[i], 0x10, 0x20, 0x1000, inner);
      EXPECT_FALSE(IsUndocumented(inner)) << op;
      EXPECT_NE(kOpcodeLength[sequence.ops[i]], 0) << op;  // nothing that sets pc
    }
    EXPECT_LE(sequence.length, 12);
  }
  EXPECT_EQ(undocumented, 105);
}

TEST_F(UndocumentedTest, TheAlertIsShownOnceWithTheOpcodeAndText) {
  EnableAlert(true);
  StepResult r = Run(0x1000, {0x07, 0x70}, true);  // SLO zp
  CheckIllegalOpcodeAlert(m, r);
  ServeEvents();
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].caption, "Corvale: Warning Message");
  EXPECT_EQ(shown_boxes[0].text, "Illegal opcode executed: 0x 7  __SLO &70       ");
  EXPECT_EQ(shown_boxes[0].icon, HostIcon::kWarning);
  EXPECT_EQ(shown_boxes[0].buttons, HostButtons::kOk);
  EXPECT_TRUE(m.interrupts.illegal_alert_shown);
  r = Run(0x1000, {0x02}, true);
  CheckIllegalOpcodeAlert(m, r);
  ServeEvents();
  EXPECT_EQ(shown_boxes.size(), 1u);  // once between restarts
}

TEST_F(UndocumentedTest, AFatalOpcodeAlertsBeforeItCrashes) {
  EnableAlert(true);
  const StepResult r = Run(0x1000, {0x02}, true);
  EXPECT_TRUE(r.crashed);
  CheckIllegalOpcodeAlert(m, r);
  ServeEvents();
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "Illegal opcode executed: 0x 2  __HALT          ");
}

TEST_F(UndocumentedTest, NoAlertForDocumentedCodeOrWhenOff) {
  EnableAlert(true);
  CheckIllegalOpcodeAlert(m, Run(0x1000, {0xEA}, true));
  ServeEvents();
  EXPECT_TRUE(shown_boxes.empty());
  EnableAlert(false);
  CheckIllegalOpcodeAlert(m, Run(0x1000, {0x07, 0x70}, true));
  ServeEvents();
  EXPECT_TRUE(shown_boxes.empty());
  EXPECT_FALSE(m.interrupts.illegal_alert_shown);
  // A step run without text is disassembled for the check.
  EnableAlert(true);
  CheckIllegalOpcodeAlert(m, Run(0x1000, {0x07, 0x70}, false));
  ServeEvents();
  EXPECT_EQ(shown_boxes.size(), 1u);
}

}  // namespace
