// NMOS 6502 interpreter. N and Z are kept apart from the other status bits
// (nz from nz_table) so no status byte is assembled while executing.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

struct Cpu6502 {
  uint8_t a, x, y;
  uint8_t s;  // stack at 0x0100 + s
  uint16_t pc;
  uint8_t nz;     // bit 7 N, bit 1 Z only
  uint8_t flags;  // bit 0 C, 2 I, 3 D, 4 B, 5, 6 V
};

struct Machine;

// N and Z of each result byte.
inline constexpr auto nz_table = [] {
  struct Table {
    uint8_t v[256];
    constexpr uint8_t operator[](int i) const { return v[i]; }
  } t{};
  for (int v = 0; v < 256; ++v) t.v[v] = v == 0 ? 0x02 : (v & 0x80 ? 0x80 : 0);
  return t;
}();

constexpr uint8_t kFlagC = 0x01, kFlagZ = 0x02, kFlagI = 0x04, kFlagD = 0x08, kFlagB = 0x10,
                  kFlagV = 0x40, kFlagN = 0x80;

struct StepResult {
  uint8_t cycles;  // all of the instruction's, the 1 MHz bus's stretch included
  bool crashed : 1;
  uint8_t poll : 7;  // kPoll bits: where the instruction polls the interrupt lines
  uint16_t effective_address;
  uint8_t opcode;
  // Of the cycles, those the instruction has already put on the clock: an
  // access to the I/O pages brings the clock up to its own cycle.
  uint8_t counted;
  uint16_t address;  // address of the instruction
  const char* text;  // disassembly (padded), only when asked for; else nullptr
};
// Sixteen bytes, so a step's result comes back in two registers.
static_assert(sizeof(StepResult) == 16);

// The processor polls IRQ and NMI at the end of an instruction's second-to-last
// cycle, with the I flag of that moment. Exceptions, as StepResult::poll bits:
enum : uint8_t {
  kPollEarly = 0x01,   // a taken branch within its page polls a cycle earlier
  kPollOldI = 0x02,    // CLI, SEI, PLP: the poll sees I as it was before
  kPollMasked = 0x04,  // with kPollOldI: I was set
  kPollNone = 0x08,    // BRK: the interrupt sequence does not poll
  kPollDone = 0x10,    // the last cycle was an I/O access: the poll was taken
                       // before it (BusCursor::irq_at_poll)
};

// The clock inside an instruction on the routed path. An access to the I/O
// pages (0xFC00-0xFEFF) first puts the instruction's cycles before it on the
// clock (CountCycles), then, for a 1 MHz device, the wait for the 1 MHz
// cycle; so a device reads the access's own cycle as "now".
struct BusCursor {
  uint8_t counted;  // the instruction's cycles on the clock so far
  uint8_t stretch;  // extra cycles the 1 MHz bus added so far
  bool polled;      // the interrupt poll was made before the last access
  bool irq_at_poll;
};

// Start-up state: A, X, Y 0, S 0xFF, flags 0x04.
void InitCpu(Cpu6502& cpu);

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveCpu(const Cpu6502& cpu, StateWriter& w);
bool LoadCpu(Cpu6502& cpu, StateReader& r);

// The step's dispatch table: one handler per opcode (core/cpu.cpp).
// op16 holds the two bytes after the opcode (op1 in the low byte).
using StepHandler = StepResult (*)(Machine& m, uint16_t pc, uint16_t op16, const char* text);
extern const std::array<StepHandler, 256> kStepHandlers;
// The same, each also marking the ram pages it writes (WrittenPages).
extern const std::array<StepHandler, 256> kMarkingStepHandlers;
// The text of the instruction at pc, in a buffer of the machine's.
const char* FormatStepText(Machine& m);

// The opcode at pc, and in op16 the two bytes after it (the first in the low
// byte), wrapping to 0x0000 at the top of memory.
inline uint8_t FetchInstruction(const uint8_t* ram, uint16_t pc, uint16_t* op16) {
  if (pc <= 0xFFFC) [[likely]] {
    // The three instruction bytes in one load.
    static_assert(std::endian::native == std::endian::little);
    uint32_t bytes;
    std::memcpy(&bytes, ram + pc, sizeof bytes);
    *op16 = uint16_t(bytes >> 8);
    return uint8_t(bytes);
  }
  *op16 = uint16_t(ram[uint16_t(pc + 1)] | ram[uint16_t(pc + 2)] << 8);
  return ram[pc];
}

// Runs instructions one after another with the registers held locally, for as
// long as none of them needs more than the plain step. It stops before an
// instruction that reaches the I/O pages (0xFC00-0xFEFF) or writes above
// 0x7FFF, a halting opcode or an instruction at 0xFFFD-0xFFFF (only pc is
// put back), and at the latest after the instruction whose cycles reach
// cycle_room or whose count reaches count_room (exactly there). So
// every instruction but the last ends short of both, and the caller counts
// those as if each had been stepped on its own and gives the last one the
// step's tail. A run stopped before an instruction has no last one
// (last_cycles 0): all of its instructions end short of both. While an IRQ
// is pending (with I set, as it must be for a quiet run) it also stops before
// the instructions that may clear I (CLI, PLP, RTI), so none of it can take
// the IRQ.
struct StepRun {
  int cycles;  // all of the run's, the last instruction's included
  int instructions;
  int last_cycles;    // the last instruction's; 0 when the run stopped before one
  uint8_t last_poll;  // the last instruction's StepResult::poll
};
StepRun RunQuietSteps(Machine& m, int cycle_room, int count_room);
// The same, also stopping before an instruction after the first whose
// address is marked in the debugger's break map (DebugState::break_map).
StepRun RunQuietStepsToBreak(Machine& m, int cycle_room, int count_room);
// Both, also marking the ram pages they write (WrittenPages).
StepRun RunMarkingQuietSteps(Machine& m, int cycle_room, int count_room);
StepRun RunMarkingQuietStepsToBreak(Machine& m, int cycle_room, int count_room);

inline uint8_t CpuStatus(const Cpu6502& cpu) {
  return cpu.nz | cpu.flags;
}

// Length (0-3) and base cycle count of every opcode. Length 0: the opcode
// sets pc itself (BRK, JSR, RTI, JMP, RTS) or halts the processor.
extern const uint8_t kOpcodeLength[256];
extern const uint8_t kOpcodeCycles[256];
