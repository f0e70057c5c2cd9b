// corvale.settings: one line a setting, "KEY value", in a fixed order; the
// recent disks as RECENT lines and the dialogs' folders as FOLDER lines
// ("FOLDER title|folder"); SEEN lines hold corvale.config's values at the
// time of the save, so a line changed there since wins over the kept one.
#include "session/settings_file.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/machine.h"
#include "files/safe_file.h"
#include "output/volume.h"
#include "session/commands.h"
#include "session/session.h"

namespace {

// Turns the session's menu settings into lines of text and back, driven by one table whose rows
// pair a key with functions that read and set the value. At the start the configuration's settings
// are copied first, then the kept text is parsed and laid over them, and what depends on the
// result is refreshed. Later saves rebuild the whole text and write it only when it differs from
// the last text known. Saving does nothing until the restore has run, so the restore must come
// first.
struct KeptSetting {
  const char* key;
  int (*get)(const Session&);
  void (*set)(Session&, int);
  int (*configured)(const Settings&);  // nullptr: corvale.config does not give it
};

// Expands to two table entries, the reader and the setter, so a row needs only one FLAG. Any
// nonzero number in the file turns the flag on.
#define FLAG(field)                                        \
  [](const Session& s) -> int { return s.field ? 1 : 0; }, \
      [](Session& s, int v) { s.field = v != 0; }
#define CONFIGURED(field) [](const Settings& t) -> int { return static_cast<int>(t.field); }

// The rows' order is the order of the lines written. A new row's reader must give 0 to 9999, since
// ParseNumber accepts nothing else, and its key can't contain a space or be RECENT, FOLDER or
// SEEN, which the parser takes first.
const KeptSetting kKept[] = {
    {"SOUND", FLAG(settings.sound_enabled), CONFIGURED(sound_enabled)},
    {"SPEEDCAP", FLAG(settings.speed_cap), nullptr},
    {"RUNINBACKGROUND", FLAG(settings.run_in_background), nullptr},
    {"ROM14", FLAG(settings.rom14_enabled), CONFIGURED(rom14_enabled)},
    {"WINDOWSIZE", [](const Session& s) -> int { return s.settings.window_scale; },
     [](Session& s, int v) {
       // A number outside the range falls back to 1 rather than to the nearest bound: 7 gives 1,
       // not 3.
       s.settings.window_scale = static_cast<uint8_t>(v >= 1 && v <= 3 ? v : 1);
     },
     CONFIGURED(window_scale)},
    {"FRAMES", [](const Session& s) -> int { return s.settings.frame_rate_code == 5 ? 25 : 50; },
     [](Session& s, int v) { s.settings.frame_rate_code = v == 25 ? 5 : 6; },
     [](const Settings& t) -> int { return t.frame_rate_code == 5 ? 25 : 50; }},
    {"HIDEOVERSCAN", FLAG(settings.hide_overscan), nullptr},
    {"MAINTAINASPECT", FLAG(settings.maintain_aspect), nullptr},
    {"SHOWFPS", FLAG(settings.show_fps), nullptr},
    {"SHOWSTATUSBAR", FLAG(settings.show_status_bar), nullptr},
    {"VOLUME", [](const Session& s) -> int { return s.settings.volume; },
     [](Session& s, int v) {
       // A step of the menu's, else the default.
       s.settings.volume =
           static_cast<uint16_t>(v <= kVolumeMaxPercent && v % kVolumeStepPercent == 0 ? v : 100);
     },
     nullptr},
    {"SCREEN",
     [](const Session& s) -> int {
       // 0 is any window but the full screen, 1 the full screen with a menu, 2 the full screen
       // without one.
       if (s.current_window != HostWindow::kFullScreen) return 0;
       return HostHasMenu(HostWindow::kFullScreen) ? 1 : 2;
     },
     [](Session& s, int v) {
       // The value is replayed as a number of toggles, so 2 calls ToggleScreen twice; the second
       // bound stops a larger number, such as 9, at two as well.
       for (int i = 0; i < v && i < 2; ++i) ToggleScreen(s);
     },
     nullptr},
    {"FASTCAT", FLAG(fast_catalogue), nullptr},
    {"FASTTAPE", FLAG(settings.fast_tape), nullptr},
    {"AUTOBOOT", FLAG(settings.drive0_autoboot), CONFIGURED(drive0_autoboot)},
    {"INSTANTDISC", FLAG(settings.instant_disc), nullptr},
    {"REMAPCOLON", FLAG(settings.remap_colon), CONFIGURED(remap_colon)},
    {"REMAPCOLONWHOLEKEY", FLAG(settings.remap_colon_whole_key), CONFIGURED(remap_colon_whole_key)},
    {"ZXKEYS", FLAG(machine->keyboard.zx_keys), nullptr},
    {"EMULATEJOYSTICK", FLAG(machine->keyboard.emulate_joystick), nullptr},
    {"SHOWJOYSTICKINPUTS", FLAG(overlays.show_joystick_inputs), nullptr},
    {"SHOWCPU", FLAG(overlays.show_cpu), nullptr},
    {"SHOWVIA", FLAG(overlays.show_via), nullptr},
    {"SHOWCRTC", FLAG(overlays.show_crtc), nullptr},
    {"SHOWPALETTE", FLAG(overlays.show_palette), nullptr},
    {"SHOWULA", FLAG(overlays.show_ula), nullptr},
    {"SHOWSOUND", FLAG(overlays.show_sound), nullptr},
    {"ILLEGALALERT", FLAG(settings.illegal_alert), nullptr},
    {"REWIND", FLAG(settings.rewind), nullptr},
    {"RUNAHEAD", [](const Session& s) -> int { return s.settings.run_ahead; },
     [](Session& s, int v) {
       s.settings.run_ahead = static_cast<uint8_t>(v >= 0 && v <= 2 ? v : 0);
     },
     nullptr},
    {"SOUNDWARNED", FLAG(kept.sound_warned), nullptr},
};

#undef FLAG
#undef CONFIGURED

// Gives nullptr for a key not in the table, which makes the parser skip that line.
const KeptSetting* FindKept(const std::string& key) {
  for (const KeptSetting& k : kKept)
    if (key == k.key) return &k;
  return nullptr;
}

std::string Trimmed(const std::string& line) {
  // Stripping \r too lets a file with CRLF line ends parse the same. On a blank line both searches
  // give npos, so testing one is enough.
  size_t a = line.find_first_not_of(" \t\r\n"), b = line.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : line.substr(a, b - a + 1);
}

// At most four digits and no sign, so atoi can't overflow and the setters never see a negative
// number. On failure *value is left as it was.
bool ParseNumber(const std::string& word, int* value) {
  if (word.empty() || word.size() > 4 ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *value = std::atoi(word.c_str());
  return true;
}

}  // namespace

// The text doubles as the test for a change, so the same state must always give the same text.
// SEEN lines come from the copy of the configuration's settings, not from the current ones, which
// the menus may have changed.
std::string KeptSettingsText(const Session& s) {
  std::string text =
      "// Corvale's settings as the menus left them, written by the program whenever one\n"
      "// changes. A line of corvale.config changed since wins over its setting here.\n";
  for (const KeptSetting& k : kKept)
    text += std::string(k.key) + " " + std::to_string(k.get(s)) + "\n";
  for (const KeptSetting& k : kKept)
    if (k.configured)
      text += std::string("SEEN ") + k.key + " " + std::to_string(k.configured(s.kept.configured)) +
              "\n";
  for (const std::string& path : s.kept.recent_disks) text += "RECENT " + path + "\n";
  for (const auto& [title, folder] : s.kept.dialog_folders)
    if (!folder.empty()) text += "FOLDER " + title + "|" + folder + "\n";
  return text;
}

void ApplyKeptSettingsText(Session& s, const std::string& text) {
  struct Value {
    const KeptSetting* setting;
    int value;
  };
  // Values are collected first and set after the loop, because the SEEN lines that decide whether
  // they count come later in the file.
  std::vector<Value> values;
  std::map<std::string, int> seen;
  std::vector<std::string> recent;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(at, end - at));
    // With no final newline this goes one past the text's size, which ends the loop.
    at = end + 1;
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space), rest = Trimmed(line.substr(space + 1));
    int v = 0;
    if (key == "RECENT") {
      // The first of two equal paths stays, which keeps the list's newest-first order.
      if (!rest.empty() && recent.size() < kRecentDisks &&
          std::find(recent.begin(), recent.end(), rest) == recent.end())
        recent.push_back(rest);
    } else if (key == "FOLDER") {
      // Splits at the first bar, so a folder may contain one but a title can't.
      const size_t bar = rest.find('|');
      if (bar != std::string::npos && bar > 0 && bar + 1 < rest.size())
        s.kept.dialog_folders[rest.substr(0, bar)] = rest.substr(bar + 1);
    } else if (key == "SEEN") {
      const size_t gap = rest.find(' ');
      if (gap != std::string::npos && ParseNumber(Trimmed(rest.substr(gap + 1)), &v))
        seen[rest.substr(0, gap)] = v;
    } else if (const KeptSetting* k = FindKept(key); k && ParseNumber(rest, &v)) {
      values.push_back({k, v});
    }
  }
  for (const Value& v : values) {
    // corvale.config's line changed since the save: the configuration's value stays.
    if (v.setting->configured) {
      auto it = seen.find(v.setting->key);
      // With WINDOWSIZE 3 and SEEN WINDOWSIZE 1, a configuration now giving 2 differs from 1, so 2
      // stays; one still giving 1 lets the 3 in. Without a SEEN line the kept value is applied.
      if (it != seen.end() && it->second != v.setting->configured(s.kept.configured)) continue;
    }
    v.setting->set(s, v.value);
  }
  // These come after all the setters, whatever the order of the lines: sound can't be on without
  // an output, and of the two colon remappings only the first stays if both were set.
  if (!s.sound.available) s.settings.sound_enabled = false;
  if (s.settings.remap_colon) s.settings.remap_colon_whole_key = false;
  s.kept.recent_disks = recent;
}

void RestoreKeptSettings(Session& s) {
  // Must be taken before the kept text changes the settings: both the comparison with SEEN and the
  // SEEN lines written later rely on it.
  s.kept.configured = s.settings;
  if (!s.kept.enabled) return;
  std::vector<uint8_t> bytes;
  // A file that can't be read leaves the configuration's settings in force; the steps below still
  // run, so later saves work.
  if (ReadRegularFile(ProgramPath(s, kSettingsFileName), 1 << 20, &bytes) == FileReadStatus::kOk) {
    const std::string text(bytes.begin(), bytes.end());
    ApplyKeptSettingsText(s, text);
  }
  // What the first power-up did with the settings it had, done again.
  if (!s.settings.rom14_enabled) {
    std::fill(s.machine->memory_map.slots[14], s.machine->memory_map.slots[14] + 100, 0);
    MemoryChanged(s.machine->memory_map);
  }
  const OverlayState& o = s.overlays;
  // The setters write the six flags one by one, so their summary is worked out again here.
  s.overlays.overlays_on =
      o.show_cpu || o.show_via || o.show_crtc || o.show_palette || o.show_ula || o.show_sound;
  s.presentation.geometry_dirty = true;
  SyncMachineOptions(s);
  AttendAll(*s.machine);
  // Taken after everything is applied, so a run that changes nothing writes nothing.
  s.kept.saved_text = KeptSettingsText(s);
  s.kept.restored = true;
  RefreshMenus(s);
}

void SaveKeptSettings(Session& s) {
  // Not before the start's read (the configuration's DRIVE lines insert
  // their disks before it).
  if (!s.kept.enabled || !s.kept.restored) return;
  const std::string text = KeptSettingsText(s);
  if (text == s.kept.saved_text) return;
  // saved_text moves on only when the write succeeded, so after a failure the next call tries
  // again even if no setting changed since.
  if (ReplaceFileAtomically(ProgramPath(s, kSettingsFileName),
                            reinterpret_cast<const uint8_t*>(text.data()),
                            text.size()) == FileWriteStatus::kOk)
    s.kept.saved_text = text;
}

void NoteRecentDisk(Session& s, const std::string& path) {
  std::vector<std::string>& recent = s.kept.recent_disks;
  // Removing the path first moves a disk already listed to the front instead of listing it twice;
  // the resize then drops the oldest.
  recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
  recent.insert(recent.begin(), path);
  if (recent.size() > kRecentDisks) recent.resize(kRecentDisks);
  SaveKeptSettings(s);
}
