// The file dialogs the headless host showed, in order (tests read it).
#pragma once
#include <string>
#include <vector>

#include "session/host.h"

struct ShownDialog {
  std::string kind;  // "Open", "Open Files", "Save", "Folder" or "Table"
  std::string title;
  std::vector<HostFileFilter> filters;
  std::string initial;  // the preset path or opening folder
  bool confirm_overwrite = false;
  bool answered = false;
  HostTable table{};  // a table dialog's contents
};
extern std::vector<ShownDialog> shown_dialogs;
