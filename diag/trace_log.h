// Trace log: lines buffered 1000 at a time and appended to
// Trace/Corvale System Trace.txt under the program folder.
#pragma once
#include <cstdint>
#include <string>

constexpr int kTraceLines = 1000;
constexpr int kTraceLineSize = 200;

struct TraceOptions {
  bool cpu = false;          // 2005
  bool cpu_illegal = false;  // 2002
  bool interrupts = false;   // 2004
  bool crtc = false;         // 2008
  bool mapped_io = false;    // 2001
  bool disk = false;         // 2006
  bool tape = false;         // 2007
  bool sound = false;        // 2009
};

struct TraceLog {
  bool tracing;
  char lines[kTraceLines][kTraceLineSize];
  int line_count;
  TraceOptions options;
};

extern TraceLog trace_log;

void InitTraceLog();
void TraceLine(const char* text);
void TraceRaw(const char* text);
// printf-style helpers; callers test the option (and trace_log.tracing) first.
void TraceLinef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceRawf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FlushTrace();
// program folder / Trace / "Corvale System Trace.txt", with the host separator.
std::string TraceFilePath();
void StartTracing();  // 2000
void StopTracing();   // 2099
inline bool Tracing() {
  return trace_log.tracing;
}
