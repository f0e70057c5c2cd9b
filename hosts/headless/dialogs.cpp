// The headless host's file and table dialogs. Each dialog takes the next
// --dialog answer in turn (a path, a folder for the folder chooser, paths
// joined by ':' for a choice of several files, a row number for a table to
// choose from); with none left it is cancelled. A table only to read takes
// no answer. Every dialog's title goes to stderr so a run shows which
// dialogs it met.
#include "hosts/headless/dialogs.h"

#include <cstdio>
#include <cstdlib>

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

bool HostOpenFilesDialog(const HostFileDialog& d, std::vector<std::string>* paths) {
  std::string answer;
  paths->clear();
  if (!Answer({"Open Files", d.title, d.filters, Initial(d), false}, &answer)) return false;
  size_t start = 0;
  while (start <= answer.size()) {
    size_t end = answer.find(':', start);
    if (end == std::string::npos) end = answer.size();
    if (end > start) paths->push_back(answer.substr(start, end - start));
    start = end + 1;
  }
  return !paths->empty();
}

int HostTableDialog(const HostTable& table) {
  ShownDialog dialog{"Table", table.title, {}, "", false};
  dialog.table = table;
  if (table.choose.empty()) {
    std::fprintf(stderr, "Table dialog: %s (%zu rows)\n", table.title.c_str(), table.rows.size());
    shown_dialogs.push_back(dialog);
    return -1;
  }
  std::string answer;
  if (!Answer(dialog, &answer)) return -1;
  char* end = nullptr;
  const long row = std::strtol(answer.c_str(), &end, 10);
  if (answer.empty() || *end != '\0' || row < 0 || row >= static_cast<long>(table.rows.size()))
    return -1;
  return static_cast<int>(row);
}
