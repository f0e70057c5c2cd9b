#include "sound/sound_output.h"

#include <cstring>

SoundOutput sound_output;

// TODO(sound)
void InitSoundOutputState() { std::memset(&sound_output, 0, sizeof sound_output); }
bool InitSound() { return false; }
void TakeSoundSnapshot(int) {}
void RecordSamples(int) {}
void UpdateSoundChannels(int) {}
void FlushSamples() {}
void MuteSound() {}
void UnmuteSound() {}
void ToggleSound() {}
void ResetSoundOutput() {}
void ShutDownSound() {}
