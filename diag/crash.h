// Memory dumps and the crash report of a fatal opcode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Machine;

// The four raw dumps into the Trace folder (trace_folder, with the host
// separator). Returns the paths that could not be written, in order; the
// remaining files are still attempted after a failure.
std::vector<std::string> WriteMemoryDumps(const Machine& m, const std::string& trace_folder,
                                          char separator);
// The crash trace line (while tracing with "Include CPU").
void TraceCrash(Machine& m, uint16_t address, uint8_t opcode);
// The crash question's text; it says whether the dumps were written.
std::string CrashQuestion(uint16_t address, const std::vector<std::string>& failed_dumps);
