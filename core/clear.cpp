// Zeroing large records by giving their pages back.
#include "core/clear.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Below this a plain memset is cheaper than the system call and the faults
// that bring the pages back.
constexpr size_t kPageSpanMinimum = 64 * 1024;

}  // namespace

void ClearBytes(void* p, size_t n) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = begin + n;
  const uintptr_t first_page = (begin + page - 1) & ~(page - 1);
  const uintptr_t last_page = end & ~(page - 1);
  if (n < kPageSpanMinimum || last_page <= first_page) {
    std::memset(p, 0, n);
    return;
  }
  std::memset(p, 0, first_page - begin);
  std::memset(reinterpret_cast<void*>(last_page), 0, end - last_page);
  // Private anonymous pages read as zero once they are dropped.
  void* pages = reinterpret_cast<void*>(first_page);
  if (madvise(pages, last_page - first_page, MADV_DONTNEED) != 0)
    std::memset(pages, 0, last_page - first_page);
}
