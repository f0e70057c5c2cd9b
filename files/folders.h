// What the file system says of a path and a folder (POSIX).
#pragma once
#include <string>
#include <vector>

constexpr char kPathSeparator = '/';

// The read-only attribute: a file nobody may write, or one this user may not.
bool FileIsReadOnly(const std::string& path);
// The path made absolute (from the current directory) and lexically
// normal: no "." or ".." parts, no doubled or trailing separators.
std::string AbsolutePath(const std::string& path);
// How a state stores a path: relative to the program folder when it lies
// inside it, else absolute.
std::string PathForState(const std::string& path, const std::string& program_folder);
// Regular files of a folder, sorted by name; false when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>* files);
// Whether a folder exists.
bool FolderExists(const std::string& folder);
// The folder part of a path ("" for a bare name).
std::string FolderOf(const std::string& path);
// The path with extension (".state") added when its file name has none.
std::string WithDefaultExtension(const std::string& path, const std::string& extension);
