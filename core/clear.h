// Zeroing the machine's large records (the tape buffer, the drives' images,
// the frame buffer, the sideways slots) without writing every byte.
#pragma once
#include <cstddef>

// Sets n bytes at p to zero. The whole pages inside a large span are handed
// back to the system, which maps in zero pages at their next touch, so a
// record nobody uses after it was cleared (an empty tape deck, a drive with
// no disc) costs neither the writes nor the page faults. The bytes must be
// the process's own private memory (the heap, the stack, static data).
void ClearBytes(void* p, size_t n);
