// Temporary files beside a file that is being replaced. A temporary's name
// is the file's name, ".corvale-save-" and twelve random hexadecimal digits,
// tried until one is free, so two saves never meet on one name whatever was
// left behind. Its writer holds an advisory lock on it until it is renamed
// over the file or removed, so a temporary that nobody holds is one a save
// never finished (the program was killed, the machine lost power): the next
// save of the same file removes those, in the older forms too (the name and
// ".corvale-save", then nothing or a number 1-99).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

inline constexpr const char* kTemporarySuffix = ".corvale-save";

// openat, again when a signal interrupted it.
int OpenRetrying(int folder, const char* name, int flags, mode_t mode = 0);

// A fresh temporary name for the file called name.
std::string TemporaryName(const std::string& name);
// Whether entry is a temporary of the file called name, in any of the forms
// the program has made.
bool IsTemporaryNameOf(const std::string& entry, const std::string& name);

// Creates a temporary for the file called name inside the open folder:
// exclusively (nothing existing is followed or overwritten), with the mode,
// and locked. The descriptor, or -1 with errno set when no temporary could
// be made; *temporary is its name.
int CreateTemporaryFile(int folder, const std::string& name, mode_t mode, std::string* temporary);

// Removes the temporaries of the file called name that no save holds: regular
// files (a link of that name is left alone) whose lock is free. The names
// removed, in listing order.
std::vector<std::string> RemoveStaleTemporaries(int folder, const std::string& name);
