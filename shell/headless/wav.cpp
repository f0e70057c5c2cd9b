// The sound of a headless run: --wav.
#include "shell/headless/headless.h"

// TODO(sound)
void WavAtExit() {}
void ResetWav() {}
void WavAdvanceTo(uint64_t) {}
