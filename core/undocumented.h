// The undocumented opcodes that run as a sequence of documented opcodes, all
// with the operand bytes of the undocumented instruction.
#pragma once
#include <array>
#include <cstdint>

constexpr unsigned kExpansionQueueSize = 20;

struct ExpansionSequence {
  uint8_t length;   // 0: the opcode is not expanded
  uint8_t ops[12];  // the longest sequence has 12 opcodes
};

extern const std::array<ExpansionSequence, 256> kExpansionSequences;
