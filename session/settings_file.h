// Settings kept between starts in corvale.settings, beside corvale.config:
// every setting the menus change (sound and its volume, speed cap, window
// size and full screen, frame rate, the picture's options, the status bar,
// instant disc and fast tape, the keyboard and joystick options, the
// overlays), the recent disks, each
// dialog's last folder and the notices already given for the folder. The
// program writes the whole file (atomically) whenever one of them changes;
// corvale.config is never written for them. A setting that corvale.config
// also gives (SYSTEM SOUND and the like) keeps the configuration's value
// when that line was changed since the settings were saved.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "formats/config.h"

struct Session;

inline constexpr const char* kSettingsFileName = "corvale.settings";
inline constexpr size_t kRecentDisks = 6;

struct KeptState {
  bool enabled = false;    // the desktop program keeps settings; the headless one does not
  bool restored = false;   // nothing is written before the file has been read
  std::string saved_text;  // the file as last read or written
  Settings configured{};   // the settings as corvale.config's first read gave them
  std::vector<std::string> recent_disks;              // newest first
  std::map<std::string, std::string> dialog_folders;  // by the dialog's title
  bool sound_warned = false;                          // the sound failure was told for this folder
};

// After the first power-up: the kept settings over the configured ones.
void RestoreKeptSettings(Session& s);
// Writes the file when anything kept has changed since it was last written.
void SaveKeptSettings(Session& s);
// The file's text for the session as it is now.
std::string KeptSettingsText(const Session& s);
// Reads the text's settings into the session (RestoreKeptSettings' work).
void ApplyKeptSettingsText(Session& s, const std::string& text);
// A disk image went into a drive: first in the recent list.
void NoteRecentDisk(Session& s, const std::string& path);
