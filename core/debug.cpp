// The machine's side of the debugger: the tables the run loop's debugging
// loop consults, the checks it makes before and after an instruction, and the
// reads and writes a debugger makes while the machine is stopped.
#include "core/debug.h"

#include <array>
#include <cstring>
#include <memory>

#include "core/disassembler.h"
#include "core/machine.h"
#include "io/io_page.h"

namespace {

// What an opcode does with memory beyond its fetch.
enum AccessKind : uint8_t { kNoAccess, kRead, kWrite, kModify };

// Equal only when both strings end together: the loop stops at the first difference or at the end
// of a, so a name that is merely a prefix of the other leaves a terminator against a letter and
// fails.
constexpr bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Sorts an opcode by its mnemonic and operand mode. Modes without a data address are settled
// first; whatever then matches neither list counts as a read, so a new storing mnemonic must be
// added to a list or its writes go unnoticed.
AccessKind KindOf(uint8_t opcode) {
  const char* name = OpcodeMnemonic(opcode);
  if (name[0] == '_') name += 2;
  const OperandMode mode = OpcodeMode(opcode);
  if (mode == kModeImplied || mode == kModeAccumulator || mode == kModeImmediate ||
      mode == kModeRelative || mode == kModeHalt || mode == kModeIndirect)
    return kNoAccess;
  // Both carry an absolute operand that is a jump target and not data; without this line they
  // would fall through to kRead.
  if (opcode == 0x4C || opcode == 0x20) return kNoAccess;  // JMP abs, JSR (its pushes apart)
  static constexpr const char* kWrites[] = {"STA", "STX", "STY", "SAX", "AHX", "TAS", "SHY", "SHX"};
  static constexpr const char* kModifies[] = {"ASL", "LSR", "ROL", "ROR", "INC", "DEC",
                                              "SLO", "RLA", "SRE", "RRA", "DCP", "ISC"};
  for (const char* w : kWrites)
    if (SameText(name, w)) return kWrite;
  for (const char* w : kModifies)
    if (SameText(name, w)) return kModify;
  return kRead;
}

// Built on the first call and kept, so the string comparisons in KindOf are not repeated for every
// instruction that is watched.
const std::array<AccessKind, 256>& AccessKinds() {
  static const std::array<AccessKind, 256> kinds = [] {
    std::array<AccessKind, 256> k{};
    for (int op = 0; op < 256; ++op) k[op] = KindOf(static_cast<uint8_t>(op));
    return k;
  }();
  return kinds;
}

// Takes both byte addresses so the caller decides how the pointer wraps: a zero page pointer at
// 0xFF has its high byte at 0x00, not at 0x0100.
uint16_t Word(const uint8_t* ram, uint16_t low, uint16_t high) {
  return static_cast<uint16_t>(ram[low] | ram[high] << 8);
}

// A read's value is taken now, before the instruction runs and may change it. A write's value does
// not exist yet, so 0 is stored and WatchesStop reads the memory afterwards. Entries past the
// sixth are dropped, which keeps the arrays in bounds.
void AddAccess(const Machine& m, DebugStepStart* s, uint16_t address, uint8_t access) {
  if (s->accesses >= 6) return;
  s->address[s->accesses] = address;
  s->access[s->accesses] = access;
  s->value[s->accesses] = access == kWatchRead ? PeekMemory(m, address) : 0;
  ++s->accesses;
}

// The data accesses the instruction at pc will make, worked out as the
// processor will make them (core/cpu.cpp): pointers, the operand, the stack.
void PredictAccesses(const Machine& m, DebugStepStart* s) {
  // The instruction bytes come from s->entry, so DebugStartStep has to fill the entry before
  // calling this. The registers are still those from before the instruction.
  const uint8_t* ram = m.memory_map.ram;
  const Cpu6502& c = m.cpu;
  const uint8_t op = s->entry.bytes[0], op1 = s->entry.bytes[1];
  const uint16_t op16 = static_cast<uint16_t>(op1 | s->entry.bytes[2] << 8);
  const uint16_t stack = static_cast<uint16_t>(0x0100 + c.s);
  // The stack address n places from s, wrapping within page 1: with s 0xFF, above(1) is 0x0100,
  // and with s 0x00, above(-1) is 0x01FF.
  auto above = [&](int n) { return static_cast<uint16_t>(0x0100 + uint8_t(c.s + n)); };
  switch (op) {
    case 0x48:
    case 0x08: AddAccess(m, s, stack, kWatchWrite); return;  // PHA, PHP
    case 0x68:
    case 0x28: AddAccess(m, s, above(1), kWatchRead); return;  // PLA, PLP
    case 0x20:                                                 // JSR
      AddAccess(m, s, stack, kWatchWrite);
      AddAccess(m, s, above(-1), kWatchWrite);
      return;
    case 0x60:  // RTS
      AddAccess(m, s, above(1), kWatchRead);
      AddAccess(m, s, above(2), kWatchRead);
      return;
    case 0x40:  // RTI
      for (int i = 1; i <= 3; ++i) AddAccess(m, s, above(i), kWatchRead);
      return;
    case 0x00:  // BRK
      for (int i = 0; i >= -2; --i) AddAccess(m, s, above(i), kWatchWrite);
      AddAccess(m, s, 0xFFFE, kWatchRead);
      AddAccess(m, s, 0xFFFF, kWatchRead);
      return;
    case 0x6C:  // JMP (ind): the pointer's high byte from the same page
      AddAccess(m, s, op16, kWatchRead);
      // Only the low byte is incremented: a pointer at 0x30FF takes its high byte from 0x3000.
      AddAccess(m, s, static_cast<uint16_t>((op16 & 0xFF00) | ((op16 + 1) & 0x00FF)), kWatchRead);
      return;
    default: break;
  }
  const AccessKind kind = AccessKinds()[op];
  if (kind == kNoAccess) return;
  uint16_t ea = 0, base = 0;
  switch (OpcodeMode(op)) {
    case kModeZeroPage: ea = op1; break;
    // The sum is cut to eight bits, so indexing never leaves the zero page: 0xF0 + 0x20 gives
    // 0x10.
    case kModeZeroPageX: ea = uint8_t(op1 + c.x); break;
    case kModeZeroPageY: ea = uint8_t(op1 + c.y); break;
    case kModeAbsolute: ea = op16; break;
    // The address before indexing is kept in base, so the test for a carry into the high byte
    // below can compare the two.
    case kModeAbsoluteX: base = op16, ea = uint16_t(op16 + c.x); break;
    case kModeAbsoluteY: base = op16, ea = uint16_t(op16 + c.y); break;
    case kModeIndirectX: {
      const uint8_t p = uint8_t(op1 + c.x);
      AddAccess(m, s, p, kWatchRead);
      AddAccess(m, s, uint8_t(p + 1), kWatchRead);
      ea = Word(ram, p, uint8_t(p + 1));
      break;
    }
    case kModeIndirectY:
      AddAccess(m, s, op1, kWatchRead);
      AddAccess(m, s, uint8_t(op1 + 1), kWatchRead);
      base = Word(ram, op1, uint8_t(op1 + 1));
      ea = uint16_t(base + c.y);
      break;
    default: return;
  }
  // SHA, SHX, SHY and TAS store through a high byte the value replaces when
  // the index carries.
  if (op == 0x9F || op == 0x93 || op == 0x9E || op == 0x9C || op == 0x9B) {
    // The register value is ANDed with the base's high byte plus one, and on a page crossing the
    // result becomes the high byte of the address. With base 0x12F0, index 0x20 and X 0x05, SHX
    // has ea 0x1310, v = 0x05 & 0x13 = 0x01, and so stores at 0x0110.
    const uint8_t value = op == 0x9E ? c.x : op == 0x9C ? c.y : uint8_t(c.a & c.x);
    const uint8_t v = uint8_t(value & ((base >> 8) + 1));
    if ((ea ^ base) > 0xFF) ea = uint16_t((v << 8) | (ea & 0x00FF));
  }
  // A modifying instruction is listed as a read and then a write of the same address, so either
  // kind of watchpoint can catch it.
  if (kind == kRead || kind == kModify) AddAccess(m, s, ea, kWatchRead);
  if (kind == kWrite || kind == kModify) AddAccess(m, s, ea, kWatchWrite);
}

// Both ends are included, so a single address has first equal to last.
bool InRange(const Watchpoint& w, uint16_t address) {
  return address >= w.first && address <= w.last;
}

// An access in page 0xFE is tried a second time under the address IoRegisterAddress gives for it.
// Only the accessed address is translated, not the watchpoint's range.
bool Watched(const Watchpoint& w, uint16_t address) {
  if (InRange(w, address)) return true;
  return (address >> 8) == 0xFE && InRange(w, IoRegisterAddress(address));
}

// Records the stop at the current pc and ends any step under way. The whole of d.stop is reset
// here, so callers set id, access, opcode and the like only after this returns.
void Stop(Machine& m, uint8_t reason) {
  DebugState& d = m.debug;
  d.stop = DebugStop{};
  d.stop.reason = reason;
  d.stop.pc = m.cpu.pc;
  d.stop.address = m.cpu.pc;
  // The step's mark has to leave the break map while step and step_target still describe it. Only
  // the kBreakStep bit goes, so a user breakpoint at the same address stays.
  if (d.step == kStepTo || d.step == kRunTo)
    d.break_map[d.step_target] &= static_cast<uint8_t>(~kBreakStep);
  d.step = kStepNone;
  m.run_loop.stop |= kStopDebug;
  RefreshDebug(m);
}

// The breakpoints at pc: each whose condition holds counts a hit; true when
// one of them stops the machine.
bool BreakpointsStop(Machine& m, uint16_t pc) {
  DebugState& d = m.debug;
  int stopping = -1;
  for (int i = 0; i < kMaxBreakpoints; ++i) {
    Breakpoint& b = d.breakpoints[i];
    // The condition comes before the count, so a pass on which it fails is not a hit.
    if (!b.used || b.address != pc || !ConditionHolds(m, b.condition)) continue;
    ++b.hits;
    bool stops = true;
    switch (b.hit_rule) {
      case kHitsFrom: stops = b.hits >= b.hit_target; break;
      case kHitsEqual: stops = b.hits == b.hit_target; break;
      // With a target of 3 this stops on hits 3, 6, 9; a target of 0 stops on every hit and keeps
      // the remainder from dividing by zero.
      case kHitsMultiple: stops = b.hit_target == 0 || b.hits % b.hit_target == 0; break;
      default: break;
    }
    // The loop goes on after a stop is decided, so that other breakpoints at the same address
    // still count this pass. The first stopping slot is the one reported.
    if (stops && stopping < 0) stopping = i;
  }
  if (stopping < 0) return false;
  const uint16_t id = d.breakpoints[stopping].id;
  Stop(m, kDebugBreakpoint);
  d.stop.id = id;
  return true;
}

// The interrupt's return address and the stack as it will be after its RTI:
// a step that should not go into the handler waits there instead.
void StepOverHandler(Machine& m) {
  DebugState& d = m.debug;
  const uint8_t* ram = m.memory_map.ram;
  const uint8_t s = m.cpu.s;
  d.step = kStepTo;
  // Entering the interrupt pushed pc high, pc low and the status, so above s lie the status, then
  // the low byte, then the high one. With s 0xFA the return address is read from 0x01FC and
  // 0x01FD, and the stack is back at 0xFD after the RTI.
  d.step_target = Word(ram, uint16_t(0x0100 + uint8_t(s + 2)), uint16_t(0x0100 + uint8_t(s + 3)));
  d.step_stack = uint8_t(s + 3);
  d.break_map[d.step_target] |= kBreakStep;
  RefreshDebug(m);
}

}  // namespace

// The halting opcodes are those ending in 2, apart from four that take an immediate operand: 0x82,
// 0xA2, 0xC2 and 0xE2.
bool HaltingOpcode(uint8_t opcode) {
  return (opcode & 0x0F) == 0x02 && opcode != 0x82 && opcode != 0xA2 && opcode != 0xC2 &&
         opcode != 0xE2;
}

// Derives the two summary flags from the rest of the debug state, so it must follow each change to
// a count, a stop option or the step.
void RefreshDebug(Machine& m) {
  DebugState& d = m.debug;
  // These need a look at every single instruction. Breakpoints, kStepTo and kRunTo are left out
  // because they are marked in the break map, which RunQuietStepsToBreak checks itself; halting
  // opcodes end a quiet run anyway.
  d.every_step = d.watchpoint_count > 0 || d.history_on || d.stop_on_brk ||
                 d.step == kStepInstruction || d.step == kStepOverInstruction || d.step == kStepOut;
  d.active = d.every_step || d.breakpoint_count > 0 || d.step != kStepNone || d.stop_on_halt ||
             d.stop_on_irq || d.stop_on_nmi;
}

// Copies b into the first free slot, its hit count included; false when all slots are taken, with
// nothing changed.
bool AddBreakpoint(Machine& m, const Breakpoint& b) {
  DebugState& d = m.debug;
  for (Breakpoint& slot : d.breakpoints) {
    if (slot.used) continue;
    slot = b;
    slot.used = true;
    d.break_map[b.address] |= kBreakUser;
    ++d.breakpoint_count;
    RefreshDebug(m);
    return true;
  }
  return false;
}

namespace {

// Removes each used breakpoint that match accepts; id is passed through for the matcher to use or
// ignore.
void RemoveBreakpointsIf(Machine& m, bool (*match)(const Breakpoint&, uint16_t), uint16_t id) {
  DebugState& d = m.debug;
  for (Breakpoint& b : d.breakpoints) {
    if (!b.used || !match(b, id)) continue;
    // Released before the search below, so the breakpoint does not find itself as another user of
    // the address.
    b.used = false;
    --d.breakpoint_count;
    bool others = false;
    for (const Breakpoint& o : d.breakpoints) others |= o.used && o.address == b.address;
    // Several breakpoints may share one address and its single mark, so the mark goes only with
    // the last of them.
    if (!others) d.break_map[b.address] &= static_cast<uint8_t>(~kBreakUser);
  }
  RefreshDebug(m);
}

}  // namespace

void RemoveBreakpoints(Machine& m, uint16_t id) {
  RemoveBreakpointsIf(
      m, [](const Breakpoint& b, uint16_t i) { return b.id == i; }, id);
}

void ClearBreakpoints(Machine& m) {
  RemoveBreakpointsIf(
      m, [](const Breakpoint&, uint16_t) { return true; }, 0);
}

bool AddWatchpoint(Machine& m, const Watchpoint& w) {
  DebugState& d = m.debug;
  for (Watchpoint& slot : d.watchpoints) {
    if (slot.used) continue;
    slot = w;
    slot.used = true;
    ++d.watchpoint_count;
    RefreshDebug(m);
    return true;
  }
  return false;
}

// Every watchpoint with this id goes, so one id may cover several ranges.
void RemoveWatchpoints(Machine& m, uint16_t id) {
  DebugState& d = m.debug;
  for (Watchpoint& w : d.watchpoints) {
    if (w.used && w.id == id) {
      w.used = false;
      --d.watchpoint_count;
    }
  }
  RefreshDebug(m);
}

void ClearWatchpoints(Machine& m) {
  DebugState& d = m.debug;
  for (Watchpoint& w : d.watchpoints) w.used = false;
  d.watchpoint_count = 0;
  RefreshDebug(m);
}

void SetDebugStops(Machine& m, bool brk, bool halt, bool irq, bool nmi) {
  DebugState& d = m.debug;
  d.stop_on_brk = brk;
  d.stop_on_halt = halt;
  d.stop_on_irq = irq;
  d.stop_on_nmi = nmi;
  RefreshDebug(m);
}

void SetHistory(Machine& m, bool on) {
  m.debug.history_on = on;
  RefreshDebug(m);
}

// Leaves the stopped state and starts the given step. An unfinished kStepTo or kRunTo is unmarked
// first, since step_target is about to be overwritten and its mark would otherwise stay in the
// map.
void ResumeMachine(Machine& m, uint8_t step, uint16_t target, uint8_t stack) {
  DebugState& d = m.debug;
  if (d.step == kStepTo || d.step == kRunTo)
    d.break_map[d.step_target] &= static_cast<uint8_t>(~kBreakStep);
  d.stop = DebugStop{};
  // Lets DebugBeforeStep pass the instruction at this pc once; otherwise a breakpoint there would
  // stop the machine again before it moved.
  d.resuming = true;
  d.resume_pc = m.cpu.pc;
  d.step = step;
  d.step_target = target;
  d.step_stack = stack;
  // Stepping out measures from the present stack pointer, whatever the caller passed.
  if (step == kStepOut) d.step_stack = m.cpu.s;
  if (step == kStepTo || step == kRunTo) d.break_map[target] |= kBreakStep;
  RefreshDebug(m);
  AttendAll(m);
}

// A JSR is run as a whole by waiting at the instruction after it with the stack at least as high
// as now. For a JSR at 0x2000 the target is 0x2003; a recursive call that gets there with a lower
// s does not end the step. Other opcodes are stepped singly.
void StepOverMachine(Machine& m) {
  const uint16_t pc = m.cpu.pc;
  if (m.memory_map.ram[pc] == 0x20)
    ResumeMachine(m, kStepTo, uint16_t(pc + 3), m.cpu.s);
  else
    ResumeMachine(m, kStepOverInstruction);
}

void StepOutMachine(Machine& m) {
  ResumeMachine(m, kStepOut);
}

// The value is masked before comparing, but the operand is not, so an operand with bits outside
// the mask can never be equal. kDebugP with mask and operand 0x80 and kCompareEq tests the N flag.
// Comparisons are unsigned, and an unknown subject or comparison fails.
bool ConditionHolds(const Machine& m, const DebugCondition& c) {
  uint16_t v = 0;
  switch (c.what) {
    case kDebugAlways: return true;
    case kDebugA: v = m.cpu.a; break;
    case kDebugX: v = m.cpu.x; break;
    case kDebugY: v = m.cpu.y; break;
    case kDebugS: v = m.cpu.s; break;
    case kDebugP: v = CpuStatus(m.cpu); break;
    case kDebugPc: v = m.cpu.pc; break;
    case kDebugByte: v = PeekMemory(m, c.address); break;
    case kDebugWord:
      v = static_cast<uint16_t>(PeekMemory(m, c.address) |
                                PeekMemory(m, static_cast<uint16_t>(c.address + 1)) << 8);
      break;
    default: return false;
  }
  v &= c.mask;
  switch (c.compare) {
    case kCompareEq: return v == c.operand;
    case kCompareNe: return v != c.operand;
    case kCompareLt: return v < c.operand;
    case kCompareLe: return v <= c.operand;
    case kCompareGt: return v > c.operand;
    case kCompareGe: return v >= c.operand;
    default: return false;
  }
}

// ---- Reading and writing while stopped ----

namespace {

// A read of the I/O page now would first serve what is due in the VIAs' cycle
// of now (a time-out, a keyboard edge, the end of a conversion): then the
// page is read on a copy brought up to date as the read would bring it.
bool IoServeDue(const Machine& m) {
  return m.via_clock.due <= ViaCycleNow(m.via_clock);
}

uint8_t PeekOn(const Machine& m, uint16_t address) {
  const uint8_t high = static_cast<uint8_t>(address >> 8);
  if (high == 0xFE) return IoPeek(m, address);
  if (high == 0xFC || high == 0xFD) return high;  // nothing fitted: the empty bus
  return m.memory_map.ram[address];
}

// ViaNow changes the machine it is given, so it works on a copy and looking at memory leaves the
// running machine's state alone. The copy is a whole Machine, held on the heap.
std::unique_ptr<Machine> UpToDateCopy(const Machine& m) {
  std::unique_ptr<Machine> copy(new Machine(m));
  ViaNow(*copy);
  return copy;
}

}  // namespace

uint8_t PeekMemory(const Machine& m, uint16_t address) {
  if ((address >> 8) == 0xFE && IoServeDue(m)) return PeekOn(*UpToDateCopy(m), address);
  return PeekOn(m, address);
}

void PeekMemoryRange(const Machine& m, uint16_t address, int count, uint8_t* out) {
  // Made at most once, when the first byte needs it, and shared by the rest of the range, since
  // copying the machine for each I/O byte would be costly.
  std::unique_ptr<Machine> copy;
  for (int i = 0; i < count; ++i) {
    // The address wraps, so a range running past 0xFFFF goes on at 0x0000.
    const uint16_t a = static_cast<uint16_t>(address + i);
    if ((a >> 8) == 0xFE && IoServeDue(m)) {
      if (!copy) copy = UpToDateCopy(m);
      out[i] = PeekOn(*copy, a);
    } else {
      out[i] = PeekOn(m, a);
    }
  }
}

// Writes as a debugger: the I/O page gets a real device write with its effects, while elsewhere
// the byte is stored directly, also above 0x7FFF.
void PokeMemory(Machine& m, uint16_t address, uint8_t value) {
  MemoryMap& mm = m.memory_map;
  const uint8_t high = static_cast<uint8_t>(address >> 8);
  if (high == 0xFE) {
    IoWrite(m, address, value);
  } else if (high == 0xFC || high == 0xFD) {
    return;  // nothing fitted
  } else {
    mm.ram[address] = value;
    MarkWrittenPage(m.written_pages, address);
    // The byte goes into the paged slot's own contents as well as into ram, so the two stay alike:
    // 0x8123 is offset 0x0123 of the slot. The bound check skips a slot number without storage.
    if (address >= 0x8000 && address < 0xC000 && mm.paged_slot < kSlotCount)
      mm.slots[mm.paged_slot][address - 0x8000] = value;
    if (address >= 0x8000) MemoryChanged(mm);
  }
  AttendAll(m);
}

uint16_t DebugRegisterValue(const Machine& m, uint8_t reg) {
  const Cpu6502& c = m.cpu;
  switch (reg) {
    case kRegA: return c.a;
    case kRegX: return c.x;
    case kRegY: return c.y;
    case kRegS: return c.s;
    case kRegP: return CpuStatus(c);
    default: return c.pc;
  }
}

void SetDebugRegister(Machine& m, uint8_t reg, uint16_t value) {
  Cpu6502& c = m.cpu;
  const uint8_t byte = static_cast<uint8_t>(value);
  switch (reg) {
    case kRegA: c.a = byte; break;
    case kRegX: c.x = byte; break;
    case kRegY: c.y = byte; break;
    case kRegS: c.s = byte; break;
    case kRegP:  // as PLP takes it
      // The two masks together cover all eight bits, so CpuStatus gives back exactly this byte.
      // 0xC3 splits into nz 0x82 and flags 0x41; N and Z may thus both be set, which no result
      // byte produces.
      c.nz = byte & 0x82;
      c.flags = byte & 0x7D;
      break;
    default: c.pc = value; break;
  }
  AttendAll(m);
}

// Only the starting point is noted; the machine's cycle total runs on undisturbed.
void ResetStopwatch(Machine& m) {
  m.debug.stopwatch_start = m.run_loop.cycles_total;
}

uint64_t StopwatchCycles(const Machine& m) {
  return m.run_loop.cycles_total - m.debug.stopwatch_start;
}

// ---- The run loop's hooks ----

bool DebugBeforeStep(Machine& m) {
  DebugState& d = m.debug;
  const uint16_t pc = m.cpu.pc;
  if (d.resuming) {
    // The pass is used up even if pc has moved since the resume, in which case the checks below
    // apply as usual.
    d.resuming = false;
    if (pc == d.resume_pc) return false;
  }
  const uint8_t mark = d.break_map[pc];
  // kRunTo stops at its target at any stack depth; kStepTo also needs the stack back at step_stack
  // or higher. This check precedes the breakpoints, so a step ending on one does not count a hit.
  if ((mark & kBreakStep) && (d.step == kRunTo || m.cpu.s >= d.step_stack)) {
    Stop(m, kDebugStep);
    return true;
  }
  if ((mark & kBreakUser) && BreakpointsStop(m, pc)) return true;
  if (d.stop_on_brk || d.stop_on_halt) {
    const uint8_t opcode = m.memory_map.ram[pc];
    const bool brk = opcode == 0x00 && d.stop_on_brk;
    if (brk || (d.stop_on_halt && HaltingOpcode(opcode))) {
      Stop(m, brk ? kDebugBrk : kDebugHalt);
      d.stop.opcode = opcode;
      return true;
    }
  }
  return false;
}

// Captures the state before the instruction, for the history and for DebugAfterStep. The bytes are
// fetched with pc wrapping at 0xFFFF.
void DebugStartStep(const Machine& m, DebugStepStart* s) {
  const Cpu6502& c = m.cpu;
  const uint8_t* ram = m.memory_map.ram;
  HistoryEntry& e = s->entry;
  e.cycle = m.run_loop.cycles_total;
  e.pc = c.pc;
  e.bytes[0] = ram[c.pc];
  e.bytes[1] = ram[uint16_t(c.pc + 1)];
  e.bytes[2] = ram[uint16_t(c.pc + 2)];
  e.a = c.a;
  e.x = c.x;
  e.y = c.y;
  e.s = c.s;
  e.p = CpuStatus(c);
  // Compared with the request after the step to tell an NMI from an IRQ.
  s->nmi_requested = m.interrupts.nmi_requested;
  s->accesses = 0;
  if (m.debug.watchpoint_count > 0) PredictAccesses(m, s);
}

namespace {

// The watchpoints an access of the step reached: the first stops the machine.
bool WatchesStop(Machine& m, const DebugStepStart& s) {
  DebugState& d = m.debug;
  int accesses = s.accesses;
  // Room for the six accesses AddAccess allows and the three pushes of an interrupt.
  uint16_t address[9];
  uint8_t access[9];
  for (int i = 0; i < accesses; ++i) address[i] = s.address[i], access[i] = s.access[i];
  // The pushes of an interrupt entered after the instruction.
  if (m.interrupts.interrupt_entered) {
    for (int i = 1; i <= 3; ++i) {
      address[accesses] = static_cast<uint16_t>(0x0100 + uint8_t(m.cpu.s + i));
      access[accesses++] = kWatchWrite;
    }
  }
  for (int i = 0; i < accesses; ++i) {
    for (const Watchpoint& w : d.watchpoints) {
      if (!w.used || !(w.access & access[i]) || !Watched(w, address[i])) continue;
      const uint16_t id = w.id;
      // A read reports the value sampled before the instruction; a write, or an interrupt's push,
      // reports what memory holds now.
      const uint8_t value =
          access[i] == kWatchRead && i < s.accesses ? s.value[i] : PeekMemory(m, address[i]);
      Stop(m, kDebugWatch);
      d.stop.id = id;
      d.stop.access = access[i];
      d.stop.address = address[i];
      // For a watchpoint stop this field carries the byte read or written, not an opcode.
      d.stop.opcode = value;
      // stop.pc has already moved past the instruction, so the address of the one that made the
      // access is kept separately.
      d.stop.instruction = s.entry.pc;
      return true;
    }
  }
  return false;
}

}  // namespace

// Decides after a step whether to stop. Watchpoints come first, then a stop on an entered
// interrupt, then the end of the step, so the reason reported is the most specific one.
bool DebugAfterStep(Machine& m, const DebugStepStart& s, bool executed) {
  if (!executed) return false;
  DebugState& d = m.debug;
  if (d.history_on) {
    if (d.history_count < kHistoryBatch) d.history[d.history_count++] = s.entry;
    // Asks the run loop to stop so the full batch can be taken; until the count is lowered,
    // further entries are dropped.
    if (d.history_count >= kHistoryBatch) m.run_loop.stop |= kStopHistory;
  }
  if (d.watchpoint_count > 0 && WatchesStop(m, s)) return true;
  const bool entered = m.interrupts.interrupt_entered;
  const uint8_t opcode = s.entry.bytes[0];
  switch (d.step) {
    case kStepInstruction:
      // A request that was there before the step and is gone now was the one served, so the
      // interrupt was an NMI; otherwise it counts as an IRQ.
      if (entered && DebugInterruptEntered(m, s.nmi_requested && !m.interrupts.nmi_requested))
        return true;
      Stop(m, kDebugStep);
      return true;
    case kStepOverInstruction:
      if (entered && DebugInterruptEntered(m, s.nmi_requested && !m.interrupts.nmi_requested))
        return true;
      if (entered) {
        StepOverHandler(m);  // on to the instruction after this one
        return false;
      }
      Stop(m, kDebugStep);
      return true;
    case kStepOut:
      if (entered && DebugInterruptEntered(m, s.nmi_requested && !m.interrupts.nmi_requested))
        return true;
      if (opcode == 0x60 || opcode == 0x40) {
        // The stack as the return left it, before an interrupt's pushes.
        const uint8_t stack = static_cast<uint8_t>(m.cpu.s + (entered ? 3 : 0));
        // Only a return that ends above the starting depth leaves the routine. Starting at 0xF8, a
        // nested call's RTS comes back to 0xF8 and the step goes on; the routine's own RTS gives
        // 0xFA and ends it.
        if (stack > d.step_stack) {
          if (!entered) {
            Stop(m, kDebugStep);
            return true;
          }
          // The return landed but an interrupt came in at once, so the step now waits for the
          // handler to get back to the caller.
          StepOverHandler(m);
        }
      }
      return false;
    default: break;
  }
  return entered && DebugInterruptEntered(m, s.nmi_requested && !m.interrupts.nmi_requested);
}

// True when the user asked to stop on this kind of interrupt. The interrupt has been entered by
// now, so the stop shows pc in the handler.
bool DebugInterruptEntered(Machine& m, bool nmi) {
  const DebugState& d = m.debug;
  if (!(nmi ? d.stop_on_nmi : d.stop_on_irq)) return false;
  Stop(m, nmi ? kDebugNmi : kDebugIrq);
  return true;
}
