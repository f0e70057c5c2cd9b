// A file from the command line, by its extension in any case.
#include "media/open_file.h"

#include <sys/stat.h>

#include <cctype>

#include "core/machine.h"
#include "media/disks.h"
#include "media/save_state.h"
#include "media/tape_image.h"
#include "session/commands.h"
#include "session/messages.h"
#include "session/session.h"

namespace {

// Opens one file at start-up, choosing by lower-cased extension whether it is inserted as a disc
// and booted, inserted as a tape with keys handed back for typing, or loaded as a state. The
// actual work is left to the media functions. The menus are refreshed even when opening fails,
// except for a missing path, which returns first.
std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder, so "/a.b/disc" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void Warn(Session& s, const std::string& text) {
  ShowMessage(s, text, kWarningCaption, HostIcon::kWarning);
}

}  // namespace

bool OpenFileAtStart(Session& s, const std::string& path, std::string* typed) {
  typed->clear();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && stat(path.c_str(), &st) != 0) {
    Warn(s, FileDoesNotExistText(path));
    return false;
  }
  const std::string ext = Extension(path);
  bool ok = false;
  if (ext == "ssd" || ext == "dsd") {
    InsertDiskImageFromPath(s, 0, path);
    // The insertion returns nothing, so success is read back from the drive; checking the path too
    // keeps a disk already there from passing for this one.
    ok = s.disks[0].image_path == path && s.machine->drives[0].loaded;
    if (ok) {
      s.boot_request = false;  // booted here, whatever Auto Boot says
      ok = BootDrive0(s);
    }
  } else if (ext == "uef" || ext == "csw") {
    ok = InsertTapeImage(s, path);
    if (ok) *typed = kTapeStartText;
  } else if (ext == "state") {
    ok = LoadStateFromFile(s, path);
  } else {
    Warn(s,
         "File: " + path +
             " is not a disc image (.ssd, .dsd), a tape image (.uef, .csw) or a state (.state).");
  }
  RefreshMenus(s);
  return ok;
}
