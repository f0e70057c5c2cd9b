// corvale-disc's commands over the shared catalogue logic.
#include "hosts/disc/disc_tool.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <map>

#include "core/format.h"
#include "files/safe_file.h"
#include "storage/dfs_catalogue.h"

// Turns a command line into one operation on a DFS disc image held in memory. RunDiscTool parses
// the words into Options, refuses options that do not go with the command, then hands over to
// Tool::Run. Commands that work on an existing image pass a callback to Edit, which loads the
// image, runs the callback and saves if asked; new and get have their own paths. Callbacks report
// through a string, where empty means success, and nothing is saved after a failure. Text gathers
// in the caller's out and err strings, and the int passed back up is the exit status.
const char* DiscToolUsage() {
  return R"(Usage: corvale-disc COMMAND IMAGE [ARGUMENTS] [OPTIONS]

Makes and changes DFS disc images (.ssd single-sided, .dsd double-sided, 40 or
80 tracks) as the BBC's disc filing system keeps them: at most 31 files a side,
names of up to seven characters in a one-character directory ($ when none is
given, as in $.GAME or GAME), matched without regard to case.

  new IMAGE [--title T] [--boot N] [--tracks 40|80] [--force]
                       a blank disc (80 tracks unless told); --force replaces a
                       file that is there
  list IMAGE           the title, boot option and each file with its load and
                       execution address, length, start sector and lock, then
                       the space left
  get IMAGE NAME [OUT] [--inf] [--force]
                       the file's bytes to OUT (default: its name); --inf writes
                       OUT.inf beside it (name, load, exec, length, L if locked)
  put IMAGE FILE [--name D.NAME] [--load HEX] [--exec HEX] [--locked]
                       FILE onto the disc; FILE.inf, if there, gives the name,
                       addresses and lock, the options override it; a file of
                       the same name is replaced unless it is locked
  delete IMAGE NAME    removes the file (not a locked one)
  rename IMAGE OLD NEW renames the file (not a locked one)
  title IMAGE TITLE    the disc's title (up to 12 characters)
  boot IMAGE N         the boot option: 0 none, 1 *LOAD, 2 *RUN, 3 *EXEC of $.!BOOT
  lock IMAGE NAME...   locks the files; unlock IMAGE NAME... unlocks them
  compact IMAGE        moves the files together so the free space is one stretch
  --side 0|1           the side of a .dsd to work on (default 0)
  --help               this text

A damaged catalogue is reported and left alone. Changes are written to a
temporary file beside the image that replaces it only once it is whole.

Exit status: 0 done, 1 refused or failed (the reason on standard error), 2 a
usage error.
)";
}

namespace {

// The parsed command line. Tool keeps a reference to it, so it must outlive the Tool built on it.
struct Options {
  std::string command;
  std::vector<std::string> words;  // the command's arguments, IMAGE first
  // Each string has a flag below, because an empty value that was given must be told from an
  // option that was left out. The addresses stay as text until Put parses them.
  std::string title, name, load, exec;
  bool has_title = false, has_name = false, has_load = false, has_exec = false;
  // A boot of -1 means --boot was not given; New turns it into 0, and the check in RunDiscTool
  // relies on it being negative.
  int boot = -1, tracks = 80, side = 0;
  bool side_given = false, locked = false, inf = false, force = false, help = false;
};

// Reads an unsigned number digit by digit and writes *out only on success. Signs, spaces and
// prefixes are refused, as is an empty string. In base 16, "1A" gives 1, then 1 * 16 + 10 = 26.
bool ParseNumber(const std::string& s, int base, uint64_t max, uint64_t* out) {
  if (s.empty() || s.size() > 16) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    // The 99 given to a character that is no digit is above both bases used here, so this one test
    // refuses it along with a letter in a decimal number.
    if (d >= base) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Testing after each digit keeps v at or below max before the next multiplication, so with the
    // 32-bit limits used here the 64-bit sum cannot wrap.
    if (v > max) return false;
  }
  *out = v;
  return true;
}

// Takes a word in any case or a digit: "EXEC" is lowered to "exec" and gives 3, "2" gives 2, and
// "4" fails on the limit of 3. *boot is left untouched on failure.
bool ParseBoot(const std::string& s, int* boot) {
  static const std::map<std::string, int> kNames = {
      {"none", 0}, {"load", 1}, {"run", 2}, {"exec", 3}};
  std::string lower;
  // std::tolower is undefined for negative values other than EOF, so a char that may be signed
  // goes through unsigned char first.
  for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto it = kNames.find(lower); it != kNames.end()) {
    *boot = it->second;
    return true;
  }
  uint64_t v = 0;
  if (!ParseNumber(s, 10, 3, &v)) return false;
  *boot = static_cast<int>(v);
  return true;
}

// Walks the arguments once, so options may stand before, between or after the plain words. The
// first plain word becomes the command and the rest go to words in order. An option given twice
// keeps its last value.
bool ParseArgs(const std::vector<std::string>& args, Options* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and moves i past it, so the loop does not see it again.
    // Whatever follows is taken as it is, even if it starts with "--", which lets a title begin
    // with dashes.
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *v = args[++i];
      return true;
    };
    std::string v;
    uint64_t n = 0;
    if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--title") {
      if (!value(&o->title)) return false;
      o->has_title = true;
    } else if (a == "--boot") {
      if (!value(&v)) return false;
      if (!ParseBoot(v, &o->boot)) {
        *error = "--boot takes 0-3 (or none, load, run, exec)";
        return false;
      }
    } else if (a == "--tracks") {
      if (!value(&v)) return false;
      if (v != "40" && v != "80") {
        *error = "--tracks takes 40 or 80";
        return false;
      }
      o->tracks = v == "40" ? 40 : 80;
    } else if (a == "--side") {
      if (!value(&v)) return false;
      // The limit of 1 holds side to 0 or 1; whether the image has a side 1 is known only once
      // Load has seen its format.
      if (!ParseNumber(v, 10, 1, &n)) {
        *error = "--side takes 0 or 1";
        return false;
      }
      o->side = static_cast<int>(n);
      o->side_given = true;
    } else if (a == "--name") {
      if (!value(&o->name)) return false;
      o->has_name = true;
    } else if (a == "--load") {
      if (!value(&o->load)) return false;
      o->has_load = true;
    } else if (a == "--exec") {
      if (!value(&o->exec)) return false;
      o->has_exec = true;
    } else if (a == "--locked") {
      o->locked = true;
    } else if (a == "--inf") {
      o->inf = true;
    } else if (a == "--force") {
      // Only words starting with two dashes are refused as unknown options. One with a single
      // dash, other than -h, falls through and counts as a command or an argument.
      o->force = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      *error = "unknown option " + a;
      return false;
    } else if (o->command.empty()) {
      o->command = a;
    } else {
      o->words.push_back(a);
    }
  }
  return true;
}

// The address an option gives: hexadecimal, with or without &, $ or 0x.
bool ParseAddress(std::string s, uint32_t* address) {
  // At most one sign is dropped, then a 0x if digits follow it: "&1900" and "0x1900" both become
  // "1900", which is 6400. A bare "&" leaves an empty string and a bare "0x" keeps its x, and
  // ParseNumber refuses both.
  if (!s.empty() && (s[0] == '&' || s[0] == '$')) s = s.substr(1);
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  uint64_t v = 0;
  if (!ParseNumber(s, 16, 0xFFFFFFFFu, &v)) return false;
  *address = static_cast<uint32_t>(v);
  return true;
}

// Gives the part of a message that follows the path and a colon, so the texts start in lower case
// and have no full stop.
std::string Reason(FileReadStatus status) {
  switch (status) {
    case FileReadStatus::kOk: return "read";
    case FileReadStatus::kNotFound: return "there is no such file";
    case FileReadStatus::kCannotOpen: return "it cannot be opened";
    case FileReadStatus::kIsDirectory: return "it is a folder";
    case FileReadStatus::kNotRegular: return "it is not a regular file";
    case FileReadStatus::kTooLarge: return "it is too large";
    case FileReadStatus::kReadError: return "it cannot be read";
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers that check
  // switches over enums can point out a newly added status.
  return "it cannot be read";
}

std::string Reason(FileWriteStatus status) {
  switch (status) {
    case FileWriteStatus::kOk: return "written";
    case FileWriteStatus::kBadName: return "that is not a file name";
    case FileWriteStatus::kNotRegular: return "it is not a regular file";
    case FileWriteStatus::kReadOnly: return "it is read-only or in a read-only place";
    case FileWriteStatus::kDiskFull: return "the host's disk is full";
    case FileWriteStatus::kFailed: return "the write failed";
    case FileWriteStatus::kExists: return "a file is there already";
  }
  return "the write failed";
}

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as there
// and is not replaced without --force.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Carries out one parsed command. The options and both strings are held by reference, so they must
// live as long as the Tool, and the two pointers must not be null.
class Tool {
 public:
  Tool(const Options& o, std::string* out, std::string* err) : o_(o), out_(*out), err_(*err) {}

  // Picks the command and returns the exit status. Argument counts are checked before the image is
  // read, so a usage error gives 2 even when the image is missing.
  int Run() {
    const std::string& c = o_.command;
    if (c == "new") return New();
    // The callback ignores its parameter because List reads the image through image_, which Edit
    // sets first. With write false the image file is not touched.
    if (c == "list") return Edit(1, false, [&](DiscImage&) { return List(); });
    if (c == "get") return Get();
    if (c == "put") return Put();
    if (c == "delete")
      return Named(1,
                   [&](DiscImage& im, const DfsName& n) { return DeleteDfsFile(&im, o_.side, n); });
    if (c == "lock" || c == "unlock") {
      if (o_.words.size() < 2) return Usage(c + " takes IMAGE NAME...");
      // All the names are handled within one Edit. If the third name fails, the locks already
      // changed for the first two exist only in memory and are dropped, so the file changes for
      // all the names or for none.
      return Edit(-1, true, [&](DiscImage& im) -> std::string {
        for (size_t i = 1; i < o_.words.size(); ++i) {
          DfsName n;
          std::string e;
          if (!ParseDfsName(o_.words[i], &n, &e)) return e;
          // The comparison supplies the new state: true for lock, false for unlock.
          e = SetDfsLocked(&im, o_.side, n, c == "lock");
          if (!e.empty()) return e;
        }
        return {};
      });
    }
    if (c == "rename") {
      if (o_.words.size() != 3) return Usage("rename takes IMAGE OLD NEW");
      return Edit(3, true, [&](DiscImage& im) -> std::string {
        DfsName from, to;
        std::string e;
        // The || stops at the first name that fails to parse, so e holds the reason for that one.
        if (!ParseDfsName(o_.words[1], &from, &e) || !ParseDfsName(o_.words[2], &to, &e)) return e;
        return RenameDfsFile(&im, o_.side, from, to);
      });
    }
    // Exactly two words are wanted, so a title with spaces has to arrive as a single argument.
    if (c == "title")
      return Edit(2, true, [&](DiscImage& im) { return SetDfsTitle(&im, o_.side, o_.words[1]); });
    if (c == "boot") {
      if (o_.words.size() != 2) return Usage("boot takes IMAGE N");
      int boot = 0;
      // Parsed before Edit so that a bad value is a usage error with status 2; an error returned
      // from inside the callback would give 1.
      if (!ParseBoot(o_.words[1], &boot))
        return Usage("the boot option is 0-3 (or none, load, run, exec)");
      return Edit(2, true, [&](DiscImage& im) { return SetDfsBootOption(&im, o_.side, boot); });
    }
    if (c == "compact") {
      return Edit(1, true, [&](DiscImage& im) {
        std::string e = CompactDfsDisc(&im, o_.side);
        if (e.empty()) {
          // The catalogue is read afresh after the move, so the figure printed describes the
          // compacted disc.
          DfsCatalogue cat;
          ReadSoundCatalogue(im, o_.side, &cat, &e);
          out_ += Format("%d sectors free in one stretch\n", DfsFreeSectors(cat));
        }
        return e;
      });
    }
    return Usage(c.empty() ? "no command given" : "unknown command " + c);
  }

 private:
  // Returns the status as well as adding the message, so a caller can report and leave in one
  // return statement. Fail does the same with 1.
  int Usage(const std::string& why) {
    err_ += "corvale-disc: " + why + " (corvale-disc --help tells the commands)\n";
    return 2;
  }
  int Fail(const std::string& why) {
    err_ += "corvale-disc: " + why + "\n";
    return 1;
  }

  // Reads the image and checks it as the emulator does.
  bool Load(DiscImage* image) {
    // Callers must have checked that words is not empty. On failure the message is already in err,
    // so they return 1 without adding another.
    const std::string& path = o_.words[0];
    if (DiscFormatFromName(path) == DiscFormat::kUnknown) {
      Fail(path + ": not a disc image name (.ssd or .dsd)");
      return false;
    }
    std::vector<uint8_t> bytes;
    // The .dsd limit caps the read for both formats, since it is done before the contents are
    // looked at. The message below then names the limit of the format the file name gives.
    const FileReadStatus status = ReadRegularFile(path, kDsdMaxSize, &bytes);
    if (status == FileReadStatus::kTooLarge) {
      Fail(Format("%s: a %s image cannot be larger than %d bytes", path.c_str(),
                  DiscFormatFromName(path) == DiscFormat::kSsd ? ".ssd" : ".dsd",
                  DiscMaxSize(DiscFormatFromName(path))));
      return false;
    }
    if (status != FileReadStatus::kOk) {
      Fail(path + " cannot be read: " + Reason(status));
      return false;
    }
    std::string error;
    if (!LoadDfsDiscImage(path, bytes.data(), bytes.size(), image, &error)) {
      Fail(path + ": " + error);
      return false;
    }
    // Sides count from 0: side 1 of a one-sided image fails as 1 >= 1, while on a two-sided one 1
    // >= 2 is false and it passes.
    if (o_.side >= DiscSides(image->format)) {
      Fail(path + ": a .ssd image has one side (--side 0)");
      return false;
    }
    return true;
  }

  // Builds the whole image in memory before the file is replaced. Like Load, it reports its own
  // failure and returns false.
  bool Save(const DiscImage& image, const std::string& path) {
    const std::vector<uint8_t> bytes = DfsImageBytes(image);
    const FileWriteStatus status = ReplaceFileAtomically(path, bytes.data(), bytes.size());
    if (status != FileWriteStatus::kOk) {
      Fail(path + " cannot be written: " + Reason(status) + "; the image is as it was");
      return false;
    }
    return true;
  }

  // Loads the image (with exactly that many arguments, IMAGE among them; -1
  // at least two), runs the change and saves when write is set.
  template <class Change>
  int Edit(int words, bool write, Change change) {
    // This test comes first because Load and the messages below use words[0].
    if (o_.words.empty()) return Usage(o_.command + " needs an IMAGE");
    if (words < 0 && o_.words.size() < 2) return Usage(o_.command + " takes IMAGE NAME...");
    if (words > 0 && static_cast<int>(o_.words.size()) != words)
      return Usage(
          Format("%s takes %d argument%s", o_.command.c_str(), words, words == 1 ? "" : "s"));
    DiscImage image;
    if (!Load(&image)) return 1;
    // Points at a local variable, so image_ may be used only while the callback runs, not after
    // Edit has returned.
    image_ = &image;
    const std::string e = change(image);
    // Leaving here, before Save, is what keeps a refused change out of the file, even if the
    // callback had already altered part of the image.
    if (!e.empty()) return Fail(o_.words[0] + ": " + e);
    if (write && !Save(image, o_.words[0])) return 1;
    return 0;
  }

  // Edit for commands that act on a file name: it parses words[1] and passes the result on. names
  // leaves out IMAGE, so delete passes 1 and two words are required.
  template <class Change>
  int Named(int names, Change change) {
    if (static_cast<int>(o_.words.size()) != 1 + names)
      return Usage(o_.command + " takes IMAGE NAME");
    return Edit(1 + names, true, [&](DiscImage& im) -> std::string {
      DfsName n;
      std::string e;
      if (!ParseDfsName(o_.words[1], &n, &e)) return e;
      return change(im, n);
    });
  }

  // Must run inside Edit, since it dereferences image_. The text goes to out_ and the returned
  // string holds only an error.
  std::string List() {
    DfsCatalogue c;
    std::string e;
    if (!ReadSoundCatalogue(*image_, o_.side, &c, &e)) return e;
    out_ +=
        o_.words[0] + (DiscSides(image_->format) == 2 ? Format(", side %d", o_.side) : "") + "\n";
    out_ += DfsListingText(ListDfsCatalogue(c, image_->tracks));
    return {};
  }

  // Stays clear of Edit because there is no image to load: it builds one from the options and
  // saves it. The format comes from the file name alone.
  int New() {
    if (o_.words.size() != 1) return Usage("new takes IMAGE");
    const std::string& path = o_.words[0];
    const DiscFormat format = DiscFormatFromName(path);
    if (format == DiscFormat::kUnknown)
      return Fail(path + ": not a disc image name (.ssd or .dsd)");
    if (!o_.force && Exists(path)) return Fail(path + " is there already (--force replaces it)");
    DiscImage image;
    // Without --title the title is empty, and a boot of -1 becomes 0, the option for none.
    const std::string e =
        NewDfsDisc(&image, format, o_.tracks, o_.title, o_.boot < 0 ? 0 : o_.boot);
    if (!e.empty()) return Fail(path + ": " + e);
    return Save(image, path) ? 0 : 1;
  }

  // Does its own loading because OUT is optional and Edit wants a fixed number of words. The image
  // is only read; what gets written are host files.
  int Get() {
    if (o_.words.size() < 2 || o_.words.size() > 3) return Usage("get takes IMAGE NAME [OUT]");
    DiscImage image;
    if (!Load(&image)) return 1;
    DfsName name;
    std::string e;
    if (!ParseDfsName(o_.words[1], &name, &e)) return Fail(e);
    DfsCatalogue c;
    if (!ReadSoundCatalogue(image, o_.side, &c, &e)) return Fail(o_.words[0] + ": " + e);
    // The result is an index into c.files, negative when the name is not found, so it must be
    // tested before the cast to size_t.
    const int i = FindDfsFile(c, name);
    if (i < 0)
      return Fail(o_.words[0] + ": " + DfsFullName(name.directory, name.name) +
                  " is not on the disc");
    const DfsFileEntry& f = c.files[static_cast<size_t>(i)];
    // The default name is made from the catalogue's entry, not from the name as typed on the
    // command line.
    const std::string out =
        o_.words.size() == 3 ? o_.words[2] : DfsHostFileName(f.directory, f.name);
    // Both targets are checked before either is written. Otherwise an existing OUT.inf would be
    // noticed only after OUT had been created.
    for (const std::string& p :
         o_.inf ? std::vector<std::string>{out, out + ".inf"} : std::vector<std::string>{out})
      if (!o_.force && Exists(p)) return Fail(p + " is there already (--force replaces it)");
    const std::vector<uint8_t> data = ReadDfsFile(image, o_.side, f);
    FileWriteStatus status = ReplaceFileAtomically(out, data.data(), data.size());
    if (status != FileWriteStatus::kOk) return Fail(out + " cannot be written: " + Reason(status));
    if (o_.inf) {
      const std::string line = DfsInfLine(f) + "\n";
      status = ReplaceFileAtomically(out + ".inf", reinterpret_cast<const uint8_t*>(line.data()),
                                     line.size());
      if (status != FileWriteStatus::kOk)
        return Fail(out + ".inf cannot be written: " + Reason(status));
    }
    return 0;
  }

  // Settles the data, name, addresses and lock before Edit opens the image, so a problem with any
  // of these is reported without the image being read.
  int Put() {
    if (o_.words.size() != 2) return Usage("put takes IMAGE FILE");
    const std::string& file = o_.words[1];
    std::vector<uint8_t> data;
    FileReadStatus status = ReadRegularFile(file, kDsdMaxSize, &data);
    if (status == FileReadStatus::kTooLarge) return Fail(file + " is larger than any disc holds");
    if (status != FileReadStatus::kOk) return Fail(file + " cannot be read: " + Reason(status));
    DfsInf inf;
    std::vector<uint8_t> inf_bytes;
    // Without a readable .inf, inf keeps its default values, and these supply the addresses and
    // lock below unless options do.
    const bool has_inf = ReadRegularFile(file + ".inf", 4096, &inf_bytes) == FileReadStatus::kOk;
    if (has_inf && !ParseDfsInf(std::string(inf_bytes.begin(), inf_bytes.end()), &inf))
      return Fail(file + ".inf does not give a name, a load and an execution address");
    DfsName name;
    std::string e;
    // The name comes from --name first, then from the .inf if it gives one, and last from the host
    // file's own name.
    if (o_.has_name) {
      if (!ParseDfsName(o_.name, &name, &e)) return Fail(e);
    } else if (has_inf && inf.named) {
      name = inf.name;
    } else {
      // Only the part after the last slash counts: "a/b" gives "b", and a path with no slash is
      // used whole.
      const size_t slash = file.find_last_of('/');
      const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
      if (!DfsNameFromHostName(base, &name))
        return Fail(file + ": no DFS name can be made of it; give one with --name");
    }
    // The .inf values go in first and each option then replaces its own, so --load alone leaves
    // the execution address from the .inf in place.
    uint32_t load = inf.load, exec = inf.exec;
    if (o_.has_load && !ParseAddress(o_.load, &load))
      return Usage("--load takes a hexadecimal address");
    if (o_.has_exec && !ParseAddress(o_.exec, &exec))
      return Usage("--exec takes a hexadecimal address");
    // Either source is enough to lock the file, so leaving out --locked does not clear a lock the
    // .inf asks for.
    const bool locked = o_.locked || inf.locked;
    return Edit(2, true, [&](DiscImage& im) {
      return PutDfsFile(&im, o_.side, name, load, exec, data, locked);
    });
  }

  const Options& o_;
  std::string& out_;
  std::string& err_;
  // Null until Edit has loaded an image; List is its only reader.
  DiscImage* image_ = nullptr;
};

}  // namespace

// Parse errors come first, then help, then misplaced options, then the command itself. So --help
// works without a command, but not beside an unknown option.
int RunDiscTool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  Options o;
  std::string error;
  if (!ParseArgs(args, &o, &error)) {
    *err += "corvale-disc: " + error + " (corvale-disc --help tells the commands)\n";
    return 2;
  }
  if (o.help) {
    *out += DiscToolUsage();
    return 0;
  }
  // Each option with the commands it goes with.
  const struct {
    bool given;
    const char* option;
    std::vector<std::string> commands;
  } kOwners[] = {
      {o.has_title, "--title", {"new"}},
      {o.boot >= 0, "--boot", {"new"}},
      {o.tracks != 80, "--tracks", {"new"}},
      {o.force, "--force", {"new", "get"}},
      {o.inf, "--inf", {"get"}},
      {o.has_name, "--name", {"put"}},
      {o.has_load, "--load", {"put"}},
      {o.has_exec, "--exec", {"put"}},
      {o.locked, "--locked", {"put"}},
      {o.side_given,
       "--side",
       {"list", "get", "put", "delete", "rename", "title", "boot", "lock", "unlock", "compact"}},
  };
  // An option that was given must list the command among its owners: --inf with put stops here
  // with status 2, before a file is opened. With no command the test is passed over, so that Run
  // can report the missing command instead.
  for (const auto& owner : kOwners) {
    bool fits = false;
    for (const std::string& c : owner.commands) fits = fits || c == o.command;
    if (owner.given && !fits && !o.command.empty()) {
      *err += "corvale-disc: " + std::string(owner.option) + " does not go with " + o.command +
              " (corvale-disc --help tells the commands)\n";
      return 2;
    }
  }
  return Tool(o, out, err).Run();
}
