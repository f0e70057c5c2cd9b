// joy.config: joystick 1 mapped to host keys.
#include "formats/joystick_mapping.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "files/folders.h"
#include "files/safe_file.h"
#include "formats/key_names.h"
#include "output/sound_output.h"
#include "session/host.h"
#include "session/key_mapping.h"
#include "session/messages.h"
#include "session/session.h"

namespace {

enum MappedInput {
  kLeft,
  kRight,
  kUp,
  kDown,
  kButton1,  // kButton1 + b - 1 for button b
  kMappedInputs = 14,
};

constexpr const char* kInputNames[kMappedInputs] = {
    "LEFT",    "RIGHT",    "UP",       "DOWN",     "BUTTON1",   "BUTTON2",   "BUTTON4",
    "BUTTON8", "BUTTON16", "BUTTON32", "BUTTON64", "BUTTON128", "BUTTON256", "BUTTON512",
};

constexpr size_t kMaxLine = 255;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Takes one line of at most kMaxLine characters, without its line end; the
// rest of an overlong line is skipped rather than read as a line of its own.
bool ReadLine(const uint8_t* text, size_t size, size_t* at, std::string* line) {
  line->clear();
  bool any = false;
  while (*at < size) {
    const char c = static_cast<char>(text[(*at)++]);
    any = true;
    if (c == '\n') break;
    if (line->size() < kMaxLine) line->push_back(c);
  }
  while (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

int InputIndex(const std::string& word) {
  for (int i = 0; i < kMappedInputs; ++i)
    if (word == kInputNames[i]) return i;
  return -1;
}

// A key's name, or else the key that types the word's first character.
HostKey TargetKey(const std::string& word) {
  if (const KeyName* named = FindKeyName(word)) return named->host;
  return HostKeyForCharacter(word[0]);
}

}  // namespace

void ReadJoystickMapping(Session& s, const std::string& folder) {
  JoystickMapping& m = s.joystick_mapping;
  m.active = false;
  s.machine->joystick_state.mapping_active = false;
  if (!s.machine->joystick_state.joystick_present[0]) return;
  // A drive that never held an image has no folder: there is nothing to read.
  if (folder.empty()) return;
  std::string path = folder + kPathSeparator + "joy.config";
  // Only a regular file of a sane size: a directory, FIFO or device is no mapping.
  std::vector<uint8_t> text;
  if (ReadRegularFile(path, kJoystickMappingFileLimit, &text) != FileReadStatus::kOk) return;
  ApplyJoystickMapping(m, text.data(), text.size());
  s.machine->joystick_state.mapping_active = true;
}

void ApplyJoystickMapping(JoystickMapping& m, const uint8_t* text, size_t size) {
  std::memset(m.key, 0, sizeof m.key);
  std::string line;
  size_t at = 0;
  while (ReadLine(text, size, &at, &line)) {
    // Up to three words: the input, the target and the start of a description.
    size_t start[3], end[3];
    int words = 0;
    size_t p = 0;
    while (words < 3) {
      while (p < line.size() && IsSpace(line[p])) ++p;
      if (p >= line.size()) break;
      start[words] = p;
      while (p < line.size() && !IsSpace(line[p])) ++p;
      end[words++] = p;
    }
    if (words < 2) continue;
    std::string input = line.substr(start[0], end[0] - start[0]);
    if (input == "//") continue;
    int index = InputIndex(input);
    if (index < 0) continue;
    std::string target = line.substr(start[1], end[1] - start[1]);
    // The description runs from the third word to the line's end; without
    // one the entry names its target.
    std::string description = words == 3 ? line.substr(start[2]) : target;
    while (!description.empty() && IsSpace(description.back())) description.pop_back();
    m.key[index] = TargetKey(target);
    // Each entry ends its own line of the mapping box, even when cut.
    std::string entry = input + ": " + description;
    entry.erase(std::find(entry.begin(), entry.end(), '\0'),
                entry.end());  // the box shows a C string
    if (entry.size() > sizeof m.entry_text[index] - 2) entry.resize(sizeof m.entry_text[index] - 2);
    entry += '\n';
    std::memcpy(m.entry_text[index], entry.data(), entry.size());
    m.entry_text[index][entry.size()] = '\0';
  }
  m.active = true;
}

void InjectMappedKeys(const JoystickMapping& m, const JoystickState& j,
                      bool (&down)[kHostKeyCount]) {
  if (!m.active) return;
  bool held[kMappedInputs] = {
      j.axis[0] > 60000,
      j.axis[0]<5000, j.axis[1]> 60000,
      j.axis[1] < 5000,
  };
  for (int b = 0; b < 10; ++b) held[kButton1 + b] = j.buttons1[b];
  for (int i = 0; i < kMappedInputs; ++i)
    if (held[i] && m.key[i] != kHostKeyNone) down[m.key[i]] = true;
}

std::string JoystickMappingText(const JoystickMapping& m) {
  if (!m.active) return "No mapping.";
  std::string text;
  for (int i = 0; i < kMappedInputs; ++i)
    if (m.key[i] != kHostKeyNone) text += m.entry_text[i];
  return text;
}

void ShowJoystickMapping(Session& s) {
  RunDialog(s, [&] {
    ShowMessage(s, JoystickMappingText(s.joystick_mapping), "Corvale: Joystick 1 Mapping",
                HostIcon::kInformation);
  });
}

void ClearJoystickMapping(Session& s) {
  s.joystick_mapping.active = false;
  s.machine->joystick_state.mapping_active = false;
}
