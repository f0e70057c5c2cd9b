// The XDG data folder and the first start's copy of the default folder.
#include "files/program_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string UserProgramFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and HOME is tried instead.
  if (data && data[0] == '/') return std::string(data) + "/corvale";
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.local/share/corvale";
  return "";
}

std::string ExecutablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the string is built from the returned length.
  return std::string(buffer, static_cast<size_t>(n));
}

std::string DefaultProgramFolder(const std::string& executable_path) {
  const fs::path folder = fs::path(executable_path).parent_path();
  std::error_code ec;
  // The first candidate with a corvale.config wins: for "/usr/bin/corvale" that is
  // "/usr/bin/program", then "/usr/share/corvale/default".
  for (const fs::path& candidate :
       {folder / "program", folder.parent_path() / "share" / "corvale" / "default"}) {
    if (fs::is_regular_file(candidate / "corvale.config", ec))
      return fs::weakly_canonical(candidate, ec).string();
  }
  return "";
}

bool CompleteFolderFrom(const std::string& from, const std::string& to, std::string* error) {
  std::error_code ec;
  fs::create_directories(to, ec);
  // Judged by the result, not by ec, so a folder that was there already passes.
  if (!fs::is_directory(to, ec)) {
    *error = "Folder: " + to + " cannot be made.";
    return false;
  }
  fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end;
  if (ec) {
    *error = "Folder: " + from + " cannot be read.";
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    // The walk reaches a folder before its contents, so a target's parent is in place by its turn.
    // A folder already in to is skipped below but still walked into, which fills in what it lacks.
    const fs::path target = fs::path(to) / fs::relative(it->path(), from, ec);
    if (ec) break;
    // Never overwritten, nor followed: a name that is there in any form stays.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (it->is_directory(ec)) {
      fs::create_directory(target, ec);
    } else if (it->is_regular_file(ec)) {
      fs::copy_file(it->path(), target, fs::copy_options::none, ec);
    }
    // Stops at the first failure and keeps what was copied; a later call skips those names and
    // goes on with the rest.
    if (ec) {
      *error = "File: " + target.string() + " cannot be made.";
      return false;
    }
  }
  // Catches errors of the walk itself, which leave the loop with ec still set.
  if (ec) {
    *error = "Folder: " + from + " cannot be read.";
    return false;
  }
  return true;
}
