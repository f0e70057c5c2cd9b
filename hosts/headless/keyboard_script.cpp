// The headless host's keyboard: the host keys down, and the --type script,
// which types text one key at a time the way a person would.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hosts/headless/headless.h"
#include "session/host.h"

namespace {

bool host_keys[kHostKeyCount];
TypedStroke typed;  // what the script holds now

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

}  // namespace

void HeadlessSetHostKey(HostKey key, bool down) {
  host_keys[key] = down;
}
void HeadlessHoldTyped(const TypedStroke& stroke) {
  typed = stroke;
}
void HeadlessReleaseAllKeys() {
  std::memset(host_keys, 0, sizeof host_keys);
  typed = TypedStroke{};
}
void HostKeyboardSnapshot(HostKeyboard* keyboard) {
  std::memcpy(keyboard->down, host_keys, sizeof host_keys);
  keyboard->typed = typed;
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
      bool modifier_break = s.key == kTypedBreak && (s.shift || s.ctrl);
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
      typed = t.stroke;
      stage = Stage::kDown;
    }
    if (stage == Stage::kDown) {
      if (frame < t.key_up_frame) return;
      typed.key = kTypedNoKey;  // its SHIFT and CTRL stay a little longer after Break
      stage = Stage::kModifiersOnly;
    }
    if (frame < t.modifiers_up_frame) return;
    typed = TypedStroke{};
    stage = Stage::kUp;
    ++next_stroke;
  }
}

bool KeyboardScriptDone() {
  return next_stroke >= timeline.size();
}
