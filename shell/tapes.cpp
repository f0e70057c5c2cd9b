// Tape folders: the host files behind the cassette's byte stream.
#include "shell/tapes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "shell/host.h"
#include "shell/messages.h"
#include "shell/safe_file.h"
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

void LimitsViolated(Session& s) {
  ReportError(s, kTapeBufferOverflow);
}

}  // namespace

bool ReadInfFile(const std::string& path, uint16_t* load, uint16_t* exec) {
  *load = *exec = 0;
  const size_t slash = path.find_last_of('/');
  SafeFolder folder;
  if (!OpenSafeFolder(slash == std::string::npos ? "." : path.substr(0, slash), &folder))
    return false;
  return ReadInfCompanion(folder, slash == std::string::npos ? path : path.substr(slash + 1), load,
                          exec);
}

bool ReadInfCompanion(const SafeFolder& folder, const std::string& name, uint16_t* load,
                      uint16_t* exec) {
  *load = *exec = 0;
  std::string inf;
  if (!FindInfCompanion(folder, name, &inf)) return false;
  std::vector<uint8_t> line;
  bool more = false;
  if (ReadStartFromSafeFolder(folder, inf, kInfLineLimit, &line, &more) != FileReadStatus::kOk)
    return false;
  ParseInfLine(reinterpret_cast<const char*>(line.data()), line.size(), load, exec);
  return true;
}

namespace {

// A name from the folder's own listing is a file inside it whatever it holds
// (a backslash is a plain character of a POSIX name); any other name must be
// a plain file name, found in any case. Only regular files are read, through
// the folder opened once, so a FIFO or device never hangs the program.
bool AddFile(Session& s, const SafeFolder& folder, const std::string& name, bool single,
             bool listed) {
  const std::string path = TapePath(s, name);
  std::string found = name;
  if (!listed && (!IsPlainFileName(name) || !FindInSafeFolder(folder, name, &found))) {
    ShowWarning(s, "Tape file not found: " + path);
    return false;
  }
  // A listed name with a backslash is no plain name to the folder's
  // readers; it is read by its path (the listing put it in this folder).
  const bool plain = IsPlainName(found);
  uint16_t load = 0, exec = 0;
  bool companion = false;
  if (plain) {
    companion = ReadInfCompanion(folder, found, &load, &exec);
  } else {
    std::vector<uint8_t> line;
    bool more = false;
    companion =
        ReadRegularFileStart(path + ".inf", kInfLineLimit, &line, &more) == FileReadStatus::kOk;
    if (companion)
      ParseInfLine(reinterpret_cast<const char*>(line.data()), line.size(), &load, &exec);
  }
  // A single block needs only the first 256 bytes; anything beyond the
  // tape's size cannot go on it. Without a companion the file starts with
  // its 10-byte header.
  const size_t header = companion ? 0 : 10;
  const size_t limit =
      header + (single ? kTapeBlockData : static_cast<size_t>(kTapeBufferSize) + 1);
  std::vector<uint8_t> bytes;
  bool more = false;
  const FileReadStatus read = plain ? ReadStartFromSafeFolder(folder, found, limit, &bytes, &more)
                                    : ReadRegularFileStart(path, limit, &bytes, &more);
  if (read != FileReadStatus::kOk) {
    ShowWarning(s, "Tape file not found: " + path);
    return false;
  }
  if (!companion && !ParseEmbeddedHeader(bytes.data(), bytes.size(), &load, &exec)) return false;
  const uint8_t* data = bytes.data() + header;
  const size_t size = bytes.size() - std::min(header, bytes.size());
  if (size > static_cast<size_t>(kTapeBufferSize) ||
      !AddTapeData(s.machine->tape_deck, FitNameStore(found), load, exec, data, size, single)) {
    LimitsViolated(s);
    return false;
  }
  return true;
}

}  // namespace

bool AddTapeFile(Session& s, const std::string& name, bool single) {
  SafeFolder folder;
  if (!OpenSafeFolder(s.tape_folder, &folder)) {
    ShowWarning(s, "Tape file not found: " + TapePath(s, name));
    return false;
  }
  return AddFile(s, folder, name, single, false);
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
  SafeFolder folder;
  std::vector<std::string> files;
  if (!OpenSafeFolder(s.tape_folder, &folder) || !ListSafeFolder(folder, &files)) {
    ReportError(s, kFileCannotBeOpened, s.tape_folder);
    return false;
  }
  std::sort(files.begin(), files.end());  // a stable listing order on every host
  for (const std::string& file : files) {
    if (IsIgnored(file)) continue;
    if (!AddFile(s, folder, file, s.fast_catalogue, true)) return false;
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
  const std::string path = TapePath(s, r.name);
  // The folder is opened once and both files are made inside it, each
  // through a temporary file and a rename, never through a link.
  SafeFolder folder;
  if (!r.name_ok || !OpenSafeFolder(s.tape_folder, &folder) ||
      ReplaceInSafeFolder(folder, r.name, r.data.data(), r.data.size()) != FileWriteStatus::kOk) {
    ReportError(s, kFileCannotBeOpened, path);
    return;
  }
  if (!r.complete) {
    ShowWarning(s, "Tape data CRC error on save.");
    return;
  }
  char line[kTapeNameStore + 32];
  const int n = std::snprintf(line, sizeof line, "%s %4x %4x", r.name.c_str(), r.load, r.exec);
  const std::string inf = r.name + ".inf";
  if (ReplaceInSafeFolder(folder, inf, reinterpret_cast<const uint8_t*>(line),
                          static_cast<size_t>(std::clamp(n, 0, int(sizeof line) - 1))) !=
      FileWriteStatus::kOk)
    ReportError(s, kFileCannotBeOpened, path + ".inf");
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
