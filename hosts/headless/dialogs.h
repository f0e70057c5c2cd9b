// The file dialogs the headless host showed, in order (tests read it).
#pragma once
#include <string>
#include <vector>

#include "session/host.h"

struct ShownDialog {
  std::string kind;  // "Open", "Save" or "Folder"
  std::string title;
  std::vector<HostFileFilter> filters;
  std::string initial;  // the preset path or opening folder
  bool confirm_overwrite = false;
  bool answered = false;
};
extern std::vector<ShownDialog> shown_dialogs;
