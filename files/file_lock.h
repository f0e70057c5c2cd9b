// An advisory lock (flock) on a file the program holds open, such as a disc
// image while it is in a drive: a second program that asks for the same
// file finds it locked and can keep its hands off. Programs that take no
// such locks are not kept out.
#pragma once
#include <string>

enum class LockStatus {
  kLocked,     // the lock is this program's now
  kInUse,      // another holder has it (another program, or another open of ours)
  kNotLocked,  // the file cannot be opened, is not regular, or its file system has no locks
};

// Move-only; the lock goes with the descriptor when it is released or goes
// out of scope.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  friend LockStatus LockFile(const std::string& path, FileLock* lock);
  friend void AdoptFileLock(FileLock* lock, int fd);
  friend void ReleaseFileLock(FileLock* lock);
  friend bool SameFile(const FileLock& lock, const std::string& path);
  // Whether the lock is held on the file at path (the same file, by device and
  // inode, whatever the name).
  bool SameFile(const FileLock& lock, const std::string& path);
  int fd_ = -1;
};

// Takes the lock on the regular file at path (opened without blocking). The
// lock held before by *lock is released first.
LockStatus LockFile(const std::string& path, FileLock* lock);
// The lock that the descriptor holds (already taken on it) becomes *lock's;
// the descriptor is its to close.
void AdoptFileLock(FileLock* lock, int fd);
void ReleaseFileLock(FileLock* lock);
// Whether the lock is held on the file at path (the same file, by device and
// inode, whatever the name).
bool SameFile(const FileLock& lock, const std::string& path);
