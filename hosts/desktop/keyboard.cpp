// The desktop keyboard: keys by physical position. The hardware keycode of
// each key event (X11's, the Linux evdev code plus 8) names a position on the
// keyboard, which the table turns into the host key of that place on a UK
// keyboard (session/host_keys.h), so a UK and a US host layout reach the same
// BBC keys. Pasted text types BBC keys directly (formats/typed_text.cpp).
#include <array>
#include <cstring>

#include "formats/typed_text.h"
#include "hosts/desktop/desktop.h"
#include "session/host.h"

namespace {

bool host_keys[kHostKeyCount];
// Key changes reach the machine in the order they came, one queue for all
// keys. Each change of a key lasts at least kMinimumHoldMs and
// kMinimumHoldFrames frame wraps, however quickly the next comes (a tap, or
// the same letter typed twice), so the machine's keyboard poll sees every
// press and every release: two frames of the machine's time, as the scripted
// typing holds them, even when the host falls behind for a moment. A press
// also waits a frame wrap after the press before it: the OS takes one new
// key a scan, so two keys going down together (a held-back E and the P typed
// after it) would lose one.
constexpr uint32_t kMinimumHoldMs = 40;
constexpr uint64_t kMinimumHoldFrames = 2;
constexpr uint64_t kPressGapFrames = 1;
constexpr int kQueuedChanges = 64;
struct KeyChange {
  HostKey key;
  bool down;
};
KeyChange queue[kQueuedChanges];  // the changes still to make, oldest first
int queued = 0;
uint32_t changed_at[kHostKeyCount];     // when each key last went down or up
uint64_t changed_frame[kHostKeyCount];  // and the frame wraps counted then
uint64_t frames = 0;                    // frame wraps seen (DesktopTypingFrame)
uint64_t pressed_frame = 0;             // the frame wraps counted at the last press

bool MayChange(const KeyChange& c, uint32_t now) {
  if (now - changed_at[c.key] < kMinimumHoldMs ||
      frames - changed_frame[c.key] < kMinimumHoldFrames)
    return false;
  return !c.down || frames - pressed_frame >= kPressGapFrames;
}

void Change(const KeyChange& c, uint32_t now) {
  host_keys[c.key] = c.down;
  changed_at[c.key] = now;
  changed_frame[c.key] = frames;
  if (c.down) pressed_frame = frames;
}

// The changes at the head of the queue whose time has come. A press is the
// last change of a snapshot: the session sees the key go down before what
// came after it (a Shift let go at once), so it types what it was pressed as.
void ApplyQueuedChanges() {
  if (queued == 0) return;
  const uint32_t now = HostNowMs();
  int done = 0;
  while (done < queued && MayChange(queue[done], now)) {
    Change(queue[done], now);
    if (queue[done++].down) break;
  }
  for (int i = done; i < queued; ++i) queue[i - done] = queue[i];
  queued -= done;
}

// Evdev code -> host key (kHostKeyNone for a key the machine does not use).
constexpr std::array<HostKey, 128> kEvdevKeys = [] {
  std::array<HostKey, 128> t{};
  t[1] = kHostKeyEscape;
  for (int i = 0; i < 9; ++i) t[2 + i] = HostDigitKey(static_cast<char>('1' + i));
  t[11] = HostDigitKey('0');
  t[12] = kHostKeyMinus;
  t[13] = kHostKeyEquals;
  t[14] = kHostKeyBackspace;
  t[15] = kHostKeyTab;
  const char* row1 = "QWERTYUIOP";
  for (int i = 0; i < 10; ++i) t[16 + i] = HostLetterKey(row1[i]);
  t[26] = kHostKeyLeftBracket;   // [ {
  t[27] = kHostKeyRightBracket;  // ] }
  t[28] = kHostKeyReturn;
  t[29] = kHostKeyCtrl;
  const char* row2 = "ASDFGHJKL";
  for (int i = 0; i < 9; ++i) t[30 + i] = HostLetterKey(row2[i]);
  t[39] = kHostKeySemicolon;   // ; :
  t[40] = kHostKeyApostrophe;  // ' @ (UK)
  t[41] = kHostKeyGrave;       // ` (left of 1)
  t[42] = kHostKeyShift;
  t[43] = kHostKeyHash;  // # ~ (UK), backslash on a US board: the same place
  const char* row3 = "ZXCVBNM";
  for (int i = 0; i < 7; ++i) t[44 + i] = HostLetterKey(row3[i]);
  t[51] = kHostKeyComma;
  t[52] = kHostKeyPeriod;
  t[53] = kHostKeySlash;
  t[54] = kHostKeyShift;
  t[56] = kHostKeyAlt;
  t[57] = kHostKeySpace;
  t[58] = kHostKeyCapsLock;
  for (int i = 0; i < 10; ++i) t[59 + i] = static_cast<HostKey>(kHostKeyF1 + i);
  const int keypad[] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0};
  for (int i = 0; i < 12; ++i)
    if (keypad[i] >= 0) t[71 + i] = static_cast<HostKey>(kHostKeyKeypad0 + keypad[i]);
  t[86] = kHostKeyBackslash;  // \ | (the key left of Z)
  t[87] = kHostKeyF11;
  t[88] = kHostKeyF12;
  t[96] = kHostKeyReturn;  // keypad Enter
  t[97] = kHostKeyCtrl;
  t[100] = kHostKeyAlt;
  t[102] = kHostKeyHome;
  t[103] = kHostKeyUp;
  t[104] = kHostKeyPageUp;
  t[105] = kHostKeyLeft;
  t[106] = kHostKeyRight;
  t[107] = kHostKeyEnd;
  t[108] = kHostKeyDown;
  t[109] = kHostKeyPageDown;
  t[110] = kHostKeyInsert;
  t[111] = kHostKeyDelete;
  return t;
}();

// Pasted text: strokes typed one key at a time, a key down for
// kTypedKeyDownFrames frame wraps and every key up for kTypedKeyUpFrames.
std::vector<TypedStroke> pasted;
size_t next_paste = 0;
int paste_frames = 0;
bool paste_down = false;
TypedStroke typed;   // the stroke Paste holds now
int paste_wait = 0;  // frames before the first stroke

}  // namespace

void DesktopKeyEvent(uint16_t hardware_keycode, bool down) {
  const int evdev = hardware_keycode - 8;
  if (evdev <= 0 || evdev >= static_cast<int>(kEvdevKeys.size())) return;
  const HostKey key = kEvdevKeys[evdev];
  if (key == kHostKeyNone) return;
  // The key's state once the changes queued for it are made.
  bool now_down = host_keys[key];
  for (int i = 0; i < queued; ++i)
    if (queue[i].key == key) now_down = queue[i].down;
  if (down == now_down) return;  // auto-repeat, or a change already queued
  const uint32_t now = HostNowMs();
  const KeyChange c{key, down};
  if (queued == 0 && MayChange(c, now)) {
    Change(c, now);
    return;
  }
  // A burst beyond what the machine can see in order: everything up to now
  // is made at once rather than a change lost (a key left down).
  if (queued == kQueuedChanges) {
    for (int i = 0; i < queued; ++i) Change(queue[i], now);
    queued = 0;
  }
  queue[queued++] = c;
}

void DesktopReleaseAllKeys() {
  std::memset(host_keys, 0, sizeof host_keys);
  typed = TypedStroke{};
  std::memset(changed_at, 0, sizeof changed_at);
  std::memset(changed_frame, 0, sizeof changed_frame);
  queued = 0;
  pressed_frame = 0;
}

void DesktopTypeText(const std::string& text, int after_frames) {
  paste_wait = after_frames;
  std::vector<TypedStroke> strokes;
  std::string error;
  // Characters that no key types are left out, the rest typed.
  std::string typeable;
  for (char c : text) {
    uint8_t key = kTypedNoKey;
    bool shift = false;
    if (c == '\n' || c == '\\' || BbcKeyForCharacter(c, &key, &shift)) typeable += c;
  }
  std::string escaped;
  for (char c : typeable) {
    if (c == '\\' || c == '{') escaped += '\\';
    escaped += c;
  }
  if (!ParseTypedText(escaped, &strokes, &error)) return;
  pasted.insert(pasted.end(), strokes.begin(), strokes.end());
}

// True while the user still holds a modifier (the Ctrl of Ctrl+V): a stroke
// typed then would carry it.
bool UserHoldsModifier() {
  const auto modifier = [](HostKey key) {
    return key == kHostKeyCtrl || key == kHostKeyAlt || key == kHostKeyShift;
  };
  for (HostKey key : {kHostKeyCtrl, kHostKeyAlt, kHostKeyShift})
    if (host_keys[key]) return true;
  for (int i = 0; i < queued; ++i)
    if (modifier(queue[i].key)) return true;
  return false;
}

void DesktopTypingFrame() {
  ++frames;
  if (next_paste >= pasted.size()) return;
  if (paste_wait > 0) {
    --paste_wait;
    return;
  }
  const TypedStroke& s = pasted[next_paste];
  if (paste_frames == 0 && !paste_down) {
    if (UserHoldsModifier()) return;
    typed = s;
    paste_down = true;
  }
  if (++paste_frames == static_cast<int>(kTypedKeyDownFrames) && paste_down) typed = TypedStroke{};
  if (paste_frames >= static_cast<int>(kTypedKeyDownFrames + kTypedKeyUpFrames)) {
    paste_frames = 0;
    paste_down = false;
    if (++next_paste >= pasted.size()) {
      pasted.clear();
      next_paste = 0;
    }
  }
}

// ---- The host's keyboard operations ----
void HostKeyboardSnapshot(HostKeyboard* keyboard) {
  ApplyQueuedChanges();
  std::memcpy(keyboard->down, host_keys, sizeof host_keys);
  keyboard->typed = typed;
}
