// The trace file: the machine's lines appended in batches.
#include "diag/trace_log.h"

#include <cstdio>

#include "core/machine.h"

std::string TraceFilePath(const std::string& program_folder, char separator) {
  return program_folder + separator + "Trace" + separator + "Corvale System Trace.txt";
}

void FlushTrace(Machine& m, const std::string& path) {
  TraceBuffer& t = m.trace;
  // Binary mode: every line ends in a single line feed on every host.
  if (t.line_count == 0) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
    return;
  }
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    // A full buffer cannot wait: its lines are dropped so it never overflows.
    if (t.line_count >= kTraceLines) t.line_count = 0;
    return;
  }
  for (int i = 0; i < t.line_count; ++i) {
    // Written literally: a line is never used as a format.
    std::fputs(t.lines[i], f);
    std::fputc('\n', f);
  }
  std::fclose(f);
  t.line_count = 0;
}

void StartTracing(Machine& m, const std::string& path) {
  TraceBuffer& t = m.trace;
  if (t.tracing) return;
  t.tracing = true;
  t.line_count = 0;
  FlushTrace(m, path);  // no lines: empties the file
}

void StopTracing(Machine& m, const std::string& path) {
  TraceBuffer& t = m.trace;
  if (!t.tracing) return;
  t.tracing = false;
  if (t.line_count > 0) FlushTrace(m, path);
}
