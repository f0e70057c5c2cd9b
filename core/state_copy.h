// The machine's state as a rewind and a run ahead copy it, frame after frame:
// every record that makes the machine what it is, as one fixed list of byte
// ranges of the Machine record (its regions), each laid out in the copy from
// a 64-byte chunk boundary. Left out: what is made again (the frame buffer,
// the renderers' records of what they drew, the teletext rows decoded, the
// quiet runs' line work) and what is the owner's (the trace batch, the event
// queue, the debugger's tables, the input fed in, the options, the
// written-page marks).
//
// Keeping a copy up to the machine is cheap: of ram below 0x8000 (and the
// 8000-BFFF window while sideways RAM is paged in) only the pages the machine
// marked written are compared, with zero page, the stack and the I/O page
// always; the small records always; the sound chip's samples when it made
// more; the large parts (the slots and the operating system's image, each
// drive's image, the tape buffer and its tables) only when their generation
// moved.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

struct Machine;

constexpr size_t kStateChunk = 64;

// What tells whether the parts compared only now and then may have changed.
struct StateMarks {
  uint32_t memory, drive[2], tape;  // the large parts' generations
  uint64_t samples;                 // the sound chip's samples made (pcm_write)
  uint8_t paged_slot;
  bool paged_ram;  // the 8000-BFFF window is the processor's (sideways RAM, or no slot paged)
};

// A copy's bytes come zeroed from the system (calloc) and are not written
// again to value-initialise them, so the pages of a new copy that stay zero
// (a machine's empty tape deck, a drive with no disc, its empty slots) are
// neither written nor faulted in.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // Value-initialisation keeps calloc's zeros (a copy is only ever sized
  // once, so no element is made again over old bytes).
  template <typename U>
  void construct(U*) {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const ZeroedAllocator&) const { return true; }
};

struct StateCopy {
  std::vector<uint8_t, ZeroedAllocator<uint8_t>> bytes;  // the regions, one after another
  StateMarks marks;  // the machine's when the copy was last brought up to it
};

// The length of a copy, a whole number of chunks.
size_t StateCopySize();

// A copy of the whole state. The machine's written-page marks are cleared:
// from here the copy is brought up to it (UpdateStateCopy).
void TakeStateCopy(Machine& m, StateCopy* copy);

// Brings the copy up to the machine, comparing only what may have changed
// since it was taken or last brought up (and clearing the written-page
// marks). Each chunk that changed is handed to changed(context, chunk,
// before, after) before the copy takes it.
using ChangedChunk = void (*)(void* context, uint32_t chunk, const uint8_t* before,
                              const uint8_t* after);
void UpdateStateCopy(Machine& m, StateCopy& copy, ChangedChunk changed, void* context);

// Puts the machine back to the copy. whole: every region (the copy may have
// been changed since it was brought up to the machine, as a rewind does);
// else only what the machine may have changed since (a run ahead's frames).
// The renderers draw the next frame whole, the line work and the VIAs'
// horizon are worked out again, the next step looks at everything afresh,
// events not yet taken are dropped, and the written-page marks are cleared.
// The copy's marks become the machine's.
void RestoreStateCopy(Machine& m, StateCopy& copy, bool whole);

// Whether two machines' states are the same, region for region (tests).
bool SameState(const Machine& a, const Machine& b);
