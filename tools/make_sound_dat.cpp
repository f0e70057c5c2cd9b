// Writes Sound/sound.dat, the recorded waveforms the sound output plays:
// 6068 bytes of unsigned 8-bit samples (0x80 is silence) in three blocks.
//   0     552 bytes  tone: a band-limited square wave with a 21-sample cycle
//                    (played at 21 times the chip's tone frequency)
//   552  4202 bytes  white noise: the chip's 15-bit shift register with
//                    feedback from bits 0 and 1, one shift every 21 samples
//   4754 1314 bytes  periodic noise: one pulse every 15 shifts, four whole
//                    periods so the loop wraps without a jump
// Usage: make_sound_dat OUTPUT
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kToneSize = 552, kWhiteSize = 4202, kPeriodicSize = 1314;
constexpr int kToneCycle = 21;
constexpr int kSamplesPerShift = 21;

uint8_t Level(double v) {
  long s = std::lround(128.0 + v);
  return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

// Odd harmonics below half the 21-sample rate (1, 3, 5, 7, 9): a square wave
// with no alias of its own, whose partial sum crosses zero twice a cycle.
void AddTone(std::vector<uint8_t>* out) {
  double wave[kToneCycle];
  double peak = 0;
  for (int i = 0; i < kToneCycle; ++i) {
    double x = 2 * std::numbers::pi * (i + 0.5) / kToneCycle;
    double v = 0;
    for (int h = 1; h < kToneCycle / 2; h += 2) v += std::sin(h * x) / h;
    wave[i] = v;
    peak = std::fmax(peak, std::fabs(v));
  }
  for (int i = 0; i < kToneSize; ++i) out->push_back(Level(100.0 * wave[i % kToneCycle] / peak));
}

void AddWhiteNoise(std::vector<uint8_t>* out) {
  uint16_t lfsr = 0x4000;  // the chip's reset value
  auto shift = [&lfsr] {
    int feedback = (lfsr ^ (lfsr >> 1)) & 1;
    lfsr = static_cast<uint16_t>((lfsr >> 1) | (feedback << 14));
  };
  // Run past the register's start, where one set bit walks down for 14 shifts,
  // to a stretch of 201 shifts with as many ones as zeros (no offset in the loop).
  for (int i = 0; i < 1061; ++i) shift();
  int bit = 0;
  for (int i = 0; i < kWhiteSize; ++i) {
    if (i % kSamplesPerShift == 0) {
      bit = lfsr & 1;
      shift();
    }
    out->push_back(Level(bit ? 80.0 : -80.0));
  }
}

void AddPeriodicNoise(std::vector<uint8_t>* out) {
  // Four periods of 15 shifts; the pulse and the rest average to 0x80.
  constexpr double kPeriod = kPeriodicSize / 4.0;
  constexpr double kShift = kPeriod / 15.0;
  for (int i = 0; i < kPeriodicSize; ++i) {
    double phase = std::fmod(i + 0.5, kPeriod);
    out->push_back(phase < kShift ? Level(112.0) : Level(-8.0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_dat OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> data;
  AddTone(&data);
  AddWhiteNoise(&data);
  AddPeriodicNoise(&data);
  if (data.size() != 6068) {
    std::fprintf(stderr, "make_sound_dat: made %zu bytes, not 6068\n", data.size());
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
