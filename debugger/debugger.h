// The session's side of the debugger: the breakpoints and watchpoints as the
// user gave them (the machine holds their compact form, core/debug.h), the
// symbols, the history of the last 65,536 instructions, the stop the machine
// is held at, and the commands the debugger window, the command line and the
// Debug Adapter Protocol server (debugger/dap.h) share.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/debug.h"
#include "debugger/symbols.h"

struct Session;
struct Machine;
struct DapServer;

// Who set a breakpoint: a DAP client's requests replace only their own.
enum class BreakOwner : uint8_t { kUser, kDapInstruction, kDapSource, kDapData };

struct SessionBreakpoint {
  uint16_t id;
  uint16_t address;
  BreakOwner owner;
  std::string condition, hit_condition;  // as given
  std::string source;                    // kDapSource: the file and line asked for
  int line = 0;
  int group = 0;  // kDapSource: the id the client knows (a line may have several addresses)
};

struct SessionWatchpoint {
  uint16_t id;
  uint16_t first, last;
  uint8_t access;  // kWatchRead | kWatchWrite
  BreakOwner owner;
  std::string text;  // as given
};

constexpr size_t kHistorySize = 65536;

struct Debugger {
  Debugger();
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  // The machine waits for the debugger: at a stop, or (with a DAP server)
  // before its first instruction until the client has said configurationDone.
  bool stopped = false;
  bool awaiting_configuration = false;
  // The headless --break and --watch-write without a client: a stop ends the run.
  bool end_run_at_stop = false;
  uint64_t stops = 0;     // counts the stops, so a view sees a new one
  DebugStop stop{};       // the last
  std::string stop_text;  // "Breakpoint at 1A2B"
  SymbolTable symbols;
  std::vector<SessionBreakpoint> breakpoints;
  std::vector<SessionWatchpoint> watchpoints;
  uint16_t next_id = 1;
  bool brk = false, halt = false, irq = false, nmi = false;  // the exception stops
  // The history ring: the last kHistorySize instructions.
  bool history_on = false;
  std::vector<HistoryEntry> history;
  size_t history_next = 0, history_count = 0;
  std::unique_ptr<DapServer> dap;
};

// ---- Symbols ----
// Loads a symbol or debug file (debugger/symbols.h); a message on failure.
bool LoadSymbols(Session& s, const std::string& path, std::string* error);
// "Load Symbols..." (menu 3301): a file dialog, the failure as a message box.
void LoadSymbolsDialog(Session& s);

// ---- Breakpoints and watchpoints ----
// The id (from 1) or 0 with a message: a condition or hit count not
// understood, or the machine's table full.
int SetBreakpoint(Session& s, uint16_t address, const std::string& condition,
                  const std::string& hit_condition, BreakOwner owner, std::string* error,
                  const std::string& source = "", int line = 0);
void DeleteBreakpoint(Session& s, int id);
// Every breakpoint of the owner (of a source file, for kDapSource with source).
void DeleteBreakpoints(Session& s, BreakOwner owner, const std::string& source = "");
const SessionBreakpoint* FindBreakpointAt(const Session& s, uint16_t address);
// A click in the disassembly: clears the user's breakpoints at the address,
// or sets one.
void ToggleBreakpoint(Session& s, uint16_t address);
uint32_t BreakpointHits(const Session& s, int id);
int SetWatchpoint(Session& s, uint16_t first, uint16_t last, uint8_t access, BreakOwner owner,
                  const std::string& text, std::string* error);
void DeleteWatchpoint(Session& s, int id);
void DeleteWatchpoints(Session& s, BreakOwner owner);
// Stops on BRK, on a halting opcode, at IRQ and NMI entry.
void SetExceptionStops(Session& s, bool brk, bool halt, bool irq, bool nmi);
void SetHistoryOn(Session& s, bool on);

// ---- Running ----
// The machine must not run: stopped, or awaiting a client's configuration.
bool DebuggerHolds(const Session& s);
void DebuggerContinue(Session& s);
// kStepInstruction (into), kStepOverInstruction (over a JSR), kStepOut.
void DebuggerStep(Session& s, uint8_t kind);
void DebuggerRunTo(Session& s, uint16_t address);
// Stops the machine where it is, between instructions.
void DebuggerPause(Session& s, uint8_t reason = kDebugPause);

// ---- Serving (session/session.cpp) ----
// The machine stopped for the debugger (kStopDebug).
void ServeDebugStop(Session& s);
// The machine's batch of history entries into the ring (kStopHistory, and
// before the history is shown).
void TakeHistory(Session& s);
// Between runs: what a DAP client sent, without waiting.
void PollDebugger(Session& s);
// While the debugger holds the machine, a host without its own loop waits
// here for the client. False when nothing could ever resume it.
bool WaitForDebugger(Session& s);
// The run is over: the client is told (terminated) and the server closed.
void EndDebugger(Session& s);
// The DAP server's open descriptors, for a host that waits on them.
std::vector<int> DebuggerDescriptors(const Session& s);

// ---- What the views show ----
std::string Hex4(uint16_t v);  // "1A2B"
std::string StopText(const Session& s);
// The history, oldest first: at most count of the newest.
std::vector<HistoryEntry> RecentHistory(Session& s, size_t count);

struct DisassembledLine {
  uint16_t address;
  int length;         // 1-3
  std::string bytes;  // "20 E3 FF"
  std::string label;  // the symbol at the address, or ""
  std::string text;   // "JSR OSWRCH" (symbols for operands), "LDA #&41"
};
DisassembledLine Disassemble(const Session& s, uint16_t address);
// The same from the instruction's bytes (a history entry's).
DisassembledLine DisassembleBytes(const Session& s, uint16_t address, const uint8_t bytes[3]);
// The start of the instruction count instructions before address, as far as
// the bytes before it decode to a run of instructions ending there.
uint16_t InstructionsBefore(const Session& s, uint16_t address, int count);

// A frame of the call stack: the PC for the top, then each return address a
// JSR left on the stack as far as the stack can be read as such.
struct CallFrame {
  uint16_t pc;       // where the frame is (the JSR itself for a caller)
  uint16_t stack;    // the stack address the return address sits at (0 for the top)
  std::string name;  // "CmdHelp+3" or "&1A2B"
};
std::vector<CallFrame> CallStack(const Session& s, int max_frames);

// The chips' registers as name and value text, one group a chip.
struct RegisterGroup {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
};
std::vector<RegisterGroup> ChipRegisterGroups(const Machine& m);
// The processor's registers and flags.
RegisterGroup CpuRegisterGroup(const Machine& m);
