/*
 * Holds the shared settings and the program folder, and builds paths by putting the host's
 * separator between folder and name.
 */
#include "shell/config.h"

#include "shell/host.h"

Settings settings;
std::string program_folder;

void InitSettings() { settings = Settings{}; }
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + HostPathSeparator() + name;
}
std::string ProgramPath(const std::string& name) { return JoinPath(program_folder, name); }
// TODO(machine)
bool ReadConfiguration(bool) { return true; }
void LoadRomImage(const std::string&, int) {}
void ClearRomSlots() {}
// Cuts at the first CR or LF, so "A\r\nB" gives "A"; text with neither comes back whole.
std::string StripLineEnd(const std::string& text) {
  size_t n = text.find_first_of("\r\n");
  return n == std::string::npos ? text : text.substr(0, n);
}
