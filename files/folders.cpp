/*
 * Answers questions about paths, partly by asking the file system and partly by working on the
 * text alone. The checks and the listing use stat, so a symbolic link counts as what it points to.
 * PathForState builds on AbsolutePath for both of its arguments, so that they compare as plain
 * text. No state is kept between calls.
 */
#include "files/folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

// The read-only attribute: a file nobody may write (no write permission bit
// at all, which holds for the superuser too), or one this user may not write.
bool FileIsReadOnly(const std::string& path) {
  struct stat st;
  // A path that cannot be examined, such as a missing file, is not reported as read-only.
  if (stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* files) {
  files->clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    struct stat st;
    if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files->push_back(name);
  }
  closedir(dir);
  std::sort(files->begin(), files->end());  // a stable listing order on every host
  return true;
}

std::string AbsolutePath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    std::vector<char> buffer(4096);
    const std::string here = getcwd(buffer.data(), buffer.size()) ? buffer.data() : ".";
    full = here + "/" + full;
  }
  // Purely textual, links are not resolved: "/a/b/../c/" becomes "/a/c/", and the loop then cuts
  // it to "/a/c".
  std::string normal = std::filesystem::path(full).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string PathForState(const std::string& path, const std::string& program_folder) {
  const std::string full = AbsolutePath(path);
  std::string root = AbsolutePath(program_folder);
  // The added separator makes the prefix test end at a whole folder name: with root "/p/", "/p/x"
  // gives "x" while "/p2/x" stays absolute.
  if (root != "/") root += '/';
  if (full.size() > root.size() && full.compare(0, root.size(), root) == 0)
    return full.substr(root.size());
  return full;
}

bool FolderExists(const std::string& folder) {
  struct stat st;
  return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind(kPathSeparator);
  if (slash == std::string::npos) return "";
  // For "/x" the folder is the root itself, not an empty string.
  return slash == 0 ? std::string(1, kPathSeparator) : path.substr(0, slash);
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  if (extension.empty() || path.empty() || path.back() == kPathSeparator) return path;
  const size_t slash = path.rfind(kPathSeparator);
  const size_t dot = path.rfind('.');
  // A name's leading dot (".state" alone, a hidden file) is not an extension.
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // A dot in a folder name does not count: in "a.b/disc" the dot is at 1 and the name starts at 4,
  // so the extension is added.
  if (dot != std::string::npos && dot > name_start) return path;
  return path + extension;
}
