// I/O speed: the per-step VIA countdown, I/O page reads and writes of a VIA
// register and of a plain image byte, one keyboard poll, and the session's
// feed of the host keys it maps to BBC keys.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "core/machine.h"
#include "core/memory.h"
#include "hosts/headless/headless.h"
#include "input/keyboard.h"
#include "io/io_page.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "session/session.h"

namespace {

// The benchmarks' own session and machine.
Session session;
Machine& m = *(session.machine = std::make_unique<Machine>());

void SetUp() {
  InitSession(session, ".", 1);
  std::memset(IoImage(m), 0x80, 256);
  ResetViasPowerUp(m);
  ResetViasBreak(m);
  // Both timer 1s free-running at 100 Hz, both timer 2s one-shot.
  for (Via6522* via : {&m.system_via, &m.user_via}) {
    ViaWrite(m, *via, kViaACR, 0x40);
    ViaWrite(m, *via, kViaT1CL, 0x0E);
    ViaWrite(m, *via, kViaT1CH, 0x27);
    ViaWrite(m, *via, kViaT2CL, 0xFF);
    ViaWrite(m, *via, kViaT2CH, 0xFF);
  }
}

void BM_ViaCountDown(benchmark::State& state) {
  SetUp();
  int cycles = 2;
  for (auto _ : state) {
    ViaCountDown(m, cycles);
    cycles = cycles == 7 ? 2 : cycles + 1;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ViaCountDown);

void BM_IoReadViaRegister(benchmark::State& state) {
  SetUp();
  for (auto _ : state) benchmark::DoNotOptimize(IoRead(m, 0xFE4D));
}
BENCHMARK(BM_IoReadViaRegister);

void BM_IoWritePortA(benchmark::State& state) {
  SetUp();
  uint8_t k = 0;
  for (auto _ : state) {
    IoWrite(m, 0xFE4F, k);
    k = (k + 1) & 0x7F;
  }
}
BENCHMARK(BM_IoWritePortA);

void BM_IoReadImage(benchmark::State& state) {
  SetUp();
  for (auto _ : state) benchmark::DoNotOptimize(IoRead(m, 0xFE85));
}
BENCHMARK(BM_IoReadImage);

void BM_PollKeyboard(benchmark::State& state) {
  SetUp();
  HeadlessSetHostKey(kHostKeyShift, true);
  HeadlessSetHostKey(HostLetterKey('A'), true);
  FeedInput(session);
  for (auto _ : state) {
    PollKeyboard(m.key_matrix, m.keyboard, m.input.keyboard, m.options.dip_switches,
                 m.run_loop.cycles_total);
    benchmark::ClobberMemory();
  }
  HeadlessReleaseAllKeys();
}
BENCHMARK(BM_PollKeyboard);

void BM_FeedInput(benchmark::State& state) {
  SetUp();
  HeadlessSetHostKey(HostLetterKey('A'), true);
  for (auto _ : state) {
    FeedInput(session);
    benchmark::ClobberMemory();
  }
  HeadlessReleaseAllKeys();
}
BENCHMARK(BM_FeedInput);

}  // namespace
