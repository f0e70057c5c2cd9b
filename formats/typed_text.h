// Typed text: which BBC keys (and SHIFT) type each character, and the
// strokes of a text with its escapes and key names. The headless --type
// script and the desktop's Paste both type through it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/key_names.h"

// The BBC key that types c and whether it needs SHIFT; false when no key
// types it. The key left of 1 on a UK keyboard, which the BBC lacks, types
// nothing but its SHIFT (` and the not sign, kTypedNoKey). The pound and not
// signs are the Latin-1 bytes 0xA3 and 0xAC.
bool BbcKeyForCharacter(char c, uint8_t* key, bool* shift);

// The --type script and Paste. Each stroke holds its key (a BBC key number,
// a TypedKey, or kTypedNoKey for modifiers only), with SHIFT and CTRL when it
// needs them, for kTypedKeyDownFrames frame wraps and then leaves every key
// up for kTypedKeyUpFrames before the next stroke.
struct TypedStroke {
  uint8_t key = kTypedNoKey;
  bool shift = false, ctrl = false;
};
inline constexpr uint64_t kTypedKeyDownFrames = 2;
inline constexpr uint64_t kTypedKeyUpFrames = 2;
// SHIFT or CTRL typed with {BREAK} stay down this much longer than Break.
inline constexpr uint64_t kTypedBreakModifierFrames = 2;
// Turns a --type text into strokes; false with *error for a character no
// key types or an unknown escape.
bool ParseTypedText(const std::string& text, std::vector<TypedStroke>* strokes, std::string* error);
