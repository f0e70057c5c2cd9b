// The headless host's keyboard: the host key array, a UK layout (which key
// and shift state types each character) and the --type script, which types
// text one key at a time the way a person would.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "hosts/headless/headless.h"
#include "session/host.h"

namespace {

uint8_t host_keys[256];

// The keys of the script, each with the frames at which it goes down, its
// key comes up, and its Shift and Ctrl come up.
struct TimedStroke {
  TypedStroke stroke;
  uint64_t down_frame, key_up_frame, modifiers_up_frame;
};
std::vector<TimedStroke> timeline;
size_t next_stroke = 0;  // the first stroke not yet wholly released
enum class Stage { kUp, kDown, kModifiersOnly };
Stage stage = Stage::kUp;

void SetModifiers(const TypedStroke& s, bool down) {
  if (s.shift) HeadlessSetHostKey(kHostKeyShift, down);
  if (s.ctrl) HeadlessSetHostKey(kHostKeyCtrl, down);
}

}  // namespace

void HeadlessSetHostKey(uint8_t key, bool down) {
  host_keys[key] = down ? 0x80 : 0;
}
void HeadlessReleaseAllKeys() {
  std::memset(host_keys, 0, sizeof host_keys);
}
void HostKeyboardSnapshot(uint8_t state[256]) {
  std::memcpy(state, host_keys, 256);
}
bool HostKeyDownNow(uint8_t key) {
  return host_keys[key] & 0x80;
}

int HostKeyForCharacter(char c) {
  // The keyboard poll asks for a dozen characters each time: a table, once.
  static const std::array<int16_t, 256> keys = [] {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
      uint8_t key = 0;
      bool shift = false;
      table[i] = UkKeyForCharacter(static_cast<char>(i), &key, &shift) ? key : -1;
    }
    return table;
  }();
  return keys[static_cast<uint8_t>(c)];
}

void ResetKeyboardScript() {
  HeadlessReleaseAllKeys();
  timeline.clear();
  next_stroke = 0;
  stage = Stage::kUp;
  // Texts are typed in order of their frames; one that is due while another
  // is still being typed follows it.
  std::vector<ScheduledText> texts = headless_options.typed;
  std::stable_sort(texts.begin(), texts.end(), [](const ScheduledText& a, const ScheduledText& b) {
    return a.frame < b.frame;
  });
  uint64_t free_from = 0;
  for (const ScheduledText& t : texts) {
    std::vector<TypedStroke> strokes;
    std::string error;
    ParseTypedText(t.text, &strokes, &error);  // the option parser rejected bad texts
    uint64_t frame = std::max(t.frame, free_from);
    for (const TypedStroke& s : strokes) {
      uint64_t key_up = frame + kTypedKeyDownFrames;
      // SHIFT-BREAK and CTRL-BREAK: Break is let go first, as a person does,
      // so the restarted machine still finds the modifier held.
      bool modifier_break = s.key == kHostKeyF12 && (s.shift || s.ctrl);
      uint64_t modifiers_up = key_up + (modifier_break ? kTypedBreakModifierFrames : 0);
      timeline.push_back({s, frame, key_up, modifiers_up});
      frame = modifiers_up + kTypedKeyUpFrames;
    }
    free_from = frame;
  }
}

void KeyboardScriptFrame(uint64_t frame) {
  while (next_stroke < timeline.size()) {
    const TimedStroke& t = timeline[next_stroke];
    if (stage == Stage::kUp) {
      if (frame < t.down_frame) return;
      SetModifiers(t.stroke, true);
      if (t.stroke.key != 0) HeadlessSetHostKey(t.stroke.key, true);
      stage = Stage::kDown;
    }
    if (stage == Stage::kDown) {
      if (frame < t.key_up_frame) return;
      if (t.stroke.key != 0) HeadlessSetHostKey(t.stroke.key, false);
      stage = Stage::kModifiersOnly;
    }
    if (frame < t.modifiers_up_frame) return;
    SetModifiers(t.stroke, false);
    stage = Stage::kUp;
    ++next_stroke;
  }
}

bool KeyboardScriptDone() {
  return next_stroke >= timeline.size();
}
