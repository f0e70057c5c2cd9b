// Host files read and written without surprises (POSIX).
#include "files/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "files/file_lock.h"
#include "files/temp_name.h"

void (*safe_file_open_hook)(int folder, const char* name) = nullptr;

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr size_t kReadChunk = 65536;
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int d) : fd(d) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

FileReadStatus OpenStatusFromError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return FileReadStatus::kNotFound;
    case ENXIO:  // a socket, or a device with nothing behind it
    case ENODEV: return FileReadStatus::kNotRegular;
    default: return FileReadStatus::kCannotOpen;
  }
}

// A file to read: opened without blocking first, so what it is can be
// checked on what was opened (a check of the path before the open would let
// a FIFO put there in between hang the program).
int OpenForReading(int folder, const char* name) {
  if (safe_file_open_hook) safe_file_open_hook(folder, name);
  return OpenRetrying(folder, name, kReadFlags);
}

// Appends bytes until end of file or limit bytes in all; false on an error.
bool ReadUpTo(int fd, size_t limit, size_t expected, std::vector<uint8_t>* data) {
  data->reserve(std::min(limit, expected));
  while (data->size() < limit) {
    size_t old = data->size();
    size_t room = std::min(limit - old, kReadChunk);
    data->resize(old + room);
    ssize_t n = read(fd, data->data() + old, room);
    if (n < 0) {
      data->resize(old);
      if (errno == EINTR) continue;
      return false;
    }
    data->resize(old + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return true;
}

// The read rules on a file opened (or not) by the caller. With more null the
// whole file must fit in max_bytes; otherwise the start is read.
FileReadStatus ReadOpened(int fd, size_t max_bytes, std::vector<uint8_t>* data, bool* more,
                          uint64_t* file_size = nullptr) {
  int error = errno;
  data->clear();
  if (more) *more = false;
  if (file_size) *file_size = 0;
  if (fd < 0) return OpenStatusFromError(error);
  Descriptor file(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return FileReadStatus::kReadError;
  if (S_ISDIR(st.st_mode)) return FileReadStatus::kIsDirectory;
  if (!S_ISREG(st.st_mode)) return FileReadStatus::kNotRegular;
  size_t size = st.st_size < 0 ? 0 : static_cast<size_t>(st.st_size);
  if (file_size) *file_size = size;
  if (!more) {
    if (size > max_bytes) return FileReadStatus::kTooLarge;
    // One byte beyond the limit tells a file that grew since fstat.
    size_t limit = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
    if (!ReadUpTo(fd, limit, size, data)) {
      data->clear();
      return FileReadStatus::kReadError;
    }
    if (data->size() > max_bytes) {
      data->clear();
      return FileReadStatus::kTooLarge;
    }
    return FileReadStatus::kOk;
  }
  std::vector<uint8_t> probe;
  if (!ReadUpTo(fd, max_bytes, size, data) ||
      (data->size() == max_bytes && !ReadUpTo(fd, 1, 1, &probe))) {
    data->clear();
    return FileReadStatus::kReadError;
  }
  *more = !probe.empty();
  return FileReadStatus::kOk;
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool IsWriteProtected(int folder, const char* name, const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || faccessat(folder, name, W_OK, 0) != 0;
}

// A sync that the file system does not offer is passed over.
bool Sync(int fd) {
  if (fsync(fd) == 0) return true;
  return errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

// Syncs the folder so a rename in it lasts. A folder that cannot be opened
// for reading is passed over.
bool SyncFolder(int folder) {
  int fd = OpenRetrying(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  Descriptor d(fd);
  return Sync(fd);
}

// The owner, group and mode of the file replaced, given to its replacement
// as far as the system allows (an owner only the superuser may give; a
// group the user is in): a save by another user leaves the file theirs.
void KeepOwnerAndMode(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  // After the owner: a change of owner may clear the set-id bits.
  (void)fchmod(fd, old.st_mode & 07777);
}

// The write through a temporary name inside one open folder. With
// keep_existing a file already at the name is never replaced (EEXIST).
FileWriteStatus ReplaceAt(int folder, const std::string& name, const uint8_t* data, size_t length,
                          SaveReport* report, bool keep_existing = false) {
  SaveReport ignored;
  if (!report) report = &ignored;
  report->stale_removed.clear();
  report->error = 0;
  const auto failed = [report](int error) {
    report->error = error;
    return WriteStatusFromError(error);
  };
  if (!IsPlainName(name)) return FileWriteStatus::kBadName;
  mode_t mode = 0666;
  bool exists = false;
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return FileWriteStatus::kNotRegular;
    if (keep_existing) return failed(EEXIST);
    if (IsWriteProtected(folder, name.c_str(), st)) return FileWriteStatus::kReadOnly;
    exists = true;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return failed(errno);
  }

  // What saves that never finished left beside the file goes first.
  report->stale_removed = RemoveStaleTemporaries(folder, name);
  std::string temporary;
  const int fd = CreateTemporaryFile(folder, name, mode, &temporary);
  if (fd < 0) return failed(errno);

  // The mode given to open is cut by the umask; the old file's is kept whole
  // (a failure leaves the umask's mode, as saves always have).
  if (exists) KeepOwnerAndMode(fd, st);
  bool ok = WriteAll(fd, data, length) && Sync(fd);
  int error = errno;
  // Renamed while still open, so its lock (which tells a live temporary from
  // a stale one) is held until it has its name.
  if (ok && keep_existing) {
    // Linked in only where nothing is: a file made meanwhile stays.
    if (linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) {
      ok = false;
      error = errno;
    } else {
      unlinkat(folder, temporary.c_str(), 0);
    }
  } else if (ok && renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlinkat(folder, temporary.c_str(), 0);
    close(fd);
    return failed(error);
  }
  if (report->keep_lock)
    AdoptFileLock(report->keep_lock, fd);
  else
    close(fd);
  if (!SyncFolder(folder)) return failed(errno);
  return FileWriteStatus::kOk;
}

}  // namespace

FileReadStatus ReadRegularFile(const std::string& path, size_t max_bytes,
                               std::vector<uint8_t>* data) {
  return ReadOpened(OpenForReading(AT_FDCWD, path.c_str()), max_bytes, data, nullptr);
}

FileReadStatus ReadRegularFileStart(const std::string& path, size_t max_bytes,
                                    std::vector<uint8_t>* data, bool* more, uint64_t* size) {
  return ReadOpened(OpenForReading(AT_FDCWD, path.c_str()), max_bytes, data, more, size);
}

FileWriteStatus WriteStatusFromError(int error) {
  switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return FileWriteStatus::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return FileWriteStatus::kReadOnly;
    case EISDIR: return FileWriteStatus::kNotRegular;
    default: return FileWriteStatus::kFailed;
  }
}

FileWriteStatus ReplaceFileAtomically(const std::string& path, const uint8_t* data, size_t length,
                                      SaveReport* report) {
  std::string target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Resolved in full, as saves always have been; a dangling link fails.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return FileWriteStatus::kFailed;
    target = resolved;
    std::free(resolved);
  }
  size_t slash = target.find_last_of('/');
  std::string folder_path = slash == std::string::npos ? "." : target.substr(0, slash);
  if (slash == 0) folder_path.assign(1, '/');  // not = "/": GCC 12 warns falsely
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return FileWriteStatus::kBadName;
  SafeFolder folder;
  if (!OpenSafeFolder(folder_path, &folder)) {
    if (report) report->error = errno;
    return WriteStatusFromError(errno);
  }
  return ReplaceAt(folder.fd(), name, data, length, report);
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

SafeFolder::~SafeFolder() {
  if (fd_ >= 0) close(fd_);
}

SafeFolder::SafeFolder(SafeFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

SafeFolder& SafeFolder::operator=(SafeFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool OpenSafeFolder(const std::string& path, SafeFolder* folder) {
  *folder = SafeFolder();
  int fd = OpenRetrying(AT_FDCWD, path.c_str(), kFolderFlags);
  if (fd < 0) return false;
  folder->fd_ = fd;
  folder->path_ = path;
  return true;
}

bool ListSafeFolder(const SafeFolder& folder, std::vector<std::string>* files) {
  files->clear();
  if (!folder.is_open()) return false;
  // A fresh descriptor of the folder, so the listing has its own position.
  int fd = OpenRetrying(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    struct stat st;
    if (fstatat(folder.fd(), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
      files->push_back(e->d_name);
    }
  }
  closedir(dir);
  return true;
}

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsRegularIn(const SafeFolder& folder, const std::string& name) {
  struct stat st;
  return fstatat(folder.fd(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool FindInSafeFolder(const SafeFolder& folder, const std::string& name, std::string* found) {
  found->clear();
  if (!folder.is_open() || !IsPlainName(name)) return false;
  if (IsRegularIn(folder, name)) {
    *found = name;
    return true;
  }
  std::vector<std::string> files;
  if (!ListSafeFolder(folder, &files)) return false;
  for (const std::string& f : files) {
    if (SameIgnoringCase(f, name) && (found->empty() || f < *found)) *found = f;
  }
  return !found->empty();
}

bool FindInfCompanion(const SafeFolder& folder, const std::string& name, std::string* found) {
  found->clear();
  std::string wanted = name + ".inf";
  if (!folder.is_open() || !IsPlainName(name)) return false;
  if (IsRegularIn(folder, wanted)) {
    *found = wanted;
    return true;
  }
  std::vector<std::string> files;
  if (!ListSafeFolder(folder, &files)) return false;
  int best_rank = 3;
  for (const std::string& f : files) {
    if (!SameIgnoringCase(f, wanted)) continue;
    int rank = f.compare(0, name.size(), name) == 0 ? 1 : 2;
    if (std::tie(rank, f) < std::tie(best_rank, *found)) {
      best_rank = rank;
      *found = f;
    }
  }
  return !found->empty();
}

FileReadStatus ReadFromSafeFolder(const SafeFolder& folder, const std::string& name,
                                  size_t max_bytes, std::vector<uint8_t>* data) {
  data->clear();
  if (!folder.is_open() || !IsPlainName(name)) return FileReadStatus::kNotFound;
  return ReadOpened(OpenForReading(folder.fd(), name.c_str()), max_bytes, data, nullptr);
}

FileReadStatus ReadStartFromSafeFolder(const SafeFolder& folder, const std::string& name,
                                       size_t max_bytes, std::vector<uint8_t>* data, bool* more) {
  data->clear();
  *more = false;
  if (!folder.is_open() || !IsPlainName(name)) return FileReadStatus::kNotFound;
  return ReadOpened(OpenForReading(folder.fd(), name.c_str()), max_bytes, data, more);
}

FileWriteStatus ReplaceInSafeFolder(const SafeFolder& folder, const std::string& name,
                                    const uint8_t* data, size_t length, SaveReport* report) {
  if (!IsPlainName(name)) return FileWriteStatus::kBadName;
  if (!folder.is_open()) return FileWriteStatus::kFailed;
  return ReplaceAt(folder.fd(), name, data, length, report);
}

namespace {

// The regular file called name inside the folder, opened for writing (made
// when it is not there) without following a link or waiting; -1 with the
// status otherwise.
int OpenForWritingIn(const SafeFolder& folder, const std::string& name, int flags,
                     FileWriteStatus* status, uint64_t* size) {
  *status = FileWriteStatus::kOk;
  if (!IsPlainName(name)) {
    *status = FileWriteStatus::kBadName;
    return -1;
  }
  if (!folder.is_open()) {
    *status = FileWriteStatus::kFailed;
    return -1;
  }
  const int fd = OpenRetrying(
      folder.fd(), name.c_str(),
      flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A link at the name (ELOOP) is refused as a file that is not regular.
    *status = errno == ELOOP ? FileWriteStatus::kNotRegular : WriteStatusFromError(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *status = FileWriteStatus::kNotRegular;
    return -1;
  }
  if (size) *size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

FileWriteStatus CreateInSafeFolder(const SafeFolder& folder, const std::string& name,
                                   const uint8_t* data, size_t length) {
  if (!IsPlainName(name)) return FileWriteStatus::kBadName;
  if (!folder.is_open()) return FileWriteStatus::kFailed;
  SaveReport report;
  const FileWriteStatus status = ReplaceAt(folder.fd(), name, data, length, &report, true);
  return status == FileWriteStatus::kFailed && report.error == EEXIST ? FileWriteStatus::kExists
                                                                      : status;
}

FileWriteStatus AppendInSafeFolder(const SafeFolder& folder, const std::string& name,
                                   const std::function<std::string(uint64_t size)>& make) {
  FileWriteStatus status;
  uint64_t size = 0;
  const int fd = OpenForWritingIn(folder, name, O_APPEND, &status, &size);
  if (fd < 0) return status;
  Descriptor file(fd);
  const std::string bytes = make(size);
  if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
    return WriteStatusFromError(errno);
  return FileWriteStatus::kOk;
}

FileWriteStatus EmptyInSafeFolder(const SafeFolder& folder, const std::string& name) {
  FileWriteStatus status;
  const int fd = OpenForWritingIn(folder, name, 0, &status, nullptr);
  if (fd < 0) return status;
  Descriptor file(fd);
  if (ftruncate(fd, 0) != 0) return WriteStatusFromError(errno);
  return FileWriteStatus::kOk;
}
