// The headless host (time, messages, windows, boxes, menus, mouse) and the runner.
#include <cstdio>
#include <iostream>

#include "shell/headless/headless.h"
#include "shell/host.h"

// TODO(machine): the headless host and runner.
uint32_t HostNowMs() { return 0; }
void HostSleepMs(uint32_t) {}
uint32_t HostSecondsSeed() { return 0; }
void HostWaitMessage(HostMessage* message) { message->type = HostMessageType::kQuit; }
void HostPostQuit(int) {}
void HostInvalidateWindow(HostWindow) {}
void HostShowWindow(HostWindow, bool) {}
void HostAttachMenu(HostWindow, bool) {}
bool HostHasMenu(HostWindow) { return true; }
HostRect HostWindowRect(HostWindow) { return {}; }
void HostClientSize(HostWindow, int* width, int* height) { *width = 640; *height = 512; }
bool HostWindowIsNormal(HostWindow) { return true; }
bool HostWindowIsMaximised(HostWindow) { return false; }
void HostMoveWindow(HostWindow, int, int, int, int) {}
void HostPresentPicture(HostWindow, const uint32_t*, int, int) {}
void HostSetForeground(HostWindow) {}
std::vector<ShownBox> shown_boxes;

HostAnswer HostMessageBox(const std::string& caption, const std::string& text, HostIcon icon,
                          HostButtons buttons, HostAnswer default_answer, bool) {
  std::cerr << caption << ": " << text << "\n";
  shown_boxes.push_back({caption, text, icon, buttons, default_answer});
  return default_answer;
}
void HostSetMenuCheck(int, bool) {}
bool HostMenuCheck(int) { return false; }
void HostEnableMenuItem(int, bool) {}
bool HostMenuItemEnabled(int) { return true; }
std::string HostMenuTitle(int) { return ""; }
void HostSetMenuTitle(int, const std::string&) {}
void HostRemoveMenu(int) {}
void HostMousePosition(int* x, int* y) { *x = *y = 0; }
void HostShowCursor(bool) {}

void ResetHeadlessHost() {}

int HeadlessMain(const std::vector<std::string>& args) {
  std::string error;
  bool help = false;
  headless_options = HeadlessOptions{};
  if (!ParseHeadlessOptions(args, &headless_options, &error, &help)) {
    std::fprintf(stderr, "corvale-headless: %s\n", error.c_str());
    return 2;
  }
  if (help) {
    std::fputs(HeadlessUsage(), stdout);
    return 0;
  }
  return 0;
}
