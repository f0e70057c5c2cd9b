// Placing the ROM images of Roms/ and keeping corvale.config's made lines.
#include "media/rom_sockets.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/folders.h"
#include "files/safe_file.h"
#include "files/temp_name.h"
#include "session/session.h"

// Turns ROM files into SOCKET lines of the configuration. On the automatic path the folder is
// examined, PlanRoms hands out sockets from the top down, and MadeRomLines writes the plan as a
// marked block. On the dialog's path AddRomFile copies an image in, PlaceRomFile enters it in a
// RomChoice, and WriteRomChoice puts that choice in place of both the block and the user's SOCKET
// lines. SplitConfigText finds the block by comparing whole lines with the marker strings, so the
// writing and reading sides must share them.
const char* const kMadeLinesMarker =
    "// ROMs found in Roms/ by Corvale: these lines are made again whenever the files there";
namespace {

const char* const kMadeLinesMarker2 =
    "// change. A SOCKET line of your own, outside them, always wins.";
const char* const kMadeLinesEnd = "// End of the ROMs found by Corvale.";
const char* const kChosenMarker = "// ROMs chosen in System > ROMs...:";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only the text is lowered, so the word must be given in lower case.
bool Contains(const std::string& text, const char* word) {
  return Lower(text).find(word) != std::string::npos;
}

// Languages: BASIC first (the operating system enters the highest, so BASIC
// is what a power-up gives); service ROMs: filing systems first.
int LanguageRank(const RomFile& f) {
  // rfind from position 0 can match only at the start, so a title that merely contains "basic"
  // further on ranks with the other languages.
  return Lower(f.info.title).rfind("basic", 0) == 0 ? 0 : 1;
}
int ServiceRank(const RomFile& f) {
  const std::string& t = f.info.title;
  return Contains(t, "dfs") || Contains(t, "disc") || Contains(t, "filing") ? 0 : 1;
}

// Strips carriage returns as well as line feeds, so a marker line still matches after an editor
// has saved the file with CR LF ends.
std::string LineWithoutEnd(const std::string& line) {
  std::string out = line;
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
  return out;
}

// The text as lines, each with its line feed (the last perhaps without).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The line feed stays with its line, so joining the pieces again gives the text back byte for
    // byte.
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::string FirstWord(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  size_t start = i;
  while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  return line.substr(start, i - start);
}

// Socket 15 with basic.rom gives "SOCKET 15 ROM basic.rom"; a SWRAM socket without a file gives
// just "SOCKET 7 SWRAM".
std::string SocketLine(int socket, bool swram, const std::string& file) {
  std::string line = "SOCKET " + std::to_string(socket) + (swram ? " SWRAM" : " ROM");
  if (!file.empty()) line += " " + file;
  return line + "\n";
}

}  // namespace

std::vector<RomFile> ExamineRomFolder(const std::string& folder) {
  std::vector<RomFile> files;
  std::vector<std::string> names;
  if (!ListFolder(folder, &names)) return files;
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.' || name.find(kTemporarySuffix) != std::string::npos)
      continue;
    std::vector<uint8_t> bytes;
    bool more = false;
    RomFile f{name, {}};
    // A file that cannot be read, or that is longer than a ROM image, keeps its default info but
    // is still listed.
    if (ReadRegularFileStart(JoinPath(folder, name), kRomImageSize, &bytes, &more) ==
            FileReadStatus::kOk &&
        !more)
      f.info = ExamineRomImage(bytes.data(), bytes.size());
    files.push_back(f);
  }
  return files;
}

RomPlan PlanRoms(const std::vector<RomFile>& files, const UserRomLines& user) {
  RomPlan plan;
  std::vector<RomFile> languages, services;
  std::string monitor;
  for (const RomFile& f : files) {
    // Names are compared exactly, case included.
    if (std::find(user.files.begin(), user.files.end(), f.name) != user.files.end()) continue;
    switch (f.info.kind) {
      case RomImageKind::kNone: plan.not_images.push_back(f.name); break;
      case RomImageKind::kOperatingSystem:
        // The monitor is held back here and used only when no other operating system turns up,
        // wherever it stands in the list.
        if (f.info.monitor) {
          if (monitor.empty()) monitor = f.name;
        } else if (plan.os.empty()) {
          plan.os = f.name;
        }
        break;
      case RomImageKind::kLanguage: languages.push_back(f); break;
      case RomImageKind::kService: services.push_back(f); break;
    }
  }
  if (plan.os.empty()) plan.os = monitor;
  // The sorts must be stable: images of equal rank keep the order of the files passed in, so the
  // same folder gives the same sockets each time.
  std::stable_sort(languages.begin(), languages.end(), [](const RomFile& a, const RomFile& b) {
    return LanguageRank(a) < LanguageRank(b);
  });
  std::stable_sort(services.begin(), services.end(), [](const RomFile& a, const RomFile& b) {
    return ServiceRank(a) < ServiceRank(b);
  });
  // One counter runs through both groups, which is what puts service ROMs below the languages.
  // With socket 15 taken by the user, a BASIC and a DFS go into 14 and 13.
  int socket = kRomSockets - 1;
  for (const std::vector<RomFile>* group : {&languages, &services}) {
    for (const RomFile& f : *group) {
      while (socket >= 0 && user.socket_used[socket]) --socket;
      if (socket < 0) {
        // The counter stays below zero from here on, so each image still to come is reported as
        // left over too.
        plan.no_socket.push_back(f.name);
        continue;
      }
      plan.sockets[socket--] = f.name;
    }
  }
  return plan;
}

ConfigText SplitConfigText(const std::string& text) {
  ConfigText parts;
  const std::vector<std::string> lines = Lines(text);
  int stage = 0;  // 0 before the block, 1 in it, 2 after it
  for (const std::string& line : lines) {
    const std::string bare = LineWithoutEnd(line);
    if (stage == 0 && bare == kMadeLinesMarker) stage = 1;
    std::string& into = stage == 0 ? parts.before : stage == 1 ? parts.made : parts.after;
    into += line;
    // Tested after the line is added, so the end marker itself belongs to the block and goes when
    // the block is replaced.
    if (stage == 1 && bare == kMadeLinesEnd) stage = 2;
  }
  return parts;
}

std::string MadeRomLines(const RomPlan& plan) {
  std::string lines;
  if (!plan.os.empty()) lines += "SOCKET MOS " + plan.os + "\n";
  for (int socket = kRomSockets - 1; socket >= 0; --socket)
    if (!plan.sockets[socket].empty()) lines += SocketLine(socket, false, plan.sockets[socket]);
  if (lines.empty()) return "";
  // The first and last lines must stand alone and unchanged, since SplitConfigText looks for them
  // as whole lines.
  return std::string(kMadeLinesMarker) + "\n" + kMadeLinesMarker2 + "\n" + lines + kMadeLinesEnd +
         "\n";
}

RomChoice CurrentRomChoice(const Session& s) {
  RomChoice choice;
  choice.os = s.loaded_roms.os;
  for (int i = 0; i < kRomSockets; ++i) {
    choice.sockets[i] = s.loaded_roms.sockets[i];
    choice.swram[i] = s.loaded_roms.swram[i];
  }
  return choice;
}

RomImageInfo ExamineRomFile(const Session& s, const std::string& name) {
  std::vector<uint8_t> bytes;
  bool more = false;
  // An empty name, a failed read and an oversized file all give the same default info, so callers
  // need no separate error path.
  if (name.empty() ||
      ReadRegularFileStart(JoinPath(ProgramPath(s, "Roms"), name), kRomImageSize, &bytes, &more) !=
          FileReadStatus::kOk ||
      more)
    return RomImageInfo{};
  return ExamineRomImage(bytes.data(), bytes.size());
}

std::string DescribeRomFile(const Session& s, const std::string& name) {
  if (name.empty()) return "";
  return RomImageDescription(ExamineRomFile(s, name));
}

bool AddRomFile(Session& s, const std::string& path, std::string* name, std::string* error) {
  std::vector<uint8_t> bytes;
  const FileReadStatus status = ReadRegularFile(path, kRomImageSize, &bytes);
  if (status == FileReadStatus::kNotFound) {
    *error = "File: " + path + " does not exist.";
    return false;
  }
  if (status == FileReadStatus::kTooLarge) {
    *error = "ROM file: " + path + " is larger than 0x4000 bytes.";
    return false;
  }
  if (status != FileReadStatus::kOk) {
    *error = "File: " + path + " cannot be opened. File may be in use or read only.";
    return false;
  }
  // Checked before anything is written, so a file that is not recognised never reaches Roms/.
  if (ExamineRomImage(bytes.data(), bytes.size()).kind == RomImageKind::kNone) {
    *error = "File: " + path + " is not a ROM image (no sideways ROM header, and not an " +
             "operating system).";
    return false;
  }
  // The name as it was, without spaces (a SOCKET MOS line's file is one word).
  std::string base = path.substr(path.find_last_of('/') + 1);
  std::replace_if(
      base.begin(), base.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); },
      '_');
  const std::string folder = ProgramPath(s, "Roms");
  const size_t dot = base.find_last_of('.');
  // A dot in first place starts a hidden name, not an extension, so the whole name is then the
  // stem. "dfs.rom" splits into "dfs" and ".rom", and its second candidate is "dfs-2.rom".
  const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  const std::string extension = stem.size() == base.size() ? "" : base.substr(dot);
  for (int n = 1; n < 100; ++n) {
    const std::string candidate = n == 1 ? base : stem + "-" + std::to_string(n) + extension;
    std::vector<uint8_t> there;
    const FileReadStatus st = ReadRegularFile(JoinPath(folder, candidate), kRomImageSize, &there);
    // Equal contents under a candidate name are used as they are, so adding the same file twice
    // makes no second copy.
    if (st == FileReadStatus::kOk && there == bytes) {
      *name = candidate;  // already there
      return true;
    }
    // Only a name that is not there may be written. Different contents, a larger file or a failed
    // read all count as taken, and the next number is tried, up to 99.
    if (st != FileReadStatus::kNotFound) continue;
    SafeFolder roms;
    if (!OpenSafeFolder(folder, &roms)) {
      *error = "Folder: " + folder + " cannot be opened.";
      return false;
    }
    if (ReplaceInSafeFolder(roms, candidate, bytes.data(), bytes.size()) != FileWriteStatus::kOk) {
      *error = "File: " + JoinPath(folder, candidate) + " cannot be saved.";
      return false;
    }
    *name = candidate;
    return true;
  }
  *error = "File: " + path + " cannot be copied into " + folder + ".";
  return false;
}

// An operating system replaces the one already chosen, while a sideways ROM never displaces
// another. The choice is left untouched when false is returned.
bool PlaceRomFile(RomChoice* choice, const std::string& name, const RomImageInfo& info) {
  switch (info.kind) {
    case RomImageKind::kNone: return false;
    case RomImageKind::kOperatingSystem: choice->os = name; return true;
    default: break;
  }
  int socket = kRomSockets - 1;
  if (info.kind == RomImageKind::kService) {
    // Below the languages at the top.
    while (socket >= 0 && !choice->sockets[socket].empty()) --socket;
  }
  for (; socket >= 0; --socket) {
    // A SWRAM socket is passed over even when it has no file: with BASIC in 15 and 14 set as empty
    // SWRAM, the next image goes into 13.
    if (choice->sockets[socket].empty() && !choice->swram[socket]) {
      choice->sockets[socket] = name;
      return true;
    }
  }
  return false;
}

// Builds the new SOCKET lines first, then copies the old text around them. The made block is
// dropped simply by not being copied, since the choice now covers what it placed.
std::string ConfigWithRomChoice(const std::string& text, const RomChoice& choice) {
  const ConfigText parts = SplitConfigText(text);
  std::string lines = std::string(kChosenMarker) + "\n";
  if (!choice.os.empty()) lines += "SOCKET MOS " + choice.os + "\n";
  // An empty SWRAM socket needs its line as well, or the setting would be lost on the next read.
  for (int socket = kRomSockets - 1; socket >= 0; --socket)
    if (!choice.sockets[socket].empty() || choice.swram[socket])
      lines += SocketLine(socket, choice.swram[socket], choice.sockets[socket]);
  // The user's SOCKET lines (outside block comments) give way to the choice,
  // which goes where the first of them was.
  std::string out;
  bool placed = false, in_comment = false;
  for (const std::string& line : Lines(parts.before + parts.after)) {
    const std::string word = FirstWord(line);
    // Only the first word of a line is looked at, so a comment mark counts here only when it
    // stands as a word of its own at the start.
    if (word == "/*") in_comment = true;
    if (word == "*/") in_comment = false;
    // The old heading is left out because the new lines bring their own; otherwise one more would
    // pile up with each save.
    if (LineWithoutEnd(line) == kChosenMarker) continue;
    if (!in_comment && word == "SOCKET") {
      // The first SOCKET line is exchanged for the whole choice, and the later ones are just
      // dropped.
      if (!placed) out += lines;
      placed = true;
      continue;
    }
    out += line;
  }
  if (!placed) {
    // Without this, a last line lacking its line feed would run into the heading.
    if (!out.empty() && out.back() != '\n') out += "\n";
    out += lines;
  }
  return out;
}

bool WriteRomChoice(Session& s, const RomChoice& choice, std::string* error) {
  std::vector<uint8_t> bytes;
  const std::string path = ProgramPath(s, "corvale.config");
  const FileReadStatus status = ReadRegularFile(path, kConfigFileLimit, &bytes);
  // A missing file counts as empty and is created. Any other failure must stop here, because going
  // on would replace the user's options and comments with the choice alone.
  if (status != FileReadStatus::kOk && status != FileReadStatus::kNotFound) {
    *error = "File: " + path + " cannot be opened. File may be in use or read only.";
    return false;
  }
  const std::string text = ConfigWithRomChoice(std::string(bytes.begin(), bytes.end()), choice);
  if (ReplaceFileAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()) !=
      FileWriteStatus::kOk) {
    *error = "File: " + path + " cannot be saved.";
    return false;
  }
  return true;
}
