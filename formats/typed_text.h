// Typing text on a UK keyboard layout (formats/typed_text.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "input/host_keys.h"

// The UK layout: the key that types c and whether it
// needs Shift; false when no key types it. The pound and not signs are the
// Latin-1 bytes 0xA3 and 0xAC.
bool UkKeyForCharacter(char c, uint8_t* key, bool* shift);

// The --type script. Each stroke holds its key (0 = modifiers only), with
// Shift and Ctrl when it needs them, for kTypedKeyDownFrames frame wraps and
// then leaves every key up for kTypedKeyUpFrames before the next stroke.
struct TypedStroke {
  uint8_t key = 0;
  bool shift = false, ctrl = false;
};
inline constexpr uint64_t kTypedKeyDownFrames = 2;
inline constexpr uint64_t kTypedKeyUpFrames = 2;
// Shift or Ctrl typed with {BREAK} stay down this much longer than Break.
inline constexpr uint64_t kTypedBreakModifierFrames = 2;
// Turns a --type text into strokes; false with *error for a character no
// key types or an unknown escape.
bool ParseTypedText(const std::string& text, std::vector<TypedStroke>* strokes, std::string* error);
