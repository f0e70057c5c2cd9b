// Symbol and debug files. Each line of a label list is one symbol; a debug
// file from ld65 is a list of records ("sym", "line", "span", "seg",
// "file"), each a tab and comma-separated key=value pairs.
#include "debugger/symbols.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "debugger/expressions.h"

namespace {

constexpr size_t kMaxSymbolFileBytes = 64u << 20;

// Works on the half-open range [a, b), so a blank string ends with a equal to b and gives an empty
// result. The casts are needed because std::isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.';
}
// A colon may follow the first character but not be it, which lets ca65's "name::local" through
// and refuses ":name".
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.' ||
         c == ':';
}

bool ValidName(const std::string& name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  return std::all_of(name.begin(), name.end(), IsNameChar);
}

// A number as label files write them: &1234, $1234, 0x1234, or plain hexadecimal.

void AddSymbol(SymbolTable& t, const std::string& name, uint16_t address, bool label) {
  // by_name and symbols describe the same set and must change together. With main at &2000, adding
  // main at &3000 first erases the &2000 entry; otherwise SymbolAt would still find the name
  // there.
  auto it = t.by_name.find(name);
  if (it != t.by_name.end()) {
    const uint16_t old = it->second;
    t.symbols.erase(
        std::remove_if(t.symbols.begin(), t.symbols.end(),
                       [&](const Symbol& s) { return s.name == name && s.address == old; }),
        t.symbols.end());
  }
  t.by_name[name] = address;
  // upper_bound lands after entries with the same address, which keeps equal addresses in load
  // order. SymbolAt's binary search depends on this list being sorted.
  const auto at = std::upper_bound(t.symbols.begin(), t.symbols.end(), address,
                                   [](uint16_t a, const Symbol& s) { return a < s.address; });
  t.symbols.insert(at, Symbol{name, address, label});
}

std::string Where(const std::string& name, int line) {
  return name + " line " + std::to_string(line);
}

// One line of a label list; false when it is none of the forms.
bool ParseLabelLine(SymbolTable& t, const std::string& raw, std::string* why) {
  // Takes a name and a value from the first form that fits, then puts both through the same
  // checks, so a bad line adds nothing. Blank and comment lines succeed without adding anything.
  std::string line = raw;
  const size_t comment = line.find(';');
  if (comment != std::string::npos) line = line.substr(0, comment);
  if (line.rfind("//", 0) == 0 || line.rfind("#", 0) == 0) return true;
  line = Trim(line);
  if (line.empty()) return true;
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  std::string name, value;
  if (words[0] == "al" && words.size() == 3) {
    // VICE's label form, as ld65 -Ln writes it: "al 00C000 .name" ("al C:C000 .name").
    value = words[1];
    if (value.size() > 2 && value[1] == ':') value = value.substr(2);
    name = words[2];
    if (!name.empty() && name[0] == '.') name = name.substr(1);
  } else if (words.size() == 3 &&
             (words[1] == "=" || words[1] == ":=" || words[1] == "EQU" || words[1] == "equ")) {
    name = words[0];
    value = words[2];
  } else if (const size_t eq = line.find('='); eq != std::string::npos && words.size() <= 3) {
    name = Trim(line.substr(0, eq));  // "NAME=&1234", "NAME =&1234"
    // "NAME:=&1234" is one word, so the ":=" test above misses it. Splitting at '=' leaves
    // "NAME:", and ValidName would accept that colon as part of the name.
    if (!name.empty() && name.back() == ':') name.pop_back();
    value = Trim(line.substr(eq + 1));
  } else if (words.size() == 2) {
    name = words[0];
    value = words[1];
  } else {
    *why = "not a symbol (NAME = &1234, NAME 1234 or al 1234 .NAME)";
    return false;
  }
  if (!name.empty() && name[0] == '.' && name.size() > 1) name = name.substr(1);
  if (!ValidName(name)) {
    *why = Quote(name) + " is not a symbol name";
    return false;
  }
  uint32_t v = 0;
  if (!ParseHexValue(value, &v)) {
    *why = Quote(value) + " is not a hexadecimal address";
    return false;
  }
  // ParseHexValue takes up to eight digits. Without this test, 10000 would be cut to address 0 by
  // the cast below.
  if (v > 0xFFFF) {
    *why = "address " + value + " is beyond &FFFF";
    return false;
  }
  // A label list does not tell places from constants, so its entries are stored as labels and
  // SymbolAt finds them without being asked for constants.
  AddSymbol(t, name, static_cast<uint16_t>(v), true);
  return true;
}

// ---- ld65 debug information ----

// key=value pairs; a quoted value may hold commas.
bool ParseFields(const std::string& text, std::map<std::string, std::string>* fields) {
  // i stands at the start of a key on each round. In id=0,name="a,b.s" the second value runs to
  // its closing quote, so its comma survives. Empty text succeeds with no fields, and a repeated
  // key keeps its last value.
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos) return false;
    const std::string key = text.substr(i, eq - i);
    std::string value;
    size_t j = eq + 1;
    if (j < text.size() && text[j] == '"') {
      const size_t close = text.find('"', j + 1);
      if (close == std::string::npos) return false;
      value = text.substr(j + 1, close - j - 1);
      j = close + 1;
    } else {
      const size_t comma = text.find(',', j);
      value = text.substr(j, comma == std::string::npos ? std::string::npos : comma - j);
      j = comma == std::string::npos ? text.size() : comma;
    }
    (*fields)[key] = value;
    if (j < text.size() && text[j] != ',') return false;
    i = j + 1;
  }
  return true;
}

// Base 0 lets strtol read both 0x8000 and 32768. On failure *out is left alone, so a caller's
// default stands. A number too large for a long comes back as LONG_MAX and passes, which leaves
// range checks to the callers.
bool Number(const std::map<std::string, std::string>& f, const char* key, long* out) {
  const auto it = f.find(key);
  if (it == f.end() || it->second.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 0);
  if (!end || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

struct DebugSpan {
  long seg, start, size;
};

// The loop over the records gathers spans, segments, lines and symbols, and the loops after it
// join them by id. A line may therefore name a span that comes later in the file, and no symbol is
// added until the last record has been read.
bool LoadDebugInfo(SymbolTable& t, const std::string& text, const std::string& name,
                   const std::string& folder, std::string* error) {
  std::map<long, long> segment_start;
  std::map<long, DebugSpan> spans;
  std::map<long, int> file_index;
  struct Line {
    long file, line;
    std::vector<long> spans;
    bool macro;
  };
  std::vector<Line> lines;
  struct Sym {
    std::string name;
    long value;
    bool label;
  };
  std::vector<Sym> syms;
  std::istringstream in(text);
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    // Files are read in binary mode, so a CRLF line still ends in '\r' here. Left on, it would
    // stick to the record's last value and make Number refuse it.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty()) continue;
    const size_t tab = raw.find('\t');
    if (tab == std::string::npos) {
      *error = Where(name, number) + ": not a debug information record";
      return false;
    }
    const std::string type = raw.substr(0, tab);
    std::map<std::string, std::string> f;
    if (!ParseFields(raw.substr(tab + 1), &f)) {
      *error = Where(name, number) + ": a damaged record";
      return false;
    }
    long id = 0;
    if (type != "version" && type != "info" && !Number(f, "id", &id)) {
      *error = Where(name, number) + ": a record without its id";
      return false;
    }
    if (type == "file") {
      // An id has meaning only within its own debug file, while the table may hold files from
      // earlier loads. With three files already there, the first new one gets index 3, whatever
      // its id. Both lists grow together because SourcePath reads them with one index.
      const int index = static_cast<int>(t.files.size());
      t.files.push_back(f["name"]);
      t.file_folders.push_back(folder);
      file_index[id] = index;
    } else if (type == "seg") {
      long start = 0;
      if (Number(f, "start", &start)) segment_start[id] = start;
    } else if (type == "span") {
      DebugSpan s{};
      if (Number(f, "seg", &s.seg) && Number(f, "start", &s.start) && Number(f, "size", &s.size))
        spans[id] = s;
    } else if (type == "line") {
      Line l{};
      long kind = 0;
      if (!Number(f, "file", &l.file) || !Number(f, "line", &l.line)) continue;
      l.macro = Number(f, "type", &kind) && kind == 2;
      // "12+15" gives the span ids 12 and 15, as one source line can have code in several places.
      // Pieces that are not whole numbers are skipped.
      std::istringstream list(f["span"]);
      for (std::string s; std::getline(list, s, '+');) {
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        if (end && *end == '\0' && !s.empty()) l.spans.push_back(v);
      }
      if (!l.spans.empty()) lines.push_back(std::move(l));
    } else if (type == "sym") {
      long value = 0;
      if (!Number(f, "val", &value) || value > 0xFFFF) continue;
      // This reference stays valid even if f["name"] below inserts a missing key, because std::map
      // does not move its elements.
      const std::string& kind = f["type"];
      if (kind != "lab" && kind != "equ") continue;
      syms.push_back({f["name"], value, kind == "lab"});
    }
  }
  for (const Sym& s : syms) {
    if (ValidName(s.name)) AddSymbol(t, s.name, static_cast<uint16_t>(s.value), s.label);
  }
  for (const Line& l : lines) {
    // An id that leads to no file, span or segment drops only that mapping, and the load goes on.
    const auto file = file_index.find(l.file);
    if (file == file_index.end()) continue;
    for (long id : l.spans) {
      const auto span = spans.find(id);
      if (span == spans.end() || span->second.size <= 0) continue;
      const auto seg = segment_start.find(span->second.seg);
      if (seg == segment_start.end()) continue;
      // Both within the address space before they are added (a file's
      // numbers may be anything a long holds).
      if (seg->second < 0 || seg->second > 0xFFFF || span->second.start < 0 ||
          span->second.start > 0xFFFF)
        continue;
      // A segment at &8000 and a span start of &12 give &8012. Two values in range can still add
      // up to more than &FFFF, so the sum is tested as well.
      const long address = seg->second + span->second.start;
      if (address < 0 || address > 0xFFFF) continue;
      t.spans.push_back(
          SourceSpan{file->second, static_cast<int>(l.line), static_cast<uint16_t>(address),
                     static_cast<uint16_t>(std::min(span->second.size, 0xFFFFL)), l.macro});
    }
  }
  // Spans of earlier loads are sorted along with the new ones. Ascending addresses within a line
  // are also the order in which LineAddresses returns them.
  std::sort(t.spans.begin(), t.spans.end(), [](const SourceSpan& a, const SourceSpan& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.line != b.line) return a.line < b.line;
    return a.address < b.address;
  });
  return true;
}

bool IsLocal(const std::string& name) {
  return name[0] == '@' || name.find("::") != std::string::npos;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Strips one prefix, then builds the value digit by digit: "$C0" gives 12 * 16 + 0 = 192. Eight
// digits fill 32 bits exactly, so v cannot overflow. A bare prefix is refused, and *value is
// written only on success.
bool ParseHexValue(const std::string& text, uint32_t* value) {
  std::string t = text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    t = t.substr(2);
  else if (!t.empty() && (t[0] == '&' || t[0] == '$'))
    t = t.substr(1);
  if (t.empty() || t.size() > 8) return false;
  uint32_t v = 0;
  for (const char c : t) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 +
        static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  *value = v;
  return true;
}

bool LoadSymbolText(SymbolTable& table, const std::string& text, const std::string& name,
                    const std::string& folder, std::string* error) {
  // With position 0, rfind tests just the start of the text instead of searching through it.
  if (text.rfind("version\tmajor=", 0) == 0) return LoadDebugInfo(table, text, name, folder, error);
  // Whole or nothing: a file that is not a label list leaves the table as it was.
  SymbolTable work = table;
  std::istringstream in(text);
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    std::string why;
    if (!ParseLabelLine(work, raw, &why)) {
      *error = Where(name, number) + ": " + why;
      return false;
    }
  }
  table = std::move(work);
  return true;
}

bool LoadSymbolFile(SymbolTable& table, const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "File: " + path + " cannot be opened.";
    return false;
  }
  std::string text;
  char buffer[65536];
  // A short read fails but still delivers bytes, hence the gcount test: 70,000 bytes arrive as
  // 65,536 and then 4,464. An empty file loads as a label list with no symbols.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxSymbolFileBytes) {
      *error = "File: " + path + " is too large for a symbol file.";
      return false;
    }
  }
  if (text.find('\0') != std::string::npos) {
    *error = "File: " + path + " is not a symbol file.";
    return false;
  }
  // A bare file name means the current folder. For "/game.dbg" the folder is empty, and the slash
  // SourcePath adds still makes an absolute path.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  return LoadSymbolText(table, text, path, folder, error);
}

void ClearSymbols(SymbolTable& table) {
  table = SymbolTable{};
}

bool FindSymbol(const SymbolTable& table, const std::string& name, uint16_t* address) {
  const auto it = table.by_name.find(name);
  if (it == table.by_name.end()) return false;
  *address = it->second;
  return true;
}

const Symbol* SymbolAt(const SymbolTable& table, uint16_t address, bool constants) {
  // Finds the first symbol at the address, then walks those that share it. A global name is
  // returned at once, while the first local one is kept in case no global follows. The pointer
  // leads into table.symbols, so adding or clearing symbols can invalidate it.
  auto it = std::lower_bound(table.symbols.begin(), table.symbols.end(), address,
                             [](const Symbol& s, uint16_t a) { return s.address < a; });
  const Symbol* local = nullptr;
  for (; it != table.symbols.end() && it->address == address; ++it) {
    if (!it->label && !constants) continue;
    if (!IsLocal(it->name)) return &*it;
    if (!local) local = &*it;
  }
  return local;
}

std::string NearestLabel(const SymbolTable& table, uint16_t address, int limit) {
  // Steps down a byte at a time and stops at address 0 or at the limit. Local names count only at
  // the address itself: with "@loop" at &2002 and "main" at &2000, &2003 becomes "main+3".
  for (int back = 0; back <= limit && back <= address; ++back) {
    const uint16_t a = static_cast<uint16_t>(address - back);
    const Symbol* s = SymbolAt(table, a);
    if (!s || (back > 0 && IsLocal(s->name))) continue;
    return back == 0 ? s->name : s->name + "+" + std::to_string(back);
  }
  return "";
}

bool SourceLineAt(const SymbolTable& table, uint16_t address, std::string* file, int* line) {
  const SourceSpan* best = nullptr;
  for (const SourceSpan& s : table.spans) {
    // The sum is an int, so a span that reaches the top of memory does not wrap to 0.
    if (address < s.address || address >= s.address + s.size) continue;
    // The innermost span, and a line of the program's own text before a
    // macro's body.
    if (!best || (best->macro && !s.macro) || (best->macro == s.macro && s.size < best->size))
      best = &s;
  }
  if (!best) return false;
  *file = SourcePath(table, best->file);
  *line = best->line;
  return true;
}

std::string SourcePath(const SymbolTable& table, int file) {
  if (file < 0 || file >= static_cast<int>(table.files.size())) return "";
  const std::string& name = table.files[file];
  if (name.empty() || name[0] == '/') return name;
  return table.file_folders[file] + "/" + name;
}

int FindSourceFile(const SymbolTable& table, const std::string& path) {
  // Each pass covers the whole list before a looser one begins, so a file that merely shares the
  // base name cannot win over an exact match further down.
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < static_cast<int>(table.files.size()); ++i) {
      const bool match = pass == 0   ? table.files[i] == path
                         : pass == 1 ? SourcePath(table, i) == path
                                     : BaseName(table.files[i]) == BaseName(path);
      if (match) return i;
    }
  }
  return -1;
}

std::vector<uint16_t> LineAddresses(const SymbolTable& table, const std::string& path, int* line) {
  std::vector<uint16_t> out;
  const int file = FindSourceFile(table, path);
  if (file < 0) return out;
  for (int l = *line; l < *line + 50 && out.empty(); ++l) {
    for (const SourceSpan& s : table.spans) {
      if (s.file != file || s.line != l) continue;
      if (std::find(out.begin(), out.end(), s.address) == out.end()) out.push_back(s.address);
    }
    if (!out.empty()) *line = l;
  }
  return out;
}
