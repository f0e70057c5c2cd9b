// Memory dumps and the crash report of a fatal opcode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Machine;

// One of the four raw dumps the Trace folder gets: its file name and bytes
// (the owner writes them, each whole through a temporary file).
struct MemoryDump {
  const char* name;
  const uint8_t* bytes;
  size_t size;
};
std::vector<MemoryDump> MemoryDumps(const Machine& m);
// The crash trace line (while tracing with "Include CPU").
void TraceCrash(Machine& m, uint16_t address, uint8_t opcode);
// The crash question's text; it says whether the dumps were written.
std::string CrashQuestion(uint16_t address, const std::vector<std::string>& failed_dumps);
