// SN76489 synthesis cost: one emulated second an iteration, rendered a
// millisecond at a time as the sound output would ask for it. The time is per
// emulated second, so 10 ms is 1% of one core at real speed.
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/sn76489.h"

namespace {

struct Write {
  uint64_t cycle;  // within the second
  uint8_t byte;
};

void AddPeriod(std::vector<Write>& w, uint64_t cycle, int tone, int period) {
  w.push_back({cycle, static_cast<uint8_t>(0x80 | tone << 5 | (period & 0x0F))});
  w.push_back({cycle + 32, static_cast<uint8_t>((period >> 4) & 0x3F)});
}

Write Attenuate(uint64_t cycle, int channel, int attenuation) {
  return {cycle, static_cast<uint8_t>(0x90 | channel << 5 | attenuation)};
}

void RunSeconds(benchmark::State& state, const std::vector<Write>& setup,
                const std::vector<Write>& each_second) {
  static Sn76489 chip;
  Sn76489Init(chip, 0);
  for (const Write& w : setup) Sn76489Write(chip, w.cycle, w.byte);
  static int16_t pcm[kSn76489PcmSize];
  uint64_t base = 2000000;
  for (auto _ : state) {
    size_t next = 0;
    for (uint64_t ms = 1; ms <= 1000; ++ms) {
      uint64_t now = base + ms * 2000;
      for (; next < each_second.size() && base + each_second[next].cycle < now; ++next) {
        Sn76489Write(chip, base + each_second[next].cycle, each_second[next].byte);
      }
      benchmark::DoNotOptimize(Sn76489Render(chip, now, pcm, kSn76489PcmSize));
    }
    base += 2000000;
  }
}

// The OS's three-note chord with an envelope: a level write per channel
// every 10 ms, and periodic noise under it.
void BM_Sn76489Chord(benchmark::State& state) {
  std::vector<Write> setup, second;
  AddPeriod(setup, 100, 0, 478);
  AddPeriod(setup, 200, 1, 379);
  AddPeriod(setup, 300, 2, 319);
  setup.push_back({400, 0xE1});
  for (uint64_t t = 0; t < 2000000; t += 20000) {
    for (int ch = 0; ch < 4; ++ch) {
      second.push_back(Attenuate(t + 100 * ch, ch, (t / 20000 + ch) % 12));
    }
  }
  RunSeconds(state, setup, second);
}
BENCHMARK(BM_Sn76489Chord)->Unit(benchmark::kMillisecond);

// Digitised sound: three period-1 tones, each given a new level 8000 times a
// second.
void BM_Sn76489Digitised(benchmark::State& state) {
  std::vector<Write> setup, second;
  for (int t = 0; t < 3; ++t) AddPeriod(setup, 100 + 100 * t, t, 1);
  unsigned seed = 1;
  for (uint64_t t = 0; t < 2000000; t += 250) {
    for (int ch = 0; ch < 3; ++ch) {
      seed = seed * 1103515245u + 12345u;
      second.push_back(Attenuate(t + 40 * ch, ch, (seed >> 16) & 15));
    }
  }
  RunSeconds(state, setup, second);
}
BENCHMARK(BM_Sn76489Digitised)->Unit(benchmark::kMillisecond);

// The most edges the chip makes within hearing: tones 1 and 2 at period 6
// (20.8 kHz) and white noise clocked by tone 3 at period 6 or 1 (a shift every
// 12 or 2 chip clocks), all at full volume.
void BM_Sn76489MostEdges(benchmark::State& state) {
  std::vector<Write> setup;
  for (int t = 0; t < 2; ++t) AddPeriod(setup, 100 + 100 * t, t, 6);
  AddPeriod(setup, 300, 2, static_cast<int>(state.range(0)));
  setup.push_back({400, 0xE7});
  for (int ch = 0; ch < 4; ++ch) setup.push_back(Attenuate(500 + ch, ch, 0));
  RunSeconds(state, setup, {});
}
BENCHMARK(BM_Sn76489MostEdges)->Arg(6)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
