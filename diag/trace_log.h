// The trace file: the machine's batches of trace lines (core/trace.h)
// appended to "Trace/Corvale System Trace.txt" under the program folder. This
// part makes the file's text from a batch within a size limit; the session
// writes it (in the Trace folder opened once, never through a link, only to
// a regular file, so nothing waits on a FIFO). The Trace folder is never
// created.
#pragma once
#include <cstdint>
#include <string>

struct Machine;

inline constexpr uint64_t kDefaultTraceLimit = uint64_t(1) << 30;  // 1 GB
inline constexpr const char* kTraceFileName = "Corvale System Trace.txt";

// program folder / Trace / "Corvale System Trace.txt", with the host separator.
std::string TraceFilePath(const std::string& program_folder, char separator);
// The batch's lines as the file's text, each ending in a single line feed,
// as many whole lines as room bytes hold; the batch is emptied. The lines
// that would not fit are left out and tracing stops: then it returns true.
bool TakeTraceText(Machine& m, uint64_t room, std::string* text);
// A batch that cannot be written is dropped once it is full, so it never
// overflows; a partial one waits.
void DropFullTraceBatch(Machine& m);
// Tracing on with an empty batch (the owner empties the file); false when it
// was on already.
bool StartTracing(Machine& m);
// Tracing off; true when lines wait to be written.
bool StopTracing(Machine& m);
