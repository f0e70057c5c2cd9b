#include "core/disassembler.h"

#include <cstring>

// TODO(core)
void DisassembleInstruction(uint8_t, uint8_t, uint8_t, uint16_t, char* out) { std::strcpy(out, ""); }
std::string FormatStatus(uint8_t p) {
  std::string s;
  for (int b = 7; b >= 0; --b) s += (p >> b) & 1 ? '1' : '0';
  return s;
}
bool IsUndocumented(const char* text) { return text && std::strstr(text, "__"); }
void WriteInstructionTrace(const StepResult&, bool) {}
void CheckIllegalOpcodeAlert(const StepResult&) {}
