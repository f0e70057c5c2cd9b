// The debugger window (Tools menu "Debugger..."): the disassembly around the
// PC with symbols and breakpoints (a click in the left column sets or clears
// one), the registers and flags (editable while stopped), a memory view in
// hexadecimal and text (editable, following an address or a register), the
// stack, the history, the chips' registers, the breakpoints and watchpoints,
// and Run, Break, Step, Step Over, Step Out and Run to Cursor. It shows the
// machine when it stops and four times a second while it runs. Closing it
// leaves the breakpoints as they are and the machine running.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/machine.h"
#include "debugger/debugger.h"
#include "debugger/expressions.h"
#include "hosts/desktop/desktop.h"
#include "session/session.h"

namespace {

// Builds and runs a GTK window onto the session's debugger. One static Window holds the widgets
// and a record of what was last drawn; it is built at the first opening and afterwards hidden and
// shown again. A command handler calls Ready, acts on the session, then calls Commanded, which
// wakes the session and redraws through Refresh. Refresh copies the machine's state into the
// widgets with the Fill functions, keeping filling set so that the toggles it changes are not
// taken for the user's. DebuggerWindowAfterSlice calls Refresh when a new stop or the timer asks
// for it.
constexpr int kCodeLines = 40;
constexpr int kCodeBefore = 10;
// Rows of 16 bytes, so 256 bytes show at once: a base of 1230 covers 1230 to 132F.
constexpr int kMemoryRows = 16;
// The entries shown are disassembled again at each refresh, so a larger number costs time four
// times a second while the machine runs.
constexpr int kHistoryShown = 400;
constexpr gint64 kRunningRefreshUs = 250000;  // four times a second

// Columns of the disassembly's list store. Their order must match the types given to
// gtk_list_store_new in BuildCode. kCodeAddress keeps the number for the handlers to read back,
// while kCodeAddressText is what the user sees.
enum CodeColumn {
  kCodeMark,
  kCodeAddress,
  kCodeAddressText,
  kCodeBytes,
  kCodeLabel,
  kCodeText,
  kCodeBackground,
  kCodeColumns
};
// Shared by the breakpoint and watchpoint lists, which are both made by ListView. The id is stored
// in the row but has no visible column.
enum BreakColumn { kBreakId, kBreakText, kBreakColumns };

// The window's whole state. The pointers stay null until Build has run, so a null window means
// that nothing here may be used yet.
struct Window {
  GtkWidget* window = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* run = nullptr;
  GtkWidget* pause = nullptr;
  GtkWidget* steps[4] = {};  // step, over, out, to cursor
  GtkListStore* code = nullptr;
  GtkWidget* code_view = nullptr;
  GtkWidget* goto_entry = nullptr;
  // The index is also the register number handed to DebugRegisterValue and SetDebugRegister, so
  // this order cannot be changed alone.
  GtkWidget* registers[6] = {};  // A X Y S P PC
  // Held in reading order: flags[0] is bit 7 and flags[7] is bit 0, hence the 7 - i and 7 - b
  // conversions below.
  GtkWidget* flags[8] = {};      // P bits 7-0
  GtkWidget* cycles = nullptr;
  GtkWidget* stopwatch = nullptr;
  GtkWidget* memory_entry = nullptr;
  GtkListStore* memory = nullptr;
  GtkWidget* stack = nullptr;
  GtkWidget* history = nullptr;
  GtkWidget* chips = nullptr;
  GtkWidget* break_entry = nullptr;
  GtkWidget* condition_entry = nullptr;
  GtkWidget* hits_entry = nullptr;
  GtkListStore* breaks = nullptr;
  GtkWidget* breaks_view = nullptr;
  GtkWidget* watch_entry = nullptr;
  GtkWidget* watch_access = nullptr;
  GtkListStore* watches = nullptr;
  GtkWidget* watches_view = nullptr;
  GtkWidget* stops[4] = {};  // BRK, halt, IRQ, NMI
  GtkWidget* keep_history = nullptr;
  bool filling = false;  // the widgets are being set from the machine
  // The debugger's stop count at the last refresh. It starts at the largest value so that the
  // first comparison with a real count differs.
  uint64_t shown_stops = ~uint64_t{0};
  bool shown_running = false;
  gint64 last_refresh = 0;
  // Address of the first byte in the memory view, a multiple of 16. OnMemoryEdited works out the
  // edited address from it, so it must agree with the rows on show.
  uint16_t memory_base = 0;
  std::string message;  // the last command's complaint, shown in the status line
};

Window w;

Session& S() {
  return DesktopSession();
}

bool Stopped() {
  return S().debugger.stopped;
}

// Returns a copy, because GTK keeps ownership of the entry's buffer and the handlers may clear the
// entry afterwards.
std::string Text(GtkWidget* entry) {
  return gtk_entry_get_text(GTK_ENTRY(entry));
}

void Refresh();

// Every command ends here: the machine may run again, and the window shows
// what changed at once.
void Commanded() {
  DesktopWakeSession();
  Refresh();
}

// Opens a command handler; on false the handler must leave without touching the session. On true
// it also drops the previous complaint, so it has to be called before a handler sets w.message,
// not after.
bool Ready() {
  if (DesktopInSlice()) return false;  // never inside the session's own work
  w.message.clear();
  return true;
}

// ---- The toolbar ----

void OnRun(GtkButton*, gpointer) {
  if (!Ready()) return;
  DebuggerContinue(S());
  Commanded();
}
void OnPause(GtkButton*, gpointer) {
  if (!Ready()) return;
  DebuggerPause(S());
  Commanded();
}
// The kind of step travels in the signal's data pointer, which lets one handler serve three
// buttons and the F10 and F11 keys.
void OnStep(GtkButton*, gpointer data) {
  if (!Ready()) return;
  DebuggerStep(S(), static_cast<uint8_t>(GPOINTER_TO_INT(data)));
  Commanded();
}

// Reads the selected row's address from its number column. With no selection it returns false and
// leaves *address as it was.
bool SelectedCode(uint16_t* address) {
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w.code_view));
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(selection, &model, &it)) return false;
  guint a = 0;
  gtk_tree_model_get(model, &it, kCodeAddress, &a, -1);
  *address = static_cast<uint16_t>(a);
  return true;
}

void OnRunToCursor(GtkButton*, gpointer) {
  if (!Ready()) return;
  uint16_t address = 0;
  if (!SelectedCode(&address)) {
    w.message = "Select a line of the disassembly first";
  } else {
    DebuggerRunTo(S(), address);
  }
  Commanded();
}

// ---- The disassembly ----

void FillCode() {
  Session& s = S();
  const Machine& m = *s.machine;
  // The listing follows the PC unless the entry above it names another place.
  uint16_t centre = m.cpu.pc;
  const std::string go = Text(w.goto_entry);
  if (!go.empty()) {
    std::string error;
    if (!ParseAddress(&m, s.debugger.symbols, go, &centre, &error)) w.message = error;
  }
  // Clearing the store also loses the selection, so the selected address is remembered first and
  // looked for among the new rows. If no new line starts at that address, nothing is selected
  // again.
  uint16_t selected = 0;
  const bool had_selection = SelectedCode(&selected);
  gtk_list_store_clear(w.code);
  // Wider than 16 bits so that the loop can see the end of memory: a three-byte instruction at
  // FFFE moves it to 10001, which ends the listing, where a 16-bit value would wrap to 0001.
  uint32_t a = InstructionsBefore(s, centre, kCodeBefore);
  for (int i = 0; i < kCodeLines && a <= 0xFFFF; ++i) {
    const DisassembledLine line = Disassemble(s, static_cast<uint16_t>(a));
    GtkTreeIter it;
    gtk_list_store_append(w.code, &it);
    const bool is_pc = line.address == m.cpu.pc;
    // The row's background is set just for the line at the PC. The null given to the other rows
    // leaves the colour unset, so they keep the theme's own.
    gtk_list_store_set(w.code, &it, kCodeMark, FindBreakpointAt(s, line.address) ? "\u25CF" : "",
                       kCodeAddress, static_cast<guint>(line.address), kCodeAddressText,
                       Hex4(line.address).c_str(), kCodeBytes, line.bytes.c_str(), kCodeLabel,
                       line.label.c_str(), kCodeText, line.text.c_str(), kCodeBackground,
                       is_pc ? "#ffe08a" : nullptr, -1);
    if (had_selection && line.address == selected)
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(w.code_view)), &it);
    a += static_cast<uint32_t>(line.length);
  }
}

// A click in the breakpoint column sets or clears a breakpoint there.
gboolean OnCodeButton(GtkWidget* view, GdkEventButton* e, gpointer) {
  // GTK reports a double click as two plain presses plus an event of another type. Only the plain
  // presses count, so a double click toggles the breakpoint twice and leaves it as it was.
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
  GtkTreePath* path = nullptr;
  GtkTreeViewColumn* column = nullptr;
  if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), static_cast<gint>(e->x),
                                     static_cast<gint>(e->y), &path, &column, nullptr, nullptr))
    return FALSE;
  // Column 0 is the mark column because BuildCode adds it first.
  const bool mark = column == gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0);
  GtkTreeIter it;
  guint address = 0;
  if (gtk_tree_model_get_iter(GTK_TREE_MODEL(w.code), &it, path))
    gtk_tree_model_get(GTK_TREE_MODEL(w.code), &it, kCodeAddress, &address, -1);
  // The path belongs to this function once GTK has filled it in, so it is freed before either of
  // the returns below.
  gtk_tree_path_free(path);
  // FALSE lets the tree view handle the click itself and select the row, which is what Run to
  // Cursor and F9 work from. A click that toggles a breakpoint returns TRUE and so does not move
  // the selection.
  if (!mark || !Ready()) return FALSE;
  ToggleBreakpoint(S(), static_cast<uint16_t>(address));
  Commanded();
  return TRUE;
}

// ---- Registers ----

const char* const kRegisterNames[6] = {"A", "X", "Y", "S", "P", "PC"};

// Runs when Enter is pressed in a register's entry. The text goes through ParseAddress, so it is
// read in the same way as the address entries.
void OnRegister(GtkEntry* entry, gpointer data) {
  if (!Ready()) return;
  const int reg = GPOINTER_TO_INT(data);
  Session& s = S();
  std::string error;
  uint16_t value = 0;
  if (!Stopped()) {
    w.message = "Registers are written while the machine is stopped";
  } else if (!ParseAddress(s.machine.get(), s.debugger.symbols, gtk_entry_get_text(entry), &value,
                           &error) ||
             (reg != kRegPc && value > 0xFF)) {
    // An empty error here means that the text was understood but the value does not fit: hex 1234
    // is refused for A with "A is a byte", while PC takes all 16 bits.
    w.message = error.empty() ? std::string(kRegisterNames[reg]) + " is a byte" : error;
  } else {
    SetDebugRegister(*s.machine, static_cast<uint8_t>(reg), value);
  }
  Commanded();
}

void OnFlag(GtkToggleButton* button, gpointer data) {
  // Setting a check button from code emits "toggled" as a click does. Without the test of filling,
  // a refresh would write flags back to the machine.
  if (w.filling || !Ready()) return;
  const int bit = GPOINTER_TO_INT(data);
  Machine& m = *S().machine;
  if (!Stopped()) {
    w.message = "Flags are written while the machine is stopped";
  } else {
    // Starts from the machine's present status, not from the other check buttons, so one click
    // changes one bit: with P at 30, setting bit 7 gives B0.
    uint8_t p = CpuStatus(m.cpu);
    p = static_cast<uint8_t>(gtk_toggle_button_get_active(button) ? p | (1u << bit)
                                                                  : p & ~(1u << bit));
    SetDebugRegister(m, kRegP, p);
  }
  Commanded();
}

void OnResetStopwatch(GtkButton*, gpointer) {
  if (!Ready()) return;
  ResetStopwatch(*S().machine);
  Commanded();
}

// Brings the registers, flags and clocks up to date. It changes check buttons, so it relies on
// Refresh having set filling.
void FillRegisters() {
  const Machine& m = *S().machine;
  for (int r = 0; r < 6; ++r) {
    const uint16_t v = DebugRegisterValue(m, static_cast<uint8_t>(r));
    // An entry being typed in keeps its text.
    if (gtk_widget_has_focus(w.registers[r])) continue;
    gtk_entry_set_text(GTK_ENTRY(w.registers[r]),
                       (r == kRegPc ? Format("%04X", v) : Format("%02X", v)).c_str());
  }
  const uint8_t p = CpuStatus(m.cpu);
  for (int b = 0; b < 8; ++b)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.flags[7 - b]), (p >> b) & 1);
  gtk_label_set_text(
      GTK_LABEL(w.cycles),
      Format("Cycles %llu", static_cast<unsigned long long>(m.run_loop.cycles_total)).c_str());
  // Two cycles make a microsecond at the 2 MHz clock, so 5 cycles are shown as 2.5 us.
  gtk_label_set_text(
      GTK_LABEL(w.stopwatch),
      Format("Stopwatch %llu cycles (%.1f us)", static_cast<unsigned long long>(StopwatchCycles(m)),
             static_cast<double>(StopwatchCycles(m)) / 2.0)
          .c_str());
}

// ---- Memory ----

void FillMemory() {
  Session& s = S();
  const Machine& m = *s.machine;
  // The entry is evaluated anew at each refresh, which is how the view follows a register as it
  // changes. An empty entry shows memory from 0000.
  const std::string follow = Text(w.memory_entry);
  uint16_t base = 0;
  std::string error;
  if (!follow.empty() && !ParseAddress(&m, s.debugger.symbols, follow, &base, &error))
    w.message = error;
  // Rounded down so that the columns headed 0 to F match the address's last digit: 1234 gives a
  // base of 1230, with the byte asked for in column 4.
  w.memory_base = static_cast<uint16_t>(base & 0xFFF0);
  gtk_list_store_clear(w.memory);
  for (int row = 0; row < kMemoryRows; ++row) {
    // The cast wraps past the top of memory: with a base of FFF0 the second row is 0000.
    const uint16_t a = static_cast<uint16_t>(w.memory_base + row * 16);
    uint8_t bytes[16];
    PeekMemoryRange(m, a, 16, bytes);
    GtkTreeIter it;
    gtk_list_store_append(w.memory, &it);
    std::string text;
    // Bytes outside printable ASCII become dots, which keeps the text 16 characters wide and valid
    // for GTK, which expects UTF-8.
    for (uint8_t b : bytes) text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    gtk_list_store_set(w.memory, &it, 0, static_cast<guint>(a), 1, Hex4(a).c_str(), 18,
                       text.c_str(), -1);
    // Byte c lives in store column 2 + c, after the numeric and the printed address, so the bytes
    // fill columns 2 to 17 and the text column is 18.
    for (int c = 0; c < 16; ++c)
      gtk_list_store_set(w.memory, &it, 2 + c, Format("%02X", bytes[c]).c_str(), -1);
  }
}

// Handles an edit of one byte cell. Here data is the byte's place in its row, 0 to 15, not the
// store's column number.
void OnMemoryEdited(GtkCellRendererText*, gchar* path, gchar* text, gpointer data) {
  if (!Ready()) return;
  const int column = GPOINTER_TO_INT(data);
  Session& s = S();
  uint16_t value = 0;
  std::string error;
  if (!Stopped()) {
    w.message = "Memory is written while the machine is stopped";
  } else if (!ParseAddress(nullptr, s.debugger.symbols, text, &value, &error) || value > 0xFF) {
    w.message = error.empty() ? "A byte is 00-FF" : error;
  } else {
    // In a flat list the path is simply the row number as text. With a base of 1230, path "2" and
    // column 5 lead to address 1255.
    const int row = std::atoi(path);
    PokeMemory(*s.machine, static_cast<uint16_t>(w.memory_base + row * 16 + column),
               static_cast<uint8_t>(value));
  }
  Commanded();
}

// ---- Stack, history, chips ----

void SetText(GtkWidget* view, const std::string& text) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
}

void FillStack() {
  Session& s = S();
  const Machine& m = *s.machine;
  std::string text = "Call stack:\n";
  for (const CallFrame& f : CallStack(s, 32)) text += Format("  %04X  %s\n", f.pc, f.name.c_str());
  text += "\nStack page (S = " + Format("%02X", m.cpu.s) + "):\n";
  // The 6502's S points at the next free byte, so the pushed bytes begin one above it: S = FC
  // lists 01FD to 01FF, and S = FF lists none. An int counter is needed, as a byte could not pass
  // FF to end the loop.
  for (int sp = m.cpu.s + 1; sp <= 0xFF; ++sp)
    text += Format("  01%02X  %02X\n", sp, PeekMemory(m, static_cast<uint16_t>(0x100 + sp)));
  SetText(w.stack, text);
}

void FillHistory() {
  Session& s = S();
  std::string text;
  // The hint appears only when there is nothing to show. Entries recorded before the history was
  // switched off are still listed.
  if (!s.debugger.history_on && s.debugger.history_count == 0) {
    text =
        "The history is off: \"Keep history\" on the Breakpoints page keeps the last 65,536 "
        "instructions.";
  }
  for (const HistoryEntry& e : RecentHistory(s, kHistoryShown)) {
    // Decoded from the bytes stored with the entry and not from memory, so code that has since
    // been overwritten is still shown as it ran.
    const DisassembledLine line = DisassembleBytes(s, e.pc, e.bytes);
    text += Format("%12llu  %04X  %-8s  %-20s A=%02X X=%02X Y=%02X S=%02X P=%02X\n",
                   static_cast<unsigned long long>(e.cycle), e.pc, line.bytes.c_str(),
                   line.text.c_str(), e.a, e.x, e.y, e.s, e.p);
  }
  SetText(w.history, text);
}

void FillChips() {
  std::string text;
  for (const RegisterGroup& g : ChipRegisterGroups(*S().machine)) {
    text += g.name + "\n";
    for (const auto& [name, value] : g.values)
      text += Format("  %-24s %s\n", name.c_str(), value.c_str());
    text += "\n";
  }
  SetText(w.chips, text);
}

// ---- Breakpoints and watchpoints ----

void FillBreaks() {
  // Rebuilds both lists from the session's own records, so changes made elsewhere, such as by a
  // DAP client, show up too. Entries not owned by the user carry a [DAP] mark.
  Session& s = S();
  gtk_list_store_clear(w.breaks);
  for (const SessionBreakpoint& b : s.debugger.breakpoints) {
    std::string text = Hex4(b.address);
    const std::string label = NearestLabel(s.debugger.symbols, b.address, 0);
    if (!label.empty()) text += " " + label;
    if (!b.condition.empty()) text += "  if " + b.condition;
    if (!b.hit_condition.empty()) text += "  hits " + b.hit_condition;
    text += Format("  (hit %u)", BreakpointHits(s, b.id));
    if (b.owner != BreakOwner::kUser) text += "  [DAP]";
    GtkTreeIter it;
    gtk_list_store_append(w.breaks, &it);
    gtk_list_store_set(w.breaks, &it, kBreakId, b.id, kBreakText, text.c_str(), -1);
  }
  gtk_list_store_clear(w.watches);
  for (const SessionWatchpoint& wp : s.debugger.watchpoints) {
    std::string text = wp.first == wp.last ? Hex4(wp.first) : Hex4(wp.first) + "-" + Hex4(wp.last);
    const std::string name = IoRegisterName(wp.first);
    // A register's name is added for a single address only, since it would describe just the first
    // byte of a range.
    if (!name.empty() && wp.first == wp.last) text += " " + name;
    text += wp.access == kWatchWrite  ? "  write"
            : wp.access == kWatchRead ? "  read"
                                      : "  read or write";
    if (wp.owner != BreakOwner::kUser) text += "  [DAP]";
    GtkTreeIter it;
    gtk_list_store_append(w.watches, &it);
    gtk_list_store_set(w.watches, &it, kBreakId, wp.id, kBreakText, text.c_str(), -1);
  }
}

// Serves both the Add button and Enter in any of the three entries, so the first argument may be
// either kind of widget.
void OnAddBreak(GtkWidget*, gpointer) {
  if (!Ready()) return;
  Session& s = S();
  uint16_t address = 0;
  std::string error;
  // SetBreakpoint runs only if the address was understood, and either step can supply the error.
  // On failure the entries keep their text so that it can be corrected; on success they are
  // emptied for the next one.
  if (!ParseAddress(s.machine.get(), s.debugger.symbols, Text(w.break_entry), &address, &error) ||
      !SetBreakpoint(s, address, Text(w.condition_entry), Text(w.hits_entry), BreakOwner::kUser,
                     &error)) {
    w.message = error;
  } else {
    gtk_entry_set_text(GTK_ENTRY(w.break_entry), "");
    gtk_entry_set_text(GTK_ENTRY(w.condition_entry), "");
    gtk_entry_set_text(GTK_ENTRY(w.hits_entry), "");
  }
  Commanded();
}

// Gives the id of the selected row, or 0 when none is selected. The remove handlers take 0 to mean
// that there is nothing to delete, so 0 cannot serve as a real id.
int SelectedId(GtkWidget* view) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), &model,
                                       &it))
    return 0;
  gint id = 0;
  gtk_tree_model_get(model, &it, kBreakId, &id, -1);
  return id;
}

void OnRemoveBreak(GtkButton*, gpointer) {
  if (!Ready()) return;
  if (const int id = SelectedId(w.breaks_view)) DeleteBreakpoint(S(), id);
  Commanded();
}

void OnAddWatch(GtkWidget*, gpointer) {
  if (!Ready()) return;
  Session& s = S();
  uint16_t first = 0, last = 0;
  std::string error;
  // The index follows the order in which BuildBreakpoints adds the choices: 0 write, 1 read, 2
  // both. If nothing is active GTK gives -1, which falls through to write.
  const int choice = gtk_combo_box_get_active(GTK_COMBO_BOX(w.watch_access));
  const uint8_t access = choice == 1   ? kWatchRead
                         : choice == 2 ? kWatchRead | kWatchWrite
                                       : kWatchWrite;
  const std::string text = Text(w.watch_entry);
  if (!ParseRange(s.debugger.symbols, text, &first, &last, &error) ||
      !SetWatchpoint(s, first, last, access, BreakOwner::kUser, text, &error))
    w.message = error;
  else
    gtk_entry_set_text(GTK_ENTRY(w.watch_entry), "");
  Commanded();
}

void OnRemoveWatch(GtkButton*, gpointer) {
  if (!Ready()) return;
  if (const int id = SelectedId(w.watches_view)) DeleteWatchpoint(S(), id);
  Commanded();
}

// One handler for all five check buttons: it sends the state of every one, whichever was clicked.
// It must not run during a refresh, when some buttons still hold old values that would be written
// back over the session's.
void OnStops(GtkToggleButton*, gpointer) {
  if (w.filling || !Ready()) return;
  auto on = [](GtkWidget* b) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) != 0; };
  SetExceptionStops(S(), on(w.stops[0]), on(w.stops[1]), on(w.stops[2]), on(w.stops[3]));
  SetHistoryOn(S(), on(w.keep_history));
  Commanded();
}

void FillStops() {
  const Debugger& d = S().debugger;
  // The same order as w.stops and as the arguments of SetExceptionStops in OnStops.
  const bool values[4] = {d.brk, d.halt, d.irq, d.nmi};
  for (int i = 0; i < 4; ++i)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.stops[i]), values[i]);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.keep_history), d.history_on);
}

// ---- The whole window ----

void Refresh() {
  // A hidden window costs nothing and is not kept up to date, so it has to be refreshed after it
  // is shown again.
  if (!w.window || !gtk_widget_get_visible(w.window)) return;
  Session& s = S();
  const bool stopped = Stopped();
  // Must be set before the first Fill function and cleared after the last. GTK runs the toggle
  // handlers inside the calls that change the buttons, so the flag covers all of them.
  w.filling = true;
  std::string status = stopped            ? s.debugger.stop_text
                       : DebuggerHolds(s) ? "Waiting for the DAP client"
                                          : "Running";
  if (stopped) {
    const std::string label = NearestLabel(s.debugger.symbols, s.machine->cpu.pc, 4096);
    if (!label.empty()) status += " (" + label + ")";
  }
  // The title says it too, where other programs (and the tests) can read it.
  gtk_window_set_title(GTK_WINDOW(w.window), ("Corvale Debugger - " + status).c_str());
  // Added after the title is set: a complaint appears in the status line, while the title carries
  // the plain state.
  if (!w.message.empty()) status += "  -  " + w.message;
  gtk_label_set_text(GTK_LABEL(w.status), status.c_str());
  gtk_widget_set_sensitive(w.run, stopped);
  gtk_widget_set_sensitive(w.pause, !stopped && !DebuggerHolds(s));
  // Stepping and Run to Cursor make sense only from a stopped machine, so their buttons are greyed
  // while it runs.
  for (GtkWidget* b : w.steps) gtk_widget_set_sensitive(b, stopped);
  FillCode();
  FillRegisters();
  FillMemory();
  FillStack();
  FillHistory();
  FillChips();
  FillBreaks();
  FillStops();
  w.filling = false;
  // Records what has now been drawn. DebuggerWindowAfterSlice compares against these three values
  // to decide whether another refresh is due.
  w.shown_stops = s.debugger.stops;
  w.shown_running = !stopped;
  w.last_refresh = g_get_monotonic_time();
}

// F5 Run, F10 Step Over, F11 Step (Shift+F11 Step Out), F9 a breakpoint at
// the selected line, Pause/Break stops the machine.
gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer) {
  const bool shift = e->state & GDK_SHIFT_MASK;
  switch (e->keyval) {
    // The handlers ignore their button argument, so null will do. Returning TRUE ends the key's
    // handling here, before the focused entry or GTK's own key bindings can act on it.
    case GDK_KEY_F5: OnRun(nullptr, nullptr); return TRUE;
    case GDK_KEY_F10: OnStep(nullptr, GINT_TO_POINTER(kStepOverInstruction)); return TRUE;
    case GDK_KEY_F11:
      OnStep(nullptr, GINT_TO_POINTER(shift ? kStepOut : kStepInstruction));
      return TRUE;
    case GDK_KEY_Pause:
    case GDK_KEY_Break: OnPause(nullptr, nullptr); return TRUE;
    case GDK_KEY_F9: {
      uint16_t address = 0;
      // Ready comes first as it may refuse the command. With no line selected the key does
      // nothing, but is still used up.
      if (Ready() && SelectedCode(&address)) {
        ToggleBreakpoint(S(), address);
        Commanded();
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

// Connected to both focus-in and focus-out; the event's own field tells which of them it was.
gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer) {
  DesktopDebuggerFocus(e->in);
  return FALSE;
}

// Closing hides the window; the machine runs on with its breakpoints.
gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer) {
  // Hidden and not destroyed, so the widget pointers in w stay valid and the entries keep their
  // text for the next opening. The TRUE returned below stops GTK from destroying the window by
  // default.
  gtk_widget_hide(widget);
  DesktopDebuggerFocus(false);
  if (Ready()) {
    // A machine left stopped would have no window to start it again, so closing continues it.
    // Commanded is not needed, since there is nothing visible to redraw.
    DebuggerContinue(S());
    DesktopWakeSession();
  }
  return TRUE;
}

// Puts a widget in a scrolling area that grows with the window; scroll bars appear when the
// contents do not fit.
GtkWidget* Scrolled(GtkWidget* child) {
  GtkWidget* s = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(s), child);
  gtk_widget_set_hexpand(s, TRUE);
  gtk_widget_set_vexpand(s, TRUE);
  return s;
}

// A read-only monospaced page, which the stack, history and chips texts need for their padded
// columns to line up.
GtkWidget* TextPage() {
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  return view;
}

GtkCellRenderer* Mono() {
  GtkCellRenderer* r = gtk_cell_renderer_text_new();
  g_object_set(r, "family", "Monospace", nullptr);
  return r;
}

// Adds a text column bound to one store column. When background is given, it names the store
// column holding the cell's colour; the default of -1 leaves the colour alone.
void AddColumn(GtkWidget* view, const char* title, GtkCellRenderer* r, int column,
               int background = -1) {
  GtkTreeViewColumn* c =
      gtk_tree_view_column_new_with_attributes(title, r, "text", column, nullptr);
  if (background >= 0) gtk_tree_view_column_add_attribute(c, r, "cell-background", background);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), c);
}

GtkWidget* Button(const char* label, GCallback callback, gpointer data = nullptr) {
  GtkWidget* b = gtk_button_new_with_label(label);
  g_signal_connect(b, "clicked", callback, data);
  return b;
}

GtkWidget* Labelled(GtkWidget* box, const char* label, GtkWidget* widget) {
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label), FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 2);
  return widget;
}

GtkWidget* BuildToolbar() {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  w.run = Button("Run", G_CALLBACK(OnRun));
  w.pause = Button("Break", G_CALLBACK(OnPause));
  w.steps[0] = Button("Step", G_CALLBACK(OnStep), GINT_TO_POINTER(kStepInstruction));
  w.steps[1] = Button("Step Over", G_CALLBACK(OnStep), GINT_TO_POINTER(kStepOverInstruction));
  w.steps[2] = Button("Step Out", G_CALLBACK(OnStep), GINT_TO_POINTER(kStepOut));
  // Kept with the step buttons so that Refresh greys all four together, although it has a handler
  // of its own.
  w.steps[3] = Button("Run to Cursor", G_CALLBACK(OnRunToCursor));
  for (GtkWidget* b : {w.run, w.pause, w.steps[0], w.steps[1], w.steps[2], w.steps[3]})
    gtk_box_pack_start(GTK_BOX(bar), b, FALSE, FALSE, 0);
  w.status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(w.status), 0);
  gtk_label_set_ellipsize(GTK_LABEL(w.status), PANGO_ELLIPSIZE_END);
  gtk_box_pack_start(GTK_BOX(bar), w.status, TRUE, TRUE, 8);
  return bar;
}

GtkWidget* BuildCode() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  w.goto_entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(w.goto_entry), "the PC");
  gtk_widget_set_tooltip_text(w.goto_entry,
                              "An address, a symbol or a register to show (empty: the PC)");
  // Enter redraws the whole window, not just this list. Refresh takes no arguments, so the null
  // data passed to it goes unused.
  g_signal_connect_swapped(w.goto_entry, "activate", G_CALLBACK(Refresh), nullptr);
  Labelled(row, "Disassembly at", w.goto_entry);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  // One type for each CodeColumn, in the enum's order; only the address number is not a string.
  w.code = gtk_list_store_new(kCodeColumns, G_TYPE_STRING, G_TYPE_UINT, G_TYPE_STRING,
                              G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  w.code_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(w.code));
  GtkCellRenderer* mark = Mono();
  g_object_set(mark, "foreground", "#c00000", nullptr);
  AddColumn(w.code_view, "", mark, kCodeMark, kCodeBackground);
  AddColumn(w.code_view, "Address", Mono(), kCodeAddressText, kCodeBackground);
  AddColumn(w.code_view, "Bytes", Mono(), kCodeBytes, kCodeBackground);
  AddColumn(w.code_view, "Label", Mono(), kCodeLabel, kCodeBackground);
  AddColumn(w.code_view, "Instruction", Mono(), kCodeText, kCodeBackground);
  gtk_widget_set_tooltip_text(w.code_view,
                              "A click in the left column sets or clears a breakpoint");
  g_signal_connect(w.code_view, "button-press-event", G_CALLBACK(OnCodeButton), nullptr);
  gtk_box_pack_start(GTK_BOX(box), Scrolled(w.code_view), TRUE, TRUE, 0);
  return box;
}

GtkWidget* BuildRegisters() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  for (int r = 0; r < 6; ++r) {
    w.registers[r] = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(w.registers[r]), r == kRegPc ? 5 : 3);
    g_signal_connect(w.registers[r], "activate", G_CALLBACK(OnRegister), GINT_TO_POINTER(r));
    Labelled(row, kRegisterNames[r], w.registers[r]);
  }
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  GtkWidget* flags = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  static const char* const kFlagNames[8] = {"N", "V", "-", "B", "D", "I", "Z", "C"};
  for (int i = 0; i < 8; ++i) {
    w.flags[i] = gtk_check_button_new_with_label(kFlagNames[i]);
    // The data is the bit number in P, so the first button, N, passes 7 and the last, C, passes 0.
    g_signal_connect(w.flags[i], "toggled", G_CALLBACK(OnFlag), GINT_TO_POINTER(7 - i));
    gtk_box_pack_start(GTK_BOX(flags), w.flags[i], FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), flags, FALSE, FALSE, 0);
  GtkWidget* clock = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  w.cycles = gtk_label_new("");
  w.stopwatch = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(clock), w.cycles, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(clock), w.stopwatch, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(clock), Button("Reset", G_CALLBACK(OnResetStopwatch)), FALSE, FALSE,
                     0);
  gtk_box_pack_start(GTK_BOX(box), clock, FALSE, FALSE, 0);
  return box;
}

GtkWidget* BuildMemory() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  w.memory_entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(w.memory_entry), "0000");
  gtk_widget_set_tooltip_text(w.memory_entry,
                              "An address, a symbol or a register (X, PC, ...) to follow");
  g_signal_connect_swapped(w.memory_entry, "activate", G_CALLBACK(Refresh), nullptr);
  Labelled(row, "Memory at", w.memory_entry);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  // 19 columns: the address as a number, the address as text, 16 bytes and the printable text.
  GType types[19];
  types[0] = G_TYPE_UINT;
  for (int i = 1; i < 19; ++i) types[i] = G_TYPE_STRING;
  w.memory = gtk_list_store_newv(19, types);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(w.memory));
  AddColumn(view, "Address", Mono(), 1);
  for (int c = 0; c < 16; ++c) {
    GtkCellRenderer* r = Mono();
    g_object_set(r, "editable", TRUE, nullptr);
    // Each byte column has its own renderer, because the edited signal reports the row but not the
    // column; the data supplies that.
    g_signal_connect(r, "edited", G_CALLBACK(OnMemoryEdited), GINT_TO_POINTER(c));
    AddColumn(view, Format("%X", c).c_str(), r, 2 + c);
  }
  AddColumn(view, "Text", Mono(), 18);
  gtk_box_pack_start(GTK_BOX(box), Scrolled(view), TRUE, TRUE, 0);
  return box;
}

// Makes a list with one visible text column and hands the store back through *store, for
// FillBreaks to fill and SelectedId to read.
GtkWidget* ListView(GtkListStore** store) {
  *store = gtk_list_store_new(kBreakColumns, G_TYPE_INT, G_TYPE_STRING);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(*store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  AddColumn(view, "", Mono(), kBreakText);
  return view;
}

GtkWidget* BuildBreakpoints() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  w.break_entry = gtk_entry_new();
  gtk_widget_set_tooltip_text(w.break_entry, "An address or a symbol; Enter sets the breakpoint");
  w.condition_entry = gtk_entry_new();
  gtk_widget_set_tooltip_text(w.condition_entry,
                              "A = &41, X >= 10, ?&70 != 0, C ... (empty: always)");
  w.hits_entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(w.hits_entry), 6);
  gtk_widget_set_tooltip_text(w.hits_entry, "N (from the Nth hit), == N, % N (empty: every hit)");
  for (GtkWidget* e : {w.break_entry, w.condition_entry, w.hits_entry})
    g_signal_connect(e, "activate", G_CALLBACK(OnAddBreak), nullptr);
  Labelled(row, "Breakpoint at", w.break_entry);
  Labelled(row, "if", w.condition_entry);
  Labelled(row, "hits", w.hits_entry);
  gtk_box_pack_start(GTK_BOX(row), Button("Add", G_CALLBACK(OnAddBreak)), FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  w.breaks_view = ListView(&w.breaks);
  gtk_box_pack_start(GTK_BOX(box), Scrolled(w.breaks_view), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), Button("Remove Breakpoint", G_CALLBACK(OnRemoveBreak)), FALSE,
                     FALSE, 0);

  GtkWidget* watch = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  w.watch_entry = gtk_entry_new();
  gtk_widget_set_tooltip_text(w.watch_entry,
                              "ADDR, ADDR:LEN or an I/O register (SHEILA &40, SYSVIA_IFR)");
  g_signal_connect(w.watch_entry, "activate", G_CALLBACK(OnAddWatch), nullptr);
  w.watch_access = gtk_combo_box_text_new();
  for (const char* a : {"write", "read", "read or write"})
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.watch_access), a);
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.watch_access), 0);
  Labelled(watch, "Watch", w.watch_entry);
  Labelled(watch, "on", w.watch_access);
  gtk_box_pack_start(GTK_BOX(watch), Button("Add", G_CALLBACK(OnAddWatch)), FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(box), watch, FALSE, FALSE, 0);
  w.watches_view = ListView(&w.watches);
  gtk_box_pack_start(GTK_BOX(box), Scrolled(w.watches_view), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), Button("Remove Watchpoint", G_CALLBACK(OnRemoveWatch)), FALSE,
                     FALSE, 0);

  GtkWidget* stops = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  const char* const names[4] = {"Stop on BRK", "Stop on halting opcodes", "Stop at IRQ",
                                "Stop at NMI"};
  for (int i = 0; i < 4; ++i) {
    w.stops[i] = gtk_check_button_new_with_label(names[i]);
    g_signal_connect(w.stops[i], "toggled", G_CALLBACK(OnStops), nullptr);
    gtk_box_pack_start(GTK_BOX(stops), w.stops[i], FALSE, FALSE, 0);
  }
  w.keep_history = gtk_check_button_new_with_label("Keep history");
  g_signal_connect(w.keep_history, "toggled", G_CALLBACK(OnStops), nullptr);
  gtk_box_pack_start(GTK_BOX(stops), w.keep_history, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), stops, FALSE, FALSE, 0);
  return box;
}

// Runs once, from HostOpenDebugger. It must create every widget that Refresh uses, as Refresh
// checks only the window pointer before using the rest.
void Build() {
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), "Corvale Debugger");
  gtk_window_set_default_size(GTK_WINDOW(w.window), 1150, 720);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(OnFocus), nullptr);
  g_signal_connect(w.window, "focus-out-event", G_CALLBACK(OnFocus), nullptr);
  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(top), 4);
  gtk_box_pack_start(GTK_BOX(top), BuildToolbar(), FALSE, FALSE, 0);
  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_paned_pack1(GTK_PANED(paned), BuildCode(), TRUE, FALSE);
  GtkWidget* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_pack_start(GTK_BOX(right), BuildRegisters(), FALSE, FALSE, 0);
  GtkWidget* pages = gtk_notebook_new();
  // The breakpoints first: the entry to set one has the focus as the window opens.
  gtk_notebook_append_page(GTK_NOTEBOOK(pages), BuildBreakpoints(), gtk_label_new("Breakpoints"));
  gtk_notebook_append_page(GTK_NOTEBOOK(pages), BuildMemory(), gtk_label_new("Memory"));
  w.stack = TextPage();
  gtk_notebook_append_page(GTK_NOTEBOOK(pages), Scrolled(w.stack), gtk_label_new("Stack"));
  w.history = TextPage();
  gtk_notebook_append_page(GTK_NOTEBOOK(pages), Scrolled(w.history), gtk_label_new("History"));
  w.chips = TextPage();
  gtk_notebook_append_page(GTK_NOTEBOOK(pages), Scrolled(w.chips), gtk_label_new("Chips"));
  gtk_box_pack_start(GTK_BOX(right), pages, TRUE, TRUE, 0);
  gtk_paned_pack2(GTK_PANED(paned), right, TRUE, FALSE);
  gtk_paned_set_position(GTK_PANED(paned), 520);
  gtk_box_pack_start(GTK_BOX(top), paned, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w.window), top);
}

}  // namespace

// The window is shown before Refresh is called, because Refresh returns at once while it is
// hidden. A second call while it is open brings the same window forward.
void HostOpenDebugger() {
  if (!w.window) Build();
  gtk_widget_show_all(w.window);
  gtk_window_present(GTK_WINDOW(w.window));
  gtk_widget_grab_focus(w.break_entry);
  Refresh();
}

// Asks for a built, visible window before asking whether it is active, so it can be called before
// the debugger was ever opened.
bool DebuggerWindowActive() {
  return w.window && gtk_widget_get_visible(w.window) && gtk_window_is_active(GTK_WINDOW(w.window));
}

// Meant to be called after each slice of the session's work, and cheap when nothing has changed.
void DebuggerWindowAfterSlice() {
  if (!w.window || !gtk_widget_get_visible(w.window)) return;
  const Session& s = S();
  const bool running = !s.debugger.stopped;
  // The stop count catches what the running state misses: a step that has already finished finds
  // the machine stopped before and after, yet the count has moved. The timer applies only while
  // running, so a stopped window is not redrawn over and over.
  if (s.debugger.stops != w.shown_stops || running != w.shown_running ||
      (running && g_get_monotonic_time() - w.last_refresh >= kRunningRefreshUs))
    Refresh();
}
