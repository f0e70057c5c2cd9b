// What a ROM image is, from its contents: a sideways ROM by its header (the
// type byte at 8006, the copyright offset at 8007 pointing at "\0(C)", the
// version byte at 8008, the title from 8009), an operating-system image by
// its size (16 KB) and a reset vector into its own code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kRomImageSize = 16384;

enum class RomImageKind : uint8_t {
  kNone,             // none of these: skipped with a warning
  kOperatingSystem,  // for C000-FFFF
  kLanguage,         // a sideways ROM with a language entry (a service entry too, perhaps)
  kService,          // a sideways ROM with a service entry only: filing systems and utilities
};

struct RomImageInfo {
  RomImageKind kind = RomImageKind::kNone;
  uint8_t type = 0;          // the sideways ROM's type byte
  uint8_t version = 0;       // its version byte
  std::string title;         // the sideways ROM's title
  std::string version_text;  // the text after the title, if any ("1.20")
  bool monitor = false;      // the project's own monitor (an operating-system image)
};

RomImageInfo ExamineRomImage(const uint8_t* bytes, size_t size);
// The project's monitor, known by the name in its banner.
bool IsMonitorImage(const uint8_t* bytes, size_t size);
// How a dialog or a list shows it: "BASIC 01", "Acorn DFS 1.20",
// "Operating system", "Corvale monitor".
std::string RomImageDescription(const RomImageInfo& info);
