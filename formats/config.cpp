// Settings and corvale.config. The configuration names the ROM image of each
// sideways slot and of the operating-system area (files in Roms/), the slot
// types and DIP switches (read at every power-up), and, at the first read
// only, the user options, the disks to insert and whether the Tools and Trace
// menus are offered.
#include "formats/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "files/safe_file.h"
#include "formats/joystick_mapping.h"
#include "media/disks.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"

std::string StripLineEnd(const std::string& text) {
  size_t n = text.find_first_of("\r\n");
  return n == std::string::npos ? text : text.substr(0, n);
}

namespace {

constexpr int kMenuTools = 7;  // Tools, then Trace moves up into its place
constexpr int kOsSlot = -1;

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Up to three whitespace-separated words; returns how many there are (0-3).
// end_of_word[i] is the offset just past word i.
int SplitWords(const std::string& line, std::string words[3], size_t end_of_word[3]) {
  int count = 0;
  size_t i = 0;
  while (count < 3) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    words[count] = line.substr(start, i - start);
    end_of_word[count] = i;
    ++count;
  }
  return count;
}

// A whole word that is a decimal integer; false for anything else.
bool ParseDecimal(const std::string& word, long* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < -1000000 || v > 1000000) return false;
  *value = v;
  return true;
}

// The rest of the line after the whitespace that follows offset, cut at its end.
std::string RestAfter(const std::string& line, size_t offset) {
  while (offset < line.size() && IsSpace(line[offset]) && line[offset] != '\r' &&
         line[offset] != '\n')
    ++offset;
  return StripLineEnd(line.substr(offset));
}

bool On(const std::string& value) {
  return value == "1";
}

struct ReadState {
  bool first_read;
  bool rom14_seen;
};

void SocketLine(Session& s, const std::string& line, const std::string w[3], const size_t end[3],
                ReadState* state) {
  if (w[1] == "MOS") {
    LoadRomImage(s, w[2], kOsSlot);
    return;
  }
  long n = 0;
  if (!ParseDecimal(w[1], &n) || n < 0 || n > 15) return;  // not a socket: ignored
  const std::string& kind = w[2];
  std::string file = RestAfter(line, end[2]);
  if (file.empty()) file = kind;
  s.machine->memory_map.slot_is_ram[n] = kind == "SWRAM";
  if (file != "SWRAM") LoadRomImage(s, file, static_cast<int>(n));
  if (n == 14) state->rom14_seen = true;
}

void FirstReadLine(Session& s, const std::string& line, const std::string w[3],
                   const size_t end[3]) {
  Settings& settings = s.settings;
  const std::string& key = w[0];
  if (key == "SYSTEM") {
    if (w[1] == "SOUND") settings.sound_enabled = On(w[2]) && s.sound.available;
  } else if (key == "DISPLAY") {
    // 0 the visible area's own size, 1 twice it, 2 three times.
    long size = 0;
    if (w[1] == "SIZE" && ParseDecimal(w[2], &size))
      settings.window_scale = static_cast<uint8_t>(std::clamp(size, 0L, 2L) + 1);
    if (w[1] == "FRAMES") settings.frame_rate_code = On(w[2]) ? 6 : 5;
  } else if (key == "INPUT") {
    if (w[1] == "REMAPCOLON") settings.remap_colon = On(w[2]);
    if (w[1] == "REMAPCOLONWHOLEKEY") settings.remap_colon_whole_key = On(w[2]);
    if (settings.remap_colon && settings.remap_colon_whole_key)
      settings.remap_colon_whole_key = false;
  } else if (key == "DRIVE0") {
    if (w[1] == "AUTOBOOT") settings.drive0_autoboot = On(w[2]);
  } else if (key == "TOOLSTRACE") {
    if (!On(w[1]) && settings.tools_and_trace_menus) {
      settings.tools_and_trace_menus = false;
      HostRemoveMenu(kMenuTools);
      HostRemoveMenu(kMenuTools);
    }
  } else if (key == "DRIVE") {
    long n = 0;
    if (!ParseDecimal(w[1], &n)) return;
    int drive = static_cast<int>(n & 1);
    InsertDiskImage(s, drive, RestAfter(line, end[1]));
    if (drive == 0) ReadJoystickMapping(s, s.disks[0].image_folder);
  }
}

}  // namespace

void ClearRomSlots(MemoryMap& memory_map) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    memory_map.slot_is_ram[slot] = false;
    std::memset(memory_map.slots[slot], 0, 100);
  }
  std::memset(memory_map.ram + 0xC000, 0, kSlotSize);
}

void LoadRomImage(Session& s, const std::string& name, int slot) {
  MemoryMap& memory_map = s.machine->memory_map;
  if (name.empty()) return;
  // Only a regular file is read (a directory, FIFO or device cannot be
  // opened), and only as much of it as a slot holds.
  std::vector<uint8_t> bytes;
  bool too_large = false;
  if (ReadRegularFileStart(JoinPath(ProgramPath(s, "Roms"), name), kSlotSize, &bytes, &too_large) !=
      FileReadStatus::kOk) {
    ReportError(s, kFileCannotBeOpened, name);
    return;
  }
  uint8_t* destination = slot < 0 ? memory_map.ram + 0xC000 : memory_map.slots[slot & 15];
  // A shorter file leaves the rest of the destination as it was.
  if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
  if (too_large) {
    ReportError(s, kRomFileTooLarge, name);
    return;
  }
  if (slot < 0) memory_map.mos_loaded = true;
}

bool ReadConfiguration(Session& s, bool first_read) {
  std::vector<uint8_t> text;
  if (ReadRegularFile(ProgramPath(s, "corvale.config"), kConfigFileLimit, &text) !=
      FileReadStatus::kOk) {
    ReportError(s, kFileCannotBeOpened, "corvale.config");
    return false;
  }
  return ApplyConfiguration(s, text.data(), text.size(), first_read);
}

bool ApplyConfiguration(Session& s, const uint8_t* text, size_t size, bool first_read) {
  Settings& settings = s.settings;
  MemoryMap& memory_map = s.machine->memory_map;
  ClearRomSlots(memory_map);
  memory_map.mos_loaded = false;
  for (bool& dip : settings.dip_switches) dip = false;
  bool in_block_comment = false;
  ReadState state{first_read, false};

  // At most 255 characters a line; a longer line continues as the next one.
  // A line stops at a NUL byte, as a C string does.
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && end - at < 255 && text[end] != '\n') ++end;
    if (end < size && text[end] == '\n' && end - at < 255) ++end;
    const char* chars = reinterpret_cast<const char*>(text + at);
    std::string line(chars, strnlen(chars, end - at));
    at = end;
    std::string w[3];
    size_t word_end[3] = {};
    int count = SplitWords(line, w, word_end);
    if (count == 0) continue;
    if (w[0] == "//") continue;
    if (w[0] == "/*") {
      in_block_comment = true;
      continue;
    }
    if (w[0] == "*/") {
      in_block_comment = false;
      continue;
    }
    if (in_block_comment || count < 3) continue;
    if (w[0] == "SOCKET") {
      SocketLine(s, line, w, word_end, &state);
    } else if (w[0] == "DIP") {
      long n = 0, v = 0;
      if (ParseDecimal(w[1], &n) && ParseDecimal(w[2], &v)) settings.dip_switches[n & 7] = v & 1;
    } else if (first_read) {
      FirstReadLine(s, line, w, word_end);
    }
  }

  if (first_read) settings.rom14_enabled = state.rom14_seen;
  if (!memory_map.mos_loaded) {
    ShowMessage(s, "MOS ROM was not loaded.", kAbortCaption, HostIcon::kError);
    return false;
  }
  return true;
}
