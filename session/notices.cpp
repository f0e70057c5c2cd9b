// The start's notices, after the first frame: the host paints a presented
// frame before the next frame end, so the second presented frame's end comes
// after the first paint in either host.
#include "session/notices.h"

#include <algorithm>

#include "core/events.h"
#include "session/indicators.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings_file.h"

std::string MonitorNoticeText(const Session& s) {
  return "Built-in monitor: put the BBC's ROM images in " + ProgramPath(s, "Roms") +
         ", or use System > ROMs..., to run BBC software.";
}

std::string SoundFailureNoticeText() {
  std::string text = ErrorText(kSoundInitFailed, "");
  text.erase(
      std::unique(text.begin(), text.end(), [](char a, char b) { return a == '\r' && b == '\r'; }),
      text.end());
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

void NoteFramePresented(Session& s) {
  if (s.notice_countdown <= 0 || --s.notice_countdown > 0) return;
  if (s.sound.warning_due && !s.kept.sound_warned) {
    ShowNotice(s, SoundFailureNoticeText());
    s.kept.sound_warned = true;
    SaveKeptSettings(s);
  }
  // Shown once no other notice is.
  if (s.loaded_roms.os_is_monitor) SetStandingNotice(s, MonitorNoticeText(s));
}

void UpdateMonitorNotice(Session& s) {
  if (s.loaded_roms.os_is_monitor || s.status.standing != MonitorNoticeText(s)) return;
  SetStandingNotice(s, "");
}
