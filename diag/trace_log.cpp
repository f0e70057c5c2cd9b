// The trace log: lines are buffered 1000 at a time and appended to
// Trace/Corvale System Trace.txt under the program folder, one open, write
// and close per batch. The Trace folder is never created here.
#include "diag/trace_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/run_loop.h"
#include "shell/commands.h"
#include "shell/config.h"

TraceLog trace_log;

void InitTraceLog() {
  trace_log.tracing = false;
  std::memset(trace_log.lines, 0, sizeof trace_log.lines);
  trace_log.line_count = 0;
  trace_log.options = TraceOptions{};
}

std::string TraceFilePath() {
  return JoinPath(ProgramPath("Trace"), "Corvale System Trace.txt");
}

// The slot for the next line; the caller then counts it in with CommitLine.
static char* NextSlot() {
  return trace_log.lines[trace_log.line_count];
}

static void CommitLine() {
  if (++trace_log.line_count >= kTraceLines) FlushTrace();
}

void TraceLine(const char* text) {
  if (!trace_log.tracing) return;
  // snprintf cuts an overlong line to the 199 characters its slot holds.
  std::snprintf(NextSlot(), kTraceLineSize, "%5d: %s", int(run_loop.frame_cycles),
                text ? text : "");
  CommitLine();
}

void TraceRaw(const char* text) {
  if (!trace_log.tracing) return;
  std::snprintf(NextSlot(), kTraceLineSize, "%s", text ? text : "");
  CommitLine();
}

void TraceLinef(const char* format, ...) {
  if (!trace_log.tracing) return;
  char* slot = NextSlot();
  const int prefix = std::snprintf(slot, kTraceLineSize, "%5d: ", int(run_loop.frame_cycles));
  va_list args;
  va_start(args, format);
  std::vsnprintf(slot + prefix, size_t(kTraceLineSize - prefix), format, args);
  va_end(args);
  CommitLine();
}

void TraceRawf(const char* format, ...) {
  if (!trace_log.tracing) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(NextSlot(), kTraceLineSize, format, args);
  va_end(args);
  CommitLine();
}

void FlushTrace() {
  const std::string path = TraceFilePath();
  // Binary mode: every line ends in a single line feed on every host.
  if (trace_log.line_count == 0) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
    return;
  }
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    // A full buffer cannot wait: its lines are dropped so it never overflows.
    if (trace_log.line_count >= kTraceLines) trace_log.line_count = 0;
    return;
  }
  for (int i = 0; i < trace_log.line_count; ++i) {
    // Written literally: a line is never used as a format.
    std::fputs(trace_log.lines[i], f);
    std::fputc('\n', f);
  }
  std::fclose(f);
  trace_log.line_count = 0;
}

void StartTracing() {
  if (!trace_log.tracing) {
    trace_log.tracing = true;
    trace_log.line_count = 0;
    FlushTrace();  // no lines: empties the file
  }
  SetMenuCheck(2099, false);
  SetMenuCheck(2000, true);
}

void StopTracing() {
  if (trace_log.tracing) {
    trace_log.tracing = false;
    if (trace_log.line_count > 0) FlushTrace();
  }
  SetMenuCheck(2000, false);
  SetMenuCheck(2099, true);
}
