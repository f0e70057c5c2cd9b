// Memory dumps and crash reports. A fatal opcode stops the machine: the trace
// ends with the crash, four raw dumps go to Trace/, and the owner asks whether
// to exit or to power the machine up again.
#include "diag/crash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/machine.h"

namespace {

// Writes a dump without blocking: only a regular file (new or old) is
// written, so a FIFO or device at the path never holds the program.
bool WriteDump(const std::string& path, const uint8_t* bytes, size_t size) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0;
  size_t done = 0;
  while (ok && done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && ok;
}

struct DumpFile {
  const char* name;
  const uint8_t* bytes;
  size_t size;
};

}  // namespace

std::vector<std::string> WriteMemoryDumps(const Machine& m, const std::string& trace_folder,
                                          char separator) {
  const MemoryMap& mm = m.memory_map;
  const DumpFile files[] = {
      {"Corvale Memory Dump Full 0000_7fff.bin", mm.ram, 0x8000},
      {"Corvale Memory Dump Partial 0e00_7fff.bin", mm.ram + 0x0E00, 0x8000 - 0x0E00},
      {"Corvale Memory Dump Paged ROM 8000_bfff.bin", mm.ram + 0x8000, 0x4000},
      {"Corvale Memory Dump SWRAM 0 8000_bfff.bin", mm.slots[0], kSlotSize},
  };
  std::vector<std::string> failed;
  for (const DumpFile& file : files) {
    const std::string path = trace_folder + separator + file.name;
    // (The folder is not created.)
    if (!WriteDump(path, file.bytes, file.size)) failed.push_back(path);
  }
  return failed;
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
  std::snprintf(head, sizeof head, "BBC Micro crashed at 0x%4x\r\r", address);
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
