// The headless host: a clock that is virtual unless --realtime (it moves only
// when the run loop sleeps, so runs repeat exactly), a message queue that owes
// a paint whenever the window was invalidated, two windows with a shared menu
// bar, message boxes printed to standard error and answered by --answer, menus
// kept in memory, and a mouse that stays where it is.
#include "session/host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

#include "hosts/headless/headless.h"
#include "hosts/headless/headless_host.h"
#include "session/commands.h"

HeadlessHost headless_host;
std::vector<ShownBox> shown_boxes;
HostStatus headless_status;
std::vector<std::string> shown_notices;
int preferences_shown = 0;
std::string headless_clipboard;

namespace {

uint64_t RealMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t NowMs64() {
  if (!headless_host.realtime) return headless_host.virtual_ms;
  return RealMs() - headless_host.real_start_ms;
}

HeadlessWindowState& Window(HostWindow w) {
  return headless_host.windows[w == HostWindow::kFullScreen ? 1 : 0];
}

int DecorationHeight(HostWindow w) {
  const HeadlessWindowState& s = Window(w);
  int menu = s.has_menu ? kHeadlessMenuHeight : 0;
  return w == HostWindow::kMain ? kHeadlessCaptionHeight + menu : menu;
}

HostAnswer AnswerFor(HostButtons buttons, HostAnswer default_answer) {
  if (buttons == HostButtons::kOk) return HostAnswer::kOk;
  const std::string& a = headless_options.answer;
  if (HasSaveAs(buttons)) {
    // A save that cannot go to its file. Nobody can choose another file but
    // through --dialog, and a retry would fail the same way again: the
    // operation stops where it can, else the changes are not saved.
    if (a == "save-as" && !headless_options.dialog_answers.empty()) return HostAnswer::kSaveAs;
    if (a == "no") return HostAnswer::kNo;
    return HasCancel(buttons) ? HostAnswer::kCancel : HostAnswer::kNo;
  }
  if (a == "yes") return HostAnswer::kYes;
  if (a == "no") return HostAnswer::kNo;
  if (a == "cancel" && buttons == HostButtons::kYesNoCancel) return HostAnswer::kCancel;
  return default_answer;
}

}  // namespace

void ResetHeadlessHost() {
  headless_host = HeadlessHost{};
  headless_clipboard.clear();
  headless_host.realtime = headless_options.realtime;
  headless_host.real_start_ms = RealMs();
  std::vector<ScheduledCommand> commands = headless_options.commands;
  std::stable_sort(
      commands.begin(), commands.end(),
      [](const ScheduledCommand& a, const ScheduledCommand& b) { return a.frame < b.frame; });
  headless_host.commands.assign(commands.begin(), commands.end());
  HeadlessWindowState& main = headless_host.windows[0];
  main.shown = true;
  main.has_menu = true;
  main.rect = {20, 20, 20 + 646, 20 + 512};
  HeadlessWindowState& full = headless_host.windows[1];
  full.rect = {0, 0, kHeadlessDesktopWidth, kHeadlessDesktopHeight};
  headless_host.menu_titles = {"System",       "Display", "Sound", "Tape [oo]", "Drive: 0 [-]",
                               "Drive: 1 [-]", "Input",   "Tools", "Trace",     "Help"};
  shown_boxes.clear();
  headless_status = HostStatus{};
  shown_notices.clear();
  preferences_shown = 0;
  ResetHeadlessPictures();
}

// ---- Time ----
uint32_t HostNowMs() {
  return static_cast<uint32_t>(NowMs64());
}

void HostSleepMs(uint32_t ms) {
  if (headless_host.realtime)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  else
    headless_host.virtual_ms += ms;
}

// ---- Messages ----
void HeadlessPostEvent(const HostEvent& message) {
  headless_host.queue.push_back(message);
}

bool HostPeekEvent(HostEvent* message) {
  if (headless_end_signal) {
    // A signal asked the run to end: the quit that closing the window gives.
    *message = HostEvent{HostEventType::kQuit};
    return true;
  }
  if (headless_host.quit_posted) {
    headless_host.quit_posted = false;
    *message = HostEvent{HostEventType::kQuit, headless_host.quit_code};
    return true;
  }
  if (!headless_host.queue.empty()) {
    *message = headless_host.queue.front();
    headless_host.queue.pop_front();
    return true;
  }
  HeadlessWindowState& w = Window(headless_host.current);
  if (w.invalid) {
    w.invalid = false;
    ++headless_host.paints;
    *message = HostEvent{HostEventType::kPaint};
    return true;
  }
  return false;
}

void HostWaitEvent(HostEvent* message, bool machine_held) {
  if (HostPeekEvent(message)) return;
  // Held or paused, the machine waits for the user: the next scripted command
  // stands in for them, whatever its frame (emulated time does not move).
  if (machine_held && !headless_host.commands.empty()) {
    *message = HostEvent{HostEventType::kCommand, headless_host.commands.front().id};
    headless_host.commands.pop_front();
    return;
  }
  // Nothing can ever come: end the program.
  *message = HostEvent{HostEventType::kQuit};
}

void HostPostQuit(int code) {
  headless_host.quit_posted = true;
  headless_host.quit_code = code;
}

void HeadlessRunCommandsDue(Session& s, uint64_t frame) {
  while (!headless_host.commands.empty() && headless_host.commands.front().frame <= frame) {
    int id = headless_host.commands.front().id;
    headless_host.commands.pop_front();
    HandleMenuCommand(s, id);
  }
}

// ---- Windows ----
void HostInvalidateWindow(HostWindow window) {
  Window(window).invalid = true;
}
void HostShowWindow(HostWindow window, bool show) {
  Window(window).shown = show;
  if (show) headless_host.current = window;
}
void HostAttachMenu(HostWindow window, bool attached) {
  Window(window).has_menu = attached;
}
bool HostHasMenu(HostWindow window) {
  return Window(window).has_menu;
}
HostRect HostWindowRect(HostWindow window) {
  return Window(window).rect;
}

void HostClientSize(HostWindow window, int* width, int* height) {
  if (headless_options.client_width > 0) {
    *width = headless_options.client_width;
    *height = headless_options.client_height;
    return;
  }
  const HostRect& r = Window(window).rect;
  int frame = window == HostWindow::kMain ? kHeadlessFrameWidth : 0;
  *width = std::max(0, r.right - r.left - frame);
  *height = std::max(0, r.bottom - r.top - DecorationHeight(window));
}

bool HostWindowIsNormal(HostWindow window) {
  return Window(window).shown;
}
bool HostWindowIsMaximised(HostWindow) {
  return false;
}

void HostSetClientSize(HostWindow window, int width, int height) {
  HostRect& r = Window(window).rect;
  const int frame = window == HostWindow::kMain ? kHeadlessFrameWidth : 0;
  r.right = r.left + width + frame;
  r.bottom = r.top + height + DecorationHeight(window);
}

void HostSetForeground(HostWindow) {}

// ---- Message boxes ----
HostAnswer HostMessageBox(const std::string& caption, const std::string& text, HostIcon icon,
                          HostButtons buttons, HostAnswer default_answer, bool) {
  std::string shown = text;
  std::replace(shown.begin(), shown.end(), '\r', ' ');
  std::cerr << caption << ": " << shown << "\n";
  HostAnswer answer = AnswerFor(buttons, default_answer);
  shown_boxes.push_back({caption, text, icon, buttons, answer});
  return answer;
}

// The ROMs dialog: there is no one to choose, so nothing changes.
void HostRomsDialog() {
  std::cerr << "ROMs dialog: nothing changed\n";
}

// The About box as a box shown: its caption and the program's name.
void HostAboutBox() {
  std::cerr << "About Corvale: Corvale 2.1\n";
  shown_boxes.push_back(
      {"About Corvale", "Corvale 2.1", HostIcon::kInformation, HostButtons::kOk, HostAnswer::kOk});
}

void HostShowPreferences() {
  ++preferences_shown;
}

// ---- The status bar ----
// Each notice printed as one line when it shows (its end as nothing).
void HostShowStatus(const HostStatus& status) {
  if (status.notice != headless_status.notice) {
    shown_notices.push_back(status.notice);
    if (!status.notice.empty()) std::cerr << "Corvale: notice: " << status.notice << "\n";
  }
  headless_status = status;
}
// No window: the headless program's debugger is --break, --watch-write and --dap.
void HostOpenDebugger() {}

// ---- Menus ----
void HostSetMenuCheck(int command, bool checked) {
  headless_host.checks[command] = checked;
}
void HostSetMenuText(int command, const std::string& text) {
  headless_host.texts[command] = text;
}
std::string HeadlessMenuText(int command) {
  auto it = headless_host.texts.find(command);
  return it == headless_host.texts.end() ? "" : it->second;
}
bool HostMenuCheck(int command) {
  auto it = headless_host.checks.find(command);
  return it != headless_host.checks.end() && it->second;
}
void HostEnableMenuItem(int command, bool enabled) {
  headless_host.disabled[command] = !enabled;
}
bool HostMenuItemEnabled(int command) {
  auto it = headless_host.disabled.find(command);
  return it == headless_host.disabled.end() || !it->second;
}
std::string HostMenuTitle(int position) {
  if (position < 0 || position >= static_cast<int>(headless_host.menu_titles.size())) return "";
  return headless_host.menu_titles[position];
}
void HostSetMenuTitle(int position, const std::string& title) {
  if (position < 0 || position >= static_cast<int>(headless_host.menu_titles.size())) return;
  headless_host.menu_titles[position] = title;
}
void HostRemoveMenu(int position) {
  if (position < 0 || position >= static_cast<int>(headless_host.menu_titles.size())) return;
  headless_host.menu_titles.erase(headless_host.menu_titles.begin() + position);
}

// ---- Mouse ----
// No clipboard is shared without a desktop: Copy Screen Text keeps the text
// for the run (headless_clipboard), and Paste has nothing to type.
void HostSetClipboardText(const std::string& text) {
  headless_clipboard = text;
}
void HostPasteClipboard() {}

void HostMousePosition(int* x, int* y) {
  *x = headless_host.mouse_x;
  *y = headless_host.mouse_y;
}
void HostShowCursor(bool show) {
  headless_host.cursor_shown = show;
}
