// The trace file: the machine's batches of trace lines (core/trace.h)
// appended to "Trace/Corvale System Trace.txt" under the program folder, one
// open, write and close per batch. The Trace folder is never created here.
// Only a regular file is written (a FIFO or device is never opened for
// good, so nothing waits on it), and the file grows to a size limit at most.
#pragma once
#include <cstdint>
#include <string>

struct Machine;

inline constexpr uint64_t kDefaultTraceLimit = uint64_t(1) << 30;  // 1 GB

// program folder / Trace / "Corvale System Trace.txt", with the host separator.
std::string TraceFilePath(const std::string& program_folder, char separator);
// Writes the batch to the file and empties it. A batch that cannot be written
// is dropped once it is full, so it never overflows. With no lines at all the
// file is emptied. The lines that would take the file past limit bytes are
// not written and tracing stops: then it returns true.
bool FlushTrace(Machine& m, const std::string& path, uint64_t limit = kDefaultTraceLimit);
void StartTracing(Machine& m, const std::string& path);  // 2000
// 2099; true when the last batch reached the limit.
bool StopTracing(Machine& m, const std::string& path, uint64_t limit = kDefaultTraceLimit);
