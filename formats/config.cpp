// Settings and corvale.config. The configuration names the ROM image of each
// sideways slot and of the operating-system area (files in Roms/), the slot
// types and DIP switches (read at every power-up), and, at the first read
// only, the user options, the disks to insert and whether the Tools and Trace
// menus are offered. When the user's lines load no operating system (or there
// is no file), the images in Roms/ are placed by what they are
// (media/rom_sockets.h) and the lines that makes are kept in the file.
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
#include "media/rom_sockets.h"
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
  UserRomLines user;
};

void SocketLine(Session& s, const std::string& line, const std::string w[3], const size_t end[3],
                ReadState* state) {
  if (w[1] == "MOS") {
    state->user.files.push_back(w[2]);
    LoadRomImage(s, w[2], kOsSlot);
    return;
  }
  long n = 0;
  if (!ParseDecimal(w[1], &n) || n < 0 || n > 15) return;  // not a socket: ignored
  const std::string& kind = w[2];
  std::string file = RestAfter(line, end[2]);
  if (file.empty()) file = kind;
  s.machine->memory_map.slot_is_ram[n] = kind == "SWRAM";
  s.loaded_roms.swram[n] = kind == "SWRAM";
  state->user.socket_used[n] = true;
  if (file != "SWRAM") {
    state->user.files.push_back(file);
    LoadRomImage(s, file, static_cast<int>(n));
  }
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

bool LoadRomImage(Session& s, const std::string& name, int slot) {
  MemoryMap& memory_map = s.machine->memory_map;
  if (name.empty()) return false;
  // Only a regular file is read (a directory, FIFO or device cannot be
  // opened), and only as much of it as a slot holds.
  std::vector<uint8_t> bytes;
  bool too_large = false;
  const std::string path = JoinPath(ProgramPath(s, "Roms"), name);
  const FileReadStatus status = ReadRegularFileStart(path, kSlotSize, &bytes, &too_large);
  if (status == FileReadStatus::kNotFound) {
    ShowMessage(s, FileDoesNotExistText(path), kWarningCaption, HostIcon::kWarning);
    return false;
  }
  if (status != FileReadStatus::kOk) {
    ReportError(s, kFileCannotBeOpened, name);
    return false;
  }
  uint8_t* destination = slot < 0 ? memory_map.ram + 0xC000 : memory_map.slots[slot & 15];
  // A shorter file leaves the rest of the destination as it was.
  if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
  if (too_large) {
    ReportError(s, kRomFileTooLarge, name);
    return false;
  }
  // The operating system fills its 16 KB: a shorter one would leave the
  // vectors at 0xFFFA-0xFFFF as zeros and the processor at 0000.
  if (slot < 0 && bytes.size() < static_cast<size_t>(kSlotSize)) {
    ShowMessage(s,
                "ROM file: " + name + " is shorter than 0x4000 bytes (" +
                    std::to_string(bytes.size()) + "), so it cannot be the operating system.",
                kWarningCaption, HostIcon::kWarning);
    return false;
  }
  if (slot < 0) {
    memory_map.mos_loaded = true;
    s.loaded_roms.os = name;
  } else {
    s.loaded_roms.sockets[slot & 15] = name;
  }
  return true;
}

namespace {

// The user's lines of the configuration, as the reader has always read them.
void ApplyUserLines(Session& s, const std::string& text, ReadState* state) {
  Settings& settings = s.settings;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  bool in_block_comment = false;
  // At most 255 characters a line; a longer line continues as the next one.
  // A line stops at a NUL byte, as a C string does.
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && end - at < 255 && bytes[end] != '\n') ++end;
    if (end < size && bytes[end] == '\n' && end - at < 255) ++end;
    const char* chars = reinterpret_cast<const char*>(bytes + at);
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
      SocketLine(s, line, w, word_end, state);
    } else if (w[0] == "DIP") {
      long n = 0, v = 0;
      if (ParseDecimal(w[1], &n) && ParseDecimal(w[2], &v)) settings.dip_switches[n & 7] = v & 1;
    } else if (state->first_read) {
      FirstReadLine(s, line, w, word_end);
    }
  }
}

// No operating system from the user's lines: the images of Roms/ placed, the
// files that are no image named once. The made lines' block.
std::string PlaceFoundRoms(Session& s, ReadState* state) {
  const RomPlan plan = PlanRoms(ExamineRomFolder(ProgramPath(s, "Roms")), state->user);
  if (!plan.os.empty()) LoadRomImage(s, plan.os, kOsSlot);
  for (int socket = 0; socket < kRomSockets; ++socket) {
    if (plan.sockets[socket].empty()) continue;
    LoadRomImage(s, plan.sockets[socket], socket);
    if (socket == 14) state->rom14_seen = true;
  }
  std::string warning;
  if (!plan.not_images.empty())
    warning = "Files in " + ProgramPath(s, "Roms") +
              " that are neither a sideways ROM nor an operating system were skipped: " +
              ListNames(plan.not_images);
  if (!plan.no_socket.empty())
    warning += std::string(warning.empty() ? "" : "\r\r") +
               "ROM images left out, every socket being taken: " + ListNames(plan.no_socket);
  if (!warning.empty() && warning != s.loaded_roms.warned)
    ShowMessage(s, warning, kWarningCaption, HostIcon::kWarning);
  s.loaded_roms.warned = warning;
  return MadeRomLines(plan);
}

// The whole read of the file's text; *rewritten gets the text the file
// should now hold (the made lines made again), the same text when nothing
// changed.
bool ApplyConfigurationText(Session& s, const std::string& text, bool first_read,
                            std::string* rewritten) {
  Settings& settings = s.settings;
  MemoryMap& memory_map = s.machine->memory_map;
  ClearRomSlots(memory_map);
  memory_map.mos_loaded = false;
  const std::string warned = s.loaded_roms.warned;
  s.loaded_roms = LoadedRoms{};
  s.loaded_roms.warned = warned;
  for (bool& dip : settings.dip_switches) dip = false;
  ReadState state{first_read, false, {}};

  const ConfigText parts = SplitConfigText(text);
  ApplyUserLines(s, parts.before + parts.after, &state);
  std::string made;
  if (!memory_map.mos_loaded) made = PlaceFoundRoms(s, &state);
  *rewritten = parts.before;
  if (!made.empty() && !rewritten->empty() && rewritten->back() != '\n') *rewritten += "\n";
  *rewritten += made + parts.after;

  if (first_read) settings.rom14_enabled = state.rom14_seen;
  if (!memory_map.mos_loaded) {
    ShowMessage(s, "MOS ROM was not loaded.", kAbortCaption, HostIcon::kError);
    return false;
  }
  s.loaded_roms.os_is_monitor = IsMonitorImage(memory_map.ram + 0xC000, kSlotSize);
  return true;
}

}  // namespace

bool ReadConfiguration(Session& s, bool first_read) {
  std::vector<uint8_t> bytes;
  const std::string path = ProgramPath(s, "corvale.config");
  // No file at all is a configuration of no lines: the images of Roms/ are
  // placed and the file made. One that is there and cannot be read is not.
  const FileReadStatus status = ReadRegularFile(path, kConfigFileLimit, &bytes);
  if (status == FileReadStatus::kTooLarge) {
    ShowMessage(s,
                "File: corvale.config is too large (more than " + std::to_string(kConfigFileLimit) +
                    " bytes).",
                kWarningCaption, HostIcon::kWarning);
    return false;
  }
  if (status != FileReadStatus::kOk && status != FileReadStatus::kNotFound) {
    ReportError(s, kFileCannotBeOpened, "corvale.config");
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  std::string rewritten;
  const bool ok = ApplyConfigurationText(s, text, first_read, &rewritten);
  // The made lines, when they changed; a file that cannot be written leaves
  // the machine as the read made it.
  if (rewritten != text)
    ReplaceFileAtomically(path, reinterpret_cast<const uint8_t*>(rewritten.data()),
                          rewritten.size());
  return ok;
}

bool ApplyConfiguration(Session& s, const uint8_t* text, size_t size, bool first_read) {
  std::string rewritten;
  return ApplyConfigurationText(s, std::string(reinterpret_cast<const char*>(text), size),
                                first_read, &rewritten);
}
