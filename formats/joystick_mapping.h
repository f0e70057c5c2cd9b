// joy.config: joystick 1's directions and buttons mapped to host keys, read
// from the folder of the disk image in drive 0 or from the tape folder. The
// mapped keys are added to the host's keys before they are mapped to BBC keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/host_keys.h"

struct Session;
struct JoystickState;

struct JoystickMapping {
  bool active;
  HostKey key[14];  // kHostKeyNone for none
  char entry_text[14][100];
};

void ReadJoystickMapping(Session& s, const std::string& folder);
// The reader on the file's bytes: the keys and entry texts, and active.
void ApplyJoystickMapping(JoystickMapping& mapping, const uint8_t* text, size_t size);
inline constexpr size_t kJoystickMappingFileLimit = 1 << 20;
// Adds the keys joystick 1 is holding down (from the machine's last poll) to
// the host keys down.
void InjectMappedKeys(const JoystickMapping& mapping, const JoystickState& joysticks,
                      bool (&down)[kHostKeyCount]);
std::string JoystickMappingText(const JoystickMapping& mapping);
void ShowJoystickMapping(Session& s);   // command 145
void ClearJoystickMapping(Session& s);  // command 146
