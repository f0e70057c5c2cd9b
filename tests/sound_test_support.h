// Shared by the sound tests: a scratch folder, the mixer's output pulled, and
// measurements of it.
#pragma once
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/mixer.h"

namespace sound_test {

// A fresh folder under the system's temporary folder.
inline std::string MakeTempFolder(const char* tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "corvale-").string() + tag + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return "";
  return name.data();
}

inline std::vector<int16_t> Mix(int count) {
  std::vector<int16_t> out(count);
  MixSamples(out.data(), count);
  return out;
}

// The frequency of a periodic signal from its rising zero crossings, placed
// between samples by linear interpolation; 0 when it has fewer than two.
inline double MeasureFrequency(const std::vector<int16_t>& s, int rate = kMixerRate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      double t = (i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

inline double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

}  // namespace sound_test
