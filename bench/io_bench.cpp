// I/O speed: the per-step VIA countdown, I/O page reads and writes of a VIA
// register and of a plain image byte, and one keyboard poll.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/memory.h"
#include "input/keyboard.h"
#include "io/io_page.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "shell/headless/headless.h"
#include "shell/startup.h"

namespace {

void SetUp() {
  StartUpMachine(".", 1);
  std::memset(io_image, 0x80, 256);
  ResetViasPowerUp();
  ResetViasBreak();
  // Both timer 1s free-running at 100 Hz, both timer 2s one-shot.
  for (Via6522* via : {&system_via, &user_via}) {
    ViaWrite(*via, kViaACR, 0x40);
    ViaWrite(*via, kViaT1CL, 0x0E);
    ViaWrite(*via, kViaT1CH, 0x27);
    ViaWrite(*via, kViaT2CL, 0xFF);
    ViaWrite(*via, kViaT2CH, 0xFF);
  }
}

void BM_ViaCountDown(benchmark::State& state) {
  SetUp();
  int cycles = 2;
  for (auto _ : state) {
    ViaCountDown(cycles);
    cycles = cycles == 7 ? 2 : cycles + 1;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ViaCountDown);

void BM_IoReadViaRegister(benchmark::State& state) {
  SetUp();
  for (auto _ : state) benchmark::DoNotOptimize(IoRead(0xFE4D));
}
BENCHMARK(BM_IoReadViaRegister);

void BM_IoWritePortA(benchmark::State& state) {
  SetUp();
  uint8_t k = 0;
  for (auto _ : state) {
    IoWrite(0xFE4F, k);
    k = (k + 1) & 0x7F;
  }
}
BENCHMARK(BM_IoWritePortA);

void BM_IoReadImage(benchmark::State& state) {
  SetUp();
  for (auto _ : state) benchmark::DoNotOptimize(IoRead(0xFE85));
}
BENCHMARK(BM_IoReadImage);

void BM_PollKeyboard(benchmark::State& state) {
  SetUp();
  HeadlessSetHostKey(kHostKeyShift, true);
  HeadlessSetHostKey('A', true);
  for (auto _ : state) {
    PollKeyboard();
    benchmark::ClobberMemory();
  }
  HeadlessReleaseAllKeys();
}
BENCHMARK(BM_PollKeyboard);

}  // namespace
