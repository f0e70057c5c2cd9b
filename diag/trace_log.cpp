// The trace file: the machine's lines appended in batches.
#include "diag/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/machine.h"

namespace {

// The trace file opened for appending without blocking, or -1 when it is
// not a regular file (or cannot be opened).
int OpenTraceFile(const std::string& path, struct stat* st) {
  int fd;
  do {
    fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string TraceFilePath(const std::string& program_folder, char separator) {
  return program_folder + separator + "Trace" + separator + "Corvale System Trace.txt";
}

bool FlushTrace(Machine& m, const std::string& path, uint64_t limit) {
  TraceBuffer& t = m.trace;
  struct stat st;
  const int fd = OpenTraceFile(path, &st);
  if (t.line_count == 0) {
    if (fd >= 0) {
      (void)ftruncate(fd, 0);
      close(fd);
    }
    return false;
  }
  if (fd < 0) {
    // A full buffer cannot wait: its lines are dropped so it never overflows.
    if (t.line_count >= kTraceLines) t.line_count = 0;
    return false;
  }
  // Every line ends in a single line feed on every host; the lines go out
  // as they stand (a line is never used as a format).
  uint64_t size = static_cast<uint64_t>(st.st_size);
  std::string out;
  bool full = false;
  for (int i = 0; i < t.line_count; ++i) {
    const size_t n = strnlen(t.lines[i], kTraceLineSize) + 1;
    if (size + n > limit) {
      full = true;
      break;
    }
    out.append(t.lines[i], n - 1);
    out += '\n';
    size += n;
  }
  (void)WriteAll(fd, out.data(), out.size());
  close(fd);
  t.line_count = 0;
  if (full) t.tracing = false;
  return full;
}

void StartTracing(Machine& m, const std::string& path) {
  TraceBuffer& t = m.trace;
  if (t.tracing) return;
  t.tracing = true;
  t.line_count = 0;
  FlushTrace(m, path);  // no lines: empties the file
}

bool StopTracing(Machine& m, const std::string& path, uint64_t limit) {
  TraceBuffer& t = m.trace;
  if (!t.tracing) return false;
  t.tracing = false;
  if (t.line_count > 0) return FlushTrace(m, path, limit);
  return false;
}
