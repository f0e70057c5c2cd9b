// Tape folders. Playback turns the requested file, or every file of the
// folder, into cassette blocks in tape_buffer; a finished recording is turned
// back into a host file with an .inf companion.
//
// Block layout (n name bytes, L data bytes): '*', name, 0, load (4), exec (4),
// block number (2), length (2), flag (0x80 on the last block), 4 zero bytes,
// header CRC (high byte first, over name to spare bytes), data, data CRC.
#include "storage/tape_folder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/memory.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/host.h"
#include "shell/messages.h"
#include "storage/tape_deck.h"

TapeFolder tape_folder;

namespace {

constexpr int kTapeMenuPosition = 2;
constexpr int kFastCatalogueCommand = 404;
constexpr int kInfLineLimit = 99;
constexpr const char* kIgnoredNameParts[] = {".inf", ".INF", ".txt", ".TXT", ".config", ".CONFIG"};

void ShowWarning(const std::string& text) {
  ShowMessage(text, kWarningCaption, HostIcon::kWarning);
}

bool IsIgnored(const std::string& name) {
  for (const char* part : kIgnoredNameParts) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The leading hexadecimal digits of a word, low 16 bits; 0 when there are none.
uint16_t HexWord(const std::string& word) {
  uint16_t value = 0;
  for (char c : word) {
    int d = HexDigit(c);
    if (d < 0) break;
    value = static_cast<uint16_t>((value << 4) | d);
  }
  return value;
}

void Put16(uint8_t* p, int value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

std::string TapePath(const std::string& name) {
  return JoinPath(tape_folder.tape_folder, name);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

void LimitsViolated() {
  ReportError(kTapeBufferOverflow);
}

}  // namespace

void InitTapeFolder(const std::string& folder) {
  tape_folder.tape_folder = JoinPath(folder, "Tapes");
  tape_folder.fast_catalogue = false;
  tape_folder.write_position = 0;
  tape_folder.block_count = 0;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string::npos;
}

std::string FitNameStore(const std::string& name) {
  return name.substr(0, std::min<size_t>(name.size(), kTapeNameStore - 1));
}

uint16_t TapeCrc(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

bool BuildTapeBlock(const std::string& name, uint16_t load, uint16_t exec, int block_number,
                    const uint8_t* data, int length, bool last) {
  int n = static_cast<int>(name.size());
  if (length < 0 || length > kTapeBlockData || n > kTapeBufferSize) return false;
  int32_t at = tape_folder.write_position;
  if (at < 0 || TapeBlockSize(n, length) > kTapeBufferSize - at) return false;
  uint8_t* p = tape_deck.tape_buffer + at;
  p[0] = 0x2A;
  std::memcpy(p + 1, name.data(), n);
  uint8_t* h = p + n + 1;  // the header after the name
  h[0] = 0x00;
  Put16(h + 1, load);
  Put16(h + 3, 0);
  Put16(h + 5, exec);
  Put16(h + 7, 0);
  Put16(h + 9, block_number);
  Put16(h + 11, length);
  h[13] = last ? 0x80 : 0x00;
  std::memset(h + 14, 0, 4);
  uint16_t header_crc = TapeCrc(p + 1, n + 18);
  h[18] = static_cast<uint8_t>(header_crc >> 8);
  h[19] = static_cast<uint8_t>(header_crc);
  uint8_t* d = h + 20;
  if (length > 0) std::memcpy(d, data, length);
  uint16_t data_crc = TapeCrc(d, length);
  d[length] = static_cast<uint8_t>(data_crc >> 8);
  d[length + 1] = static_cast<uint8_t>(data_crc);
  tape_folder.write_position = at + TapeBlockSize(n, length);
  return true;
}

bool AddTapeData(const std::string& name, uint16_t load, uint16_t exec, const uint8_t* data,
                 size_t size, bool single) {
  TapeFolder& tf = tape_folder;
  TapeDeck& t = tape_deck;
  size_t done = 0;
  int block_number = 0;
  // An empty file still makes one (empty) block flagged last, as a file of
  // no bytes saved by the machine does.
  do {
    int length = static_cast<int>(std::min<size_t>(size - done, kTapeBlockData));
    bool last = done + length == size || single;
    // Room for this block in the tables and for the end mark after it.
    if (tf.block_count + 1 >= kTapeBlockLimit) {
      LimitsViolated();
      return false;
    }
    t.block_starts[tf.block_count] = tf.write_position;
    if (!BuildTapeBlock(name, load, exec, block_number, data + done, length, last)) {
      LimitsViolated();
      return false;
    }
    t.block_ends[tf.block_count] = tf.write_position - 1;
    tf.block_count++;
    block_number++;
    done += length;
    if (last) break;
  } while (done < size);
  t.block_starts[tf.block_count] = 0;
  return true;
}

void ParseInfLine(const char* text, size_t length, uint16_t* load, uint16_t* exec) {
  std::string words[3];
  int word = -1;
  bool in_word = false;
  for (size_t i = 0; i < length && i < static_cast<size_t>(kInfLineLimit); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r' || c == '\0') break;
    if (c == ' ' || c == '\t') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      if (++word >= 3) break;
    }
    words[word] += c;
  }
  *load = HexWord(words[1]);
  *exec = HexWord(words[2]);
}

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

bool ParseEmbeddedHeader(const uint8_t* b, size_t length, uint16_t* load, uint16_t* exec) {
  if (length < 6 || b[0] != 0xFF) return false;
  if (b[5] != static_cast<uint8_t>(b[1] + b[2] + b[3] + b[4])) return false;
  *load = static_cast<uint16_t>(b[1] | b[2] << 8);
  *exec = static_cast<uint16_t>(b[3] | b[4] << 8);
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
bool AddFile(const std::string& name, bool single, bool listed) {
  std::string path = TapePath(name);
  if ((!listed && !IsPlainFileName(name)) || IsFolder(path)) {
    ShowWarning("Tape file not found: " + path);
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ShowWarning("Tape file not found: " + path);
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
  if (data.size() > static_cast<size_t>(kTapeBufferSize)) {
    LimitsViolated();
    return false;
  }
  return AddTapeData(FitNameStore(name), load, exec, data.data(), data.size(), single);
}

}  // namespace

bool AddTapeFile(const std::string& name, bool single) {
  return AddFile(name, single, false);
}

bool PrepareTapeBuffer() {
  // The requested name, at most what the 20-byte store holds.
  char store[kTapeNameStore] = {};
  for (int i = 0; i < kTapeNameStore - 1; ++i) {
    char c = static_cast<char>(memory_map.ram[kRequestedNameAddress + i]);
    if (c == 0) break;
    store[i] = c;
  }
  std::string name = store;
  memory_map.ram[kRequestedNameAddress] = 0;

  TapeDeck& t = tape_deck;
  tape_folder.write_position = 0;
  tape_folder.block_count = 0;
  t.block_starts[0] = 0;
  t.block_ends[0] = 1;
  if (!name.empty()) {
    t.whole_folder = false;
    return AddTapeFile(name, false);
  }
  t.whole_folder = true;
  std::vector<std::string> files;
  if (!HostListFolder(tape_folder.tape_folder, &files)) {
    ReportError(kFileCannotBeOpened, tape_folder.tape_folder);
    return false;
  }
  for (const std::string& file : files) {
    if (IsIgnored(file)) continue;
    if (!AddFile(file, tape_folder.fast_catalogue, true)) return false;
  }
  // A folder with no tape files is a blank tape: nothing to play.
  return tape_folder.block_count > 0;
}

RecordedTape ReadRecordedTape(const uint8_t* buffer, int32_t length, const int32_t* block_starts,
                              int block_count) {
  RecordedTape r;
  if (length <= 1 || block_count <= 0) return r;
  // Block 0's name, which must end inside the recorded bytes.
  int32_t n = 0;
  while (1 + n < length && buffer[1 + n] != 0) ++n;
  if (1 + n >= length) return r;
  std::string full(reinterpret_cast<const char*>(buffer + 1), n);
  r.name = FitNameStore(full);
  r.name_ok = IsPlainFileName(r.name);
  if (n + 8 <= length) {
    r.load = static_cast<uint16_t>(buffer[n + 2] | buffer[n + 3] << 8);
    r.exec = static_cast<uint16_t>(buffer[n + 6] | buffer[n + 7] << 8);
  }
  for (int k = 0; k < block_count; ++k) {
    int64_t o = block_starts[k];
    if (k > 0 && o == 0) break;  // the end mark
    // Every block is read with block 0's name length; a block that does not
    // lie whole inside the recorded bytes ends the file like a bad CRC.
    if (o < 0 || o + n + 14 > length) return r;
    int32_t l = buffer[o + n + 12] | buffer[o + n + 13] << 8;
    int64_t data = o + n + 21;
    if (data + l + 2 > length) return r;
    r.data.insert(r.data.end(), buffer + data, buffer + data + l);
    uint16_t crc = static_cast<uint16_t>(buffer[data + l] << 8 | buffer[data + l + 1]);
    if (TapeCrc(buffer + data, l) != crc) return r;
  }
  r.complete = true;
  return r;
}

void SaveRecordedTape() {
  const TapeDeck& t = tape_deck;
  RecordedTape r = ReadRecordedTape(t.tape_buffer, t.byte_index, t.block_starts,
                                    std::min(t.block_index, kTapeBlockLimit));
  std::string path = TapePath(r.name);
  if (!r.name_ok || IsFolder(path)) {
    ReportError(kFileCannotBeOpened, path);
    return;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    ReportError(kFileCannotBeOpened, path);
    return;
  }
  bool written = std::fwrite(r.data.data(), 1, r.data.size(), f) == r.data.size();
  written = std::fclose(f) == 0 && written;
  if (!written) {
    ReportError(kFileCannotBeOpened, path);
    return;
  }
  if (!r.complete) {
    ShowWarning("Tape data CRC error on save.");
    return;
  }
  char line[kTapeNameStore + 32];
  std::snprintf(line, sizeof line, "%s %4x %4x", r.name.c_str(), r.load, r.exec);
  std::string inf = path + ".inf";
  FILE* c = std::fopen(inf.c_str(), "wb");
  if (!c) {
    ReportError(kFileCannotBeOpened, inf);
    return;
  }
  bool ok = std::fputs(line, c) >= 0;
  if (std::fclose(c) != 0 || !ok) ReportError(kFileCannotBeOpened, inf);
}

void SelectTapeFolder() {
  std::string chosen;
  if (!HostFolderDialog("Select Tape Folder", tape_folder.tape_folder, &chosen)) return;
  tape_folder.tape_folder = chosen;
  SetTapeMenuTitle();
}

void SetTapeMenuTitle() {
  std::string folder = tape_folder.tape_folder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  size_t separator = folder.find_last_of("/\\");
  std::string last = separator == std::string::npos ? folder : folder.substr(separator + 1);
  HostSetMenuTitle(kTapeMenuPosition, "Tape: [" + last + "]");
}

void ToggleFastCatalogue() {
  tape_folder.fast_catalogue = !tape_folder.fast_catalogue;
  SetMenuCheck(kFastCatalogueCommand, tape_folder.fast_catalogue);
}
