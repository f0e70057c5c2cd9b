// The machine's debugger (core/debug.h): breakpoints with conditions and hit
// counts, watchpoints, the stops on BRK, halting opcodes and interrupt
// entry, every kind of step, the stopwatch and the history, on small 6502
// fragments run through RunMachine; and the read without side effects of
// every I/O register whose read has one.
#include "core/debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/machine.h"
#include "io/acia6850.h"
#include "io/io_page.h"
#include "io/via6522.h"
#include "tests/cpu_fixture.h"

namespace {

class DebugTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Fresh();
  }
  // A machine from its start-up state; BRK and IRQ go to 0x3000, NMI to
  // 0x3100, each handler an RTI.
  void Fresh() {
    InitMachine(m, 1);
    Poke(0xFFFE, {0x00, 0x30});
    Poke(0xFFFA, {0x00, 0x31});
    Poke(0x3000, {0x40});
    Poke(0x3100, {0x40});
    m.cpu.s = 0xFF;
  }
  // X counts 0 to 9 past 0x1005 (A holds X there and 0x70 counts the passes):
  //   1000 LDX #0    1002 STX &70    1004 TXA    1005 INX    1006 INC &70
  //   1008 CPX #10   100A BNE &1004  100C JMP &100C
  void CountingLoop() {
    Poke(0x1000, {0xA2, 0x00, 0x86, 0x70, 0x8A, 0xE8, 0xE6, 0x70, 0xE0, 0x0A, 0xD0, 0xF8, 0x4C,
                  0x0C, 0x10});
    m.cpu.pc = 0x1000;
  }
  // An NMI latched, taken after the next instruction.
  void Nmi() {
    m.interrupts.nmi_requested = true;
    m.interrupts.nmi_countdown = 1;
  }
  // Runs from pc until the debugger stops the machine (or a crash, or the
  // cycle budget runs out: then 0).
  uint8_t Run(uint64_t budget = 200000) {
    const uint64_t limit = m.run_loop.cycles_total + budget;
    while (m.run_loop.cycles_total < limit) {
      AttendAll(m);
      const uint8_t stop = RunMachine(m, limit);
      if (stop & (kStopDebug | kStopCrash)) return stop;
      if (stop & kStopFrameEnd) FinishFrameEnd(m);
      m.events.count = 0;
    }
    return 0;
  }
  // Resumes from a stop as the session does.
  uint8_t Resume(uint8_t step = kStepNone, uint16_t target = 0) {
    ResumeMachine(m, step, target);
    return Run();
  }
  void Break(uint16_t address, DebugCondition condition = {}, uint8_t rule = kHitsAny,
             uint32_t target = 0, uint16_t id = 1) {
    Breakpoint b{};
    b.address = address;
    b.id = id;
    b.condition = condition;
    b.hit_rule = rule;
    b.hit_target = target;
    ASSERT_TRUE(AddBreakpoint(m, b));
  }
  const DebugStop& Stop() { return m.debug.stop; }
};

TEST_F(DebugTest, ABreakpointStopsBeforeItsInstructionEveryTime) {
  CountingLoop();
  Break(0x1005);
  ASSERT_EQ(Run(), kStopDebug);
  EXPECT_EQ(Stop().reason, kDebugBreakpoint);
  EXPECT_EQ(Stop().id, 1);
  EXPECT_EQ(m.cpu.pc, 0x1005);
  EXPECT_EQ(m.cpu.x, 0) << "the INX at the breakpoint has not run";
  // Resumed, the instruction at the stop runs and the next pass stops again.
  for (int x = 1; x < 10; ++x) {
    ASSERT_EQ(Resume(), kStopDebug);
    EXPECT_EQ(m.cpu.pc, 0x1005);
    EXPECT_EQ(m.cpu.x, x);
  }
  // Cleared, the run goes on to the end of the loop.
  ClearBreakpoints(m);
  EXPECT_FALSE(m.debug.active);
  EXPECT_EQ(Resume(), 0);
  EXPECT_EQ(m.cpu.pc, 0x100C);
  EXPECT_EQ(m.memory_map.ram[0x70], 10);
}

TEST_F(DebugTest, ConditionsOnRegistersFlagsAndMemory) {
  struct Case {
    const char* what;
    DebugCondition condition;
    int x;  // X at the stop; -1: never stops
  };
  const Case cases[] = {
      {"X == 5", {kDebugX, kCompareEq, 0, 0xFFFF, 5}, 5},
      {"A > 6 (A is X there)", {kDebugA, kCompareGt, 0, 0xFFFF, 6}, 7},
      {"?&70 >= 3", {kDebugByte, kCompareGe, 0x70, 0xFFFF, 3}, 3},
      {"!&70 == &0004 (the word at 0x70)", {kDebugWord, kCompareEq, 0x70, 0xFFFF, 4}, 4},
      {"Z set: the TXA of X = 0", {kDebugP, kCompareNe, 0, kFlagZ, 0}, 0},
      {"C set: only the CPX of X = 10 would set it", {kDebugP, kCompareNe, 0, kFlagC, 0}, -1},
      {"S < &F0 (never)", {kDebugS, kCompareLt, 0, 0xFFFF, 0xF0}, -1},
      {"?&70 & 1 != 0 (odd)", {kDebugByte, kCompareNe, 0x70, 1, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    CountingLoop();
    Break(0x1005, c.condition);
    const uint8_t stop = Run();
    if (c.x < 0) {
      EXPECT_EQ(stop, 0);
      EXPECT_EQ(m.cpu.pc, 0x100C);
    } else {
      ASSERT_EQ(stop, kStopDebug);
      EXPECT_EQ(m.cpu.pc, 0x1005);
      EXPECT_EQ(m.cpu.x, c.x);
    }
  }
}

TEST_F(DebugTest, HitCountsCountOnlyWhileTheConditionHolds) {
  struct Case {
    const char* what;
    uint8_t rule;
    uint32_t target;
    DebugCondition condition;
    std::vector<int> stops;  // X at each stop
  };
  const DebugCondition always{};
  const DebugCondition odd{kDebugX, kCompareNe, 0, 1, 0};
  const Case cases[] = {
      {"every hit", kHitsAny, 0, always, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"from the 8th", kHitsFrom, 8, always, {7, 8, 9}},
      {"only the 3rd", kHitsEqual, 3, always, {2}},
      {"every 4th", kHitsMultiple, 4, always, {3, 7}},
      {"the 2nd odd X", kHitsEqual, 2, odd, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    CountingLoop();
    Break(0x1005, c.condition, c.rule, c.target);
    std::vector<int> stops;
    for (uint8_t stop = Run(); stop == kStopDebug; stop = Resume()) stops.push_back(m.cpu.x);
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(m.cpu.pc, 0x100C);
  }
}

TEST_F(DebugTest, WatchpointsStopAfterTheAccessOnEveryPath) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;  // at 0x1000, then a spin at its end
    uint16_t first, last;
    uint8_t access;
    uint16_t address;      // the access that stops
    uint8_t value;         // its byte
    uint16_t instruction;  // the instruction that made it
  };
  const Case cases[] = {
      {"a zero-page store (the quiet path's own)",
       {0xA9, 0x41, 0x85, 0x70},
       0x70,
       0x70,
       kWatchWrite,
       0x70,
       0x41,
       0x1002},
      {"a store into a range",
       {0xA9, 0x42, 0xA2, 0x05, 0x9D, 0x00, 0x20},
       0x2003,
       0x2007,
       kWatchWrite,
       0x2005,
       0x42,
       0x1004},
      {"a read through (zp),Y",
       {0xA9, 0x00, 0x85, 0x80, 0xA9, 0x20, 0x85, 0x81, 0xA0, 0x03, 0xB1, 0x80},
       0x2003,
       0x2003,
       kWatchRead,
       0x2003,
       0x00,
       0x100A},
      {"the pointer of (zp),Y read",
       {0xA0, 0x03, 0xB1, 0x80},
       0x81,
       0x81,
       kWatchRead,
       0x81,
       0x00,
       0x1002},
      {"a read-modify-write reads then writes",
       {0xE6, 0x90},
       0x90,
       0x90,
       kWatchWrite,
       0x90,
       0x01,
       0x1000},
      {"a push", {0xA9, 0x77, 0x48}, 0x01FF, 0x01FF, kWatchWrite, 0x01FF, 0x77, 0x1002},
      {"a JSR's return address",
       {0x20, 0x00, 0x11},
       0x01FE,
       0x01FF,
       kWatchWrite,
       0x01FF,
       0x10,
       0x1000},
      {"the system VIA's IFR read at its mirror FE5D",
       {0xAD, 0x5D, 0xFE},
       0xFE4D,
       0xFE4D,
       kWatchRead,
       0xFE5D,
       0x00,
       0x1000},
      {"a read is no write", {0xA5, 0x70, 0xEA, 0xEA}, 0x70, 0x70, kWatchWrite, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Poke(0x1100, {0x60});  // RTS
    std::vector<uint8_t> code = c.code;
    const uint16_t end = static_cast<uint16_t>(0x1000 + code.size());
    for (uint8_t b : {uint8_t(0x4C), uint8_t(end), uint8_t(end >> 8)}) code.push_back(b);
    for (size_t i = 0; i < code.size(); ++i) m.memory_map.ram[0x1000 + i] = code[i];
    m.cpu.pc = 0x1000;
    ASSERT_TRUE(AddWatchpoint(m, Watchpoint{true, c.access, c.first, c.last, 7}));
    const uint8_t stop = Run(20000);
    if (c.instruction == 0) {
      EXPECT_EQ(stop, 0);
      continue;
    }
    ASSERT_EQ(stop, kStopDebug);
    EXPECT_EQ(Stop().reason, kDebugWatch);
    EXPECT_EQ(Stop().id, 7);
    EXPECT_EQ(Stop().address, c.address);
    EXPECT_EQ(Stop().access, c.access);
    EXPECT_EQ(Stop().opcode, c.value);
    EXPECT_EQ(Stop().instruction, c.instruction);
    EXPECT_NE(m.cpu.pc, c.instruction) << "the machine stops after the access";
  }
}

TEST_F(DebugTest, EachKindOfStep) {
  // 1000 JSR &1100   1003 LDA #1   1005 JMP &1005
  // 1100 LDX #2      1102 JSR &1200   1105 LDY #3   1107 RTS
  // 1200 NOP         1201 RTS
  Poke(0x1000, {0x20, 0x00, 0x11, 0xA9, 0x01, 0x4C, 0x05, 0x10});
  Poke(0x1100, {0xA2, 0x02, 0x20, 0x00, 0x12, 0xA0, 0x03, 0x60});
  Poke(0x1200, {0xEA, 0x60});
  struct Step {
    uint8_t kind;
    uint16_t target;
    uint16_t pc;  // after it
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"into the subroutines, instruction by instruction",
       {{kStepInstruction, 0, 0x1100},
        {kStepInstruction, 0, 0x1102},
        {kStepInstruction, 0, 0x1200},
        {kStepInstruction, 0, 0x1201},
        {kStepInstruction, 0, 0x1105}}},
      {"over the JSR: the whole call", {{kStepTo, 0x1003, 0x1003}}},
      {"over inside, then out to the caller",
       {{kStepInstruction, 0, 0x1100},
        {kStepOverInstruction, 0, 0x1102},
        {kStepInstruction, 0, 0x1200},
        {kStepOut, 0, 0x1105},
        {kStepOut, 0, 0x1003}}},
      {"run to an address", {{kRunTo, 0x1201, 0x1201}, {kRunTo, 0x1005, 0x1005}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.cpu.pc = 0x1000;
    m.cpu.s = 0xFF;
    for (const Step& step : c.steps) {
      if (step.kind == kStepTo)
        StepOverMachine(m);
      else
        ResumeMachine(m, step.kind, step.target);
      ASSERT_EQ(Run(), kStopDebug);
      EXPECT_EQ(Stop().reason, kDebugStep);
      EXPECT_EQ(m.cpu.pc, step.pc);
    }
    EXPECT_FALSE(m.debug.active) << "nothing is left set once a step is done";
  }
  // A step over at a JSR stops only when the stack is back at its level: a
  // recursive call passing the return address deeper down does not stop it.
  //   1300 JSR &1310  1303 JMP &1303
  //   1310 DEC &70    1312 BEQ &1317  1314 JSR &1310 (returns to 1317)  1317 RTS
  Poke(0x1300, {0x20, 0x10, 0x13, 0x4C, 0x03, 0x13});
  Poke(0x1310, {0xC6, 0x70, 0xF0, 0x03, 0x20, 0x10, 0x13, 0x60});
  m.memory_map.ram[0x70] = 3;
  m.cpu.pc = 0x1314;
  m.cpu.s = 0xFD;  // as if called from 1300
  StepOverMachine(m);
  ASSERT_EQ(Run(), kStopDebug);
  EXPECT_EQ(m.cpu.pc, 0x1317);
  EXPECT_EQ(m.cpu.s, 0xFD);
  EXPECT_EQ(m.memory_map.ram[0x70], 0) << "the calls beneath ran to their end";
}

TEST_F(DebugTest, StepsGoOverAnInterruptOrOutOfItsHandler) {
  // An NMI is latched while the machine is stopped: a step over the next
  // instruction runs the handler whole; a step in stops at its first
  // instruction, and a step out of it comes back after its RTI.
  Poke(0x1000, {0xEA, 0xEA, 0xEA, 0x4C, 0x03, 0x10});
  Poke(0x3100, {0xE6, 0x72, 0x40});  // NMI: INC &72: RTI
  m.cpu.pc = 0x1000;
  Nmi();
  ResumeMachine(m, kStepOverInstruction);
  ASSERT_EQ(Run(), kStopDebug);
  EXPECT_EQ(m.cpu.pc, 0x1001);
  EXPECT_EQ(m.memory_map.ram[0x72], 1);
  Nmi();
  ResumeMachine(m, kStepInstruction);
  ASSERT_EQ(Run(), kStopDebug);
  EXPECT_EQ(m.cpu.pc, 0x3100);
  ResumeMachine(m, kStepOut);
  ASSERT_EQ(Run(), kStopDebug);
  EXPECT_EQ(m.cpu.pc, 0x1002);
  EXPECT_EQ(m.memory_map.ram[0x72], 2);
}

TEST_F(DebugTest, StopsOnBrkHaltingOpcodesAndInterruptEntry) {
  // BRK: before it; resumed, it runs and the handler returns past it.
  Poke(0x1000, {0xEA, 0x00, 0xFF, 0xEA, 0x02});
  m.cpu.pc = 0x1000;
  SetDebugStops(m, true, true, false, false);
  ASSERT_EQ(Run(), kStopDebug);
  EXPECT_EQ(Stop().reason, kDebugBrk);
  EXPECT_EQ(m.cpu.pc, 0x1001);
  // The halting opcode at 0x1004: stopped before it, not crashed.
  ASSERT_EQ(Resume(), kStopDebug);
  EXPECT_EQ(Stop().reason, kDebugHalt);
  EXPECT_EQ(Stop().opcode, 0x02);
  EXPECT_EQ(m.cpu.pc, 0x1004);
  EXPECT_FALSE(m.interrupts.crashed);
  // Resumed, it halts the machine as it would have without the debugger.
  EXPECT_EQ(Resume() & kStopCrash, kStopCrash);

  // IRQ and NMI entry: at the handler's first instruction.
  Fresh();
  Poke(0x1000, {0x58, 0xEA, 0x4C, 0x01, 0x10});  // CLI, then spin
  m.cpu.pc = 0x1000;
  SetDebugStops(m, false, false, true, true);
  // The user VIA's timer 1 interrupts after 0x40 cycles.
  IoWrite(m, 0xFE6E, 0xC0);
  IoWrite(m, 0xFE64, 0x40);
  IoWrite(m, 0xFE65, 0x00);
  ASSERT_EQ(Run(), kStopDebug);
  EXPECT_EQ(Stop().reason, kDebugIrq);
  EXPECT_EQ(m.cpu.pc, 0x3000);
  IoWrite(m, 0xFE6E, 0x40);  // its interrupt off again
  (void)IoRead(m, 0xFE64);
  Nmi();
  ASSERT_EQ(Resume(), kStopDebug);
  EXPECT_EQ(Stop().reason, kDebugNmi);
  EXPECT_EQ(m.cpu.pc, 0x3100);
}

TEST_F(DebugTest, TheStopwatchCountsTheCyclesBetweenStops) {
  // Ten NOPs of 2 cycles and an LDA abs of 4 between the two breakpoints.
  Poke(0x1000, {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xAD, 0x00, 0x20, 0x4C,
                0x0D, 0x10});
  m.cpu.pc = 0x1000;
  Break(0x1000);
  Break(0x100D);
  ASSERT_EQ(Run(), kStopDebug);
  ResetStopwatch(m);
  ASSERT_EQ(Resume(), kStopDebug);
  EXPECT_EQ(m.cpu.pc, 0x100D);
  EXPECT_EQ(StopwatchCycles(m), 24u);
}

TEST_F(DebugTest, TheHistoryBatchHoldsEachInstructionAsItWasAboutToRun) {
  Poke(0x1000, {0xA9, 0x11, 0xA2, 0x22, 0xA0, 0x33, 0x4C, 0x06, 0x10});
  m.cpu.pc = 0x1000;
  SetHistory(m, true);
  const uint64_t start = m.run_loop.cycles_total;
  Break(0x1006);
  ASSERT_EQ(Run(), kStopDebug);
  ASSERT_EQ(m.debug.history_count, 3);
  const HistoryEntry& lda = m.debug.history[0];
  const HistoryEntry& ldy = m.debug.history[2];
  EXPECT_EQ(lda.pc, 0x1000);
  EXPECT_EQ(lda.bytes[0], 0xA9);
  EXPECT_EQ(lda.bytes[1], 0x11);
  EXPECT_EQ(lda.cycle, start);
  EXPECT_EQ(lda.a, 0x00);
  EXPECT_EQ(ldy.pc, 0x1004);
  EXPECT_EQ(ldy.a, 0x11);
  EXPECT_EQ(ldy.x, 0x22);
  EXPECT_EQ(ldy.cycle, start + 4);
  // A full batch stops the run for the owner to take it.
  m.debug.history_count = 0;
  ClearBreakpoints(m);
  uint8_t stop = 0;
  for (int run = 0; run < 100 && !(stop & kStopHistory); ++run) {
    AttendAll(m);
    stop = RunMachine(m, m.run_loop.cycles_total + 400000);
    if (stop & kStopFrameEnd) FinishFrameEnd(m);
  }
  EXPECT_EQ(stop & kStopHistory, kStopHistory);
  EXPECT_EQ(m.debug.history_count, kHistoryBatch);
  EXPECT_EQ(m.debug.history[kHistoryBatch - 1].pc, 0x1006);
}

TEST_F(DebugTest, WritesWhileStoppedReachMemoryRegistersAndPagedSlots) {
  m.memory_map.paged_slot = 4;
  PokeMemory(m, 0x1234, 0x56);
  PokeMemory(m, 0x8010, 0x99);
  EXPECT_EQ(m.memory_map.ram[0x1234], 0x56);
  EXPECT_EQ(m.memory_map.ram[0x8010], 0x99);
  EXPECT_EQ(m.memory_map.slots[4][0x10], 0x99) << "the change stays with the slot";
  PokeMemory(m, 0xFE62, 0xFF);  // the user VIA's DDRB, as a write of the processor's
  EXPECT_EQ(PeekMemory(m, 0xFE62), 0xFF);
  SetDebugRegister(m, kRegP, 0xC3);
  EXPECT_EQ(CpuStatus(m.cpu), 0xC3 & 0xFF);
  SetDebugRegister(m, kRegPc, 0xABCD);
  SetDebugRegister(m, kRegX, 0x12);
  EXPECT_EQ(DebugRegisterValue(m, kRegPc), 0xABCD);
  EXPECT_EQ(DebugRegisterValue(m, kRegX), 0x12);
}

// ---- The read without side effects ----

struct PeekCase {
  const char* what;
  uint16_t address;
  bool effect;  // the read itself changes the machine
  std::function<void(Machine&)> setup;
};

TEST(PeekMemory, EveryRegisterWhoseReadHasAnEffectReadsTheSameWithoutIt) {
  auto via_flags = [](Machine& m, uint16_t base, uint8_t flags) {
    m.memory_map.ram[base + kViaIFR] = flags;
    m.memory_map.ram[base + kViaIER] = 0x7F;
    ViaRefreshIrqBit(m, base == 0xFE40 ? m.system_via : m.user_via);
  };
  const PeekCase cases[] = {
      {"system VIA ORB clears CB1 and CB2", 0xFE40, true,
       [&](Machine& m) { via_flags(m, 0xFE40, kViaCB1 | kViaCB2); }},
      {"system VIA ORA clears CA1 and CA2", 0xFE41, true,
       [&](Machine& m) { via_flags(m, 0xFE40, kViaCA1 | kViaCA2); }},
      {"user VIA T1C-L clears the T1 flag", 0xFE64, true,
       [&](Machine& m) {
         IoWrite(m, 0xFE64, 0x34);
         IoWrite(m, 0xFE65, 0x12);
         m.via_clock.pending += 100;  // the counter has run on since
         via_flags(m, 0xFE60, kViaT1);
       }},
      {"user VIA T2C-L clears the T2 flag", 0xFE68, true,
       [&](Machine& m) {
         IoWrite(m, 0xFE68, 0x00);
         IoWrite(m, 0xFE69, 0x10);
         m.via_clock.pending += 50;
         via_flags(m, 0xFE60, kViaT2);
       }},
      {"user VIA SR shifts on and restarts its count", 0xFE6A, true,
       [&](Machine& m) {
         IoWrite(m, 0xFE6B, 0x08);  // shift in under the system clock
         IoWrite(m, 0xFE6A, 0x00);
         m.user_via.line_in |= 1u << kViaLineCB2;  // CB2 high: ones shift in
         m.via_clock.pending += 7;
       }},
      {"user VIA IFR as read, with its IRQ bit", 0xFE6D, false,
       [&](Machine& m) { via_flags(m, 0xFE60, kViaCA1); }},
      {"a timer time-out due in this cycle is seen", 0xFE6D, true,
       [&](Machine& m) {
         IoWrite(m, 0xFE6E, 0xC0);
         IoWrite(m, 0xFE64, 0x10);
         IoWrite(m, 0xFE65, 0x00);
         // The clock stands where a read sees the time-out but the run loop
         // has not yet served it.
         m.via_clock.pending = m.via_clock.horizon - 1;
       }},
      {"ACIA data takes the byte received", 0xFE09, true,
       [](Machine& m) { AciaReceive(m.acia, 0x55); }},
      {"ACIA status moves the carrier detect's clearing on", 0xFE08, true,
       [](Machine& m) {
         m.acia.carrier_irq = 1;
         AciaRefresh(m.acia);
       }},
      {"8271 result clears the interrupt and result full", 0xFE81, true,
       [](Machine& m) {
         m.fdc.status = 0x18;
         m.fdc.result = 0x18;
       }},
      {"8271 data clears the data request", 0xFE84, true,
       [](Machine& m) {
         m.fdc.status = 0x84;
         m.fdc.data = 0x42;
       }},
      {"converter high byte ends the end-of-conversion signal", 0xFEC1, true,
       [](Machine& m) {
         m.adc.status = 0x40;
         m.adc.high = 0x8F;
       }},
  };
  for (const PeekCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = std::make_unique<Machine>();
    InitMachine(*m, 1);
    c.setup(*m);
    // Any I/O access asks the run loop to look at the IRQ line again: that
    // is no effect of the read's own.
    m->run_loop.attention = kAttendAll;
    auto before = std::make_unique<Machine>();
    std::memcpy(static_cast<void*>(before.get()), m.get(), sizeof(Machine));
    auto read = std::make_unique<Machine>();
    std::memcpy(static_cast<void*>(read.get()), m.get(), sizeof(Machine));
    const uint8_t value = IoRead(*read, c.address);
    read->run_loop.attention = kAttendAll;
    EXPECT_EQ(std::memcmp(read.get(), before.get(), sizeof(Machine)) != 0, c.effect)
        << "whether the read itself changes the machine";
    EXPECT_EQ(PeekMemory(*m, c.address), value);
    uint8_t range[4];
    PeekMemoryRange(*m, c.address, 1, range);
    EXPECT_EQ(range[0], value);
    EXPECT_EQ(std::memcmp(m.get(), before.get(), sizeof(Machine)), 0)
        << "the peek leaves the machine as it was";
  }
}

TEST(PeekMemory, TheWholePageReadsAsItsReadsWouldAndFredAndJimAsTheEmptyBus) {
  auto m = std::make_unique<Machine>();
  InitMachine(*m, 1);
  PowerUpMachine(*m);
  for (int a = 0xFE00; a <= 0xFEFF; ++a) {
    auto read = std::make_unique<Machine>();
    std::memcpy(static_cast<void*>(read.get()), m.get(), sizeof(Machine));
    EXPECT_EQ(PeekMemory(*m, static_cast<uint16_t>(a)), IoRead(*read, static_cast<uint16_t>(a)))
        << std::hex << a;
  }
  EXPECT_EQ(PeekMemory(*m, 0xFC10), 0xFC);
  EXPECT_EQ(PeekMemory(*m, 0xFD80), 0xFD);
  m->memory_map.ram[0x1234] = 0x5A;
  EXPECT_EQ(PeekMemory(*m, 0x1234), 0x5A);
}

}  // namespace
