// What the storage sources need from the rest of the program, for the fuzz
// targets that are built from those sources alone: the state records they
// touch, and quiet stand-ins for messages, menus, dialogs and tracing.
#include <string>

#include "core/cpu.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/run_loop.h"
#include "diag/trace_log.h"
#include "input/keyboard.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/host.h"
#include "shell/messages.h"

MemoryMap memory_map;
Cpu6502 cpu;
InterruptState interrupts;
RunLoopState run_loop;
TraceLog trace_log;
Settings settings;
std::string program_folder;
KeyboardState keyboard;

int fuzz_messages_shown = 0;

bool PowerUp() {
  return true;
}
void SetMenuCheck(int, bool) {}
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + HostPathSeparator() + name;
}
std::string ProgramPath(const std::string& name) {
  return JoinPath(program_folder, name);
}
void TraceLinef(const char*, ...) {}
std::string ErrorText(int, const std::string& text) {
  return text;
}
void ReportError(int, const std::string&) {
  ++fuzz_messages_shown;
}
HostAnswer ShowMessage(const std::string&, const std::string&, HostIcon, HostButtons,
                       HostAnswer default_answer, bool) {
  ++fuzz_messages_shown;
  return default_answer;
}
uint32_t HostNowMs() {
  return 0;
}
void HostEnableMenuItem(int, bool) {}
void HostSetMenuTitle(int, const std::string&) {}
bool HostOpenFileDialog(const std::string&, const std::vector<HostFileFilter>&, std::string*) {
  return false;
}
bool HostSaveFileDialog(const std::string&, const std::vector<HostFileFilter>&, const std::string&,
                        bool, std::string*) {
  return false;
}
bool HostFolderDialog(const std::string&, const std::string&, std::string*) {
  return false;
}
