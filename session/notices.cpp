// The start's notices, after the first frame: the host paints a presented
// frame before the next frame end, so the second presented frame's end comes
// after the first paint in either host.
#include "session/notices.h"

#include <algorithm>

#include "core/events.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings_file.h"

namespace {

void Show(const Session& s) {
  std::string text;
  for (const std::string& line : s.notices) text += (text.empty() ? "" : "\n") + line;
  HostShowNotice(text);
}

}  // namespace

std::string MonitorNoticeText(const Session& s) {
  return "Built-in monitor: put the BBC's ROM images in " + ProgramPath(s, "Roms") +
         ", or use System > ROMs..., to run BBC software.";
}

void NoteFramePresented(Session& s) {
  if (s.notice_countdown <= 0 || --s.notice_countdown > 0) return;
  if (s.sound.warning_due && !s.kept.sound_warned) {
    std::string text = ErrorText(kSoundInitFailed, "");
    text.erase(std::unique(text.begin(), text.end(),
                           [](char a, char b) { return a == '\r' && b == '\r'; }),
               text.end());
    std::replace(text.begin(), text.end(), '\r', ' ');
    s.notices.push_back(text);
    s.kept.sound_warned = true;
    SaveKeptSettings(s);
  }
  if (s.loaded_roms.os_is_monitor) s.notices.push_back(MonitorNoticeText(s));
  if (!s.notices.empty()) Show(s);
}

void UpdateMonitorNotice(Session& s) {
  if (s.loaded_roms.os_is_monitor) return;
  const std::string monitor = MonitorNoticeText(s);
  const auto it = std::find(s.notices.begin(), s.notices.end(), monitor);
  if (it == s.notices.end()) return;
  s.notices.erase(it);
  Show(s);
}
