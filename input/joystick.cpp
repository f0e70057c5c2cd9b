// Host joysticks standing in for the BBC's two analogue joysticks, joystick 1
// emulated with the cursor keys, Ctrl and Shift, and joy.config, which maps
// joystick 1's directions and buttons to host keys instead.
// The BBC reads the sticks through its converter (left and up read high, so
// the host positions are inverted here) and the fire buttons on port B of
// the system VIA; both are fed from JoystickState after each poll.
#include "input/joystick.h"

#include <cstdio>
#include <cstring>

#include "input/keyboard.h"
#include "shell/host.h"
#include "shell/messages.h"
#include "sound/sound_output.h"

JoystickState joystick_state;
JoystickMapping joystick_mapping;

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

struct TargetWord {
  const char* word;
  uint8_t key;
};
constexpr TargetWord kTargetWords[] = {
    {"CTRL", kHostKeyCtrl},
    {"SHIFT", kHostKeyShift},
    {"CAPSLOCK", kHostKeyCapsLock},
    {"TAB", kHostKeyTab},
    {"RETURN", kHostKeyReturn},
    {"SPACE", kHostKeySpace},
    {"CURSORLEFT", kHostKeyLeft},
    {"CURSORRIGHT", kHostKeyRight},
    {"CURSORUP", kHostKeyUp},
    {"CURSORDOWN", kHostKeyDown},
    {"COPY", kHostKeyPageDown},
    {"DELETE", kHostKeyBackspace},
    {"ESCAPE", kHostKeyEscape},
    {"F0", kHostKeyF10},
    {"F1", kHostKeyF1},
    {"F2", kHostKeyF1 + 1},
    {"F3", kHostKeyF1 + 2},
    {"F4", kHostKeyF1 + 3},
    {"F5", kHostKeyF1 + 4},
    {"F6", kHostKeyF1 + 5},
    {"F7", kHostKeyF1 + 6},
    {"F8", kHostKeyF1 + 7},
    {"F9", kHostKeyF1 + 8},
};

constexpr size_t kMaxLine = 255;

void ButtonsFromMask(uint32_t mask, bool buttons[10]) {
  for (int b = 0; b < 10; ++b) buttons[b] = (mask >> b) & 1;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads one line of at most kMaxLine characters, without its line end; the
// rest of an overlong line is skipped rather than read as a line of its own.
bool ReadLine(std::FILE* f, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() < kMaxLine) line->push_back(static_cast<char>(c));
  }
  while (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

int InputIndex(const std::string& word) {
  for (int i = 0; i < kMappedInputs; ++i)
    if (word == kInputNames[i]) return i;
  return -1;
}

uint8_t TargetKey(const std::string& word) {
  for (const TargetWord& t : kTargetWords)
    if (word == t.word) return t.key;
  int key = HostKeyForCharacter(word[0]);
  return key > 0 && key < 256 ? static_cast<uint8_t>(key) : 0;
}

}  // namespace

void InitJoysticks() {
  joystick_state = JoystickState{};
  std::memset(&joystick_mapping, 0, sizeof joystick_mapping);
}

void DetectJoysticks() {
  int found = 0;
  for (int id = 0; id < 16 && found < 2; ++id) {
    uint32_t x, y, buttons;
    if (HostJoystickPosition(id, &x, &y, &buttons)) joystick_state.joystick_id[found++] = id;
  }
  joystick_state.joystick_present[0] = found >= 1;
  joystick_state.joystick_present[1] = found >= 2;
}

void PollJoysticks() {
  JoystickState& j = joystick_state;
  bool joystick1_answered = false;
  uint32_t x, y, mask;
  if (j.joystick_present[0]) {
    if (!HostJoystickPosition(j.joystick_id[0], &x, &y, &mask)) {
      j.joystick_present[0] = false;
    } else {
      joystick1_answered = true;
      j.axis[0] = static_cast<uint16_t>(x ^ 0xFFFF);
      j.axis[1] = static_cast<uint16_t>(y ^ 0xFFFF);
      ButtonsFromMask(mask, j.buttons1);
      // With a second joystick each has one fire button; alone, joystick 1
      // gives both (buttons 1 and 3 fire 1, buttons 2 and 4 fire 2).
      j.fire[0] = j.joystick_present[1]
                      ? (j.buttons1[0] || j.buttons1[1] || j.buttons1[2] || j.buttons1[3])
                      : (j.buttons1[0] || j.buttons1[2]);
    }
  } else if (keyboard.emulate_joystick) {
    j.axis[0] = j.axis[1] = 0x8000;
    if (HostKeyDownNow(kHostKeyLeft)) j.axis[0] = 0xFFFF;
    if (HostKeyDownNow(kHostKeyRight)) j.axis[0] = 0;  // right wins over left
    if (HostKeyDownNow(kHostKeyUp)) j.axis[1] = 0xFFFF;
    if (HostKeyDownNow(kHostKeyDown)) j.axis[1] = 0;
    j.fire[0] = HostKeyDownNow(kHostKeyCtrl);
    j.fire[1] = HostKeyDownNow(kHostKeyShift);
  }
  if (j.joystick_present[1]) {
    if (!HostJoystickPosition(j.joystick_id[1], &x, &y, &mask)) {
      j.joystick_present[1] = false;
    } else {
      j.axis[2] = static_cast<uint16_t>(x ^ 0xFFFF);
      j.axis[3] = static_cast<uint16_t>(y ^ 0xFFFF);
      ButtonsFromMask(mask, j.buttons2);
      j.fire[1] = j.buttons2[0] || j.buttons2[1] || j.buttons2[2] || j.buttons2[3];
    }
  } else {
    j.axis[2] = j.axis[0];
    j.axis[3] = j.axis[1];
    if (joystick1_answered) j.fire[1] = j.buttons1[1] || j.buttons1[3];
  }
}

void ReadJoystickMapping(const std::string& folder) {
  JoystickMapping& m = joystick_mapping;
  m.active = false;
  if (!joystick_state.joystick_present[0]) return;
  // A drive that never held an image has no folder: there is nothing to read.
  if (folder.empty()) return;
  std::string path = folder + HostPathSeparator() + "joy.config";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  std::memset(m.key, 0, sizeof m.key);
  std::string line;
  while (ReadLine(f, &line)) {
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
    if (entry.size() > sizeof m.entry_text[index] - 2) entry.resize(sizeof m.entry_text[index] - 2);
    entry += '\n';
    std::memcpy(m.entry_text[index], entry.data(), entry.size());
    m.entry_text[index][entry.size()] = '\0';
  }
  std::fclose(f);
  m.active = true;
}

void InjectMappedKeys(uint8_t* snapshot) {
  const JoystickMapping& m = joystick_mapping;
  const JoystickState& j = joystick_state;
  if (!m.active) return;
  bool down[kMappedInputs] = {
      j.axis[0] > 60000,
      j.axis[0]<5000, j.axis[1]> 60000,
      j.axis[1] < 5000,
  };
  for (int b = 0; b < 10; ++b) down[kButton1 + b] = j.buttons1[b];
  for (int i = 0; i < kMappedInputs; ++i)
    if (down[i] && m.key[i] != 0) snapshot[m.key[i]] |= 0x80;
}

std::string JoystickMappingText() {
  const JoystickMapping& m = joystick_mapping;
  if (!m.active) return "No mapping.";
  std::string text;
  for (int i = 0; i < kMappedInputs; ++i)
    if (m.key[i] != 0) text += m.entry_text[i];
  return text;
}

void ShowJoystickMapping() {
  MuteSound();
  ShowMessage(JoystickMappingText(), "Corvale: Joystick 1 Mapping", HostIcon::kInformation);
  UnmuteSound();
}

void ClearJoystickMapping() {
  joystick_mapping.active = false;
}
