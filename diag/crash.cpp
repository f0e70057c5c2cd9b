// Memory dumps and crash reports. A fatal opcode stops the machine: the trace
// ends with the crash, four raw dumps go to Trace/, and the owner asks whether
// to exit or to power the machine up again.
#include "diag/crash.h"

#include <cstdio>

#include "core/machine.h"

std::vector<MemoryDump> MemoryDumps(const Machine& m) {
  const MemoryMap& mm = m.memory_map;
  return {
      {"Corvale Memory Dump Full 0000_7fff.bin", mm.ram, 0x8000},
      {"Corvale Memory Dump Partial 0e00_7fff.bin", mm.ram + 0x0E00, 0x8000 - 0x0E00},
      {"Corvale Memory Dump Paged ROM 8000_bfff.bin", mm.ram + 0x8000, 0x4000},
      {"Corvale Memory Dump SWRAM 0 8000_bfff.bin", mm.slots[0], kSlotSize},
  };
}

void TraceCrash(Machine& m, uint16_t address, uint8_t opcode) {
  (void)address;
  if (!Tracing(m) || !m.trace.options.cpu) return;
  const Cpu6502& cpu = m.cpu;
  TraceLinef(m,
             "***** 6502 CRASH =====> CPU Trace: PC: 0x%4x OpCode: 0x%2x A: 0x%2x X: 0x%2x Y: "
             "0x%2x SP: 0x%2x",
             cpu.pc, opcode, cpu.a, cpu.x, cpu.y, cpu.s);
}

std::string CrashQuestion(uint16_t address, const std::vector<std::string>& failed_dumps) {
  char head[64];
  std::snprintf(head, sizeof head, "BBC Micro crashed at 0x%04x\r\r", address);
  std::string text = head;
  if (failed_dumps.empty()) {
    text += "Memory file dumps have been created.";
  } else {
    text += "These memory file dumps could not be written:";
    for (const std::string& path : failed_dumps) text += "\r" + path;
  }
  text += "\r\rDo you wish to exit Corvale?";
  return text;
}
