// SDL2 for the desktop host: the sound device, whose callback pulls the
// project's mixer on SDL's audio thread (MixSamples is safe there) and whose
// clock paces the machine while the sound is heard (output/mixer.h), and the
// joysticks and game controllers, found at start and when plugged in later.
#include <SDL2/SDL.h>

#include <cstdio>

#include "hosts/desktop/desktop.h"
#include "output/mixer.h"
#include "session/host.h"

namespace {

SDL_AudioDeviceID audio_device = 0;
constexpr int kMaxJoysticks = 16;
SDL_Joystick* joysticks[kMaxJoysticks] = {};
bool joysticks_changed = false;

void Pull(void*, Uint8* stream, int bytes) {
  MixSamples(reinterpret_cast<int16_t*>(stream), bytes / 2);
}

void OpenJoystick(int device_index) {
  SDL_Joystick* j = SDL_JoystickOpen(device_index);
  if (!j) return;
  for (SDL_Joystick*& slot : joysticks) {
    if (slot == j) return;  // already open
  }
  for (SDL_Joystick*& slot : joysticks) {
    if (!slot) {
      slot = j;
      joysticks_changed = true;
      return;
    }
  }
  SDL_JoystickClose(j);
}

void CloseJoystick(SDL_JoystickID instance) {
  for (SDL_Joystick*& slot : joysticks) {
    if (slot && SDL_JoystickInstanceID(slot) == instance) {
      SDL_JoystickClose(slot);
      slot = nullptr;
      joysticks_changed = true;
    }
  }
}

}  // namespace

void StartSdl() {
  // SDL would turn SIGINT and SIGTERM into quit events of its own; the
  // program handles them as a close of the window (OnSignal in main.cpp).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{}, have{};
    want.freq = kMixerRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // 5.3 ms a callback: with the queue the frames wait for (13 ms) and a
    // 20 ms frame on top, a sample reaches the device within 40 ms.
    want.samples = 256;
    want.callback = Pull;
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // The device plays at its own clock: the session paces the machine by it.
    if (audio_device) MixerFollowDevice(have.samples);
  }
  // No device: the sound output reports it and the program runs silent.
  if (audio_device == 0) mixer_faults.fail_device = true;
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0) {
    for (int i = 0; i < SDL_NumJoysticks() && i < kMaxJoysticks; ++i) OpenJoystick(i);
  }
  joysticks_changed = false;
}

void StartSdlAudio() {
  // Only once the session has made its sound buffers: the callback must not
  // mix while they are being made.
  if (audio_device) SDL_PauseAudioDevice(audio_device, 0);
}

void StopSdl() {
  if (audio_device) SDL_CloseAudioDevice(audio_device);
  audio_device = 0;
  for (SDL_Joystick*& slot : joysticks) {
    if (slot) SDL_JoystickClose(slot);
    slot = nullptr;
  }
  SDL_Quit();
}

bool PollSdlEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_JOYDEVICEADDED) OpenJoystick(e.jdevice.which);
    if (e.type == SDL_JOYDEVICEREMOVED) CloseJoystick(e.jdevice.which);
  }
  const bool changed = joysticks_changed;
  joysticks_changed = false;
  return changed;
}

// Axes -32768..32767 become 0..65535; buttons 1-32 are bits 0-31.
bool HostJoystickPosition(int id, uint32_t* x, uint32_t* y, uint32_t* buttons) {
  if (id < 0 || id >= kMaxJoysticks || !joysticks[id]) return false;
  SDL_Joystick* j = joysticks[id];
  if (!SDL_JoystickGetAttached(j)) return false;
  *x = static_cast<uint32_t>(SDL_JoystickGetAxis(j, 0) + 32768);
  *y = static_cast<uint32_t>(SDL_JoystickGetAxis(j, 1) + 32768);
  *buttons = 0;
  const int n = SDL_JoystickNumButtons(j);
  for (int b = 0; b < n && b < 32; ++b)
    if (SDL_JoystickGetButton(j, b)) *buttons |= 1u << b;
  return true;
}
