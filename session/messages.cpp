// Messages to the user. Every box first gives back a mouse cursor the run loop
// hid; ReportError turns an error code into its text and box style.
#include "session/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/indicators.h"
#include "session/session.h"

namespace {

// Turns error codes and save results into text and shows them in message boxes. One table gives
// each known code its wording and its severity: ErrorText fills in the wording, and ReportError
// adds the caption and icon. Boxes from ReportError and ReportStaleTemporaries go through
// ShowMessage, which restores the cursor before the box opens and restarts the speed meter once it
// closes. The functions that build text take no session, so they can be used without showing
// anything.
struct ErrorEntry {
  int code;
  const char* text;
  bool abort;
};

// A text may hold %s or %6d, which ErrorText replaces itself; another placeholder would reach the
// user as written. A \r breaks the line.
constexpr ErrorEntry kErrors[] = {
    {kSoundInitFailed, "Sound initialization failed.\r\rSound will be disabled.", false},
    {kInitFailed, "Corvale could not initialize properly.", true},
    {kOutOfMemory, "Corvale needs more RAM.", true},
    {kDiskImageTooLarge, "Disk images cannot be larger than %6d bytes.", false},
    {kDiskAccessBeyondImage, "DFS attempted to read/write beyond disk image data.", false},
    {kSaveTooLarge, "Number of bytes to save is too large.", false},
    {kTapeBufferOverflow, "Tape buffer limits violated.", false},
    {kTapeSaveCrcError, "Tape data CRC error on save.", false},
    {kRomFileTooLarge, "ROM file: %s is larger than 0x4000 bytes.", false},
    {kFileCannotBeOpened, "File: %s cannot be opened. File may be in use or read only.", false},
    {kConfigProblems, "Problems found with corvale.config file.", true},
    {kMosNotLoaded, "MOS ROM was not loaded.", true},
    {kIllegalOpcode, "Illegal opcode executed: %s", false},
};

const ErrorEntry* FindError(int code) {
  for (const ErrorEntry& e : kErrors)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace

std::string ErrorText(int code, const std::string& text) {
  const ErrorEntry* e = FindError(code);
  if (!e) return "Unknown error!";
  // The argument replaces %s as it stands (it is never a format itself).
  std::string out;
  for (const char* p = e->text; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += text;
      ++p;
    } else if (p[0] == '%' && p[1] == '6' && p[2] == 'd') {
      // A 32-bit int needs at most 11 characters and the terminator. The width pads short numbers:
      // "1234" becomes two spaces and 1234, while an empty text gives 204800.
      char number[16];
      // The size limit, given as the text (a disc image format's), else 204800.
      std::snprintf(number, sizeof number, "%6d", text.empty() ? 204800 : std::atoi(text.c_str()));
      out += number;
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string FileDoesNotExistText(const std::string& path) {
  return "File: " + path + " does not exist.";
}

void ReportError(Session& s, int code, const std::string& text) {
  const ErrorEntry* e = FindError(code);
  // A code that is not in the table gets the abort look along with ErrorText's "Unknown error!".
  // The flag chooses only the caption and icon; nothing here ends the run.
  bool abort = !e || e->abort;
  ShowMessage(s, ErrorText(code, text), abort ? kAbortCaption : kWarningCaption,
              abort ? HostIcon::kError : HostIcon::kWarning);
}

HostAnswer ShowMessage(Session& s, const std::string& text, const std::string& caption,
                       HostIcon icon, HostButtons buttons, HostAnswer default_answer,
                       bool foreground) {
  RestoreCursor(s);
  const HostAnswer answer =
      HostMessageBox(caption, text, icon, buttons, default_answer, foreground);
  RestartSpeedMeter(s);  // the machine stood still while the box was up
  return answer;
}

void RestoreCursor(Session& s) {
  // The flag makes a second call do nothing, so the cursor is shown once for each time the session
  // hid it.
  if (!s.cursor_hidden) return;
  HostShowCursor(true);
  s.cursor_hidden = false;
}

std::string ListNames(const std::vector<std::string>& names) {
  constexpr size_t kNamed = 20;
  std::string out;
  // With 23 names, the first 20 are joined by commas and " and 3 more" follows; exactly 20 get no
  // tail, and an empty list gives an empty string.
  for (size_t i = 0; i < names.size() && i < kNamed; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > kNamed) out += " and " + std::to_string(names.size() - kNamed) + " more";
  return out;
}

std::string ListLines(const std::vector<std::string>& lines) {
  constexpr size_t kNamed = 20;
  std::string out;
  for (size_t i = 0; i < lines.size() && i < kNamed; ++i) out += (i ? "\r" : "") + lines[i];
  if (lines.size() > kNamed) out += "\rand " + std::to_string(lines.size() - kNamed) + " more";
  return out;
}

std::string SaveFailureText(const std::string& path, FileWriteStatus status, int error) {
  switch (status) {
    case FileWriteStatus::kDiskFull: return "File: " + path + " cannot be saved. The disk is full.";
    case FileWriteStatus::kFailed:
      // Tested before the general case, since the system's wording for EEXIST would seem to speak
      // of path itself rather than the temporary file.
      if (error == EEXIST)
        return "File: " + path + " cannot be saved: no temporary file could be made beside it.";
      if (error != 0) return "File: " + path + " cannot be saved: " + std::strerror(error) + ".";
      [[fallthrough]];
    default: return ErrorText(kFileCannotBeOpened, path);
  }
}

void ReportStaleTemporaries(Session& s, const std::string& path, const SaveReport& report) {
  if (report.stale_removed.empty()) return;
  ShowMessage(s,
              "Temporary files left beside File: " + path +
                  " by a save that did not finish were removed: " + ListNames(report.stale_removed),
              kWarningCaption, HostIcon::kWarning);
}
