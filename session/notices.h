// The start's notices, in the status bar (session/indicators.h): shown
// without a box and without holding anything up, once the first frame is on
// the screen: the sound device that failed (once for a program folder, for a
// few seconds) and, while it runs, the built-in monitor standing in for the
// BBC's operating system.
#pragma once
#include <string>

struct Session;

// The monitor's notice, with the folder the ROM images go in.
std::string MonitorNoticeText(const Session& s);
// The sound failure's notice: the failure's message on one line.
std::string SoundFailureNoticeText();
// Counts a presented frame; the start's notices after the first is painted.
void NoteFramePresented(Session& s);
// After a power-up: the monitor's notice goes once the monitor has.
void UpdateMonitorNotice(Session& s);
