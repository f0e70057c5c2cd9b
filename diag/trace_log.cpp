// The trace file's text, made from the machine's batches of lines.
#include "diag/trace_log.h"

#include <cstring>
#include <string>

#include "core/machine.h"

std::string TraceFilePath(const std::string& program_folder, char separator) {
  return program_folder + separator + "Trace" + separator + kTraceFileName;
}

bool TakeTraceText(Machine& m, uint64_t room, std::string* text) {
  TraceBuffer& t = m.trace;
  text->clear();
  // Every line ends in a single line feed on every host; the lines go out
  // as they stand (a line is never used as a format).
  uint64_t used = 0;
  bool full = false;
  for (int i = 0; i < t.line_count; ++i) {
    const size_t n = strnlen(t.lines[i], kTraceLineSize) + 1;
    if (used + n > room) {
      full = true;
      break;
    }
    text->append(t.lines[i], n - 1);
    *text += '\n';
    used += n;
  }
  t.line_count = 0;
  if (full) t.tracing = false;
  return full;
}

void DropFullTraceBatch(Machine& m) {
  if (m.trace.line_count >= kTraceLines) m.trace.line_count = 0;
}

bool StartTracing(Machine& m) {
  TraceBuffer& t = m.trace;
  if (t.tracing) return false;
  t.tracing = true;
  t.line_count = 0;
  return true;
}

bool StopTracing(Machine& m) {
  TraceBuffer& t = m.trace;
  if (!t.tracing) return false;
  t.tracing = false;
  return t.line_count > 0;
}
