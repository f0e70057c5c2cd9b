/*
 * Sends program messages to the host's message box, with error reports going through the same path
 * as warnings.
 */
#include "shell/messages.h"

// TODO(machine)
std::string ErrorText(int, const std::string& text) { return text; }
void ReportError(int code, const std::string& text) {
  // The answer is dropped, since the default buttons offer only OK.
  ShowMessage(ErrorText(code, text), kWarningCaption, HostIcon::kWarning);
}
HostAnswer ShowMessage(const std::string& text, const std::string& caption, HostIcon icon,
                       HostButtons buttons, HostAnswer default_answer, bool foreground) {
  RestoreCursor();
  return HostMessageBox(caption, text, icon, buttons, default_answer, foreground);
}
void RestoreCursor() {}
