// Shared by the sound tests: a program folder with a sound.dat of the test's
// own making, and a pitch measurement of mixed output.
#pragma once
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/mixer.h"
#include "shell/sound_output.h"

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

// Sound data whose blocks are told apart easily: a square tone wave with a
// 21-sample cycle (11 high, 10 low), a white-noise block of rising bytes from
// 1 and a periodic-noise block of falling bytes from 250.
inline std::vector<uint8_t> TestSoundData() {
  std::vector<uint8_t> data;
  for (int i = 0; i < kToneBlockSize; ++i) data.push_back(i % 21 < 11 ? 0xE0 : 0x20);
  for (int i = 0; i < kWhiteNoiseSize; ++i) data.push_back(static_cast<uint8_t>(1 + i % 200));
  for (int i = 0; i < kPeriodicNoiseSize; ++i) data.push_back(static_cast<uint8_t>(250 - i % 200));
  return data;
}

// folder/Sound/sound.dat with the given bytes.
inline void WriteSoundDat(const std::string& folder, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(folder) / "Sound");
  std::FILE* f = std::fopen((std::filesystem::path(folder) / "Sound" / "sound.dat").c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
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
