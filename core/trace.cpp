// The trace lines of the machine: formatted into the batch only while tracing
// is on; a full batch stops the run so the owner writes it out.
#include "core/trace.h"

#include <cstdarg>
#include <cstdio>

#include "core/machine.h"

namespace {

// The slot for the next line, or nullptr when even the spare rows are full.
char* NextSlot(Machine& m) {
  TraceBuffer& t = m.trace;
  if (t.line_count >= kTraceLines + kTraceSpareLines) {
    ++t.dropped;
    return nullptr;
  }
  return t.lines[t.line_count];
}

void CommitLine(Machine& m) {
  if (++m.trace.line_count >= kTraceLines) m.run_loop.stop |= kStopTrace;
}

}  // namespace

void TraceLine(Machine& m, const char* text) {
  if (!m.trace.tracing) return;
  char* slot = NextSlot(m);
  if (!slot) return;
  // snprintf cuts an overlong line to the 199 characters its slot holds.
  std::snprintf(slot, kTraceLineSize, "%5d: %s", int(m.run_loop.frame_cycles), text ? text : "");
  CommitLine(m);
}

void TraceRaw(Machine& m, const char* text) {
  if (!m.trace.tracing) return;
  char* slot = NextSlot(m);
  if (!slot) return;
  std::snprintf(slot, kTraceLineSize, "%s", text ? text : "");
  CommitLine(m);
}

void TraceLinef(Machine& m, const char* format, ...) {
  if (!m.trace.tracing) return;
  char* slot = NextSlot(m);
  if (!slot) return;
  const int prefix = std::snprintf(slot, kTraceLineSize, "%5d: ", int(m.run_loop.frame_cycles));
  va_list args;
  va_start(args, format);
  std::vsnprintf(slot + prefix, size_t(kTraceLineSize - prefix), format, args);
  va_end(args);
  CommitLine(m);
}

void TraceRawf(Machine& m, const char* format, ...) {
  if (!m.trace.tracing) return;
  char* slot = NextSlot(m);
  if (!slot) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(slot, kTraceLineSize, format, args);
  va_end(args);
  CommitLine(m);
}
