// The built-in monitor's source, for tests that name its lines.
#pragma once
#include <fstream>
#include <string>

inline const std::string kOsSource = std::string(CORVALE_SOURCE_DIR) + "/roms/corvale_os.s";

// The line of the source that starts with text (from 1), 0 when none does.
inline int SourceLine(const std::string& text) {
  std::ifstream in(kOsSource);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.rfind(text, 0) == 0) return n;
  }
  return 0;
}
