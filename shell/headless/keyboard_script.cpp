// The headless host's keyboard: a UK layout and the --type script.
#include <cstring>

#include "shell/headless/headless.h"
#include "shell/host.h"

// TODO(io)
void HostKeyboardSnapshot(uint8_t state[256]) { std::memset(state, 0, 256); }
int HostKeyForCharacter(char) { return -1; }
bool HostKeyDownNow(uint8_t) { return false; }
void KeyboardScriptFrame(uint64_t) {}
void ResetKeyboardScript() {}
