// Disassembly templates, the status string and the per-instruction trace line.
#include "core/disassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/trace.h"
#include "tests/cpu_fixture.h"

namespace {

// Turns opcodes and operand bytes into text and compares it with what is expected, first straight
// from the disassembler and then inside the trace. The trace tests run an instruction on a small
// machine and hand its StepResult to WriteInstructionTrace, which adds lines to m.trace only when
// tracing is on and an option asks for that instruction. Tracing is switched on for each test
// before it starts, and the test picks its option. The lines are then read back from the buffer.
std::string Disassemble(uint8_t opcode, uint8_t op1, uint8_t op2, uint16_t address) {
  char text[kDisassemblyTextSize];
  // Whatever the disassembler leaves unwritten before its terminator stays an x, so a gap in the
  // padding shows up in the comparison.
  std::memset(text, 'x', sizeof text);
  DisassembleInstruction(opcode, op1, op2, address, text);
  return text;
}

// Trailing spaces removed, for comparing the template part.
std::string Trim(const std::string& s) {
  // For a text of nothing but spaces the search gives npos, and npos + 1 wraps to 0, so the result
  // is empty.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The address matters only for branches, whose target is worked out from it; the other cases leave
// it 0.
struct TextCase {
  uint8_t opcode, op1, op2;
  uint16_t address;
  const char* text;
};

TEST(Disassembler, EveryAddressingModeTemplate) {
  // Numbers are padded with spaces and not zeros, so 5 is "& 5" as a byte and "&   5" as a word.
  // The low byte comes first: FF 12 reads &12ff. A branch counts from the instruction after it:
  // &C010 + 2 - 16 is &C002, &10FD + 2 + 127 is &117E, and &FFF0 + 2 + 16 wraps round to 2.
  const TextCase cases[] = {
      {0x18, 0, 0, 0, "CLC"},
      {0xEA, 0, 0, 0, "NOP"},
      {0x00, 0, 0, 0, "BRK"},
      {0x40, 0, 0, 0, "RTI"},
      {0x60, 0, 0, 0, "RTS"},
      {0x0A, 0, 0, 0, "ASL A"},
      {0x4A, 0, 0, 0, "LSR A"},
      {0x2A, 0, 0, 0, "ROL A"},
      {0x6A, 0, 0, 0, "ROR A"},
      {0xA9, 0x05, 0, 0, "LDA #& 5"},
      {0xA9, 0xAB, 0, 0, "LDA #&ab"},
      {0xA5, 0x70, 0, 0, "LDA &70"},
      {0xB5, 0x70, 0, 0, "LDA &70, X"},
      {0xB6, 0x07, 0, 0, "LDX & 7, Y"},
      {0xAD, 0x34, 0x12, 0, "LDA &1234"},
      {0xAD, 0x05, 0x00, 0, "LDA &   5"},
      {0xBD, 0xCD, 0xAB, 0, "LDA &abcd, X"},
      {0xB9, 0x00, 0x20, 0, "LDA &2000, Y"},
      {0xA1, 0x70, 0, 0, "LDA (&70, X)"},
      {0xB1, 0x70, 0, 0, "LDA (&70), Y"},
      {0x6C, 0xFF, 0x12, 0, "JMP (&12ff)"},
      {0x4C, 0x00, 0xC0, 0, "JMP &c000"},
      {0x20, 0xEE, 0xFF, 0, "JSR &ffee"},
      {0xD0, 0xF0, 0, 0xC010, "BNE &c002"},
      {0x10, 0x7F, 0, 0x10FD, "BPL &117e"},
      {0xF0, 0x10, 0, 0xFFF0, "BEQ &   2"},
      {0x24, 0x70, 0, 0, "BIT &70"},
      {0x96, 0x10, 0, 0, "STX &10, Y"},
      // Undocumented: "__" and the mnemonic in its opcode's mode.
      {0x13, 0x70, 0, 0, "__SLO (&70), Y"},
      {0x13, 0x05, 0, 0, "__SLO (& 5), Y"},
      {0x03, 0x70, 0, 0, "__SLO (&70, X)"},
      {0x27, 0x70, 0, 0, "__RLA &70"},
      {0x5F, 0x00, 0x30, 0, "__SRE &3000, X"},
      {0x7B, 0x00, 0x30, 0, "__RRA &3000, Y"},
      {0x97, 0x70, 0, 0, "__SAX &70, Y"},
      {0xB7, 0x70, 0, 0, "__LAX &70, Y"},
      {0xAB, 0x3C, 0, 0, "__LAX #&3c"},
      {0xC7, 0x70, 0, 0, "__DCP &70"},
      {0xEF, 0x00, 0x30, 0, "__ISC &3000"},
      {0x0B, 0x01, 0, 0, "__ANC #& 1"},
      {0x4B, 0x01, 0, 0, "__ALR #& 1"},
      {0x6B, 0x01, 0, 0, "__ARR #& 1"},
      {0x8B, 0x01, 0, 0, "__XAA #& 1"},
      {0xCB, 0x01, 0, 0, "__AXS #& 1"},
      {0xEB, 0x01, 0, 0, "__SBC #& 1"},
      {0x93, 0x70, 0, 0, "__AHX (&70), Y"},
      {0x9F, 0x00, 0x30, 0, "__AHX &3000, Y"},
      {0x9B, 0x00, 0x30, 0, "__TAS &3000, Y"},
      {0x9C, 0x34, 0x12, 0, "__SHY &1234, X"},
      {0x9E, 0x34, 0x12, 0, "__SHX &1234, Y"},
      {0xBB, 0x34, 0x12, 0, "__LAS &1234, Y"},
      {0x0C, 0x40, 0xFE, 0, "__NOP &fe40"},
      {0x1A, 0, 0, 0, "__NOP"},
      {0x80, 0x12, 0, 0, "__NOP #&12"},
      {0x14, 0x12, 0, 0, "__NOP &12, X"},
      {0x1C, 0x40, 0xFE, 0, "__NOP &fe40, X"},
      {0x02, 0x12, 0x34, 0, "__HALT"},
      {0xF2, 0x12, 0x34, 0, "__HALT"},
  };
  for (const TextCase& c : cases) {
    const std::string text = Disassemble(c.opcode, c.op1, c.op2, c.address);
    EXPECT_EQ(Trim(text), c.text) << "opcode " << std::hex << int(c.opcode);
    EXPECT_EQ(text.size(), 16u) << c.text;  // padded with spaces to 16
  }
}

TEST(Disassembler, EveryOpcodeHasAPaddedTextAndTheRightPrefix) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int op = 0; op < 256; ++op) {
    const std::string text = Disassemble(uint8_t(op), 0x12, 0x34, 0x1000);
    EXPECT_GE(text.size(), 16u);
    EXPECT_NE(text[0], ' ');
    // The halting column (except LDX # and the NOP #s) is "__HALT".
    const bool halting =
        (op & 0x0F) == 0x02 && op != 0xA2 && op != 0x82 && op != 0xC2 && op != 0xE2;
    // Sixteen opcodes end in 2 and four of them are left out, so twelve must read as halting
    // whatever operand bytes follow.
    if (halting) {
      EXPECT_EQ(Trim(text), "__HALT") << op;
    }
  }
}

TEST(Disassembler, FormatStatusShowsBit7First) {
  EXPECT_EQ(FormatStatus(0x00), "00000000");
  EXPECT_EQ(FormatStatus(0xFF), "11111111");
  // This value and the next have a single bit at either end, so together they settle which end
  // comes first.
  EXPECT_EQ(FormatStatus(0x80), "10000000");
  EXPECT_EQ(FormatStatus(0x01), "00000001");
  EXPECT_EQ(FormatStatus(0x07), "00000111");
  EXPECT_EQ(FormatStatus(0xA5), "10100101");
}

TEST(Disassembler, IsUndocumentedLooksForTheDoubleUnderscore) {
  EXPECT_TRUE(IsUndocumented("__SLO &70        "));
  EXPECT_TRUE(IsUndocumented("__HALT"));
  EXPECT_FALSE(IsUndocumented("LDA #& 5        "));
  // One underscore is too short to match, and a null text counts as documented, so a step that has
  // no text can be passed in.
  EXPECT_FALSE(IsUndocumented("_"));
  EXPECT_FALSE(IsUndocumented(nullptr));
}

class InstructionTraceTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m.trace.tracing = true;  // lines stay in the buffer: nothing reaches the file
  }
  std::string Line(int i) { return m.trace.lines[i]; }
  // Whether the run loop's next step asks for the disassembly text (the
  // trace line and the illegal-opcode alert want it): a step of a copy of
  // the machine, which formats the text into its step_text when it does.
  bool TextWanted() {
    // Stepping a copy leaves the test's own machine, its PC and its cycle counts untouched.
    auto copy = std::make_unique<Machine>(m);
    // Emptied first, so text left by an earlier step is not taken for text made by this one.
    copy->step_text[0] = '\0';
    copy->memory_map.ram[copy->cpu.pc] = 0xEA;  // NOP
    StepMachine(*copy);
    return copy->step_text[0] != '\0';
  }
};

TEST_F(InstructionTraceTest, LineForLdaImmediate) {
  m.trace.options.cpu = true;
  m.run_loop.frame_cycles = 0;
  // TextWanted is answered before Run executes anything, so the step gets its text under the same
  // rule as in the run loop.
  const StepResult r = Run(0x1900, {0xA9, 0x05}, TextWanted());
  WriteInstructionTrace(m, r, false);
  ASSERT_EQ(m.trace.line_count, 1);
  EXPECT_EQ(
      Line(0),
      "    0: 1900 LDA #& 5          [   0]  A:  5 X:  0 Y:  0 SP: ff P: 00000100 ROM: 255 +2");
}

TEST_F(InstructionTraceTest, BranchShowsWhereItWent) {
  m.trace.options.cpu = true;
  // nz holds the N and Z flags apart from the rest of the status, so clearing it makes BNE branch
  // and setting Z makes it fall through.
  m.cpu.nz = 0;  // Z clear: taken
  WriteInstructionTrace(m, Run(0xC010, {0xD0, 0xF0}, true), false);
  m.cpu.nz = kFlagZ;  // not taken
  WriteInstructionTrace(m, Run(0xC010, {0xD0, 0xF0}, true), false);
  ASSERT_EQ(m.trace.line_count, 2);
  // The brackets hold where execution went: &C010 + 2 - 16 = &C002 when taken, &C012 when not.
  // Taking the branch within its page costs one cycle more, 3 against 2.
  EXPECT_NE(Line(0).find("c010 BNE &c002         [c002]"), std::string::npos) << Line(0);
  EXPECT_NE(Line(0).find(" +3"), std::string::npos);
  EXPECT_NE(Line(1).find("c010 BNE &c002         [c012]"), std::string::npos) << Line(1);
  EXPECT_NE(Line(1).find(" +2"), std::string::npos);
}

TEST_F(InstructionTraceTest, StatusAfterSecAndLdaZero) {
  m.trace.options.cpu = true;
  m.cpu.flags = kFlagI;  // B and bit 5 clear
  WriteInstructionTrace(m, Run(0x1000, {0x38}, true), false);
  WriteInstructionTrace(m, Run(0x1001, {0xA9, 0x00}, true), false);
  ASSERT_EQ(m.trace.line_count, 2);
  EXPECT_NE(Line(1).find("P: 00000111 ROM: 255"), std::string::npos) << Line(1);
}

TEST_F(InstructionTraceTest, RegistersAndPagedSlotAfterTheInstruction) {
  m.trace.options.cpu = true;
  m.run_loop.frame_cycles = 128;
  SelectPagedSlot(m.memory_map, 12);
  m.cpu.x = 0x10;
  m.cpu.y = 0xAB;
  m.cpu.s = 0x7F;
  m.memory_map.ram[0x3010] = 0xC4;
  WriteInstructionTrace(m, Run(0x2000, {0xBD, 0x00, 0x30}, true), false);  // LDA &3000,X
  ASSERT_EQ(m.trace.line_count, 1);
  EXPECT_EQ(
      Line(0),
      "  128: 2000 LDA &3000, X      [3010]  A: c4 X: 10 Y: ab SP: 7f P: 10000100 ROM: 12 +4");
}

TEST_F(InstructionTraceTest, InterruptCostLineFollowsTheInstructionLine) {
  m.trace.options.cpu = true;
  // The last argument says that an interrupt was serviced, which adds a second line after the
  // instruction's own.
  WriteInstructionTrace(m, Run(0x1000, {0xEA}, true), true);
  ASSERT_EQ(m.trace.line_count, 2);
  EXPECT_EQ(Line(1), "    0: CPU: Service interrupt +7 cycles");
}

TEST_F(InstructionTraceTest, IllegalOnlyOptionSkipsDocumentedCode) {
  m.trace.options.cpu_illegal = true;
  // The text is needed even for documented code, since its leading underscores are what mark an
  // opcode as undocumented.
  EXPECT_TRUE(TextWanted());
  // Nine bytes make six instructions: LDA, ADC, TAX, INX, STA and NOP.
  const uint8_t program[] = {0xA9, 0x01, 0x69, 0x02, 0xAA, 0xE8, 0x85, 0x70, 0xEA};
  Poke(0x1000, {program[0], program[1], program[2], program[3], program[4], program[5], program[6],
                program[7], program[8]});
  m.cpu.pc = 0x1000;
  // An interrupt is reported with each step, yet no cost line may appear without the instruction
  // line it belongs to.
  for (int i = 0; i < 6; ++i) WriteInstructionTrace(m, Step(true), true);
  EXPECT_EQ(m.trace.line_count, 0);
  // An undocumented opcode is traced, with its interrupt-cost line.
  WriteInstructionTrace(m, Run(0x1000, {0x07, 0x70}, true), true);
  ASSERT_EQ(m.trace.line_count, 2);
  EXPECT_NE(Line(0).find("1000 __SLO &70         [  70]"), std::string::npos) << Line(0);
}

TEST_F(InstructionTraceTest, NothingWithoutAnOptionOrWithoutTracing) {
  // With tracing on but no option chosen, the run loop is spared the work of formatting text.
  EXPECT_FALSE(TextWanted());
  WriteInstructionTrace(m, Run(0x1000, {0x07, 0x70}, true), true);
  EXPECT_EQ(m.trace.line_count, 0);
  m.trace.options.cpu = true;
  // The other half of the rule: an option alone writes nothing while tracing is off.
  m.trace.tracing = false;
  WriteInstructionTrace(m, Run(0x1000, {0xEA}, true), true);
  EXPECT_EQ(m.trace.line_count, 0);
  m.options.illegal_alert = true;  // "Alert If Illegal Opcode Executed", as the owner sets it
  // The alert needs the text to recognise an undocumented opcode, so it asks for it even though
  // tracing is still off.
  EXPECT_TRUE(TextWanted());
}

TEST_F(InstructionTraceTest, AStepWithoutTextIsDisassembledForTheLine) {
  m.trace.options.cpu = true;
  // The step was told not to make its text, so the trace has to disassemble the instruction itself
  // and not print an empty column.
  WriteInstructionTrace(m, Run(0x1234, {0x8D, 0x00, 0x20}, false), false);
  ASSERT_EQ(m.trace.line_count, 1);
  EXPECT_NE(Line(0).find("1234 STA &2000         [2000]"), std::string::npos) << Line(0);
}

}  // namespace
