// The headless host's keyboard: a UK layout and the --type script.
#include <cstring>

#include "shell/headless/headless.h"
#include "shell/host.h"

// TODO(io)
namespace {
uint8_t host_keys[256];
}
void HeadlessSetHostKey(uint8_t key, bool down) { host_keys[key] = down ? 0x80 : 0; }
void HeadlessReleaseAllKeys() { std::memset(host_keys, 0, sizeof host_keys); }
void HostKeyboardSnapshot(uint8_t state[256]) { std::memcpy(state, host_keys, 256); }
int HostKeyForCharacter(char) { return -1; }
bool HostKeyDownNow(uint8_t key) { return host_keys[key] & 0x80; }
void KeyboardScriptFrame(uint64_t) {}
void ResetKeyboardScript() {}
