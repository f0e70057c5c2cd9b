// Disassembly text of one instruction and the per-instruction trace line.
#pragma once
#include <cstdint>
#include <string>

#include "core/cpu.h"

constexpr int kDisassemblyTextSize = 32;

// Writes the text, padded with spaces to at least 16 characters, into out
// (at least kDisassemblyTextSize bytes). Undocumented opcodes start with "__".
void DisassembleInstruction(uint8_t opcode, uint8_t op1, uint8_t op2, uint16_t address, char* out);
// The operand modes (kModeHalt: a halting opcode).
enum OperandMode : uint8_t {
  kModeImplied,
  kModeAccumulator,
  kModeImmediate,
  kModeZeroPage,
  kModeZeroPageX,
  kModeZeroPageY,
  kModeAbsolute,
  kModeAbsoluteX,
  kModeAbsoluteY,
  kModeIndirectX,
  kModeIndirectY,
  kModeIndirect,
  kModeRelative,
  kModeHalt,
};
OperandMode OpcodeMode(uint8_t opcode);
// The mnemonic; an undocumented opcode's starts with "__", a halting one's is "".
const char* OpcodeMnemonic(uint8_t opcode);
std::string FormatStatus(uint8_t p);  // eight characters, bit 7 first
bool IsUndocumented(const char* text);
struct Machine;

// After a step: the "Include CPU" instruction line, the interrupt-cost line.
// A step run without text is disassembled here when a line is needed.
void WriteInstructionTrace(Machine& m, const StepResult& step, bool interrupt_entered_before);
// The illegal-opcode alert: after a step whose text contains "__", once
// between restarts while "Alert If Illegal Opcode Executed" is on (a warning
// event for the owner to show).
void CheckIllegalOpcodeAlert(Machine& m, const StepResult& step);
