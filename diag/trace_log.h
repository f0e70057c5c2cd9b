// The trace file: the machine's batches of trace lines (core/trace.h)
// appended to "Trace/Corvale System Trace.txt" under the program folder, one
// open, write and close per batch. The Trace folder is never created here.
#pragma once
#include <string>

struct Machine;

// program folder / Trace / "Corvale System Trace.txt", with the host separator.
std::string TraceFilePath(const std::string& program_folder, char separator);
// Writes the batch to the file and empties it. A batch that cannot be written
// is dropped once it is full, so it never overflows. With no lines at all the
// file is emptied.
void FlushTrace(Machine& m, const std::string& path);
void StartTracing(Machine& m, const std::string& path);  // 2000
void StopTracing(Machine& m, const std::string& path);   // 2099
