// The session's side of the debugger (debugger/): symbol files in the forms
// assemblers write, the expressions typed wherever an address or a condition
// is, the monitor stopped at a symbol's breakpoint and stepped through the
// session, the history ring, and corvale-headless --break, --watch-write and
// --symbols.
#include "debugger/debugger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "debugger/expressions.h"
#include "debugger/symbols.h"
#include "machine_folder.h"
#include "media/save_state.h"
#include "tests/e2e_machine.h"
#include "tests/os_source.h"
#include "tests/scratch_folder.h"

namespace {

// Covers the debugger from the text it is given up to a machine it holds. The parsing tests fill a
// SymbolTable of their own and pass it to the expression, condition and range parsers, some with a
// bare Machine to read from. The monitor tests go through the session: symbols are loaded first,
// names become addresses, breakpoints are set, and frames run until session.debugger.stopped. A
// step or a continue has to be asked for before the held machine moves again. The command line
// tests call HeadlessMain and compare its exit status and captured output.
const std::string kOsDebug = std::string(CORVALE_PROGRAM_DIR) + "/Symbols/corvale_os.dbg";
const std::string kOsLabels = std::string(CORVALE_PROGRAM_DIR) + "/Symbols/corvale_os.lbl";

TEST(Symbols, TheFormsAssemblersWrite) {
  struct Case {
    const char* what;
    const char* text;
    const char* name;
    uint16_t address;
  };
  const Case cases[] = {
      {"ld65 -Ln", "al 00C76A .CmdHelp\n", "CmdHelp", 0xC76A},
      {"VICE's C: form", "al C:1900 .start\n", "start", 0x1900},
      {"NAME = &1234", "OSWRCH = &FFEE\n", "OSWRCH", 0xFFEE},
      {"NAME=$1234, a comment", "ticks=$10 ; 100 Hz\n", "ticks", 0x0010},
      {"NAME := 0x1234", "screen := 0x7C00\n", "screen", 0x7C00},
      {"NAME EQU $1234", "table EQU $2A00\n", "table", 0x2A00},
      {"NAME 1234", "loop 1A2B\n", "loop", 0x1A2B},
      {".NAME = $1234", ".zp_ptr = $70\n", "zp_ptr", 0x0070},
      {"comments and blank lines", "; labels\n\n# more\nend 3000\n", "end", 0x3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new table for each form, so a name left by an earlier case cannot satisfy the lookups.
    SymbolTable t;
    std::string error;
    ASSERT_TRUE(LoadSymbolText(t, c.text, "test", ".", &error)) << error;
    uint16_t a = 0;
    ASSERT_TRUE(FindSymbol(t, c.name, &a));
    EXPECT_EQ(a, c.address);
    // The lookup is checked in both directions, name to address and address to name. This one
    // returns a pointer, so it must be known non-null before the next line reads through it.
    ASSERT_NE(SymbolAt(t, c.address), nullptr);
    EXPECT_EQ(SymbolAt(t, c.address)->name, c.name);
  }
}

// Debug information whose numbers no assembler writes (a span starting at
// the top of a long) adds no source line for them and stays well defined.
TEST(Symbols, DebugSpansOutsideTheAddressSpaceAreLeftOut) {
  // Span 0 starts at 2^63-1, so adding the segment's start &C000 to it would overflow a signed
  // 64-bit number. Span 1 starts at 2 and lands on &C002. The one source line names both spans,
  // which shows that dropping the first does not take the line or its other span with it.
  const std::string text =
      "version\tmajor=2,minor=0\n"
      "file\tid=0,name=\"a.s\",size=1,mtime=0x0,mod=0\n"
      "seg\tid=0,name=\"CODE\",start=0x00C000,size=0x10,addrsize=absolute,type=ro\n"
      "span\tid=0,seg=0,start=9223372036854775807,size=1\n"
      "span\tid=1,seg=0,start=2,size=1\n"
      "line\tid=0,file=0,line=7,span=0+1\n";
  SymbolTable t;
  std::string error;
  ASSERT_TRUE(LoadSymbolText(t, text, "test.dbg", ".", &error)) << error;
  ASSERT_EQ(t.spans.size(), 1u);
  EXPECT_EQ(t.spans[0].address, 0xC002);
  std::string file;
  int line = 0;
  ASSERT_TRUE(SourceLineAt(t, 0xC002, &file, &line));
  EXPECT_EQ(line, 7);
}

TEST(Symbols, AFileThatIsNoneOfThemIsRefusedWholeWithItsLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Three of the texts begin with a good line, so a loader that added symbols as it read would
  // leave "good" in the table. The name passed to the loader, "list", is what the messages begin
  // with, and lines are counted from 1.
  const Case cases[] = {
      {"good 1000\nbad = &12345\n", "list line 2: address &12345 is beyond &FFFF"},
      {"good 1000\n3x = 12\n", "list line 2: \"3x\" is not a symbol name"},
      {"good 1000\nname zz\n", "list line 2: \"zz\" is not a hexadecimal address"},
      {"one two three four\n", "list line 1: not a symbol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SymbolTable t;
    std::string error;
    EXPECT_FALSE(LoadSymbolText(t, c.text, "list", ".", &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message may go on after the part compared here.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_TRUE(t.symbols.empty()) << "nothing of the file is kept";
  }
  SymbolTable t;
  std::string error;
  EXPECT_FALSE(LoadSymbolFile(t, "/nonexistent/labels.lbl", &error));
  EXPECT_EQ(error, "File: /nonexistent/labels.lbl cannot be opened.");
}

TEST(Symbols, TheMonitorsLabelAndDebugFilesAgreeAndMapItsSourceLines) {
  SymbolTable labels, debug;
  std::string error;
  ASSERT_TRUE(LoadSymbolFile(labels, kOsLabels, &error)) << error;
  ASSERT_TRUE(LoadSymbolFile(debug, kOsDebug, &error)) << error;
  uint16_t help = 0, help_too = 0;
  ASSERT_TRUE(FindSymbol(labels, "CmdHelp", &help));
  ASSERT_TRUE(FindSymbol(debug, "CmdHelp", &help_too));
  EXPECT_EQ(help, help_too);
  EXPECT_EQ(SymbolAt(debug, help)->name, "CmdHelp") << "the global name before a local one";
  // Two bytes into the routine no label stands, so the name comes from the nearest one before it
  // with the distance added.
  EXPECT_EQ(NearestLabel(debug, static_cast<uint16_t>(help + 2)), "CmdHelp+2");
  uint16_t ticks = 0;
  EXPECT_TRUE(FindSymbol(debug, "ticks", &ticks)) << "equates can be named";
  EXPECT_EQ(ticks, 0x10);
  // The label's own line holds no code: a breakpoint there goes to the next.
  const int label_line = SourceLine("CmdHelp:");
  ASSERT_GT(label_line, 0);
  // LineAddresses takes the line by pointer and moves it to the line whose code it found. The
  // label's line goes in and the line after it comes out, so the original number is kept in
  // label_line.
  int line = label_line;
  const std::vector<uint16_t> at = LineAddresses(debug, kOsSource, &line);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0], help);
  EXPECT_EQ(line, label_line + 1);
  std::string file;
  int back = 0;
  // The way back, from address to source line, has to give the line the breakpoint moved to and
  // not the label's own.
  ASSERT_TRUE(SourceLineAt(debug, help, &file, &back));
  EXPECT_EQ(file, kOsSource);
  EXPECT_EQ(back, line);
  // The file by its name alone, as a client may give it.
  line = label_line;
  // The folder differs from the one in the debug file, so only the last part of the path can
  // match. The line was set back first because the earlier call had moved it.
  EXPECT_EQ(LineAddresses(debug, "/elsewhere/corvale_os.s", &line), at);
  line = 1;
  EXPECT_TRUE(LineAddresses(debug, "unknown.s", &line).empty());
}

TEST(Expressions, NumbersSymbolsRegistersMemoryAndIoRegisters) {
  auto m = std::make_unique<Machine>();
  InitMachine(*m, 1);
  m->cpu.a = 0x41;
  m->cpu.pc = 0x1234;
  m->cpu.flags |= kFlagC;
  // The two bytes are stored low byte first, so a word read at &70 gives &1234 while byte reads
  // give &34 and &12.
  m->memory_map.ram[0x70] = 0x34;
  m->memory_map.ram[0x71] = 0x12;
  SymbolTable t;
  std::string error;
  // DEAD is a valid hexadecimal number as well as a symbol here, which lets the cases show that
  // the symbol wins.
  ASSERT_TRUE(LoadSymbolText(t, "table = &2000\nDEAD 3000\n", "test", ".", &error));
  struct Case {
    const char* text;
    uint32_t value;
    Evaluated::Kind kind;
  };
  // A bare number is hexadecimal and # makes it decimal, so 1900 is 0x1900 and #6400 is 6400.
  // Names go before digits: A and C are the register and the carry flag, not 10 and 12. SHEILA and
  // FRED add an offset to &FE00 and &FC00, and the names of I/O registers are taken in either
  // case. The kind tells whether the value is an address, a register, or a byte or word read from
  // memory.
  const Case cases[] = {
      {"&1900", 0x1900, Evaluated::kAddress},
      {"$1900", 0x1900, Evaluated::kAddress},
      {"0x1900", 0x1900, Evaluated::kAddress},
      {"1900", 0x1900, Evaluated::kAddress},
      {"#6400", 6400, Evaluated::kAddress},
      {"table+3", 0x2003, Evaluated::kAddress},
      {"table - 1", 0x1FFF, Evaluated::kAddress},
      {"DEAD", 0x3000, Evaluated::kAddress},
      {"A", 0x41, Evaluated::kRegister},
      {"pc", 0x1234, Evaluated::kRegister},
      {"C", 1, Evaluated::kRegister},
      {"Z", 0, Evaluated::kRegister},
      {"?&70", 0x34, Evaluated::kByte},
      {"[&71]", 0x12, Evaluated::kByte},
      {"!&70", 0x1234, Evaluated::kWord},
      {"?(&6F+1)", 0x34, Evaluated::kByte},
      {"SHEILA &40", 0xFE40, Evaluated::kAddress},
      {"FRED &10", 0xFC10, Evaluated::kAddress},
      {"SYSVIA_IFR", 0xFE4D, Evaluated::kAddress},
      {"usrvia t1cl", 0xFE64, Evaluated::kAddress},
      {"FDC_RESULT", 0xFE81, Evaluated::kAddress},
      {"ACIA_DATA", 0xFE09, Evaluated::kAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Evaluated e;
    ASSERT_TRUE(Evaluate(m.get(), t, c.text, &e, &error)) << error;
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.kind, c.kind);
  }
  // Among these, &10000 is one past the last address and SHEILA &100 is one past the end of its
  // page. The others are an unknown name, an operator with nothing after it, an open bracket, an
  // empty text and a number too large for an address.
  for (const char* bad : {"zzz", "?&10000", "A +", "(&10", "SHEILA &100", "", "1000000"}) {
    SCOPED_TRACE(bad);
    Evaluated e;
    EXPECT_FALSE(Evaluate(m.get(), t, bad, &e, &error));
    EXPECT_FALSE(error.empty());
  }
  // Nesting is bounded: deep enough for any real expression, and a text of
  // a hundred thousand brackets or reads is refused instead of overflowing
  // the stack.
  {
    Evaluated e;
    EXPECT_TRUE(
        Evaluate(m.get(), t, std::string(40, '(') + "&70" + std::string(40, ')'), &e, &error))
        << error;
    EXPECT_EQ(e.value, 0x70u);
    // Brackets, chained reads and a mix of the two all have to count towards the same depth. The
    // last text is also left unclosed, yet the depth is what gets reported, so the limit is met on
    // the way down.
    for (const std::string& deep :
         {std::string(100000, '(') + "1" + std::string(100000, ')'), std::string(100000, '?') + "1",
          std::string(100000, '(') + "1+" + std::string(100000, '[')}) {
      EXPECT_FALSE(Evaluate(m.get(), t, deep, &e, &error));
      EXPECT_EQ(error, "the expression is nested too deeply");
    }
  }
  // Without a machine (the command line) registers and memory are refused.
  Evaluated e;
  EXPECT_FALSE(Evaluate(nullptr, t, "A", &e, &error));
  uint16_t first = 0, last = 0;
  // A range is a start and a length, both hexadecimal: &10 bytes from &2000 end at &2000 + &10 - 1
  // = &200F. With no length, as in the next range, it is one byte and first equals last.
  EXPECT_TRUE(ParseRange(t, "table:10", &first, &last, &error));
  EXPECT_EQ(first, 0x2000);
  EXPECT_EQ(last, 0x200F);
  EXPECT_TRUE(ParseRange(t, "SYSVIA_IFR", &first, &last, &error));
  EXPECT_EQ(first, 0xFE4D);
  EXPECT_EQ(last, 0xFE4D);
  // &FFF0 + &20 - 1 is &1000F, which must be refused and not wrapped round to &000F.
  EXPECT_FALSE(ParseRange(t, "FFF0:20", &first, &last, &error)) << "past the top of memory";
  EXPECT_EQ(IoRegisterName(0xFE4D), "SYSVIA_IFR");
  // An address with no register name gives an empty text, not an error.
  EXPECT_EQ(IoRegisterName(0xFE1F), "");
}

TEST(Expressions, ConditionsAndHitCounts) {
  auto m = std::make_unique<Machine>();
  InitMachine(*m, 1);
  m->cpu.a = 0x41;
  m->cpu.x = 9;
  m->memory_map.ram[0x70] = 0x81;
  SymbolTable t;
  std::string error;
  ASSERT_TRUE(LoadSymbolText(t, "flag 70\n", "test", ".", &error));
  struct Case {
    const char* text;
    bool holds;
  };
  // An empty condition holds, and a lone operand holds when it is not zero. One = compares just as
  // == does. Numbers keep the rules of expressions, so with X at 9, "X < 10" compares with 16 and
  // "X >= #10" with ten.
  const Case cases[] = {
      {"", true},
      {"A == &41", true},
      {"A = 41", true},
      {"A != &41", false},
      {"A <> 41", false},
      {"X < 10", true},
      {"X >= #10", false},
      {"X <= 9", true},
      {"X > 8", true},
      {"?&70 & &80 != 0", true},
      {"?flag & 1 == 0", false},
      {"[&70] == &81", true},
      {"C", false},
      {"C == 0", true},
      {"I == 1", true},
      {"?&70", true},
      {"?&71", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DebugCondition condition;
    ASSERT_TRUE(ParseCondition(t, c.text, &condition, &error)) << error;
    // The text is parsed once into a DebugCondition, and testing it needs only the machine:
    // symbols such as flag were already turned into addresses by the parser.
    EXPECT_EQ(ConditionHolds(*m, condition), c.holds);
  }
  // A flag can be compared only with 0 or 1 and has no order, so "C == 2" and "C < 1" are refused
  // when they are typed and not left as conditions that behave oddly later.
  for (const char* bad : {"Q == 1", "C == 2", "C < 1", "A == zz", "?&12345 == 1", "A == "}) {
    SCOPED_TRACE(bad);
    DebugCondition condition;
    EXPECT_FALSE(ParseCondition(t, bad, &condition, &error));
  }
  struct Hits {
    const char* text;
    uint8_t rule;
    uint32_t target;
  };
  // "> 5" is stored as "from 6", so the strict form needs no rule of its own, and a bare number
  // means from that hit onwards.
  const Hits hits[] = {{"", kHitsAny, 0},        {"5", kHitsFrom, 5},     {">= 5", kHitsFrom, 5},
                       {"> 5", kHitsFrom, 6},    {"== 3", kHitsEqual, 3}, {"=3", kHitsEqual, 3},
                       {"% 4", kHitsMultiple, 4}};
  for (const Hits& h : hits) {
    SCOPED_TRACE(h.text);
    // Neither starting value is an expected result, so the empty text passes only if the parser
    // writes both outputs for it too.
    uint8_t rule = 0xFF;
    uint32_t target = 99;
    ASSERT_TRUE(ParseHitCondition(h.text, &rule, &target, &error));
    EXPECT_EQ(rule, h.rule);
    EXPECT_EQ(target, h.target);
  }
  // Hits are counted from 1, so a count of 0 is refused, and there are no multiples of 0 to stop
  // at.
  for (const char* bad : {"0", "x", "-1", "== ", "%0"}) {
    uint8_t rule = 0;
    uint32_t target = 0;
    EXPECT_FALSE(ParseHitCondition(bad, &rule, &target, &error)) << bad;
  }
}

// The monitor stopped at CmdHelp and driven as the debugger window drives it.
class DebuggingTheMonitor : public e2e::MonitorMachine {
 protected:
  // Runs frames until the debugger stops the machine (false if it never does).
  bool RunToStop(int frames = 300) {
    for (int i = 0; i < frames; ++i) {
      // The target is an absolute cycle count, the end of the frame now running, so each turn
      // advances to the next frame boundary. The stop is looked at after each turn because a held
      // machine still returns true.
      if (!RunSessionUntil(session, (FramesElapsed(m) + 1) * kCyclesPerFrame)) return false;
      if (session.debugger.stopped) return true;
    }
    return false;
  }
  // Types capitals and RETURN until the debugger stops the machine.
  bool TypeToStop(const std::string& text) {
    for (char c : text) {
      // Letters are found by their distance from A, H being kHostKeyA + 7, so the text may hold
      // only capitals and newlines.
      const HostKey key = c == '\n' ? kHostKeyReturn : static_cast<HostKey>(kHostKeyA + (c - 'A'));
      HeadlessSetHostKey(key, true);
      // The key is down for up to three frames and then up for up to three, so that the machine
      // can see both the press and the release. The release comes before the result is looked at,
      // so a stop in mid-press leaves no key held. Once stopped, the second run is skipped.
      const bool stopped = RunToStop(3);
      HeadlessSetHostKey(key, false);
      if (stopped || RunToStop(3)) return true;
    }
    return false;
  }
};

TEST_F(DebuggingTheMonitor, ABreakpointAtASymbolStopsTheRunAndTheSessionStepsIt) {
  std::string error;
  ASSERT_TRUE(LoadSymbols(session, kOsDebug, &error)) << error;
  uint16_t help = 0;
  ASSERT_TRUE(ParseAddress(&m, session.debugger.symbols, "CmdHelp", &help, &error));
  // The two empty texts are the condition and the hit count, so every arrival stops. The return
  // value is the breakpoint's id, with 0 kept for failure.
  const int id = SetBreakpoint(session, help, "", "", BreakOwner::kUser, &error);
  ASSERT_NE(id, 0) << error;
  ASSERT_TRUE(TypeToStop("HELP\n"));
  EXPECT_EQ(m.cpu.pc, help);
  EXPECT_EQ(session.debugger.stop_text, "Breakpoint at " + Hex4(help));
  EXPECT_EQ(BreakpointHits(session, id), 1u);
  // Held, the run stands where it stopped.
  const uint64_t cycles = m.run_loop.cycles_total;
  // A held session answers true, as a running one does, so the return value cannot tell them
  // apart; the unchanged cycle count on the next line does.
  EXPECT_TRUE(RunSessionUntil(session, cycles + 100000));
  EXPECT_EQ(m.run_loop.cycles_total, cycles);
  // The call stack names the handler and the command loop's call.
  const std::vector<CallFrame> frames = CallStack(session, 8);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].name, "CmdHelp");
  // 0x20 is the opcode of JSR. The caller's frame holds the address of the call itself, so
  // execution resumes three bytes after it, which the step out below relies on.
  EXPECT_EQ(PeekMemory(m, frames[1].pc), 0x20) << "a caller's frame is at its JSR";
  // The disassembly reads with the symbols.
  const DisassembledLine line = Disassemble(session, help);
  EXPECT_EQ(line.label, "CmdHelp");
  EXPECT_EQ(line.text.rfind("LDA #&", 0), 0u) << line.text;
  // A step runs one instruction; a step over the next JSR runs the whole call.
  DebuggerStep(session, kStepInstruction);
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(m.cpu.pc, help + 2);
  uint16_t jsr = m.cpu.pc;
  // Moving on by each instruction's length keeps an operand byte of 0x20 from being taken for a
  // JSR.
  while (PeekMemory(m, jsr) != 0x20)
    jsr = static_cast<uint16_t>(jsr + Disassemble(session, jsr).length);
  DebuggerRunTo(session, jsr);
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(m.cpu.pc, jsr);
  // The stack pointer is kept from before the call. Finding it unchanged afterwards shows that the
  // whole routine ran and returned, where a plain step would have left the return address on the
  // stack.
  const uint8_t s = m.cpu.s;
  DebuggerStep(session, kStepOverInstruction);
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(m.cpu.pc, jsr + 3);
  EXPECT_EQ(m.cpu.s, s);
  // Out of CmdHelp: back in the command loop, after the call that led here.
  DebuggerStep(session, kStepOut);
  // More frames are allowed here because the rest of the command has to run before its return is
  // reached.
  ASSERT_TRUE(RunToStop(600));
  EXPECT_EQ(m.cpu.pc, frames[1].pc + 3);
  // Cleared and continued, the list is on the screen.
  DeleteBreakpoint(session, id);
  DebuggerContinue(session);
  ASSERT_TRUE(RunFrames(20));
  EXPECT_FALSE(session.debugger.stopped);
  EXPECT_EQ(Row(5).rfind("HELP", 0), 0u) << Row(5);
}

// A state holds the machine, not the debugger: the breakpoints set before a
// load still stop the loaded machine.
TEST_F(DebuggingTheMonitor, BreakpointsStillStopTheMachineAfterAStateIsLoaded) {
  std::string error;
  ASSERT_TRUE(LoadSymbols(session, kOsDebug, &error)) << error;
  uint16_t help = 0;
  ASSERT_TRUE(ParseAddress(&m, session.debugger.symbols, "CmdHelp", &help, &error));
  ASSERT_NE(SetBreakpoint(session, help, "", "", BreakOwner::kUser, &error), 0) << error;
  ScratchFolder folder("corvale_debugger_", "state");
  const std::string state = folder.Sub("prompt.state");
  ASSERT_TRUE(SaveStateToFile(session, state));
  // The machine runs on after the save, so the load really takes it back to an earlier moment.
  ASSERT_TRUE(RunFrames(10));
  ASSERT_TRUE(LoadStateFromFile(session, state));
  // The command is typed only after the load, so the stop has to come from the loaded machine
  // meeting the breakpoint.
  ASSERT_TRUE(TypeToStop("HELP\n"));
  EXPECT_EQ(m.cpu.pc, help);
  EXPECT_EQ(session.debugger.stop_text, "Breakpoint at " + Hex4(help));
}

TEST_F(DebuggingTheMonitor, TheHistoryRingKeepsTheLast65536Instructions) {
  SetHistoryOn(session, true);
  ASSERT_TRUE(RunFrames(30));  // well over 65,536 instructions
  // Asking for more than the ring holds gives just what it holds. Entries come oldest first with
  // strictly rising cycle counts, so a wrong joint where the ring wraps would show as a step
  // backwards.
  std::vector<HistoryEntry> all = RecentHistory(session, kHistorySize + 10);
  ASSERT_EQ(all.size(), kHistorySize);
  for (size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1].cycle, all[i].cycle) << i;
  EXPECT_LE(all.back().cycle, m.run_loop.cycles_total);
  // A short request gives the newest entries, still oldest first, so both lists end with the same
  // instruction.
  const std::vector<HistoryEntry> last = RecentHistory(session, 5);
  ASSERT_EQ(last.size(), 5u);
  EXPECT_EQ(last.back().cycle, all.back().cycle);
  // The history lives beside the machine: a saved state is no larger for it.
  const size_t with = SaveMachine(m, StateMedia{}).size();
  SetHistoryOn(session, false);
  EXPECT_EQ(SaveMachine(m, StateMedia{}).size(), with);
}

TEST_F(DebuggingTheMonitor, TheMachinesTablesAreFullAtTheirLimit) {
  std::string error;
  // The addresses all differ, &4000 up to &403F, so each call takes a place of its own in the
  // table.
  for (int i = 0; i < kMaxBreakpoints; ++i)
    ASSERT_NE(SetBreakpoint(session, static_cast<uint16_t>(0x4000 + i), "", "", BreakOwner::kUser,
                            &error),
              0);
  EXPECT_EQ(SetBreakpoint(session, 0x5000, "", "", BreakOwner::kUser, &error), 0);
  EXPECT_EQ(error, "At most 64 breakpoints can be set.");
  EXPECT_EQ(SetBreakpoint(session, 0x5000, "Q == 1", "", BreakOwner::kUser, &error), 0);
  // Toggling an address that has a breakpoint removes it. The session's list, the machine's map by
  // address and the machine's count must all agree afterwards, since the running machine uses its
  // own copy.
  ToggleBreakpoint(session, 0x4000);
  EXPECT_EQ(FindBreakpointAt(session, 0x4000), nullptr);
  EXPECT_EQ(m.debug.break_map[0x4000], 0);
  EXPECT_EQ(m.debug.breakpoint_count, kMaxBreakpoints - 1);
  DeleteBreakpoints(session, BreakOwner::kUser);
  // With the last breakpoint gone the machine's debug flag drops as well.
  EXPECT_FALSE(m.debug.active);
  EXPECT_TRUE(session.debugger.breakpoints.empty());
}

// corvale-headless --break, --watch-write and --symbols, on the test system
// (it stores &42 at &2000 from C006 and spins at C00B).
class HeadlessDebugging : public MachineFixture {
 protected:
  // Puts the common arguments before the test's own. The limit of 50 frames ends a run whose stop
  // is never reached. Both streams are captured around the call and collected even when the status
  // is a failure, so the assertions can print err_.
  int Run(std::vector<std::string> args) {
    std::vector<std::string> all = {"--dir", folder_.path(), "--frames", "50", "--cpu"};
    all.insert(all.end(), args.begin(), args.end());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = HeadlessMain(all);
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }
  std::string out_, err_;
};

TEST_F(HeadlessDebugging, BreakAndWatchWriteEndTheRunAtTheirStop) {
  ASSERT_EQ(Run({"--break", "C00B"}), 0) << err_;
  EXPECT_EQ(err_, "Breakpoint at C00B\n");
  EXPECT_EQ(out_, "PC=c00b A=42 X=ff Y=00 S=ff P=04\n");
  ASSERT_EQ(Run({"--break", "&C006", "--break", "C00B"}), 0) << err_;
  EXPECT_EQ(err_, "Breakpoint at C006\n") << "the first reached";
  // A is still 00 because a breakpoint stops before its instruction runs; the one at C006 is what
  // loads &42.
  EXPECT_EQ(out_, "PC=c006 A=00 X=ff Y=00 S=ff P=04\n");
  // The range runs from &1FF0 to &200F, so the write to &2000 falls inside it without being its
  // first address. The message names the writing instruction at C008, while PC has already moved
  // three bytes on to C00B.
  ASSERT_EQ(Run({"--watch-write", "1FF0:20"}), 0) << err_;
  EXPECT_EQ(err_, "Watchpoint at C008: write of &42 at 2000\n");
  EXPECT_EQ(out_, "PC=c00b A=42 X=ff Y=00 S=ff P=04\n") << "after the writing instruction";
  // A breakpoint never reached: the run goes to its frame limit.
  ASSERT_EQ(Run({"--break", "5000"}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "PC=c00b A=42 X=ff Y=00 S=ff P=04\n");
}

TEST_F(HeadlessDebugging, SymbolsNameTheAddressesAndMistakesAreUsageErrors) {
  // The two lines use different forms, which one file may mix.
  folder_.Write("os.sym", "spin = &C00B\nstore C008\n");
  ASSERT_EQ(Run({"--symbols", folder_.Sub("os.sym"), "--break", "spin"}), 0) << err_;
  EXPECT_EQ(err_, "Breakpoint at C00B\n");
  // Arithmetic works on the command line too: &C008 + 3 is &C00B.
  ASSERT_EQ(Run({"--symbols", folder_.Sub("os.sym"), "--break", "store+3"}), 0) << err_;
  EXPECT_EQ(err_, "Breakpoint at C00B\n");
  EXPECT_EQ(Run({"--break", "spin"}), 2);
  EXPECT_EQ(err_, "corvale-headless: --break spin: \"spin\" is not a number, register or symbol\n");
  // Two bytes from &FFFF would end at &10000. A mistake in an argument gives status 2, and the
  // message repeats the option and its text.
  EXPECT_EQ(Run({"--watch-write", "FFFF:2"}), 2);
  EXPECT_EQ(err_,
            "corvale-headless: --watch-write FFFF:2: \"FFFF:2\" is not a range within "
            "&0000-&FFFF\n");
  EXPECT_EQ(Run({"--symbols", folder_.Sub("missing.sym")}), 2);
  EXPECT_EQ(err_, "corvale-headless: File: " + folder_.Sub("missing.sym") + " cannot be opened.\n");
  // 65536 is one more than a 16-bit number can hold.
  EXPECT_EQ(Run({"--dap", "65536"}), 2);
}

}  // namespace
