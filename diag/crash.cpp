// Memory dumps and crash handling. A fatal opcode stops the machine: the trace
// ends with the crash, four raw dumps go to Trace/, and the user chooses to
// exit or to power the machine up again.
#include "diag/crash.h"

#include <cstdio>

#include "core/cpu.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "diag/trace_log.h"
#include "shell/config.h"
#include "shell/messages.h"

CrashState crash_state;

namespace {

struct DumpFile {
  const char* name;
  const uint8_t* bytes;
  size_t size;
};

}  // namespace

void WriteMemoryDumps() {
  const DumpFile files[] = {
      {"Corvale Memory Dump Full 0000_7fff.bin", memory_map.ram, 0x8000},
      {"Corvale Memory Dump Partial 0e00_7fff.bin", memory_map.ram + 0x0E00, 0x8000 - 0x0E00},
      {"Corvale Memory Dump Paged ROM 8000_bfff.bin", memory_map.ram + 0x8000, 0x4000},
      {"Corvale Memory Dump SWRAM 0 8000_bfff.bin", memory_map.slots[0], kSlotSize},
  };
  bool first = true;
  for (const DumpFile& file : files) {
    std::string path = JoinPath(ProgramPath("Trace"), file.name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      // The remaining files are still attempted. (The folder is not created.)
      if (first)
        ReportError(kFileCannotBeOpened, path);
      else
        ShowMessage(ErrorText(kFileCannotBeOpened, path), kWarningCaption, HostIcon::kWarning);
    } else {
      std::fwrite(file.bytes, 1, file.size, f);
      std::fclose(f);
    }
    first = false;
  }
}

bool HandleCrash(uint16_t address, uint8_t opcode) {
  if (Tracing() && trace_log.options.cpu) {
    TraceLinef(
        "***** 6502 CRASH =====> CPU Trace: PC: 0x%4x OpCode: 0x%2x A: 0x%2x X: 0x%2x Y: 0x%2x "
        "SP: 0x%2x",
        cpu.pc, opcode, cpu.a, cpu.x, cpu.y, cpu.s);
    FlushTrace();
    // Tracing stops with the crash, so the trace file ends with it and the
    // Trace menu reads as it is ("Include CPU" stays for the next trace).
    StopTracing();
  }
  crash_state.crash_address = address;
  WriteMemoryDumps();
  char text[160];
  std::snprintf(text, sizeof text,
                "BBC Micro crashed at 0x%4x\r\rMemory file dumps have been created.\r\r"
                "Do you wish to exit Corvale?",
                address);
  HostAnswer answer = ShowMessage(text, kWarningCaption, HostIcon::kError, HostButtons::kYesNo,
                                  HostAnswer::kNo, true);
  if (answer == HostAnswer::kYes) return true;
  PowerUp();
  return false;
}
