// Messages to the user: ReportError with numeric codes, ShowMessage, and the
// cursor rule (every box first shows the mouse cursor again).
#pragma once
#include <cstdint>
#include <string>

#include "core/events.h"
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
