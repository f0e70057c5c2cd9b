// Where the program folders are (XDG): the user's own, made at the first
// start from the built-in default folder that is installed with the program.
#pragma once
#include <string>

// $XDG_DATA_HOME/corvale, else $HOME/.local/share/corvale; empty when neither
// is set (or XDG_DATA_HOME is not an absolute path and HOME is not set).
std::string UserProgramFolder();
// The built-in default folder of the program whose executable is at
// executable_path: "program" beside it in a build, "../share/corvale/default"
// from it once installed. Empty when neither holds a corvale.config.
std::string DefaultProgramFolder(const std::string& executable_path);
// This process's executable (from /proc/self/exe).
std::string ExecutablePath();
// Copies every file and folder of from that is missing in to (to and its
// parents made first); nothing that is there is ever overwritten. False with
// *error naming what could not be made.
bool CompleteFolderFrom(const std::string& from, const std::string& to, std::string* error);
