// Host files read and written without surprises (POSIX).
//
// Reads open without blocking first and then check what was opened (a FIFO
// or device, even one put in place of a file a moment before, never hangs
// the program), and take only regular files of a bounded size. Writes go
// through a temporary
// file beside the target, created exclusively so that nothing existing at
// that name (a file, a dangling symbolic link) is followed or overwritten,
// then synced and renamed over the target, so the old file stays whole until
// the new one is; the temporary file is removed on every failure.
//
// Temporary names and the removal of stale ones are in files/temp_name.h.
//
// A SafeFolder is a folder opened once: names inside it are plain names only,
// and a name that is a symbolic link is never written through. Reads follow
// links (whoever owns the folder put them there); writes never do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class FileReadStatus {
  kOk,
  kNotFound,    // no such file (also a bad name in a folder, a dangling link)
  kCannotOpen,  // it exists but cannot be opened (permission, a loop of links)
  kIsDirectory,
  kNotRegular,  // a FIFO, a device, a socket
  kTooLarge,    // more than the bytes allowed
  kReadError,
};

enum class FileWriteStatus {
  kOk,
  kBadName,     // empty, ".", "..", or holding a separator
  kNotRegular,  // the target is a directory, device, FIFO, or (in a folder) a link
  kReadOnly,    // write-protected target, read-only file system, no permission
  kDiskFull,    // no space or quota left
  kFailed,      // anything else: no folder, a dangling link as target, an I/O error
  kExists,      // CreateInSafeFolder: a file is there already, and stays
};

// The whole of a regular file of at most max_bytes bytes.
FileReadStatus ReadRegularFile(const std::string& path, size_t max_bytes,
                               std::vector<uint8_t>* data);
// At most max_bytes bytes from the start of a regular file of any size;
// *more tells whether the file holds more than that, *size (when given) the
// file's size as it was opened.
FileReadStatus ReadRegularFileStart(const std::string& path, size_t max_bytes,
                                    std::vector<uint8_t>* data, bool* more,
                                    uint64_t* size = nullptr);

class FileLock;

// What a save did beyond its status: the temporaries of earlier saves that
// never finished which it removed, the system's error number of a failure,
// and where wanted the save's own lock handed over (see ReplaceFileAtomically).
struct SaveReport {
  std::vector<std::string> stale_removed;
  int error = 0;
  FileLock* keep_lock = nullptr;  // set by the caller: receives the new file's lock
};

// Writes length bytes (data may be null when length is 0) in place of the
// file at path. A path that is a symbolic link is resolved, and its final
// target replaced; the link stays. The new file gets the old one's mode,
// and its owner and group where the system allows. A failed sync of the
// folder after the rename is reported too, with the new file then in place.
// With report->keep_lock set, the temporary's lock (taken as it was made,
// see files/temp_name.h) becomes the new file's advisory lock, with no
// moment between the rename and the lock.
FileWriteStatus ReplaceFileAtomically(const std::string& path, const uint8_t* data, size_t length,
                                      SaveReport* report = nullptr);

// Tests: called with the folder (AT_FDCWD for a path) and the name just
// before each file is opened for reading, so a test can change what is there.
extern void (*safe_file_open_hook)(int folder, const char* name);

// How an errno of a failed write is reported.
FileWriteStatus WriteStatusFromError(int error);

// A plain name: not empty, not "." or "..", no '/', '\\' or NUL.
bool IsPlainName(const std::string& name);

// An open folder; move-only, closed when it goes out of scope.
class SafeFolder {
 public:
  SafeFolder() = default;
  ~SafeFolder();
  SafeFolder(SafeFolder&& other) noexcept;
  SafeFolder& operator=(SafeFolder&& other) noexcept;
  SafeFolder(const SafeFolder&) = delete;
  SafeFolder& operator=(const SafeFolder&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }  // as given to OpenSafeFolder

 private:
  friend bool OpenSafeFolder(const std::string& path, SafeFolder* folder);
  int fd_ = -1;
  std::string path_;
};

// False when path is not a folder that can be opened.
bool OpenSafeFolder(const std::string& path, SafeFolder* folder);

// The names of the regular files in the folder (links to regular files
// included), in the host's listing order. False when it cannot be listed.
bool ListSafeFolder(const SafeFolder& folder, std::vector<std::string>* files);
// The regular file whose name equals name regardless of ASCII case: the exact
// name when it exists, else the first match in byte order.
bool FindInSafeFolder(const SafeFolder& folder, const std::string& name, std::string* found);
// The .inf companion of the file called name (name + ".inf" in any case):
// the exact name first, then name with the suffix in any case, then any case.
bool FindInfCompanion(const SafeFolder& folder, const std::string& name, std::string* found);

FileReadStatus ReadFromSafeFolder(const SafeFolder& folder, const std::string& name,
                                  size_t max_bytes, std::vector<uint8_t>* data);
FileReadStatus ReadStartFromSafeFolder(const SafeFolder& folder, const std::string& name,
                                       size_t max_bytes, std::vector<uint8_t>* data, bool* more);
// Creates or replaces the file called name inside the folder; a name that is
// a symbolic link is refused (kNotRegular), and nothing outside is touched.
FileWriteStatus ReplaceInSafeFolder(const SafeFolder& folder, const std::string& name,
                                    const uint8_t* data, size_t length,
                                    SaveReport* report = nullptr);
// The same for a file that must not replace one already there: made
// whole through a temporary and linked in at the name only while nothing is
// there (kExists otherwise, whatever came there meanwhile).
FileWriteStatus CreateInSafeFolder(const SafeFolder& folder, const std::string& name,
                                   const uint8_t* data, size_t length);
// Appends to the regular file called name inside the folder, made when it
// is not there, never through a link and never waiting (a link, FIFO or
// device at the name is refused as kNotRegular): make is given the file's
// size and returns the bytes to append.
FileWriteStatus AppendInSafeFolder(const SafeFolder& folder, const std::string& name,
                                   const std::function<std::string(uint64_t size)>& make);
// The regular file called name inside the folder emptied, or made empty when
// it is not there, with the same refusals.
FileWriteStatus EmptyInSafeFolder(const SafeFolder& folder, const std::string& name);
