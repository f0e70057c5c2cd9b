// Tape folders: the host files behind the cassette's byte stream.
#include "shell/tapes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/machine.h"
#include "shell/host.h"
#include "shell/messages.h"
#include "shell/session.h"
#include "storage/tape_blocks.h"

namespace {

constexpr int kInfLineLimit = 99;
constexpr const char* kIgnoredNameParts[] = {".inf", ".INF", ".txt", ".TXT", ".config", ".CONFIG"};

void ShowWarning(Session& s, const std::string& text) {
  ShowMessage(s, text, kWarningCaption, HostIcon::kWarning);
}

bool IsIgnored(const std::string& name) {
  for (const char* part : kIgnoredNameParts) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string TapePath(const Session& s, const std::string& name) {
  return JoinPath(s.tape_folder, name);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

void LimitsViolated(Session& s) {
  ReportError(s, kTapeBufferOverflow);
}

}  // namespace

bool ReadInfFile(const std::string& path, uint16_t* load, uint16_t* exec) {
  *load = *exec = 0;
  std::string inf = path + ".inf";
  if (IsFolder(inf)) return false;
  FILE* f = std::fopen(inf.c_str(), "rb");
  if (!f) return false;
  char line[kInfLineLimit];
  size_t n = std::fread(line, 1, sizeof line, f);
  std::fclose(f);
  ParseInfLine(line, n, load, exec);
  return true;
}

bool ReadEmbeddedHeader(FILE* file, uint16_t* load, uint16_t* exec) {
  uint8_t bytes[6];
  size_t n = std::fread(bytes, 1, sizeof bytes, file);
  return ParseEmbeddedHeader(bytes, n, load, exec);
}

namespace {

// A name from the folder's own listing is a file inside it whatever it holds
// (a backslash is a plain character of a POSIX name); any other name must be
// a plain file name.
bool AddFile(Session& s, const std::string& name, bool single, bool listed) {
  std::string path = TapePath(s, name);
  if ((!listed && !IsPlainFileName(name)) || IsFolder(path)) {
    ShowWarning(s, "Tape file not found: " + path);
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ShowWarning(s, "Tape file not found: " + path);
    return false;
  }
  uint16_t load = 0, exec = 0;
  bool ok = true;
  if (!ReadInfFile(path, &load, &exec)) {
    // Without a companion the file must start with its 10-byte header.
    ok = ReadEmbeddedHeader(f, &load, &exec) && std::fseek(f, 10, SEEK_SET) == 0;
  }
  std::vector<uint8_t> data;
  if (ok) {
    // A single block needs only the first 256 bytes; anything beyond the
    // tape's size cannot go on it.
    size_t limit = single ? kTapeBlockData : static_cast<size_t>(kTapeBufferSize) + 1;
    uint8_t chunk[4096];
    while (data.size() < limit) {
      size_t want = std::min(sizeof chunk, limit - data.size());
      size_t got = std::fread(chunk, 1, want, f);
      if (got == 0) break;
      data.insert(data.end(), chunk, chunk + got);
    }
  }
  std::fclose(f);
  if (!ok) return false;
  if (data.size() > static_cast<size_t>(kTapeBufferSize) ||
      !AddTapeData(s.machine->tape_deck, FitNameStore(name), load, exec, data.data(), data.size(),
                   single)) {
    LimitsViolated(s);
    return false;
  }
  return true;
}

}  // namespace

bool AddTapeFile(Session& s, const std::string& name, bool single) {
  return AddFile(s, name, single, false);
}

bool PrepareTapeBuffer(Session& s) {
  MemoryMap& memory_map = s.machine->memory_map;
  // The requested name, at most what the 20-byte store holds.
  char store[kTapeNameStore] = {};
  for (int i = 0; i < kTapeNameStore - 1; ++i) {
    char c = static_cast<char>(memory_map.ram[kRequestedNameAddress + i]);
    if (c == 0) break;
    store[i] = c;
  }
  std::string name = store;
  memory_map.ram[kRequestedNameAddress] = 0;

  TapeDeck& t = s.machine->tape_deck;
  StartTapeBuild(t);
  if (!name.empty()) {
    t.whole_folder = false;
    return AddTapeFile(s, name, false);
  }
  t.whole_folder = true;
  std::vector<std::string> files;
  if (!HostListFolder(s.tape_folder, &files)) {
    ReportError(s, kFileCannotBeOpened, s.tape_folder);
    return false;
  }
  for (const std::string& file : files) {
    if (IsIgnored(file)) continue;
    if (!AddFile(s, file, s.fast_catalogue, true)) return false;
  }
  // A folder with no tape files is a blank tape: nothing to play.
  return t.block_count > 0;
}

void ServeTapePlayback(Session& s) {
  Machine& m = *s.machine;
  TapeDeck& t = m.tape_deck;
  if (!t.awaiting_tape) return;  // the process ended (a restart) before it was served
  const bool trace = m.trace.options.tape && Tracing(m);
  if (PrepareTapeBuffer(s)) {
    t.awaiting_tape = false;
    if (trace) TraceLinef(m, "Prepare tape buffer OK.");
  } else {
    EndTapeProcess(t);
    if (trace) TraceLinef(m, "Prepare tape buffer failed. Tape process ended.");
  }
}

void SaveRecordedTape(Session& s, int32_t bytes, int32_t blocks) {
  const TapeDeck& t = s.machine->tape_deck;
  RecordedTape r = ReadRecordedTape(t.tape_buffer, std::min(bytes, kTapeBufferSize), t.block_starts,
                                    std::min(blocks, kTapeBlockLimit));
  std::string path = TapePath(s, r.name);
  if (!r.name_ok || IsFolder(path)) {
    ReportError(s, kFileCannotBeOpened, path);
    return;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    ReportError(s, kFileCannotBeOpened, path);
    return;
  }
  bool written = r.data.empty() || std::fwrite(r.data.data(), 1, r.data.size(), f) == r.data.size();
  written = std::fclose(f) == 0 && written;
  if (!written) {
    ReportError(s, kFileCannotBeOpened, path);
    return;
  }
  if (!r.complete) {
    ShowWarning(s, "Tape data CRC error on save.");
    return;
  }
  char line[kTapeNameStore + 32];
  std::snprintf(line, sizeof line, "%s %4x %4x", r.name.c_str(), r.load, r.exec);
  std::string inf = path + ".inf";
  FILE* c = std::fopen(inf.c_str(), "wb");
  if (!c) {
    ReportError(s, kFileCannotBeOpened, inf);
    return;
  }
  bool ok = std::fputs(line, c) >= 0;
  if (std::fclose(c) != 0 || !ok) ReportError(s, kFileCannotBeOpened, inf);
}

void SelectTapeFolder(Session& s) {
  std::string chosen;
  if (!HostFolderDialog("Select Tape Folder", s.tape_folder, &chosen)) return;
  s.tape_folder = chosen;
  s.tape_folder_chosen = true;
}

std::string TapeMenuTitle(const Session& s) {
  std::string folder = s.tape_folder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  size_t separator = folder.find_last_of("/\\");
  std::string last = separator == std::string::npos ? folder : folder.substr(separator + 1);
  return "Tape: [" + last + "]";
}
