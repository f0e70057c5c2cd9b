// Temporary files beside a file that is being replaced.
#include "files/temp_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kRandomDigits = 12;
// Tried until one is free: with 48 random bits a name is taken only by
// another save's temporary, so running out means something else is wrong.
constexpr int kNameTries = 1000;
constexpr int kTemporaryFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t RandomBits() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
    return bits;
  // Without the kernel's generator: the clock, the process and a count, mixed.
  static uint64_t count = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Mix(static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
             static_cast<uint64_t>(getpid()) << 48 ^ ++count);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

int OpenRetrying(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string TemporaryName(const std::string& name) {
  static const char kDigits[] = "0123456789abcdef";
  uint64_t bits = RandomBits();
  std::string out = name + kTemporarySuffix + "-";
  for (int i = 0; i < kRandomDigits; ++i, bits >>= 4) out += kDigits[bits & 15];
  return out;
}

bool IsTemporaryNameOf(const std::string& entry, const std::string& name) {
  const std::string stem = name + kTemporarySuffix;
  if (entry.size() < stem.size() || entry.compare(0, stem.size(), stem) != 0) return false;
  const std::string rest = entry.substr(stem.size());
  if (rest.empty()) return true;
  if (rest[0] == '-') {
    if (rest.size() != 1 + kRandomDigits) return false;
    for (size_t i = 1; i < rest.size(); ++i)
      if (!IsHexDigit(rest[i])) return false;
    return true;
  }
  // The older numbered form: 1-99.
  if (rest.size() > 2 || rest[0] < '1' || rest[0] > '9') return false;
  return rest.size() == 1 || (rest[1] >= '0' && rest[1] <= '9');
}

int CreateTemporaryFile(int folder, const std::string& name, mode_t mode, std::string* temporary) {
  for (int i = 0; i < kNameTries; ++i) {
    *temporary = TemporaryName(name);
    const int fd = OpenRetrying(folder, temporary->c_str(), kTemporaryFlags, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Held until the temporary is renamed or removed: a temporary whose lock
    // is free is one no save is writing. A file system without locks simply
    // has none.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
    // Removed between its making and its lock (as a stale one): another name.
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
      close(fd);
      continue;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

std::vector<std::string> RemoveStaleTemporaries(int folder, const std::string& name) {
  std::vector<std::string> removed;
  const int listing = OpenRetrying(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return removed;
  DIR* dir = fdopendir(listing);
  if (!dir) {
    close(listing);
    return removed;
  }
  std::vector<std::string> candidates;
  while (dirent* e = readdir(dir)) {
    if (IsTemporaryNameOf(e->d_name, name)) candidates.push_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& entry : candidates) {
    // Never through a link, never waiting on a FIFO.
    const int fd = OpenRetrying(folder, entry.c_str(),
                                O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    const bool stale = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       fstatat(folder, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    if (stale && unlinkat(folder, entry.c_str(), 0) == 0) removed.push_back(entry);
    close(fd);
  }
  return removed;
}
