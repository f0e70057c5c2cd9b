// A file named on the desktop program's command line, opened as the user
// would: a disc image goes into drive 0 and is booted as SHIFT+BREAK boots
// it, a tape image goes into the deck and *TAPE and CHAIN"" are typed, a
// state is loaded.
#pragma once
#include <string>

struct Session;

// After the start's power-up. *typed gets what the host is to type for the
// machine (after its operating system has started), if anything. False, with
// a message, when the file is not there or not a kind the program opens.
bool OpenFileAtStart(Session& s, const std::string& path, std::string* typed);
// The keys typed for a tape image.
inline constexpr const char* kTapeStartText = "*TAPE\nCHAIN\"\"\n";
