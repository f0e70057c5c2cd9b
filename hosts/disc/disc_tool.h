// corvale-disc: a command-line tool for DFS disc images (.ssd, .dsd): new,
// list, get, put, delete, rename, title, boot, lock, unlock, compact. The
// catalogue logic is the emulator's (storage/dfs_catalogue.h); images are
// checked as the emulator checks them and written through the atomic save
// (files/safe_file.h), so a failed write never damages an image.
#pragma once
#include <string>
#include <vector>

// Exit status: 0 done, 1 the operation was refused or failed (the reason on
// err), 2 a usage error.
int RunDiscTool(const std::vector<std::string>& args, std::string* out, std::string* err);
const char* DiscToolUsage();
