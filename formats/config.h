// Settings and the configuration file corvale.config with ROM loading.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Session;
struct MemoryMap;

struct Settings {
  bool sound_enabled = false;
  uint8_t window_scale = 1;     // the window's client area: 1x, 2x or 3x the visible area
  uint8_t frame_rate_code = 6;  // 5 = 25 frames per second, 6 = 50
  bool remap_colon = false;
  bool remap_colon_whole_key = false;
  bool drive0_autoboot = false;
  bool rom14_enabled = false;
  bool dip_switches[8] = {};
  bool speed_cap = true;
  bool maintain_aspect = true;
  bool hide_overscan = false;
  bool show_fps = false;
  bool show_status_bar = true;
  uint16_t volume = 100;  // percent, 0-200 (output/volume.h)
  bool run_in_background = false;
  bool disable_clear_memory = false;  // 1001
  bool illegal_alert = false;         // 1003
  bool instant_disc = false;          // 206: disc bytes as fast as the filing system takes them
  bool fast_tape = false;             // 406: tape bytes as fast as the filing system takes them
  bool tools_and_trace_menus = true;  // TOOLSTRACE
  bool rewind = true;                 // keep the machine's past (session/rewind.h)
  uint8_t run_ahead = 0;              // show the frame 0, 1 or 2 frames ahead of the input
  uint64_t trace_file_limit = uint64_t(1) << 30;  // bytes; tracing stops there
};

// corvale.config of the program folder: only a regular file of at most
// kConfigFileLimit bytes is read (a directory, FIFO or device cannot be opened).
// A file that is not there is read as no lines (the images of Roms/ are then
// placed and the file made); the made lines are written back when they change.
bool ReadConfiguration(Session& s, bool first_read);
// The reader on the file's bytes (nothing written).
bool ApplyConfiguration(Session& s, const uint8_t* text, size_t size, bool first_read);
inline constexpr size_t kConfigFileLimit = 1 << 20;
// True when the image loaded whole.
bool LoadRomImage(Session& s, const std::string& name, int slot);
void ClearRomSlots(MemoryMap& mm);
std::string StripLineEnd(const std::string& text);
