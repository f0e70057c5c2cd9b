// Advisory locks on files the program holds open.
#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

// The source is left with -1, so one object alone closes the descriptor, which is what drops the
// lock.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockStatus LockFile(const std::string& path, FileLock* lock) {
  // Released before the open: each failure below then leaves *lock empty, and locking the same
  // file again does not meet its own earlier flock as kInUse.
  ReleaseFileLock(lock);
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return LockStatus::kNotLocked;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return LockStatus::kNotLocked;
  }
  int r;
  do {
    r = flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // LOCK_NB makes flock fail with EWOULDBLOCK instead of waiting for another holder; other
    // errors mean no lock could be had.
    const bool in_use = errno == EWOULDBLOCK;
    close(fd);
    return in_use ? LockStatus::kInUse : LockStatus::kNotLocked;
  }
  lock->fd_ = fd;
  return LockStatus::kLocked;
}

void AdoptFileLock(FileLock* lock, int fd) {
  ReleaseFileLock(lock);
  lock->fd_ = fd;
}

void ReleaseFileLock(FileLock* lock) {
  if (lock->fd_ >= 0) close(lock->fd_);
  lock->fd_ = -1;
}

bool SameFile(const FileLock& lock, const std::string& path) {
  if (lock.fd_ < 0) return false;
  // The descriptor stays with the locked file, so a new file renamed onto path has another inode
  // and gives false.
  struct stat held, named;
  return fstat(lock.fd_, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
