#include "core/cpu.h"

Cpu6502 cpu;
uint8_t nz_table[256];
const uint8_t kOpcodeLength[256] = {};
const uint8_t kOpcodeCycles[256] = {};

void BuildFlagTable() {
  for (int v = 0; v < 256; ++v) nz_table[v] = v == 0 ? 0x02 : (v & 0x80 ? 0x80 : 0);
}
void InitCpu() {
  cpu = Cpu6502{0, 0, 0, 0xFF, 0, 0, 0x04};
  BuildFlagTable();
}
// TODO(core): the interpreter.
StepResult StepInstruction(bool) { return StepResult{2, false, 0, 0xEA, cpu.pc++, nullptr}; }
