// Tape folders: the host files behind the cassette's byte stream.
#include "media/tapes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/machine.h"
#include "files/folders.h"
#include "files/safe_file.h"
#include "media/tape_image.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"
#include "storage/tape_blocks.h"

namespace {

constexpr int kInfLineLimit = 99;
constexpr size_t kEmbeddedHeaderBytes = 10;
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

bool ReadInfFile(const std::string& path, uint32_t* load, uint32_t* exec) {
  return ReadInfFileAt(path + ".inf", load, exec);
}

bool ReadInfFileAt(const std::string& inf, uint32_t* load, uint32_t* exec) {
  *load = *exec = 0;
  // Opened without blocking, then checked: only a regular file is read.
  std::vector<uint8_t> line;
  bool more = false;
  if (ReadRegularFileStart(inf, kInfLineLimit, &line, &more) != FileReadStatus::kOk) return false;
  ParseInfLine(reinterpret_cast<const char*>(line.data()), line.size(), load, exec);
  return true;
}

namespace {

enum class TapeAdd { kAdded, kNotFound, kNotTape, kTooLarge };

// A name from the folder's own listing is a file inside it whatever it holds
// (a backslash is a plain character of a POSIX name); any other name must be
// a plain file name. The companion is the .inf path to read (empty: the
// file's own name + ".inf"); the blocks are named block_name. Reports only
// a file that is not found; the caller reports the rest.
TapeAdd AddFileAs(Session& s, const std::string& name, const std::string& block_name,
                  const std::string& companion, bool single, bool listed) {
  std::string path = TapePath(s, name);
  if (!listed && !IsPlainFileName(name)) {
    ShowWarning(s, "Tape file not found: " + path);
    return TapeAdd::kNotFound;
  }
  uint32_t load = 0, exec = 0;
  const bool has_companion =
      ReadInfFileAt(companion.empty() ? path + ".inf" : companion, &load, &exec);
  // Without a companion the file starts with its 10-byte header. A single
  // block needs only the first 256 bytes after it; anything beyond the
  // tape's size cannot go on it.
  const size_t header = has_companion ? 0 : kEmbeddedHeaderBytes;
  const size_t limit =
      header + (single ? kTapeBlockData : static_cast<size_t>(kTapeBufferSize) + 1);
  // Opened without blocking, then checked: a FIFO or device put there since
  // the folder was listed is refused, never waited on.
  std::vector<uint8_t> data;
  bool more = false;
  if (ReadRegularFileStart(path, limit, &data, &more) != FileReadStatus::kOk) {
    ShowWarning(s, "Tape file not found: " + path);
    return TapeAdd::kNotFound;
  }
  if (!has_companion) {
    if (!ParseEmbeddedHeader(data.data(), data.size(), &load, &exec)) return TapeAdd::kNotTape;
    data.erase(data.begin(), data.begin() + static_cast<ptrdiff_t>(std::min(header, data.size())));
  }
  TapeDeck& t = s.machine->tape_deck;
  const int32_t blocks_before = t.block_count, position_before = t.write_position;
  if (data.size() > static_cast<size_t>(kTapeBufferSize) ||
      !AddTapeData(t, FitNameStore(block_name), load, exec, data.data(), data.size(), single)) {
    // Nothing of a file that does not fit stays on the tape.
    t.block_count = blocks_before;
    t.write_position = position_before;
    t.block_starts[t.block_count] = 0;
    TapeContentChanged(t);
    return TapeAdd::kTooLarge;
  }
  return TapeAdd::kAdded;
}

bool AddFile(Session& s, const std::string& name, bool single, bool listed) {
  TapeAdd r = AddFileAs(s, name, name, "", single, listed);
  if (r == TapeAdd::kTooLarge) LimitsViolated(s);
  return r == TapeAdd::kAdded;
}

// The blocks a listed file makes on a tape played whole: its data bytes (the
// file less its embedded header when it has no companion) in 256-byte
// blocks, at least one; -1 when it is not a tape file.
int FullTapeBlocks(Session& s, const std::string& name, bool has_companion) {
  const std::string path = TapePath(s, name);
  // The file's size and header from one open, without blocking.
  std::vector<uint8_t> start;
  bool more = false;
  uint64_t size = 0;
  if (ReadRegularFileStart(path, kEmbeddedHeaderBytes, &start, &more, &size) != FileReadStatus::kOk)
    return -1;
  if (!has_companion) {
    uint32_t load, exec;
    if (!ParseEmbeddedHeader(start.data(), start.size(), &load, &exec)) return -1;
    size = size > kEmbeddedHeaderBytes ? size - kEmbeddedHeaderBytes : 0;
  }
  const uint64_t blocks = (size + kTapeBlockData - 1) / kTapeBlockData;
  return static_cast<int>(std::clamp<uint64_t>(blocks, 1, kTapeBlockLimit));
}

// The machine's cassette filing system status (0xE2), bit 3: a *CAT is running.
constexpr uint16_t kCfsStatusAddress = 0x00E2;
constexpr uint8_t kCfsCataloguing = 0x08;

}  // namespace

bool AddTapeFile(Session& s, const std::string& name, bool single) {
  return AddFile(s, name, single, false);
}

bool PrepareTapeBuffer(Session& s) {
  return PrepareTape(s, false);
}

bool PrepareTape(Session& s, bool more) {
  MemoryMap& memory_map = s.machine->memory_map;
  // The requested name, at most what the 20-byte store holds; the rest of a
  // tape being played has none.
  char store[kTapeNameStore] = {};
  for (int i = 0; i < kTapeNameStore - 1 && !more; ++i) {
    char c = static_cast<char>(memory_map.ram[kRequestedNameAddress + i]);
    if (c == 0) break;
    store[i] = c;
  }
  std::string name = store;
  if (!more) {
    memory_map.ram[kRequestedNameAddress] = 0;
    MarkWrittenPage(s.machine->written_pages, kRequestedNameAddress);
  }

  TapeDeck& t = s.machine->tape_deck;
  if (!more) t.whole_folder = name.empty();
  if (!s.tape_image.empty()) return PrepareUefTape(s, name, more);
  StartTapeBuild(t);
  std::vector<std::string> listed;
  if (!ListFolder(s.tape_folder, &listed)) {
    if (!name.empty()) {
      ShowWarning(s, "Tape file not found: " + TapePath(s, name));
    } else {
      ReportError(s, kFileCannotBeOpened, s.tape_folder);
    }
    return false;
  }
  // The folder as a tape: its files in order, each with its blocks; the
  // position counts blocks of that whole tape.
  struct File {
    std::string name, companion;
    int full_first, full_blocks;
  };
  std::vector<File> files;
  std::vector<std::string> stray;
  int full = 0;
  for (const std::string& name_listed : listed) {
    if (IsIgnored(name_listed)) continue;
    const int c = FindCompanion(listed, name_listed);
    File f{name_listed, c >= 0 ? TapePath(s, listed[c]) : "", full, 0};
    f.full_blocks = FullTapeBlocks(s, name_listed, c >= 0);
    if (f.full_blocks < 0) {
      stray.push_back(name_listed);
      continue;
    }
    full += f.full_blocks;
    files.push_back(f);
  }
  // The file to start at: the one asked for, or the one under the position.
  size_t start = 0;
  int skip_blocks = 0;
  if (!name.empty()) {
    std::vector<std::string> names;
    for (const File& f : files) names.push_back(f.name);
    const int wanted = IsPlainFileName(name) ? FindTapeName(names, name) : -1;
    if (wanted < 0) {
      // Not a tape file of the folder (missing, not plain, or without a header).
      if (!IsPlainFileName(name) || FindTapeName(listed, name) < 0)
        ShowWarning(s, "Tape file not found: " + TapePath(s, name));
      return false;
    }
    start = static_cast<size_t>(wanted);
  } else {
    if (!stray.empty() && !more)
      ShowWarning(s, "Tape files without an .inf file or header were skipped: " + ListNames(stray));
    while (start < files.size() &&
           files[start].full_first + files[start].full_blocks <= t.position_block)
      ++start;
    if (start == files.size()) return false;  // a blank tape, or one played to its end
    skip_blocks = std::max(0, t.position_block - files[start].full_first);
  }
  // "Fast *CAT" gives a catalogue run one block a file; loads always get the whole file.
  const bool catalogue_run = name.empty() && s.fast_catalogue &&
                             (s.machine->memory_map.ram[kCfsStatusAddress] & kCfsCataloguing);
  if (catalogue_run && skip_blocks > 0) {
    ++start;  // the catalogue goes on at the next file
    skip_blocks = 0;
    if (start == files.size()) return false;
  }
  // The files go on the buffer in order as far as it holds them; the deck
  // asks for the rest when it reaches the end (a file too large for the
  // whole buffer is left out and named).
  std::vector<std::string> left_out;
  for (size_t i = start; i < files.size(); ++i) {
    const File& f = files[i];
    const int first = t.block_count;
    const std::string block_name = i == start && !name.empty() ? name : f.name;
    TapeAdd r = AddFileAs(s, f.name, block_name, f.companion, catalogue_run, true);
    if (r == TapeAdd::kTooLarge) {
      if (t.block_count > 0) {
        t.more_tape = true;
        break;
      }
      left_out.push_back(f.name);
      continue;
    }
    if (r != TapeAdd::kAdded) continue;
    for (int k = first; k < t.block_count; ++k)
      t.block_position[k] =
          catalogue_run ? f.full_first + f.full_blocks : f.full_first + (k - first) + 1;
  }
  if (!left_out.empty()) {
    // Named whether or not anything else went on the tape.
    ShowWarning(s, "Tape buffer limits violated. Not on the tape: " + ListNames(left_out));
    if (t.block_count == 0) return false;
  }
  if (t.block_count == 0) return false;
  const int first_block = std::min(skip_blocks, t.block_count);
  t.block_index = first_block;
  t.byte_index = t.block_starts[first_block];
  return first_block < t.block_count;
}

void ServeTapePlayback(Session& s) {
  Machine& m = *s.machine;
  TapeDeck& t = m.tape_deck;
  if (!t.awaiting_tape) return;  // the process ended (a restart) before it was served
  const bool trace = m.trace.options.tape && Tracing(m);
  // A playback starts with its first block; one past it wants the rest of the tape.
  if (PrepareTape(s, t.block_index > 0)) {
    t.awaiting_tape = false;
    StartTapeBlocks(t, m.run_loop.cycles_total);
    if (trace) TraceLinef(m, "Prepare tape buffer OK.");
  } else {
    EndTapeProcess(t);
    if (trace) TraceLinef(m, "Prepare tape buffer failed. Tape process ended.");
  }
}

namespace {

// Writes the bytes into the tape folder under name through a temporary file
// and a rename, only once they are whole, so a failed write never damages the
// file it replaces; the folder is opened once and a name that is a link is
// refused, so nothing outside the folder is ever written.
bool ReplaceTapeFile(Session& s, const std::string& name, const void* data, size_t size) {
  SafeFolder folder;
  if (!OpenSafeFolder(s.tape_folder, &folder)) return false;
  return ReplaceInSafeFolder(folder, name, static_cast<const uint8_t*>(data), size) ==
         FileWriteStatus::kOk;
}

}  // namespace

void SaveRecordedTape(Session& s, int32_t bytes, int32_t blocks) {
  // With a UEF image in the deck the recording goes on the end of that tape.
  if (!s.tape_image.empty()) {
    RecordToTapeImage(s, bytes, blocks);
    return;
  }
  const TapeDeck& t = s.machine->tape_deck;
  RecordedTape r = ReadRecordedTape(t.tape_buffer, std::min(bytes, kTapeBufferSize), t.block_starts,
                                    std::min(blocks, kTapeBlockLimit));
  std::string path = TapePath(s, r.name);
  if (!r.name_ok || IsFolder(path)) {
    ReportError(s, kFileCannotBeOpened, path);
    return;
  }
  // A recording that broke off (a data CRC error, a cut stream) never
  // replaces a file already there, even one made meanwhile; on its own it
  // keeps what came before.
  if (!r.complete) {
    SafeFolder folder;
    const FileWriteStatus status =
        OpenSafeFolder(s.tape_folder, &folder)
            ? CreateInSafeFolder(folder, r.name, r.data.data(), r.data.size())
            : FileWriteStatus::kFailed;
    if (status == FileWriteStatus::kOk || status == FileWriteStatus::kExists)
      ShowWarning(s, "Tape data CRC error on save.");
    else
      ReportError(s, kFileCannotBeOpened, path);
    return;
  }
  if (!ReplaceTapeFile(s, r.name, r.data.data(), r.data.size())) {
    ReportError(s, kFileCannotBeOpened, path);
    return;
  }
  char line[kTapeNameStore + 32];
  // All 32 bits of each address; one of 16 bits keeps its short form.
  char load[12], exec[12];
  std::snprintf(load, sizeof load, r.load > 0xFFFF ? "%08x" : "%4x", static_cast<unsigned>(r.load));
  std::snprintf(exec, sizeof exec, r.exec > 0xFFFF ? "%08x" : "%4x", static_cast<unsigned>(r.exec));
  std::snprintf(line, sizeof line, "%s %s %s", r.name.c_str(), load, exec);
  std::string inf = path + ".inf";
  if (!ReplaceTapeFile(s, r.name + ".inf", line, std::strlen(line)))
    ReportError(s, kFileCannotBeOpened, inf);
}

std::vector<TapeFolderFile> ListTapeFolder(Session& s) {
  std::vector<TapeFolderFile> files;
  std::vector<std::string> listed;
  if (!ListFolder(s.tape_folder, &listed)) return files;
  int full = 0;
  for (const std::string& name : listed) {
    if (IsIgnored(name)) continue;
    const int c = FindCompanion(listed, name);
    TapeFolderFile f;
    f.name = name;
    f.first_block = full;
    f.blocks = FullTapeBlocks(s, name, c >= 0);
    if (f.blocks < 0) continue;
    // The size and the header from one open, without blocking (a FIFO put
    // there since is refused, never waited on).
    std::vector<uint8_t> header;
    bool more = false;
    uint64_t size = 0;
    if (ReadRegularFileStart(TapePath(s, name), kEmbeddedHeaderBytes, &header, &more, &size) !=
        FileReadStatus::kOk)
      continue;
    f.length = size;
    if (c >= 0) {
      ReadInfFileAt(TapePath(s, listed[c]), &f.load, &f.exec);
    } else {
      ParseEmbeddedHeader(header.data(), header.size(), &f.load, &f.exec);
      f.length = f.length > kEmbeddedHeaderBytes ? f.length - kEmbeddedHeaderBytes : 0;
    }
    full += f.blocks;
    files.push_back(f);
  }
  return files;
}

void SelectTapeFolder(Session& s) {
  std::string chosen;
  if (!HostFolderDialog("Select Tape Folder", s.tape_folder, &chosen)) return;
  s.tape_folder = chosen;
  s.tape_folder_chosen = true;
  s.tape_image.clear();              // the folder is the tape now
  RewindTape(s.machine->tape_deck);  // another tape, from its start
}

std::string TapeMenuTitle(const Session& s) {
  std::string folder = s.tape_image.empty() ? s.tape_folder : s.tape_image;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  size_t separator = folder.find_last_of("/\\");
  std::string last = separator == std::string::npos ? folder : folder.substr(separator + 1);
  return "Tape: [" + last + "]";
}
