// What the machine does for a debugger: execution breakpoints (with a
// condition on a register or a memory byte, and a hit count), watchpoints on
// reads and writes of address ranges, stops on interrupt entry, BRK and the
// halting opcodes, stepping (an instruction, over a JSR, out of a subroutine
// or an interrupt, to an address), a cycle stopwatch and a batch of the
// instructions run for the owner's history. A stop ends the run with
// kStopDebug (DebugState::stop says why); a full history batch with
// kStopHistory.
//
// None of it costs a step anything while nothing is set: RunMachine looks at
// DebugState::active once per run. With only execution breakpoints (and the
// targets of a step over or a run to) the quiet runs go on, and stop before an
// address whose byte in break_map is set; everything else (watchpoints, the
// history, stops on BRK, a single step, a step out) looks at every step.
#pragma once
#include <cstdint>

struct Machine;

constexpr int kMaxBreakpoints = 64;
constexpr int kMaxWatchpoints = 32;
constexpr int kHistoryBatch = 4096;

// What a condition or a watched value looks at.
enum DebugValue : uint8_t {
  kDebugAlways = 0,  // no condition
  kDebugA,
  kDebugX,
  kDebugY,
  kDebugS,
  kDebugP,  // the status byte; a flag is P with the flag's mask
  kDebugPc,
  kDebugByte,  // the byte at address, read without side effects
  kDebugWord,  // the word at address (low byte first)
};
enum DebugCompare : uint8_t {
  kCompareEq,
  kCompareNe,
  kCompareLt,
  kCompareLe,
  kCompareGt,
  kCompareGe
};

// (value AND mask) compare operand; kDebugAlways holds always.
struct DebugCondition {
  uint8_t what;  // DebugValue
  uint8_t compare;
  uint16_t address;
  uint16_t mask;
  uint16_t operand;
};

// When a breakpoint whose condition holds stops the machine, by its hits
// (counted while the condition holds, the stopping one included).
enum DebugHitRule : uint8_t {
  kHitsAny,       // every hit
  kHitsFrom,      // the target-th hit and every one after
  kHitsEqual,     // only the target-th
  kHitsMultiple,  // every target-th
};

struct Breakpoint {
  bool used;
  uint16_t address;
  uint16_t id;  // the owner's
  DebugCondition condition;
  uint8_t hit_rule;
  uint32_t hit_target;
  uint32_t hits;
};

enum : uint8_t { kWatchRead = 1, kWatchWrite = 2 };

// Accesses within first-last (an address of the I/O page also by the
// register it reaches: 0xFE5D is the system VIA's IFR, 0xFE4D).
struct Watchpoint {
  bool used;
  uint8_t access;  // kWatchRead | kWatchWrite
  uint16_t first, last;
  uint16_t id;
};

enum DebugStopReason : uint8_t {
  kDebugNotStopped = 0,
  kDebugBreakpoint,  // stop.id, before the instruction at pc
  kDebugWatch,       // stop.id, after the instruction that made the access
  kDebugStep,        // a step, step over, step out or run to ended
  kDebugBrk,         // before a BRK
  kDebugHalt,        // before a halting opcode
  kDebugIrq,         // at the first instruction of an IRQ's handler
  kDebugNmi,         // ... of an NMI's
  // The owner's own: the machine was stopped between runs.
  kDebugPause,  // at the user's request
  kDebugEntry,  // before its first instruction, as a debugger asked
};

struct DebugStop {
  uint8_t reason;        // DebugStopReason
  uint8_t opcode;        // kDebugBrk, kDebugHalt: the opcode; kDebugWatch: the value
  uint8_t access;        // kDebugWatch: kWatchRead or kWatchWrite
  uint16_t pc;           // where the machine stopped
  uint16_t id;           // kDebugBreakpoint, kDebugWatch: the owner's id
  uint16_t address;      // kDebugWatch: the address accessed; else the instruction's
  uint16_t instruction;  // kDebugWatch: the address of the instruction that accessed
};

enum DebugStep : uint8_t {
  kStepNone,
  kStepInstruction,      // one instruction (into an interrupt's handler, if one is entered)
  kStepOverInstruction,  // one instruction, and over an interrupt's handler entered after it
  kStepTo,               // to step_target with S at least step_stack (a step over a JSR)
  kStepOut,              // until an RTS or RTI leaves S above step_stack
  kRunTo,                // to step_target
};

// One instruction as it was about to run.
struct HistoryEntry {
  uint64_t cycle;  // cycles_total before it
  uint16_t pc;
  uint8_t bytes[3];  // the opcode and the two bytes after it
  uint8_t a, x, y, s, p;
};

// break_map bits.
enum : uint8_t { kBreakUser = 0x01, kBreakStep = 0x02 };

struct DebugState {
  // Anything below is set: RunMachine takes the debugging loop. Every step:
  // the loop looks at each instruction (not only at break_map's addresses).
  bool active;
  bool every_step;
  bool stop_on_brk, stop_on_halt, stop_on_irq, stop_on_nmi;
  bool history_on;
  // The first instruction after a resume runs whatever is set at its
  // address (the breakpoint or BRK the machine stopped at).
  bool resuming;
  uint16_t resume_pc;
  uint8_t step;  // DebugStep
  uint16_t step_target;
  uint8_t step_stack;
  int breakpoint_count, watchpoint_count;
  DebugStop stop;
  uint64_t stopwatch_start;  // cycles_total when the stopwatch was reset
  int history_count;
  Breakpoint breakpoints[kMaxBreakpoints];
  Watchpoint watchpoints[kMaxWatchpoints];
  HistoryEntry history[kHistoryBatch];
  uint8_t break_map[65536];  // kBreak bits by address
};

// ---- Setting up (between runs) ----
// False when the table is full. Several breakpoints may share an address.
bool AddBreakpoint(Machine& m, const Breakpoint& b);
void RemoveBreakpoints(Machine& m, uint16_t id);  // every breakpoint with the id
void ClearBreakpoints(Machine& m);
bool AddWatchpoint(Machine& m, const Watchpoint& w);
void RemoveWatchpoints(Machine& m, uint16_t id);
void ClearWatchpoints(Machine& m);
// The stops on BRK, halting opcodes, IRQ and NMI entry, and the history.
void SetDebugStops(Machine& m, bool brk, bool halt, bool irq, bool nmi);
void SetHistory(Machine& m, bool on);
// The next run resumes from a stop: what is at pc runs once, then the step
// (kStepNone: run on until something stops it). A kStepTo or kRunTo target
// is taken from target (and stack).
void ResumeMachine(Machine& m, uint8_t step, uint16_t target = 0, uint8_t stack = 0);
// A step over: over the JSR at pc, or one instruction.
void StepOverMachine(Machine& m);
void StepOutMachine(Machine& m);
// Works out active and every_step again (after changing DebugState by hand).
void RefreshDebug(Machine& m);

bool ConditionHolds(const Machine& m, const DebugCondition& c);
// Whether the opcode halts the processor.
bool HaltingOpcode(uint8_t opcode);

// ---- Reading and writing while stopped ----
// A read of the processor's address space with no side effects: the I/O
// page as a read would see it now (no flag cleared, no byte taken), FRED and
// JIM as the empty bus.
uint8_t PeekMemory(const Machine& m, uint16_t address);
void PeekMemoryRange(const Machine& m, uint16_t address, int count, uint8_t* out);
// A write of the debugger's: memory (a paged sideways slot's byte too, so the
// change stays when it is paged in again), or an I/O register as the
// processor's write would make it.
void PokeMemory(Machine& m, uint16_t address, uint8_t value);
enum DebugRegister : uint8_t { kRegA, kRegX, kRegY, kRegS, kRegP, kRegPc };
uint16_t DebugRegisterValue(const Machine& m, uint8_t reg);
void SetDebugRegister(Machine& m, uint8_t reg, uint16_t value);

// ---- The stopwatch: 2 MHz cycles since it was reset ----
void ResetStopwatch(Machine& m);
uint64_t StopwatchCycles(const Machine& m);

// ---- The run loop's hooks (core/run_loop.cpp) ----
// Before an instruction: true when the machine stops there (stop filled in).
bool DebugBeforeStep(Machine& m);
// What an every-step check needs of the instruction about to run.
struct DebugStepStart {
  HistoryEntry entry;
  bool nmi_requested;
  int accesses;
  uint16_t address[6];
  uint8_t access[6];  // kWatchRead or kWatchWrite
  uint8_t value[6];   // a read's byte, as it reads before the instruction
};
void DebugStartStep(const Machine& m, DebugStepStart* start);
// After it (executed: an instruction ran, not the skip point): true when
// the machine stops.
bool DebugAfterStep(Machine& m, const DebugStepStart& start, bool executed);
// After quiet runs and routed steps: an interrupt entered (nmi: was it the NMI).
bool DebugInterruptEntered(Machine& m, bool nmi);
