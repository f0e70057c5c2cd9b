// Messages to the user: ReportError with numeric codes, ShowMessage, and the
// cursor rule (every box first shows the mouse cursor again).
#pragma once
#include <cstdint>
#include <string>

#include "shell/host.h"

enum ErrorCode : uint8_t {
  kSoundInitFailed = 129,
  kInitFailed = 132,
  kOutOfMemory = 133,
  kSoundDataNotFound = 134,
  kDiskImageTooLarge = 136,
  kDiskAccessBeyondImage = 138,
  kSaveTooLarge = 139,
  kTapeBufferOverflow = 141,
  kTapeSaveCrcError = 142,
  kRomFileTooLarge = 143,
  kFileCannotBeOpened = 144,
  kConfigProblems = 145,
  kMosNotLoaded = 146,
  kIllegalOpcode = 147,
};

inline constexpr const char* kWarningCaption = "Corvale: Warning Message";
inline constexpr const char* kAbortCaption = "Corvale: Abort Message";

std::string ErrorText(int code, const std::string& text);
void ReportError(int code, const std::string& text = "");
HostAnswer ShowMessage(const std::string& text, const std::string& caption, HostIcon icon,
                       HostButtons buttons = HostButtons::kOk,
                       HostAnswer default_answer = HostAnswer::kOk, bool foreground = false);
void RestoreCursor();
