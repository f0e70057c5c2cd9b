// Messages to the user: ReportError with numeric codes, ShowMessage, and the
// cursor rule (every box first shows the mouse cursor again).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/events.h"
#include "files/safe_file.h"
#include "session/host.h"

struct Session;

inline constexpr const char* kWarningCaption = "Corvale: Warning Message";
inline constexpr const char* kAbortCaption = "Corvale: Abort Message";

std::string ErrorText(int code, const std::string& text);
// "File: <path> does not exist." (a file that exists but cannot be opened
// gets kFileCannotBeOpened's text).
std::string FileDoesNotExistText(const std::string& path);
void ReportError(Session& s, int code, const std::string& text = "");
HostAnswer ShowMessage(Session& s, const std::string& text, const std::string& caption,
                       HostIcon icon, HostButtons buttons = HostButtons::kOk,
                       HostAnswer default_answer = HostAnswer::kOk, bool foreground = false);
void RestoreCursor(Session& s);

// Names in a message: the first twenty, then how many more.
std::string ListNames(const std::vector<std::string>& names);
// The same as lines of a message, one a line.
std::string ListLines(const std::vector<std::string>& lines);
// What a failed save of the file at path says: the disk is full, it cannot
// be opened (read-only, in use, not a file), or the system's own reason.
std::string SaveFailureText(const std::string& path, FileWriteStatus status, int error);
// The temporaries of earlier saves of path that never finished, which the
// last save removed, said in a warning (nothing when there were none).
void ReportStaleTemporaries(Session& s, const std::string& path, const SaveReport& report);
