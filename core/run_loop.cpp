#include "core/run_loop.h"

RunLoopState run_loop;

void InitRunLoop() { run_loop = RunLoopState{}; }
// TODO(machine)
bool StartRunLoop() { return true; }
bool RunIteration() { return false; }
void RunLoop() {}
void PumpMessages() {}
