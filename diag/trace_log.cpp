#include "diag/trace_log.h"

#include <cstring>

TraceLog trace_log;

// TODO(core)
void InitTraceLog() { std::memset(&trace_log, 0, sizeof trace_log); }
void TraceLine(const char*) {}
void TraceRaw(const char*) {}
void TraceLinef(const char*, ...) {}
void TraceRawf(const char*, ...) {}
void FlushTrace() {}
void StartTracing() {}
void StopTracing() {}
