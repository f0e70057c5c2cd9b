// Notices: lines the window shows without a box and without holding anything
// up (the host's notice line; the headless host prints them). The start's
// notices come once the first frame is on the screen: the sound device that
// failed (once for a program folder) and the built-in monitor running for
// want of the BBC's operating system.
#pragma once
#include <string>

struct Session;

// The monitor's notice, with the folder the ROM images go in.
std::string MonitorNoticeText(const Session& s);
// Counts a presented frame; the start's notices after the first is painted.
void NoteFramePresented(Session& s);
// After a power-up: the monitor's notice goes once the monitor has.
void UpdateMonitorNotice(Session& s);
