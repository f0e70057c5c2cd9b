#include "shell/mixer.h"

#include "shell/host.h"

// TODO(sound)
void ResetMixer() {}
void MixSamples(int16_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = 0;
}
bool HostCreateSoundDevice() { return false; }
int HostCreateSoundBuffer(int, int) { return -1; }
HostSoundResult HostLockSoundBuffer(int, uint8_t**, int*, uint8_t**, int*) {
  return HostSoundResult::kFailed;
}
void HostUnlockSoundBuffer(int) {}
bool HostRestoreSoundBuffer(int) { return false; }
bool HostPlaySoundBufferLooping(int) { return false; }
bool HostStopSoundBuffer(int) { return false; }
bool HostSetSoundVolume(int, int) { return false; }
bool HostGetSoundVolume(int, int*) { return false; }
bool HostSetSoundFrequency(int, int) { return false; }
bool HostGetSoundFrequency(int, int*) { return false; }
bool HostSetSoundPosition(int, int) { return false; }
void HostReleaseSoundBuffer(int) {}
void HostReleaseSoundDevice() {}
