// The session's side of the debugger: breakpoints and watchpoints kept as
// the user gave them and handed to the machine in its compact form, the
// stops the machine makes, the history ring and the commands that resume it.
#include "debugger/debugger.h"

#include <algorithm>

#include "core/format.h"
#include "core/machine.h"
#include "debugger/dap.h"
#include "debugger/expressions.h"
#include "output/sound_output.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"

// (Debugger's constructor and destructor are with DapServer, in dap.cpp.)

namespace {

// Breakpoints and watchpoints draw on this one counter, so consecutive calls never give both kinds
// the same id. After 0xFFFF comes 1, not 0, because SetBreakpoint and SetWatchpoint return 0 to
// mean failure.
uint16_t NextId(Debugger& d) {
  const uint16_t id = d.next_id;
  d.next_id = static_cast<uint16_t>(d.next_id == 0xFFFF ? 1 : d.next_id + 1);
  return id;
}

// The machine's table again from the session's, the hits kept.
void StoreBreakpoint(Session& s, const SessionBreakpoint& b, uint32_t hits) {
  // The texts are parsed a second time here to fill the machine's compact record. SetBreakpoint
  // has already refused any text that does not parse, so the error strings are dropped.
  Breakpoint mb{};
  std::string ignored;
  ParseCondition(s.debugger.symbols, b.condition, &mb.condition, &ignored);
  ParseHitCondition(b.hit_condition, &mb.hit_rule, &mb.hit_target, &ignored);
  mb.address = b.address;
  mb.id = b.id;
  mb.hits = hits;
  AddBreakpoint(*s.machine, mb);
}

}  // namespace

// Always at least four upper-case digits, padded with zeros: 0x80 gives "0080".
std::string Hex4(uint16_t v) {
  return Format("%04X", v);
}

bool LoadSymbols(Session& s, const std::string& path, std::string* error) {
  return LoadSymbolFile(s.debugger.symbols, path, error);
}

void LoadSymbolsDialog(Session& s) {
  MuteSound(s);
  std::string path;
  // It opens where the user last went in it, else in the program folder's Symbols/.
  const char* title = "Load Symbols";
  // The title is also the key under which the last folder is remembered, so DialogFolder and
  // NoteDialogChoice must be given the same string.
  const HostFileDialog dialog{
      title,
      {{"Symbol and debug files (*.lbl, *.sym, *.dbg, *.txt)", "*.lbl;*.sym;*.dbg;*.txt;*.labels"},
       {"All files", "*"}},
      DialogFolder(s, title, ProgramPath(s, "Symbols")),
      "",
      ""};
  // A cancelled dialog skips the load and leaves the symbols alone; the sound comes back on every
  // path.
  if (HostOpenFileDialog(dialog, &path)) {
    NoteDialogChoice(s, title, path);
    std::string error;
    if (!LoadSymbols(s, path, &error)) ShowMessage(s, error, kWarningCaption, HostIcon::kWarning);
  }
  UnmuteSound(s);
}

// Returns the new id, or 0 with *error set. Both texts are parsed and the machine's limit checked
// before anything is stored, so a refused breakpoint uses up no id and leaves both tables as they
// were.
int SetBreakpoint(Session& s, uint16_t address, const std::string& condition,
                  const std::string& hit_condition, BreakOwner owner, std::string* error,
                  const std::string& source, int line) {
  Debugger& d = s.debugger;
  DebugCondition c;
  uint8_t rule = 0;
  uint32_t target = 0;
  if (!ParseCondition(d.symbols, condition, &c, error)) return 0;
  if (!ParseHitCondition(hit_condition, &rule, &target, error)) return 0;
  if (s.machine->debug.breakpoint_count >= kMaxBreakpoints) {
    *error = Format("At most %d breakpoints can be set.", kMaxBreakpoints);
    return 0;
  }
  // The session keeps the texts as typed, along with the source and line; StoreBreakpoint passes
  // on only the parsed form, with the hit count starting at 0.
  SessionBreakpoint b{NextId(d), address, owner, condition, hit_condition, source, line};
  d.breakpoints.push_back(b);
  StoreBreakpoint(s, b, 0);
  return b.id;
}

// The session's list and the machine's table are matched by id, so both must lose the entry
// together. An id the session does not hold erases nothing from its list.
void DeleteBreakpoint(Session& s, int id) {
  Debugger& d = s.debugger;
  d.breakpoints.erase(std::remove_if(d.breakpoints.begin(), d.breakpoints.end(),
                                     [&](const SessionBreakpoint& b) { return b.id == id; }),
                      d.breakpoints.end());
  RemoveBreakpoints(*s.machine, static_cast<uint16_t>(id));
}

void DeleteBreakpoints(Session& s, BreakOwner owner, const std::string& source) {
  // The ids are gathered first because DeleteBreakpoint erases from the very vector this loop
  // walks, which would invalidate its iterators. An empty source matches the owner's breakpoints
  // from every source.
  std::vector<int> ids;
  for (const SessionBreakpoint& b : s.debugger.breakpoints)
    if (b.owner == owner && (source.empty() || b.source == source)) ids.push_back(b.id);
  for (int id : ids) DeleteBreakpoint(s, id);
}

const SessionBreakpoint* FindBreakpointAt(const Session& s, uint16_t address) {
  for (const SessionBreakpoint& b : s.debugger.breakpoints)
    if (b.address == address) return &b;
  return nullptr;
}

// Only breakpoints owned by the user count here. Where another owner has one at the address, that
// one stays and the user's is added beside it; the next toggle removes just the user's.
void ToggleBreakpoint(Session& s, uint16_t address) {
  bool removed = false;
  std::vector<int> ids;
  for (const SessionBreakpoint& b : s.debugger.breakpoints)
    if (b.address == address && b.owner == BreakOwner::kUser) ids.push_back(b.id);
  for (int id : ids) {
    DeleteBreakpoint(s, id);
    removed = true;
  }
  std::string error;
  if (!removed && !SetBreakpoint(s, address, "", "", BreakOwner::kUser, &error))
    ShowMessage(s, error, kWarningCaption, HostIcon::kWarning);
}

uint32_t BreakpointHits(const Session& s, int id) {
  // Hits are counted in the machine's table, not in the session's copy. Unused slots are skipped,
  // since an old id may still stand in them; an unknown id gives 0.
  for (const Breakpoint& b : s.machine->debug.breakpoints)
    if (b.used && b.id == id) return b.hits;
  return 0;
}

int SetWatchpoint(Session& s, uint16_t first, uint16_t last, uint8_t access, BreakOwner owner,
                  const std::string& text, std::string* error) {
  Debugger& d = s.debugger;
  // A range with first equal to last is accepted and covers a single address. At least one of the
  // read and write bits must be set.
  if (first > last || !(access & (kWatchRead | kWatchWrite))) {
    *error = "The watchpoint's range or access is not understood.";
    return 0;
  }
  if (s.machine->debug.watchpoint_count >= kMaxWatchpoints) {
    *error = Format("At most %d watchpoints can be set.", kMaxWatchpoints);
    return 0;
  }
  SessionWatchpoint w{NextId(d), first, last, access, owner, text};
  d.watchpoints.push_back(w);
  AddWatchpoint(*s.machine, Watchpoint{true, access, first, last, w.id});
  return w.id;
}

void DeleteWatchpoint(Session& s, int id) {
  Debugger& d = s.debugger;
  d.watchpoints.erase(std::remove_if(d.watchpoints.begin(), d.watchpoints.end(),
                                     [&](const SessionWatchpoint& w) { return w.id == id; }),
                      d.watchpoints.end());
  RemoveWatchpoints(*s.machine, static_cast<uint16_t>(id));
}

void DeleteWatchpoints(Session& s, BreakOwner owner) {
  std::vector<int> ids;
  for (const SessionWatchpoint& w : s.debugger.watchpoints)
    if (w.owner == owner) ids.push_back(w.id);
  for (int id : ids) DeleteWatchpoint(s, id);
}

void SetExceptionStops(Session& s, bool brk, bool halt, bool irq, bool nmi) {
  Debugger& d = s.debugger;
  d.brk = brk;
  d.halt = halt;
  d.irq = irq;
  d.nmi = nmi;
  SetDebugStops(*s.machine, brk, halt, irq, nmi);
}

void SetHistoryOn(Session& s, bool on) {
  Debugger& d = s.debugger;
  // The ring is allocated on first use and kept when history is switched off, so entries already
  // recorded can still be read.
  if (on && d.history.empty()) d.history.resize(kHistorySize);
  TakeHistory(s);
  d.history_on = on;
  SetHistory(*s.machine, on);
}

bool DebuggerHolds(const Session& s) {
  return s.debugger.stopped || s.debugger.awaiting_configuration;
}

namespace {

// Undoes what ServeDebugStop set, including its mute. The callers return early unless stopped, so
// the sound is not unmuted without a stop before it.
void Resume(Session& s) {
  Debugger& d = s.debugger;
  d.stopped = false;
  d.stop = DebugStop{};
  UnmuteSound(s);
}

}  // namespace

void DebuggerContinue(Session& s) {
  if (!s.debugger.stopped) return;
  ResumeMachine(*s.machine, kStepNone);
  Resume(s);
}

// Any kind other than step over and step out runs a single instruction.
void DebuggerStep(Session& s, uint8_t kind) {
  if (!s.debugger.stopped) return;
  Machine& m = *s.machine;
  if (kind == kStepOverInstruction)
    StepOverMachine(m);
  else if (kind == kStepOut)
    StepOutMachine(m);
  else
    ResumeMachine(m, kStepInstruction);
  Resume(s);
}

void DebuggerRunTo(Session& s, uint16_t address) {
  if (!s.debugger.stopped) return;
  ResumeMachine(*s.machine, kRunTo, address);
  Resume(s);
}

void DebuggerPause(Session& s, uint8_t reason) {
  Debugger& d = s.debugger;
  // A machine already stopped keeps its first stop and reason.
  if (d.stopped) return;
  Machine& m = *s.machine;
  // A step in progress ends with the pause.
  ResumeMachine(m, kStepNone);
  m.debug.resuming = false;
  // The stop is filled in by hand, since the machine did not make it, and only after
  // ResumeMachine. ServeDebugStop then copies it into the session and announces it like any other.
  m.debug.stop = DebugStop{};
  m.debug.stop.reason = reason;
  m.debug.stop.pc = m.debug.stop.address = m.cpu.pc;
  ServeDebugStop(s);
}

// Moves the machine's small buffer into the session's ring and empties it. history_next is the
// slot to write next, so once the ring is full the oldest entry is overwritten first.
void TakeHistory(Session& s) {
  Debugger& d = s.debugger;
  DebugState& md = s.machine->debug;
  if (md.history_count == 0) return;
  if (d.history.empty()) d.history.resize(kHistorySize);
  for (int i = 0; i < md.history_count; ++i) {
    d.history[d.history_next] = md.history[i];
    d.history_next = (d.history_next + 1) % kHistorySize;
  }
  d.history_count = std::min(kHistorySize, d.history_count + md.history_count);
  md.history_count = 0;
}

std::vector<HistoryEntry> RecentHistory(Session& s, size_t count) {
  TakeHistory(s);
  const Debugger& d = s.debugger;
  const size_t n = std::min(count, d.history_count);
  std::vector<HistoryEntry> out;
  out.reserve(n);
  // Walks from the oldest wanted entry to the newest. With history_next 5 and n 3 it reads slots
  // 2, 3 and 4. Adding kHistorySize before the subtraction keeps the index from going below zero
  // when the entries straddle the ring's end.
  for (size_t k = n; k > 0; --k)
    out.push_back(d.history[(d.history_next + kHistorySize - k) % kHistorySize]);
  return out;
}

std::string StopText(const Session& s) {
  const DebugStop& t = s.debugger.stop;
  switch (t.reason) {
    case kDebugBreakpoint: return "Breakpoint at " + Hex4(t.pc);
    case kDebugWatch:
      // A watch stop names two addresses: the instruction's first, then the one it accessed. The
      // opcode field supplies the byte shown as read or written.
      return Format("Watchpoint at %04X: %s of &%02X at %04X", t.instruction,
                    t.access == kWatchWrite ? "write" : "read", t.opcode, t.address);
    case kDebugStep: return "Step to " + Hex4(t.pc);
    case kDebugBrk: return "BRK at " + Hex4(t.pc);
    case kDebugHalt: return Format("Halting opcode &%02X at %04X", t.opcode, t.pc);
    case kDebugIrq: return "IRQ at " + Hex4(t.pc);
    case kDebugNmi: return "NMI at " + Hex4(t.pc);
    case kDebugPause: return "Paused at " + Hex4(t.pc);
    case kDebugEntry: return "Stopped at " + Hex4(t.pc);
    default: return "";
  }
}

void ServeDebugStop(Session& s) {
  Debugger& d = s.debugger;
  Machine& m = *s.machine;
  // The order matters: the history is drained and the stop copied before StopText, which reads the
  // session's copy, and the client is told last, when the whole state is in place.
  TakeHistory(s);
  d.stopped = true;
  d.stop = m.debug.stop;
  ++d.stops;
  d.stop_text = StopText(s);
  MuteSound(s);
  if (d.dap) DapStopped(s);
  // With a client connected the run goes on, so that the client can inspect the stop and resume.
  if (d.end_run_at_stop && !DapClientConnected(s)) s.ended = true;
}

void PollDebugger(Session& s) {
  if (s.debugger.dap) PollDap(s, 0);
}

// True means the machine may run, at once if nothing holds it. False means the run has ended, or
// that the machine is held with no server to release it, in which case the caller gets control
// back instead of waiting here.
bool WaitForDebugger(Session& s) {
  while (DebuggerHolds(s) && !s.ended) {
    if (!s.debugger.dap) return false;
    // The wait is cut into rounds of at most a second, so host events are still handled while the
    // client is silent.
    PollDap(s, 1000);
    // The host's events meanwhile: a quit (the window closed, an end signal
    // to corvale-headless) ends the run as it would a running one.
    HostEvent e;
    while (!s.ended && HostPeekEvent(&e)) {
      if (e.type == HostEventType::kQuit)
        s.ended = true;
      else
        HandleHostEvent(s, e);
    }
  }
  return !s.ended;
}

void EndDebugger(Session& s) {
  if (s.debugger.dap) StopDap(s);
}

std::vector<int> DebuggerDescriptors(const Session& s) {
  return s.debugger.dap ? DapDescriptors(s) : std::vector<int>{};
}
