// Safe files: reads that refuse FIFOs, devices, folders and oversized files
// without blocking; saves that never follow or overwrite what lies at the
// temporary name and leave the old file whole when they fail; tape folders
// that are never written through a link.
#include "files/safe_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>

#include "files/file_lock.h"
#include "files/temp_name.h"
#include "scratch_folder.h"

// GoogleTest finds PrintTo by the argument's namespace, so both overloads must stay outside the
// unnamed namespace below. The enum's numeric value is the index into the table, so the names must
// follow the order of the enum's declaration, and a new status needs a name here or the lookup
// runs past the end.
void PrintTo(FileReadStatus s, std::ostream* os) {
  static const char* const kNames[] = {"kOk",         "kNotFound", "kCannotOpen", "kIsDirectory",
                                       "kNotRegular", "kTooLarge", "kReadError"};
  *os << kNames[static_cast<int>(s)];
}

void PrintTo(FileWriteStatus s, std::ostream* os) {
  // Also indexed by the enum value: kOk has to be 0 and kExists 6 for the printed names to be
  // true.
  static const char* const kNames[] = {"kOk",       "kBadName", "kNotRegular", "kReadOnly",
                                       "kDiskFull", "kFailed",  "kExists"};
  *os << kNames[static_cast<int>(s)];
}

namespace {

namespace fs = std::filesystem;

// current_test_info() is null when no test is running, so this may be called from a test body or
// what it calls, but not while parameters are being built.
std::string TestName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A scratch folder named after the running test (parameters made file-safe).
struct Scratch : ScratchFolder {
  // Tag() runs before the base is constructed, which is why it is static and touches no member.
  Scratch() : ScratchFolder("safe_file_", Tag()) {}
  static std::string Tag() {
    std::string tag = TestName();
    for (char& c : tag) {
      // A parameterised test is called something like "ByPathAndInFolder/fifo"; left as it is, the
      // slash would make the folder name two path levels. It becomes "ByPathAndInFolder_fifo".
      if (c == '/') c = '_';
    }
    return tag;
  }
};

std::vector<uint8_t> Bytes(const std::string& text) {
  // Copies by length rather than up to a terminator, so a zero byte inside the text would be kept.
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Test data in which misplaced blocks show. Since i * 7 alone repeats every 256 bytes, i / 256
// shifts each block: byte 0 is 0, byte 1 is 7, and byte 256 is 1793 cut to 8 bits, which is 1. A
// shorter pattern is the beginning of a longer one, and the tests of partial reads rely on that.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

void MakeFifo(const std::string& path) {
  // A fatal assertion in a helper returns from the helper alone; the calling test goes on and is
  // still marked as failed.
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
}

// A listening Unix socket at path; closed with the returned descriptor.
int MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure is zeroed above and one byte is held back, so the path stays terminated even
  // when strncpy fills the rest. A path longer than sun_path would be cut short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and this one
  // returns the descriptor.
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  return fd;
}

// Gives a large file that takes little room: the given bytes are written, then the length is set
// and the added tail reads as zeros. The inner block closes the stream, so the start has been
// flushed before truncate changes the length.
void MakeSparse(const std::string& path, const std::vector<uint8_t>& start, off_t size) {
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(start.data()),
              static_cast<std::streamsize>(start.size()));
  }
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

bool IsLink(const std::string& path) {
  // symlink_status looks at the name itself, so a dangling link counts as a link. With the error
  // code passed in, a missing path gives false instead of an exception.
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// lstat does not follow links, so a link to a regular file gives false. This tells a save that put
// a real file at the name from one that wrote through a link.
bool IsRegularNotLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // Follows links and keeps the set-id and sticky bits along with the permissions. A failed stat
  // gives 0, which no test here expects as a mode.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Every entry of a folder, dangling links included.
std::set<std::string> Entries(const std::string& folder) {
  // A set makes the comparison independent of the order in which the folder is read. Comparing
  // whole sets catches both a lost entry and a leftover temporary.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Runs body in a child process and gives its exit status (77: not possible here).
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit skips the destructors and exit handlers copied from the parent, so the child does not
  // tear down the parent's objects or flush its output a second time. An assertion failing in the
  // child would not reach the parent's results, so bodies report through their return value, of
  // which 8 bits survive.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus the signal number, for example 137 for SIGKILL (9),
  // so it is not mistaken for the small codes the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Has to differ from the results the bodies return (0 to 5), since the tests turn this value into
// a skip and the others into pass or fail.
constexpr int kCannotProvoke = 77;

// ---------------------------------------------------------------- reads

enum class Kind {
  kRegular,
  kEmpty,
  kMissing,
  kFolder,
  kFifo,
  kSocket,
  kLinkToRegular,
  kLinkToFifo,
  // The link exists but what it names does not; a read is expected to say kNotFound, just as for
  // kMissing.
  kDanglingLink,
  kOversized,
  kExactSize,
  // A path that goes through a regular file as if it were a folder. The system reports this with a
  // different error from a plain missing file, yet the expected status is again kNotFound.
  kUnderFile
};

struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* label;
  Kind kind;
  FileReadStatus expected;
};

// The limit is inclusive: a file of 1000 bytes is read in full and one of 1001 is refused as
// kTooLarge.
constexpr size_t kLimit = 1000;

class ReadRefusal : public ::testing::TestWithParam<ReadCase> {};

// Makes the case's file called "it" in the folder; the path to read.
std::string MakeCase(const Scratch& s, Kind kind, int* socket_fd) {
  std::string it = s.Sub("it");
  switch (kind) {
    case Kind::kRegular: s.WriteBytes("it", Pattern(300)); break;
    case Kind::kEmpty: s.Write("it", ""); break;
    case Kind::kMissing: break;
    case Kind::kFolder: fs::create_directory(it); break;
    case Kind::kFifo: MakeFifo(it); break;
    // The one case that sets *socket_fd; otherwise it keeps the caller's -1, which means there is
    // nothing to close.
    case Kind::kSocket: *socket_fd = MakeSocket(it); break;
    case Kind::kLinkToRegular:
      s.WriteBytes("target", Pattern(300));
      // A relative link target is resolved from the folder holding the link, so this leads to the
      // "target" just made there, whatever the current directory is.
      fs::create_symlink("target", it);
      break;
    case Kind::kLinkToFifo:
      MakeFifo(s.Sub("target"));
      fs::create_symlink("target", it);
      break;
    case Kind::kDanglingLink: fs::create_symlink("nowhere", it); break;
    case Kind::kOversized: s.WriteBytes("it", Pattern(kLimit + 1)); break;
    case Kind::kExactSize: s.WriteBytes("it", Pattern(kLimit)); break;
    // The path returned here is not "it" in the folder but "file/it", where "file" is a regular
    // file.
    case Kind::kUnderFile: s.Write("file", "x"); return s.Sub("file/it");
  }
  return it;
}

// The size the buffer must have after the call, not the size on disk: an oversized file gives 0,
// because a refused read has to leave the buffer empty.
size_t ExpectedSize(Kind kind) {
  switch (kind) {
    case Kind::kRegular:
    case Kind::kLinkToRegular: return 300;
    case Kind::kExactSize: return kLimit;
    default: return 0;
  }
}

// Runs one case through both ways of reading, by full path and by name in an opened folder, and
// expects the same status and the same bytes. With a FIFO nobody writes to, a read that waited
// would hang the test here.
TEST_P(ReadRefusal, ByPathAndInFolder) {
  const ReadCase& c = GetParam();
  Scratch s;
  int socket_fd = -1;
  std::string path = MakeCase(s, c.kind, &socket_fd);
  // Starts with three bytes in the buffer, so a call that refuses the file without clearing it is
  // noticed as size 3 instead of 0.
  std::vector<uint8_t> data = {1, 2, 3};
  EXPECT_EQ(ReadRegularFile(path, kLimit, &data), c.expected);
  EXPECT_EQ(data.size(), ExpectedSize(c.kind));
  if (c.expected == FileReadStatus::kOk) {
    EXPECT_EQ(data, Pattern(data.size()));
  }

  // "file/it" is not a plain name within the folder, so this case can be tried by path only.
  if (c.kind != Kind::kUnderFile) {
    SafeFolder folder;
    ASSERT_TRUE(OpenSafeFolder(s.path(), &folder));
    data = {1, 2, 3};
    EXPECT_EQ(ReadFromSafeFolder(folder, "it", kLimit, &data), c.expected);
    EXPECT_EQ(data.size(), ExpectedSize(c.kind));
  }
  if (socket_fd >= 0) close(socket_fd);
}

// The lambda at the end names the tests by label, so a failure reads
// "Cases/ReadRefusal.ByPathAndInFolder/fifo" and a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRefusal,
    ::testing::Values(ReadCase{"regular", Kind::kRegular, FileReadStatus::kOk},
                      ReadCase{"empty", Kind::kEmpty, FileReadStatus::kOk},
                      ReadCase{"exact_size", Kind::kExactSize, FileReadStatus::kOk},
                      ReadCase{"link_to_regular", Kind::kLinkToRegular, FileReadStatus::kOk},
                      ReadCase{"missing", Kind::kMissing, FileReadStatus::kNotFound},
                      ReadCase{"dangling_link", Kind::kDanglingLink, FileReadStatus::kNotFound},
                      ReadCase{"under_a_file", Kind::kUnderFile, FileReadStatus::kNotFound},
                      ReadCase{"folder", Kind::kFolder, FileReadStatus::kIsDirectory},
                      ReadCase{"fifo", Kind::kFifo, FileReadStatus::kNotRegular},
                      ReadCase{"link_to_fifo", Kind::kLinkToFifo, FileReadStatus::kNotRegular},
                      ReadCase{"socket", Kind::kSocket, FileReadStatus::kNotRegular},
                      ReadCase{"oversized", Kind::kOversized, FileReadStatus::kTooLarge}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.label); });

// A device without end that reports no useful size, so comparing the size with the limit would not
// stop the read; the type has to be checked.
TEST(SafeFileRead, DevZeroIsRefused) {
  std::vector<uint8_t> data;
  // Starts as true, so the check at the end shows that a refused read sets it to false.
  bool more = true;
  EXPECT_EQ(ReadRegularFile("/dev/zero", 16384, &data), FileReadStatus::kNotRegular);
  EXPECT_EQ(ReadRegularFileStart("/dev/zero", 16384, &data, &more), FileReadStatus::kNotRegular);
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(more);
}

TEST(SafeFileRead, StartOfARomImage) {
  Scratch s;
  const size_t kRom = 16384;
  // The 20000 pattern bytes reach past the 16384 that are asked for, so the part read holds no
  // zeros from the sparse tail and can be compared with Pattern(16384).
  MakeSparse(s.Sub("huge"), Pattern(20000), 10 * 1024 * 1024);
  s.WriteBytes("exact", Pattern(kRom));
  s.WriteBytes("short", Pattern(100));
  s.Write("empty", "");
  struct Case {
    const char* name;
    size_t size;
    // Whether the file goes on after the part read. "exact" is the boundary: all 16384 bytes come
    // back and nothing follows, so a full buffer alone must not be taken to mean there is more.
    bool more;
  } cases[] = {
      {"huge", kRom, true}, {"exact", kRom, false}, {"short", 100, false}, {"empty", 0, false}};
  SafeFolder folder;
  ASSERT_TRUE(OpenSafeFolder(s.path(), &folder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data;
    // Set to the opposite of the expected answer, so a call that leaves the flag alone fails. It
    // is set again before the second call for the same reason.
    bool more = !c.more;
    EXPECT_EQ(ReadRegularFileStart(s.Sub(c.name), kRom, &data, &more), FileReadStatus::kOk);
    EXPECT_EQ(data, Pattern(c.size));
    EXPECT_EQ(more, c.more);
    more = !c.more;
    EXPECT_EQ(ReadStartFromSafeFolder(folder, c.name, kRom, &data, &more), FileReadStatus::kOk);
    EXPECT_EQ(data, Pattern(c.size));
    EXPECT_EQ(more, c.more);
  }
  std::vector<uint8_t> data;
  // The file whose start was just read without trouble is refused when it is asked for whole with
  // the same limit.
  EXPECT_EQ(ReadRegularFile(s.Sub("huge"), kRom, &data), FileReadStatus::kTooLarge);
  bool more = true;
  MakeFifo(s.Sub("fifo"));
  EXPECT_EQ(ReadRegularFileStart(s.Sub("fifo"), kRom, &data, &more), FileReadStatus::kNotRegular);
  EXPECT_EQ(ReadRegularFileStart(s.path(), kRom, &data, &more), FileReadStatus::kIsDirectory);
}

TEST(SafeFileRead, UnreadableFileCannotBeOpened) {
  // Permission bits do not hold back the superuser, so the open would succeed and the expected
  // status could not occur.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads files without read permission";
  Scratch s;
  s.Write("locked", "x");
  fs::permissions(s.Sub("locked"), fs::perms::none);
  std::vector<uint8_t> data;
  EXPECT_EQ(ReadRegularFile(s.Sub("locked"), kLimit, &data), FileReadStatus::kCannotOpen);
}

// ---------------------------------------------------------------- saves

TEST(SafeFileSave, NewReplacedAndEmptyFiles) {
  Scratch s;
  std::string img = s.Sub("IMG.ssd");
  std::vector<uint8_t> first = Pattern(512), second = Pattern(5376);
  EXPECT_EQ(ReplaceFileAtomically(img, first.data(), first.size()), FileWriteStatus::kOk);
  EXPECT_EQ(s.Read("IMG.ssd"), first);
  // A mode the umask would cut is kept whole.
  mode_t old_mask = umask(022);
  // chmod is not subject to the umask, but creating a file is: with mask 022 a file created as
  // 0662 would end up as 0640. The check for 0662 after the save therefore fails unless the save
  // sets the mode on the new file explicitly.
  ASSERT_EQ(chmod(img.c_str(), 0662), 0);
  EXPECT_EQ(ReplaceFileAtomically(img, second.data(), second.size()), FileWriteStatus::kOk);
  EXPECT_EQ(s.Read("IMG.ssd"), second);
  EXPECT_EQ(ModeOf(img), 0662u);
  // A null pointer is accepted together with length 0, and the old 5376 bytes are replaced by an
  // empty file rather than the save being skipped.
  EXPECT_EQ(ReplaceFileAtomically(img, nullptr, 0), FileWriteStatus::kOk);
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  umask(old_mask);
  EXPECT_TRUE(IsRegularNotLink(img));
  EXPECT_EQ(fs::file_size(img), 0u);
  EXPECT_EQ(ModeOf(img), 0662u);
  EXPECT_EQ(Entries(s.path()), std::set<std::string>{"IMG.ssd"});
}

// Links at temporary names are left alone (never followed, never removed), a
// regular file of the program's own pattern is a stale temporary and is
// removed, and the save goes to the target as a regular file.
TEST(SafeFileSave, TemporaryNamesTakenAreNeitherFollowedNorOverwritten) {
  Scratch s;
  fs::create_directory(s.Sub("outside"));
  s.Write("IMG.ssd", "old");
  // Opening this name for creation while following links would bring "outside/victim" into being,
  // which is checked for below.
  fs::create_symlink(s.Sub("outside/victim"), s.Sub("IMG.ssd.corvale-save"));  // dangling
  s.Write("IMG.ssd.corvale-save1", "stale");
  // This link leads to a file that does exist once the next line has run, so following it would
  // show as changed contents instead of a new file.
  fs::create_symlink(s.Sub("outside/existing"), s.Sub("IMG.ssd.corvale-save2"));
  s.Write("outside/existing", "outside");
  std::vector<uint8_t> data = Pattern(2048);

  SaveReport report;
  EXPECT_EQ(ReplaceFileAtomically(s.Sub("IMG.ssd"), data.data(), data.size(), &report),
            FileWriteStatus::kOk);
  EXPECT_TRUE(IsRegularNotLink(s.Sub("IMG.ssd")));
  EXPECT_EQ(s.Read("IMG.ssd"), data);
  // symlink_status is used so that a link appearing at that name would count as well, even a
  // dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.Sub("outside/victim"))));
  EXPECT_EQ(s.Read("outside/existing"), Bytes("outside"));
  EXPECT_TRUE(IsLink(s.Sub("IMG.ssd.corvale-save")));
  EXPECT_TRUE(IsLink(s.Sub("IMG.ssd.corvale-save2")));
  // Removed temporaries are reported by bare name, without the folder. The two links are missing
  // from the list because they were left in place.
  EXPECT_EQ(report.stale_removed, std::vector<std::string>{"IMG.ssd.corvale-save1"});
  EXPECT_EQ(Entries(s.path()), (std::set<std::string>{"IMG.ssd", "IMG.ssd.corvale-save",
                                                      "IMG.ssd.corvale-save2", "outside"}));
}

// Every temporary name of the older numbered form taken (links a crash could
// never have left, so nothing removes them): the save still goes through.
TEST(SafeFileSave, OldTemporaryNamesAllTakenNoLongerStopASave) {
  Scratch s;
  s.Write("IMG.ssd", "old");
  for (int i = 0; i < 100; ++i) {
    // Number 0 is the bare suffix, so the loop takes "corvale-save", then "corvale-save1" up to
    // "corvale-save99": a hundred names in all.
    std::string name = std::string("IMG.ssd.corvale-save") + (i ? std::to_string(i) : "");
    fs::create_symlink(s.Sub("victim"), s.Sub(name));
  }
  std::set<std::string> before = Entries(s.path());
  std::vector<uint8_t> data = Pattern(100);
  EXPECT_EQ(ReplaceFileAtomically(s.Sub("IMG.ssd"), data.data(), data.size()),
            FileWriteStatus::kOk);
  EXPECT_EQ(s.Read("IMG.ssd"), data);
  // Equal sets mean two things: none of the hundred links was removed, and the temporary this save
  // used is gone.
  EXPECT_EQ(Entries(s.path()), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.Sub("victim"))));
}

// A hundred temporaries left by saves that were killed (both forms) are
// removed at the next save of their file; one that a live save holds, names
// that only look alike and another file's temporaries stay.
TEST(SafeFileSave, StaleTemporariesAreRemovedAtTheNextSave) {
  Scratch s;
  s.Write("w.ssd", "old");
  std::set<std::string> stale;
  for (int i = 0; i < 100; ++i) {
    std::string name = "w.ssd.corvale-save";
    // One bare name, 49 numbered ones (1 to 49) and 50 with a fresh random ending make up the
    // hundred.
    if (i == 0) {
    } else if (i < 50) {
      name += std::to_string(i);
    } else {
      name = TemporaryName("w.ssd");
    }
    s.Write(name, std::string(2000, 'x'));
    stale.insert(name);
  }
  // Has the same form as half of the stale names, so its name cannot save it from removal. The
  // lock taken below is what sets it apart, and it must be held until the save has returned.
  const std::string live = TemporaryName("w.ssd");
  s.Write(live, "being written");
  FileLock held;
  ASSERT_EQ(LockFile(s.Sub(live), &held), LockStatus::kLocked);
  // Near misses in turn: a number above 99, a letter after the suffix, an ending shorter than
  // twelve digits, and a proper temporary name belonging to another file.
  const std::set<std::string> kept = {"w.ssd.corvale-save100", "w.ssd.corvale-saved",
                                      "w.ssd.corvale-save-12345", "x.ssd.corvale-save1"};
  for (const std::string& name : kept) s.Write(name, "not ours");

  SaveReport report;
  std::vector<uint8_t> data = Pattern(300);
  ASSERT_EQ(ReplaceFileAtomically(s.Sub("w.ssd"), data.data(), data.size(), &report),
            FileWriteStatus::kOk);
  EXPECT_EQ(s.Read("w.ssd"), data);
  // Compared as a set because the order in which the folder is cleared is not part of what is
  // promised.
  EXPECT_EQ(std::set<std::string>(report.stale_removed.begin(), report.stale_removed.end()), stale);
  std::set<std::string> want = kept;
  want.insert("w.ssd");
  want.insert(live);
  EXPECT_EQ(Entries(s.path()), want);
}

TEST(SafeFileSave, TemporaryNamesAreFreshAndKnown) {
  const std::string a = TemporaryName("IMG.ssd"), b = TemporaryName("IMG.ssd");
  EXPECT_NE(a, b);
  // The random form is the suffix, a dash and twelve characters; the table below shows that these
  // have to be lower-case hexadecimal digits.
  EXPECT_EQ(a.size(), std::string("IMG.ssd.corvale-save-").size() + 12);
  // The numbered form runs from 1 to 99 with the bare suffix standing for zero, so "save0" and
  // "save100" are both refused. The name with capitals and the one with eleven digits are refused
  // too, which keeps files that merely resemble a temporary from being removed.
  struct Case {
    const char* entry;
    bool temporary;
  } cases[] = {{"IMG.ssd.corvale-save", true},
               {"IMG.ssd.corvale-save1", true},
               {"IMG.ssd.corvale-save99", true},
               {"IMG.ssd.corvale-save0", false},
               {"IMG.ssd.corvale-save100", false},
               {"IMG.ssd.corvale-save-0123456789ab", true},
               {"IMG.ssd.corvale-save-0123456789AB", false},
               {"IMG.ssd.corvale-save-0123456789a", false},
               {"IMG.ssd", false},
               {"IMG.ssd.corvale-saved", false},
               {"OTHER.corvale-save1", false}};
  // The maker and the recogniser have to agree; if they did not, temporaries left by a killed save
  // would never be cleared away.
  EXPECT_TRUE(IsTemporaryNameOf(a, "IMG.ssd"));
  for (const Case& c : cases)
    EXPECT_EQ(IsTemporaryNameOf(c.entry, "IMG.ssd"), c.temporary) << c.entry;
}

// A file saved by another user (here the superuser saving someone else's)
// keeps its owner, group and mode.
TEST(SafeFileSave, OwnerAndModeAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another owner";
  Scratch s;
  s.Write("IMG.ssd", "old");
  // A new file belongs to whoever creates it, here the superuser, so these ids are found again
  // afterwards only if the save hands them on.
  ASSERT_EQ(chown(s.Sub("IMG.ssd").c_str(), 1234, 2345), 0);
  ASSERT_EQ(chmod(s.Sub("IMG.ssd").c_str(), 0640), 0);
  std::vector<uint8_t> data = Pattern(700);
  ASSERT_EQ(ReplaceFileAtomically(s.Sub("IMG.ssd"), data.data(), data.size()),
            FileWriteStatus::kOk);
  struct stat st;
  ASSERT_EQ(stat(s.Sub("IMG.ssd").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(s.Read("IMG.ssd"), data);
}

// The save's own lock becomes the new file's: another opener finds it taken
// at once, and it is free again once released.
TEST(SafeFileSave, TheSavesLockIsHandedOver) {
  Scratch s;
  s.Write("IMG.ssd", "old");
  FileLock mine;
  SaveReport report;
  // Asks the save to pass its lock to the caller. The pointer refers to a local, so the lock
  // object has to outlive the call.
  report.keep_lock = &mine;
  std::vector<uint8_t> data = Pattern(256);
  ASSERT_EQ(ReplaceFileAtomically(s.Sub("IMG.ssd"), data.data(), data.size(), &report),
            FileWriteStatus::kOk);
  EXPECT_TRUE(mine.held());
  FileLock other;
  // The lock is taken by path, so kInUse shows that it is held on the file now at that name and
  // not on the one that was replaced. The failed attempt leaves the object fit for the second try
  // below.
  EXPECT_EQ(LockFile(s.Sub("IMG.ssd"), &other), LockStatus::kInUse);
  ReleaseFileLock(&mine);
  EXPECT_EQ(LockFile(s.Sub("IMG.ssd"), &other), LockStatus::kLocked);
}

// A target that is a link is resolved, as saves always have done: the file it
// leads to is replaced and the link stays.
TEST(SafeFileSave, LinkedTargetReplacesTheFileItLeadsTo) {
  Scratch s;
  fs::create_directory(s.Sub("real"));
  s.Write("real/IMG.ssd", "old");
  fs::create_symlink("real/IMG.ssd", s.Sub("link.ssd"));
  std::vector<uint8_t> data = Pattern(700);
  EXPECT_EQ(ReplaceFileAtomically(s.Sub("link.ssd"), data.data(), data.size()),
            FileWriteStatus::kOk);
  EXPECT_TRUE(IsLink(s.Sub("link.ssd")));
  EXPECT_EQ(s.Read("real/IMG.ssd"), data);
  // Both folders are listed, so a temporary left beside the link or beside the real file would be
  // seen.
  EXPECT_EQ(Entries(s.Sub("real")), std::set<std::string>{"IMG.ssd"});
  EXPECT_EQ(Entries(s.path()), (std::set<std::string>{"link.ssd", "real"}));
}

// The file is made by a function and not in advance, because parameters are built before any test
// runs, when there is no Scratch folder yet.
struct RefusedSave {
  const char* label;
  std::function<void(const Scratch&)> make;  // makes "IMG.ssd" (and what it needs)
  FileWriteStatus expected;
};

class SaveRefusal : public ::testing::TestWithParam<RefusedSave> {};

TEST_P(SaveRefusal, NothingChanges) {
  Scratch s;
  GetParam().make(s);
  // Taken after the case has made its files, so the comparison covers only what the save did.
  std::set<std::string> before = Entries(s.path());
  std::vector<uint8_t> data = Pattern(300);
  EXPECT_EQ(ReplaceFileAtomically(s.Sub("IMG.ssd"), data.data(), data.size()), GetParam().expected);
  EXPECT_EQ(Entries(s.path()), before);
  // True for the write-protected case alone; the others have a folder, a FIFO or a link at the
  // name, and for them the unchanged listing is the check.
  if (IsRegularNotLink(s.Sub("IMG.ssd"))) {
    EXPECT_EQ(s.Read("IMG.ssd"), Bytes("old"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRefusal,
    ::testing::Values(
        RefusedSave{"folder", [](const Scratch& s) { fs::create_directory(s.Sub("IMG.ssd")); },
                    FileWriteStatus::kNotRegular},
        RefusedSave{"fifo", [](const Scratch& s) { MakeFifo(s.Sub("IMG.ssd")); },
                    FileWriteStatus::kNotRegular},
        RefusedSave{"write_protected",
                    [](const Scratch& s) {
                      s.Write("IMG.ssd", "old");
                      // The folder stays writable, so putting a new file over this one would
                      // succeed; the refusal has to come from the file's own mode. There is no
                      // skip for the superuser, so kReadOnly is expected whoever runs the test.
                      fs::permissions(s.Sub("IMG.ssd"), fs::perms::owner_read);
                    },
                    FileWriteStatus::kReadOnly},
        RefusedSave{"dangling_link",
                    [](const Scratch& s) { fs::create_symlink("nowhere", s.Sub("IMG.ssd")); },
                    FileWriteStatus::kFailed}),
    [](const ::testing::TestParamInfo<RefusedSave>& info) {
      return std::string(info.param.label);
    });

TEST(SafeFileSave, MissingFolderFails) {
  Scratch s;
  std::vector<uint8_t> data = Pattern(10);
  EXPECT_EQ(ReplaceFileAtomically(s.Sub("none/IMG.ssd"), data.data(), data.size()),
            FileWriteStatus::kFailed);
  // A path ending in a slash has no file name at all, which is told apart from a folder that is
  // missing (kFailed).
  EXPECT_EQ(ReplaceFileAtomically(s.path() + "/", data.data(), data.size()),
            FileWriteStatus::kBadName);
  EXPECT_TRUE(Entries(s.path()).empty());
}

TEST(SafeFileSave, UnwritableFolderIsReadOnly) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into folders without write permission";
  Scratch s;
  s.Write("IMG.ssd", "old");
  // Without write permission no temporary can be created, while read and execute still allow
  // listing the folder and reaching the old file.
  fs::permissions(s.path(), fs::perms::owner_read | fs::perms::owner_exec);
  std::vector<uint8_t> data = Pattern(10);
  FileWriteStatus status = ReplaceFileAtomically(s.Sub("IMG.ssd"), data.data(), data.size());
  // Restored before the checks, so the folder can be read and emptied again however they turn out.
  fs::permissions(s.path(), fs::perms::owner_all);
  EXPECT_EQ(status, FileWriteStatus::kReadOnly);
  EXPECT_EQ(s.Read("IMG.ssd"), Bytes("old"));
  EXPECT_EQ(Entries(s.path()), std::set<std::string>{"IMG.ssd"});
}

// A write that fails part-way (here at the file size limit) keeps the old file
// and leaves no temporary file.
TEST(SafeFileSave, WriteFailingPartWayKeepsTheOldFile) {
  Scratch s;
  s.Write("IMG.ssd", "old");
  std::string path = s.Sub("IMG.ssd");
  // The size limit and the ignored signal apply to a whole process, so they are set in a child and
  // end with it.
  int code = InChild([&] {
    // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG, which the save
    // has to turn into kFailed.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, RLIM_INFINITY};
    // Fills in the current values, so that only the soft limit is lowered and the hard one is
    // passed back as it was.
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotProvoke;
    limit.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotProvoke;
    // Sixteen times the limit of 4096 bytes, so some data is written before the failure and there
    // is a partial temporary to clean up.
    std::vector<uint8_t> data = Pattern(65536);
    return ReplaceFileAtomically(path, data.data(), data.size()) == FileWriteStatus::kFailed ? 0
                                                                                             : 1;
  });
  if (code == kCannotProvoke) GTEST_SKIP() << "the file size limit cannot be set";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(s.Read("IMG.ssd"), Bytes("old"));
  EXPECT_EQ(Entries(s.path()), std::set<std::string>{"IMG.ssd"});
}

// A full and a read-only file system, on a tiny tmpfs mounted in a private
// mount namespace of a child (possible only with the right privilege).
int SaveOnTinyFileSystem(const std::string& folder, bool read_only) {
  // From here on mounts belong to this process alone, which is why the function must run in a
  // child and not in the test process itself.
  if (unshare(CLONE_NEWNS) != 0) return kCannotProvoke;
  // Has to come before the tmpfs is mounted: with shared propagation the new mount would also
  // appear in the parent's namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kCannotProvoke;
  // 8 KiB is room for the old file of 100 bytes but not for the 65536 of the second save, which
  // therefore runs out of space part-way.
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k") != 0) return kCannotProvoke;
  std::string img = folder + "/IMG.ssd";
  std::vector<uint8_t> old = Pattern(100), data = Pattern(65536);
  if (ReplaceFileAtomically(img, old.data(), old.size()) != FileWriteStatus::kOk) return 2;
  // The remount comes after the first save, because that save needs a writable file system to put
  // the old file there.
  if (read_only && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return kCannotProvoke;
  }
  FileWriteStatus expected = read_only ? FileWriteStatus::kReadOnly : FileWriteStatus::kDiskFull;
  if (ReplaceFileAtomically(img, data.data(), data.size()) != expected) return 3;
  // The result is checked here and not in the parent, because the parent does not see this mount
  // and the files vanish with it when the child ends.
  std::vector<uint8_t> now;
  if (ReadRegularFile(img, data.size(), &now) != FileReadStatus::kOk || now != old) return 4;
  if (Entries(folder) != std::set<std::string>{"IMG.ssd"}) return 5;
  return 0;
}

TEST(SafeFileSave, FullDiskIsSaidAndKeepsTheOldFile) {
  Scratch s;
  // The folder is made in the parent and the child mounts over it, so on the parent's side it
  // stays empty.
  int code = InChild([&] { return SaveOnTinyFileSystem(s.path(), false); });
  if (code == kCannotProvoke) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(code, 0) << "2 first save, 3 status, 4 old file, 5 leftovers";
}

TEST(SafeFileSave, ReadOnlyFileSystemIsSaid) {
  Scratch s;
  int code = InChild([&] { return SaveOnTinyFileSystem(s.path(), true); });
  if (code == kCannotProvoke) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(code, 0) << "2 first save, 3 status, 4 old file, 5 leftovers";
}

// A used-up quota counts as a full disk, and missing permission counts as read-only. The tests
// above lean on this table: the unwritable folder expects kReadOnly, the file size limit (EFBIG)
// kFailed.
TEST(SafeFileSave, ErrorNumbersAreTold) {
  struct Case {
    int error;
    FileWriteStatus status;
  } cases[] = {{ENOSPC, FileWriteStatus::kDiskFull}, {EDQUOT, FileWriteStatus::kDiskFull},
               {EROFS, FileWriteStatus::kReadOnly},  {EACCES, FileWriteStatus::kReadOnly},
               {EPERM, FileWriteStatus::kReadOnly},  {EIO, FileWriteStatus::kFailed},
               {ENOENT, FileWriteStatus::kFailed},   {EFBIG, FileWriteStatus::kFailed}};
  for (const Case& c : cases) EXPECT_EQ(WriteStatusFromError(c.error), c.status) << c.error;
}

// ---------------------------------------------------------------- tape folders

TEST(SafeFolderSave, LinkedNamesAreRefusedAndTheOutsideIsUntouched) {
  Scratch s;
  fs::create_directory(s.Sub("tapes"));
  fs::create_directory(s.Sub("outside"));
  s.Write("outside/file", "outside");
  s.Write("outside/file.inf", "outside inf");
  // Five kinds of harm are set up: overwriting a file outside, overwriting its companion, creating
  // either of them through a dangling link, and treating a link to a folder as a target.
  fs::create_symlink(s.Sub("outside/file"), s.Sub("tapes/GAME"));
  fs::create_symlink(s.Sub("outside/file.inf"), s.Sub("tapes/GAME.inf"));
  fs::create_symlink(s.Sub("outside/new"), s.Sub("tapes/NEW"));          // dangling
  fs::create_symlink(s.Sub("outside/new.inf"), s.Sub("tapes/NEW.inf"));  // dangling
  fs::create_symlink(s.Sub("outside"), s.Sub("tapes/DIR"));
  SafeFolder folder;
  ASSERT_TRUE(OpenSafeFolder(s.Sub("tapes"), &folder));
  std::set<std::string> before = Entries(s.Sub("tapes"));
  std::vector<uint8_t> data = Pattern(300);
  for (const char* name : {"GAME", "GAME.inf", "NEW", "NEW.inf", "DIR"}) {
    SCOPED_TRACE(name);
    // In an opened folder a link is refused as such, wherever it leads. ReplaceFileAtomically
    // differs: it resolves a linked target and answers kFailed when the link dangles.
    EXPECT_EQ(ReplaceInSafeFolder(folder, name, data.data(), data.size()),
              FileWriteStatus::kNotRegular);
    EXPECT_TRUE(IsLink(s.Sub("tapes/") + name));
  }
  EXPECT_EQ(Entries(s.Sub("tapes")), before);
  EXPECT_EQ(Entries(s.Sub("outside")), (std::set<std::string>{"file", "file.inf"}));
  EXPECT_EQ(s.Read("outside/file"), Bytes("outside"));
  EXPECT_EQ(s.Read("outside/file.inf"), Bytes("outside inf"));
}

// A file that must not replace one already there: made when the name is
// free, refused (kExists) when a file, a link or anything else is there,
// and nothing is left beside it either way.
TEST(SafeFolderSave, CreateNeverReplacesWhatIsThere) {
  Scratch s;
  fs::create_directory(s.Sub("tapes"));
  s.Write("tapes/OLD", "old");
  fs::create_symlink(s.Sub("victim"), s.Sub("tapes/LINK"));
  SafeFolder folder;
  ASSERT_TRUE(OpenSafeFolder(s.Sub("tapes"), &folder));
  const std::vector<uint8_t> data = Pattern(300);
  EXPECT_EQ(CreateInSafeFolder(folder, "NEW", data.data(), data.size()), FileWriteStatus::kOk);
  EXPECT_EQ(s.Read("tapes/NEW"), data);
  EXPECT_EQ(CreateInSafeFolder(folder, "OLD", data.data(), data.size()), FileWriteStatus::kExists);
  EXPECT_EQ(s.Read("tapes/OLD"), Bytes("old"));
  // A link gets kNotRegular, while the regular file above gets kExists. The link dangles, so a
  // test for existence that follows links would have taken the name as free.
  EXPECT_EQ(CreateInSafeFolder(folder, "LINK", data.data(), data.size()),
            FileWriteStatus::kNotRegular);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.Sub("victim"))));
  EXPECT_EQ(Entries(s.Sub("tapes")), (std::set<std::string>{"LINK", "NEW", "OLD"}));
}

TEST(SafeFolderSave, NamesThatAreNotPlainAreRefused) {
  Scratch s;
  fs::create_directory(s.Sub("tapes"));
  SafeFolder folder;
  ASSERT_TRUE(OpenSafeFolder(s.Sub("tapes"), &folder));
  std::vector<uint8_t> data = Pattern(10);
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("../GAME"),
        std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReplaceInSafeFolder(folder, name, data.data(), data.size()),
              FileWriteStatus::kBadName);
    std::vector<uint8_t> read;
    // Saving calls such a name kBadName; reading has no status of that sort and answers as if the
    // file were not there.
    EXPECT_EQ(ReadFromSafeFolder(folder, name, 100, &read), FileReadStatus::kNotFound);
  }
  EXPECT_TRUE(Entries(s.Sub("tapes")).empty());
  // "../GAME" would land in the scratch folder itself, so that folder is listed as well as
  // "tapes".
  EXPECT_EQ(Entries(s.path()), std::set<std::string>{"tapes"});
}

TEST(SafeFolderSave, FilesAndCompanionsWithATemporaryLinkInTheWay) {
  Scratch s;
  fs::create_directory(s.Sub("tapes"));
  s.Write("tapes/GAME", "old");
  fs::create_symlink(s.Sub("victim"), s.Sub("tapes/GAME.corvale-save"));  // dangling
  SafeFolder folder;
  ASSERT_TRUE(OpenSafeFolder(s.Sub("tapes"), &folder));
  std::vector<uint8_t> data = Pattern(600), inf = Bytes("GAME  e00 8023");
  EXPECT_EQ(ReplaceInSafeFolder(folder, "GAME", data.data(), data.size()), FileWriteStatus::kOk);
  // The companion is saved by a call of its own and is an ordinary file to it, so the two are
  // replaced one after the other, not as a pair.
  EXPECT_EQ(ReplaceInSafeFolder(folder, "GAME.inf", inf.data(), inf.size()), FileWriteStatus::kOk);
  EXPECT_EQ(ReplaceInSafeFolder(folder, "EMPTY", nullptr, 0), FileWriteStatus::kOk);
  EXPECT_EQ(s.Read("tapes/GAME"), data);
  EXPECT_EQ(s.Read("tapes/GAME.inf"), inf);
  EXPECT_TRUE(IsRegularNotLink(s.Sub("tapes/GAME")));
  EXPECT_TRUE(IsRegularNotLink(s.Sub("tapes/EMPTY")));
  EXPECT_EQ(fs::file_size(s.Sub("tapes/EMPTY")), 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.Sub("victim"))));
  // The link at the temporary name is still there, and the saves left no temporaries of their own.
  EXPECT_EQ(Entries(s.Sub("tapes")),
            (std::set<std::string>{"EMPTY", "GAME", "GAME.corvale-save", "GAME.inf"}));
}

// The folder is resolved once: moving it and putting something else at its
// old path does not move the writes.
TEST(SafeFolderSave, TheFolderIsResolvedOnce) {
  Scratch s;
  fs::create_directory(s.Sub("tapes"));
  fs::create_directory(s.Sub("elsewhere"));
  SafeFolder folder;
  ASSERT_TRUE(OpenSafeFolder(s.Sub("tapes"), &folder));
  fs::rename(s.Sub("tapes"), s.Sub("moved"));
  // The old path now leads to "elsewhere", so a save that built its path from the name given at
  // opening would put GAME there.
  fs::create_symlink(s.Sub("elsewhere"), s.Sub("tapes"));
  std::vector<uint8_t> data = Pattern(20);
  EXPECT_EQ(ReplaceInSafeFolder(folder, "GAME", data.data(), data.size()), FileWriteStatus::kOk);
  EXPECT_EQ(s.Read("moved/GAME"), data);
  EXPECT_TRUE(Entries(s.Sub("elsewhere")).empty());
}

TEST(SafeFolderSave, OnlyFoldersOpen) {
  Scratch s;
  s.Write("file", "x");
  SafeFolder folder;
  EXPECT_FALSE(OpenSafeFolder(s.Sub("file"), &folder));
  EXPECT_FALSE(OpenSafeFolder(s.Sub("none"), &folder));
  // Failed opens leave the folder closed, and calls on a closed folder report failure: kFailed
  // from a save, false from a listing.
  EXPECT_FALSE(folder.is_open());
  std::vector<uint8_t> data = Pattern(5);
  EXPECT_EQ(ReplaceInSafeFolder(folder, "GAME", data.data(), data.size()),
            FileWriteStatus::kFailed);
  std::vector<std::string> files;
  EXPECT_FALSE(ListSafeFolder(folder, &files));
}

TEST(SafeFolderFind, ListingHoldsRegularFilesOnly) {
  Scratch s;
  s.Write("GAME", "x");
  s.Write("other", "y");
  fs::create_directory(s.Sub("DIR"));
  MakeFifo(s.Sub("fifo"));
  // A link to a regular file is listed under the link's own name, although saving to such a name
  // is refused. The dangling link is not listed.
  fs::create_symlink("GAME", s.Sub("linked"));
  fs::create_symlink("nowhere", s.Sub("dangling"));
  SafeFolder folder;
  ASSERT_TRUE(OpenSafeFolder(s.path(), &folder));
  std::vector<std::string> files;
  ASSERT_TRUE(ListSafeFolder(folder, &files));
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
            (std::set<std::string>{"GAME", "linked", "other"}));
  // The set above would hide a name listed twice, so the count is checked separately.
  EXPECT_EQ(files.size(), 3u);
}

struct FindCase {
  std::vector<std::string> files;  // regular files; a name ending in '/' is a folder
  std::string wanted;
  std::string found;  // empty: not found
};

void MakeFiles(const Scratch& s, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    // back() needs at least one character, so the lists must not hold an empty name.
    if (f.back() == '/') {
      fs::create_directory(s.Sub(f.substr(0, f.size() - 1)));
    } else {
      // The file's contents are its own name, so reading a found file later shows which of several
      // similar names was really opened.
      s.Write(f, f);
    }
  }
}

// An exact match wins; otherwise the first match in byte order does, where capitals come before
// small letters. For "GAME" the five candidates sort as GAMe, GaMe, Game, gAME, gaMe, so GAMe is
// found. Names differing only in case must be able to exist side by side for these cases to work.
TEST(SafeFolderFind, NamesMatchRegardlessOfCase) {
  const FindCase cases[] = {
      {{"Game"}, "GAME", "Game"},
      {{"Game"}, "game", "Game"},
      {{"GAME", "game", "Game"}, "game", "game"},                  // the exact name first
      {{"gAME", "Game", "GaMe", "GAMe", "gaMe"}, "GAME", "GAMe"},  // then byte order
      {{"GAME/"}, "game", ""},                                     // folders are not files
      {{"Gamer"}, "GAME", ""},
      {{}, "GAME", ""},
      {{"GAME"}, "../GAME", ""},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.wanted + " -> " + c.found);
    Scratch s;
    MakeFiles(s, c.files);
    SafeFolder folder;
    ASSERT_TRUE(OpenSafeFolder(s.path(), &folder));
    // A leftover value, so a search that finds nothing is shown to clear the result and not just
    // to return false.
    std::string found = "stale";
    EXPECT_EQ(FindInSafeFolder(folder, c.wanted, &found), !c.found.empty());
    EXPECT_EQ(found, c.found);
    if (!c.found.empty()) {
      std::vector<uint8_t> data;
      // The name found is passed straight to a read, which shows that it is spelled as on disk and
      // not as it was asked for.
      EXPECT_EQ(ReadFromSafeFolder(folder, found, 100, &data), FileReadStatus::kOk);
      EXPECT_EQ(data, Bytes(c.found));
    }
  }
}

// There are three steps: the wanted name with ".inf", then the wanted name unchanged with the
// extension in any case, then any match in byte order. So "name" prefers name.INF to NAME.inf,
// though NAME.inf sorts first. Some cases have no file called "name", so the search does not
// depend on the main file being there.
TEST(SafeFolderFind, InfCompanionsInAnyCase) {
  const FindCase cases[] = {
      {{"name", "name.inf"}, "name", "name.inf"},
      {{"name", "NAME.INF"}, "name", "NAME.INF"},
      {{"name", "name.INF"}, "name", "name.INF"},
      {{"NAME", "name.inf"}, "NAME", "name.inf"},
      {{"name.INF", "NAME.inf", "name.inf"}, "name", "name.inf"},  // exact first
      {{"NAME.inf", "name.INF"}, "name", "name.INF"},              // then the name as it is
      {{"NAME.inf", "Name.INF"}, "name", "NAME.inf"},              // then byte order
      {{"name", "name.inf/"}, "name", ""},
      {{"name", "name.info"}, "name", ""},
      {{"name", "nameinf"}, "name", ""},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.wanted + " -> " + c.found);
    Scratch s;
    MakeFiles(s, c.files);
    SafeFolder folder;
    ASSERT_TRUE(OpenSafeFolder(s.path(), &folder));
    std::string found = "stale";
    EXPECT_EQ(FindInfCompanion(folder, c.wanted, &found), !c.found.empty());
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
