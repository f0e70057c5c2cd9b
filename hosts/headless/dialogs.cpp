// The headless host's file dialogs. Each dialog takes the next --dialog
// answer in turn (a path, or a folder for the folder chooser); with none
// left it is cancelled. Every dialog's title goes to stderr so a run shows
// which dialogs it met.
#include "hosts/headless/dialogs.h"

#include <cstdio>

#include "files/folders.h"
#include "hosts/headless/headless.h"

std::vector<ShownDialog> shown_dialogs;

namespace {

bool Answer(ShownDialog dialog, std::string* path) {
  std::vector<std::string>& answers = headless_options.dialog_answers;
  dialog.answered = !answers.empty();
  if (dialog.answered) {
    *path = answers.front();
    answers.erase(answers.begin());
    std::fprintf(stderr, "%s dialog: %s -> %s\n", dialog.kind.c_str(), dialog.title.c_str(),
                 path->c_str());
  } else {
    std::fprintf(stderr, "%s dialog: %s (cancelled)\n", dialog.kind.c_str(), dialog.title.c_str());
  }
  shown_dialogs.push_back(dialog);
  return shown_dialogs.back().answered;
}

std::string Initial(const HostFileDialog& d) {
  if (d.name.empty()) return d.folder;
  return d.folder.empty() ? d.name : d.folder + "/" + d.name;
}

}  // namespace

bool HostOpenFileDialog(const HostFileDialog& d, std::string* path) {
  return Answer({"Open", d.title, d.filters, Initial(d), false}, path);
}

// The answer is given the dialog's extension when it has none, as a typed
// name would be.
bool HostSaveFileDialog(const HostFileDialog& d, std::string* path) {
  if (!Answer({"Save", d.title, d.filters, Initial(d), true}, path)) return false;
  *path = WithDefaultExtension(*path, d.extension);
  return true;
}

bool HostFolderDialog(const std::string& title, const std::string& initial_folder,
                      std::string* path) {
  return Answer({"Folder", title, {}, initial_folder, false}, path);
}
