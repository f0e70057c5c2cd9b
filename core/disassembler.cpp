// Disassembly in the BBC's notation (& for hexadecimal), the per-instruction
// trace line and the illegal-opcode alert. Nothing here runs unless a trace
// option or the alert asks for the text.
#include "core/disassembler.h"

#include <cstdio>
#include <cstring>

#include "core/machine.h"

namespace {

// The order is the same as that of OperandMode in the header, because OpcodeMode converts one to
// the other by value. A new mode has to go into both enums at the same position, and into the
// switch in DisassembleInstruction.
enum Mode : uint8_t { IMP, ACC, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY, IND, REL, HLT };

// One row per opcode, indexed directly by the opcode byte, so the table's order is the opcode
// order and no row can be left out.
struct OpcodeText {
  // The prefix is also what IsUndocumented searches for, so the trace filter and the alert depend
  // on it. Halting opcodes have an empty string here and get their text from the HLT case.
  const char* mnemonic;  // "__" prefix for the undocumented opcodes
  Mode mode;
};

// clang-format off
const OpcodeText kOpcodeText[256] = {
  // 0x00
  {"BRK", IMP}, {"ORA", IZX}, {"", HLT}, {"__SLO", IZX}, {"__NOP", ZP}, {"ORA", ZP}, {"ASL", ZP}, {"__SLO", ZP},
  {"PHP", IMP}, {"ORA", IMM}, {"ASL", ACC}, {"__ANC", IMM}, {"__NOP", ABS}, {"ORA", ABS}, {"ASL", ABS}, {"__SLO", ABS},
  // 0x10
  {"BPL", REL}, {"ORA", IZY}, {"", HLT}, {"__SLO", IZY}, {"__NOP", ZPX}, {"ORA", ZPX}, {"ASL", ZPX}, {"__SLO", ZPX},
  {"CLC", IMP}, {"ORA", ABY}, {"__NOP", IMP}, {"__SLO", ABY}, {"__NOP", ABX}, {"ORA", ABX}, {"ASL", ABX}, {"__SLO", ABX},
  // 0x20
  {"JSR", ABS}, {"AND", IZX}, {"", HLT}, {"__RLA", IZX}, {"BIT", ZP}, {"AND", ZP}, {"ROL", ZP}, {"__RLA", ZP},
  {"PLP", IMP}, {"AND", IMM}, {"ROL", ACC}, {"__ANC", IMM}, {"BIT", ABS}, {"AND", ABS}, {"ROL", ABS}, {"__RLA", ABS},
  // 0x30
  {"BMI", REL}, {"AND", IZY}, {"", HLT}, {"__RLA", IZY}, {"__NOP", ZPX}, {"AND", ZPX}, {"ROL", ZPX}, {"__RLA", ZPX},
  {"SEC", IMP}, {"AND", ABY}, {"__NOP", IMP}, {"__RLA", ABY}, {"__NOP", ABX}, {"AND", ABX}, {"ROL", ABX}, {"__RLA", ABX},
  // 0x40
  {"RTI", IMP}, {"EOR", IZX}, {"", HLT}, {"__SRE", IZX}, {"__NOP", ZP}, {"EOR", ZP}, {"LSR", ZP}, {"__SRE", ZP},
  {"PHA", IMP}, {"EOR", IMM}, {"LSR", ACC}, {"__ALR", IMM}, {"JMP", ABS}, {"EOR", ABS}, {"LSR", ABS}, {"__SRE", ABS},
  // 0x50
  {"BVC", REL}, {"EOR", IZY}, {"", HLT}, {"__SRE", IZY}, {"__NOP", ZPX}, {"EOR", ZPX}, {"LSR", ZPX}, {"__SRE", ZPX},
  {"CLI", IMP}, {"EOR", ABY}, {"__NOP", IMP}, {"__SRE", ABY}, {"__NOP", ABX}, {"EOR", ABX}, {"LSR", ABX}, {"__SRE", ABX},
  // 0x60
  {"RTS", IMP}, {"ADC", IZX}, {"", HLT}, {"__RRA", IZX}, {"__NOP", ZP}, {"ADC", ZP}, {"ROR", ZP}, {"__RRA", ZP},
  {"PLA", IMP}, {"ADC", IMM}, {"ROR", ACC}, {"__ARR", IMM}, {"JMP", IND}, {"ADC", ABS}, {"ROR", ABS}, {"__RRA", ABS},
  // 0x70
  {"BVS", REL}, {"ADC", IZY}, {"", HLT}, {"__RRA", IZY}, {"__NOP", ZPX}, {"ADC", ZPX}, {"ROR", ZPX}, {"__RRA", ZPX},
  {"SEI", IMP}, {"ADC", ABY}, {"__NOP", IMP}, {"__RRA", ABY}, {"__NOP", ABX}, {"ADC", ABX}, {"ROR", ABX}, {"__RRA", ABX},
  // 0x80
  {"__NOP", IMM}, {"STA", IZX}, {"__NOP", IMM}, {"__SAX", IZX}, {"STY", ZP}, {"STA", ZP}, {"STX", ZP}, {"__SAX", ZP},
  {"DEY", IMP}, {"__NOP", IMM}, {"TXA", IMP}, {"__XAA", IMM}, {"STY", ABS}, {"STA", ABS}, {"STX", ABS}, {"__SAX", ABS},
  // 0x90
  {"BCC", REL}, {"STA", IZY}, {"", HLT}, {"__AHX", IZY}, {"STY", ZPX}, {"STA", ZPX}, {"STX", ZPY}, {"__SAX", ZPY},
  {"TYA", IMP}, {"STA", ABY}, {"TXS", IMP}, {"__TAS", ABY}, {"__SHY", ABX}, {"STA", ABX}, {"__SHX", ABY}, {"__AHX", ABY},
  // 0xA0
  {"LDY", IMM}, {"LDA", IZX}, {"LDX", IMM}, {"__LAX", IZX}, {"LDY", ZP}, {"LDA", ZP}, {"LDX", ZP}, {"__LAX", ZP},
  {"TAY", IMP}, {"LDA", IMM}, {"TAX", IMP}, {"__LAX", IMM}, {"LDY", ABS}, {"LDA", ABS}, {"LDX", ABS}, {"__LAX", ABS},
  // 0xB0
  {"BCS", REL}, {"LDA", IZY}, {"", HLT}, {"__LAX", IZY}, {"LDY", ZPX}, {"LDA", ZPX}, {"LDX", ZPY}, {"__LAX", ZPY},
  {"CLV", IMP}, {"LDA", ABY}, {"TSX", IMP}, {"__LAS", ABY}, {"LDY", ABX}, {"LDA", ABX}, {"LDX", ABY}, {"__LAX", ABY},
  // 0xC0
  {"CPY", IMM}, {"CMP", IZX}, {"__NOP", IMM}, {"__DCP", IZX}, {"CPY", ZP}, {"CMP", ZP}, {"DEC", ZP}, {"__DCP", ZP},
  {"INY", IMP}, {"CMP", IMM}, {"DEX", IMP}, {"__AXS", IMM}, {"CPY", ABS}, {"CMP", ABS}, {"DEC", ABS}, {"__DCP", ABS},
  // 0xD0
  {"BNE", REL}, {"CMP", IZY}, {"", HLT}, {"__DCP", IZY}, {"__NOP", ZPX}, {"CMP", ZPX}, {"DEC", ZPX}, {"__DCP", ZPX},
  {"CLD", IMP}, {"CMP", ABY}, {"__NOP", IMP}, {"__DCP", ABY}, {"__NOP", ABX}, {"CMP", ABX}, {"DEC", ABX}, {"__DCP", ABX},
  // 0xE0
  {"CPX", IMM}, {"SBC", IZX}, {"__NOP", IMM}, {"__ISC", IZX}, {"CPX", ZP}, {"SBC", ZP}, {"INC", ZP}, {"__ISC", ZP},
  {"INX", IMP}, {"SBC", IMM}, {"NOP", IMP}, {"__SBC", IMM}, {"CPX", ABS}, {"SBC", ABS}, {"INC", ABS}, {"__ISC", ABS},
  // 0xF0
  {"BEQ", REL}, {"SBC", IZY}, {"", HLT}, {"__ISC", IZY}, {"__NOP", ZPX}, {"SBC", ZPX}, {"INC", ZPX}, {"__ISC", ZPX},
  {"SED", IMP}, {"SBC", ABY}, {"__NOP", IMP}, {"__ISC", ABY}, {"__NOP", ABX}, {"SBC", ABX}, {"INC", ABX}, {"__ISC", ABX},
};
// clang-format on

constexpr int kTextWidth = 16;

}  // namespace

// The addressing mode picks the layout, and operand bytes the mode does not use are ignored. The
// widths in the formats pad with spaces, not zeros: LDA immediate with 5 gives "LDA #& 5", which
// keeps texts of one mode equally long.
void DisassembleInstruction(uint8_t opcode, uint8_t op1, uint8_t op2, uint16_t address, char* out) {
  const OpcodeText& t = kOpcodeText[opcode];
  // Low byte first, as the 6502 stores addresses: op1 0x34 and op2 0x12 give 0x1234.
  const unsigned op16 = unsigned(op1 | op2 << 8);
  constexpr size_t n = kDisassemblyTextSize;
  int length = 0;
  switch (t.mode) {
    case IMP: length = std::snprintf(out, n, "%s", t.mnemonic); break;
    case ACC: length = std::snprintf(out, n, "%s A", t.mnemonic); break;
    case IMM: length = std::snprintf(out, n, "%s #&%2x", t.mnemonic, op1); break;
    case ZP: length = std::snprintf(out, n, "%s &%2x", t.mnemonic, op1); break;
    case ZPX: length = std::snprintf(out, n, "%s &%2x, X", t.mnemonic, op1); break;
    case ZPY: length = std::snprintf(out, n, "%s &%2x, Y", t.mnemonic, op1); break;
    case ABS: length = std::snprintf(out, n, "%s &%4x", t.mnemonic, op16); break;
    case ABX: length = std::snprintf(out, n, "%s &%4x, X", t.mnemonic, op16); break;
    case ABY: length = std::snprintf(out, n, "%s &%4x, Y", t.mnemonic, op16); break;
    case IZX: length = std::snprintf(out, n, "%s (&%2x, X)", t.mnemonic, op1); break;
    case IZY: length = std::snprintf(out, n, "%s (&%2x), Y", t.mnemonic, op1); break;
    case IND: length = std::snprintf(out, n, "%s (&%4x)", t.mnemonic, op16); break;
    case REL: {
      // The offset is signed and counts from the byte after the two-byte branch. At 0x1000 an op1
      // of 0xFE is -2 and gives 0x1000, the branch itself; the cast wraps targets past 0xFFFF back
      // to page zero.
      const unsigned target = uint16_t(address + 2 + int8_t(op1));
      length = std::snprintf(out, n, "%s &%4x", t.mnemonic, target);
      break;
    }
    // The text carries the "__" that the table's empty mnemonic lacks, so a halting opcode passes
    // IsUndocumented by its text but not by its mnemonic.
    case HLT: length = std::snprintf(out, n, "__HALT"); break;
  }
  while (length < kTextWidth) out[length++] = ' ';
  // The padding has overwritten the terminator snprintf wrote, so a new one is needed. The longest
  // layouts, such as "__SLO &1234, X", take 14 characters, so length ends at 16, well inside the
  // buffer.
  out[length] = '\0';
}

OperandMode OpcodeMode(uint8_t opcode) {
  // Compares just the last two values of each enum: it catches a mode added to one side, but not
  // two earlier modes swapped.
  static_assert(int(kModeHalt) == int(HLT) && int(kModeRelative) == int(REL));
  return static_cast<OperandMode>(kOpcodeText[opcode].mode);
}

// The pointer is into the constant table, so it stays valid and the caller does not free it.
const char* OpcodeMnemonic(uint8_t opcode) {
  return kOpcodeText[opcode].mnemonic;
}

// Bit b lands at index 7 - b, so 0x24 gives "00100100".
std::string FormatStatus(uint8_t p) {
  std::string s(8, '0');
  for (int b = 0; b < 8; ++b) {
    if ((p >> b) & 1) s[7 - b] = '1';
  }
  return s;
}

// Null counts as documented. The search finds the prefix anywhere in the text, so a whole
// disassembled line works as well as a bare mnemonic.
bool IsUndocumented(const char* text) {
  return text && std::strstr(text, "__");
}

// The step's text, formatted now if the step did not ask for it (the run
// loop asks whenever a trace line or the alert may want it). The operand
// bytes are read again from ram, which an instruction that rewrote them would
// have changed.
static const char* StepText(const Machine& m, const StepResult& step, char* buffer) {
  // The result may be the step's own text or the caller's buffer, so buffer has to outlive every
  // use of it.
  if (step.text) return step.text;
  const uint8_t* ram = m.memory_map.ram;
  // The casts wrap the operand addresses: for an opcode at 0xFFFF the operands come from 0x0000
  // and 0x0001.
  DisassembleInstruction(step.opcode, ram[uint16_t(step.address + 1)],
                         ram[uint16_t(step.address + 2)], step.address, buffer);
  return buffer;
}

// The address and text belong to the instruction that ran, while the registers and flags are read
// from the processor as it stands now, after the step.
void WriteInstructionTrace(Machine& m, const StepResult& step, bool interrupt_entered_before) {
  if (!Tracing(m)) return;  // nothing would be recorded
  const TraceOptions& o = m.trace.options;
  if (!o.cpu && !o.cpu_illegal) return;
  char buffer[kDisassemblyTextSize];
  const char* text = StepText(m, step, buffer);
  // With only cpu_illegal on, documented instructions stop here, and the interrupt line below is
  // left out with them.
  if (!o.cpu && !IsUndocumented(text)) return;
  const Cpu6502& cpu = m.cpu;
  TraceLinef(m, "%4x %s  [%4x]  A: %2x X: %2x Y: %2x SP: %2x P: %s ROM: %d +%d", step.address, text,
             step.effective_address, cpu.a, cpu.x, cpu.y, cpu.s,
             FormatStatus(CpuStatus(cpu)).c_str(), m.memory_map.paged_slot, step.cycles);
  // A separate line, because the cycles printed above are the step's own count.
  if (interrupt_entered_before)
    TraceLinef(m, "CPU: Service interrupt +%d cycles", kInterruptCycles);
}

// The cheap tests come first, so once the alert has been shown, or while the option is off, no
// step pays for formatting text here.
void CheckIllegalOpcodeAlert(Machine& m, const StepResult& step) {
  if (!m.options.illegal_alert || m.interrupts.illegal_alert_shown) return;
  char buffer[kDisassemblyTextSize];
  const char* text = StepText(m, step, buffer);
  if (!IsUndocumented(text)) return;
  char detail[64];
  // The text keeps its trailing padding, so the message ends in spaces after a short instruction.
  std::snprintf(detail, sizeof detail, "0x%2x  %s", step.opcode, text);
  char message[96];
  // The fixed part is 25 characters and detail holds at most 63, so the message fits its 96 bytes
  // uncut.
  std::snprintf(message, sizeof message, "Illegal opcode executed: %s", detail);
  PushWarning(m, message);
  // Silences later undocumented opcodes until Restart in core/interrupts.cpp clears the flag, on
  // power-up or Break.
  m.interrupts.illegal_alert_shown = true;
}
