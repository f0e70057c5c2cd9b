// The machine's side of the trace log: the options that gate each device's
// lines and the batch of lines not yet written. Lines are prefixed with the
// processor cycle within the frame. When a batch is full the run stops so
// the owner can write it out (diag/trace_log.h); the spare rows take the few
// lines the rest of that instruction may add.
#pragma once
#include <cstdint>

struct Machine;

constexpr int kTraceLines = 1000;     // a batch
constexpr int kTraceSpareLines = 64;  // room after a full batch, until the run stops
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

struct TraceBuffer {
  bool tracing;
  TraceOptions options;
  int line_count;
  int dropped;  // lines that found even the spare rows full
  char lines[kTraceLines + kTraceSpareLines][kTraceLineSize];
};

void TraceLine(Machine& m, const char* text);
void TraceRaw(Machine& m, const char* text);
// printf-style; callers test Tracing and the option first.
void TraceLinef(Machine& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TraceRawf(Machine& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
