// The bare instruction step on a realistic mixed stream from RAM: loads and
// stores (zero page direct, absolute and indexed routed), arithmetic, logic,
// a read-modify-write, compares, branches, JSR and RTS. No tracing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/memory.h"
#include "formats/config.h"
#include "session/session.h"

namespace {

// The benchmarks' own session and machine.
Session session;
Machine& m = *(session.machine = std::make_unique<Machine>());

void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) m.memory_map.ram[address++] = b;
}

void LoadMixedLoop() {
  // clang-format off
  Poke(0x1000, {
      0xA2, 0x00,        // 1000 LDX #0
      0xBD, 0x00, 0x20,  // 1002 loop: LDA &2000,X   (routed read)
      0x18,              // 1005 CLC
      0x69, 0x03,        // 1006 ADC #3
      0x9D, 0x00, 0x21,  // 1008 STA &2100,X   (routed write)
      0xA5, 0x40,        // 100B LDA &40
      0x49, 0x55,        // 100D EOR #&55
      0x85, 0x40,        // 100F STA &40
      0xE6, 0x41,        // 1011 INC &41
      0x20, 0x00, 0x11,  // 1013 JSR &1100
      0xE8,              // 1016 INX
      0xE0, 0x80,        // 1017 CPX #&80
      0xD0, 0xE7,        // 1019 BNE loop
      0xAD, 0x34, 0x12,  // 101B LDA &1234     (routed read)
      0x8D, 0x35, 0x12,  // 101E STA &1235     (routed write)
      0x4C, 0x00, 0x10,  // 1021 JMP &1000
  });
  Poke(0x1100, {
      0xA4, 0x41,        // 1100 LDY &41
      0x98,              // 1102 TYA
      0x29, 0x0F,        // 1103 AND #&0F
      0x05, 0x42,        // 1105 ORA &42
      0x0A,              // 1107 ASL A
      0xB1, 0x44,        // 1108 LDA (&44),Y   (routed read)
      0xC9, 0x10,        // 110A CMP #&10
      0xB0, 0x01,        // 110C BCS +1
      0xEA,              // 110E NOP
      0x60,              // 110F RTS
  });
  // clang-format on
  Poke(0x0044, {0x00, 0x30});
  m.cpu.pc = 0x1000;
  m.cpu.s = 0xFF;
}

void BM_StepInstruction(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "corvale_cpu_bench";
  std::filesystem::create_directories(folder);
  InitSession(session, folder.string(), 1);
  LoadMixedLoop();
  Machine& machine = m;  // as the run loop holds it: in a register
  uint64_t cycles = 0;
  for (auto _ : state) {
    const StepResult r = StepInstruction(machine, false);
    cycles += r.cycles;
    benchmark::DoNotOptimize(r);
  }
  benchmark::DoNotOptimize(cycles);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["ns_per_instruction"] = benchmark::Counter(
      double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ShutDownSession(session);
}
BENCHMARK(BM_StepInstruction);

// The same stream through the whole run loop: every per-instruction check,
// the VIAs, the scanline and sample ticks and the frame wraps (speed cap off,
// no picture: the CRTC has the Break values but R7 past R4, so no vertical
// sync ends a frame to draw). One iteration is one frame.
void BM_RunLoopMixed(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "corvale_cpu_bench";
  std::filesystem::create_directories(folder);
  InitSession(session, folder.string(), 1);
  session.settings.speed_cap = false;
  ResetCrtcBreak(m.crtc);
  CrtcWrite(m.crtc, kCrtcVerticalSyncPosition, 0x7F);
  m.video_ula.control = 0x9C;
  LoadMixedLoop();
  const uint64_t instructions = m.run_loop.instructions;
  for (auto _ : state) {
    RunSessionUntil(session, m.run_loop.cycles_total + kCyclesPerFrame);
  }
  const double n = double(m.run_loop.instructions - instructions);
  state.counters["ns_per_instruction"] =
      benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ShutDownSession(session);
}
BENCHMARK(BM_RunLoopMixed);

}  // namespace

namespace {
// The step's fixed cost: a stream of NOPs (and one JMP back).
void BM_StepNops(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "corvale_cpu_bench";
  std::filesystem::create_directories(folder);
  InitSession(session, folder.string(), 1);
  for (int i = 0; i < 250; ++i) m.memory_map.ram[0x1000 + i] = 0xEA;
  Poke(0x1000 + 250, {0x4C, 0x00, 0x10});
  m.cpu.pc = 0x1000;
  Machine& machine = m;
  for (auto _ : state) {
    const StepResult r = StepInstruction(machine, false);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  ShutDownSession(session);
}
BENCHMARK(BM_StepNops);
}  // namespace
