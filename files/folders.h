// What the file system says of a path and a folder (POSIX).
#pragma once
#include <string>
#include <vector>

constexpr char kPathSeparator = '/';

// The read-only attribute: a file nobody may write, or one this user may not.
bool FileIsReadOnly(const std::string& path);
// Regular files of a folder, sorted by name; false when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>* files);
