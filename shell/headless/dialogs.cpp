// The headless host's file dialogs, answered by --dialog.
#include "shell/headless/headless.h"
#include "shell/host.h"

// TODO(storage)
bool HostOpenFileDialog(const std::string&, const std::vector<HostFileFilter>&, std::string*) {
  return false;
}
bool HostSaveFileDialog(const std::string&, const std::vector<HostFileFilter>&, const std::string&,
                        bool, std::string*) {
  return false;
}
bool HostFolderDialog(const std::string&, const std::string&, std::string*) { return false; }
