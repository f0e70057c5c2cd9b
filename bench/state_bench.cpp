// Save states: saving (the records and their compression) and loading one, of
// a machine standing for a BASIC program under the BBC's operating system:
// 32 KB of RAM in use and three 16 KB ROM images (the operating system,
// BASIC, a filing system), all of random bytes, which compress worst. The
// state's size is the counter "bytes".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/machine.h"
#include "media/save_state.h"

namespace {

std::unique_ptr<Machine> MakeMachine() {
  auto m = std::make_unique<Machine>();
  InitMachine(*m, 1);
  std::mt19937 random(7);
  auto fill = [&](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(random());
  };
  fill(m->memory_map.ram, 0x8000);
  fill(m->memory_map.ram + 0xC000, 0x3C00);  // the operating system's image
  fill(m->memory_map.slots[15], kSlotSize);  // BASIC
  fill(m->memory_map.slots[14], kSlotSize);  // the filing system
  m->memory_map.mos_loaded = true;
  return m;
}

void BM_SaveState(benchmark::State& state) {
  const auto m = MakeMachine();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> file = CompressState(SaveMachine(*m, StateMedia{}));
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

void BM_LoadState(benchmark::State& state) {
  const auto m = MakeMachine();
  const std::vector<uint8_t> file = CompressState(SaveMachine(*m, StateMedia{}));
  auto into = std::make_unique<Machine>();
  InitMachine(*into, 2);
  for (auto _ : state) {
    StateMedia media;
    std::string why;
    if (!LoadMachine(file, into.get(), &media, &why)) state.SkipWithError(why.c_str());
  }
  state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond);

}  // namespace
