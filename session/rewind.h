// The machine's past, kept by the session: its state at the start of every
// frame of the last 10 seconds, and of one frame a second for the 2 minutes
// before. Held as the newest state (a StateCopy brought up to the machine at
// each frame wrap) and, going back, each step's difference from the state
// after it: the 64-byte chunks that changed, each XORed with what it became
// and compressed by leaving out its zero words. Going back a step applies
// the newest difference to the copy; the machine is then put back to the
// copy. A second's step is the XOR of its fifty frames' steps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/state_copy.h"

struct Machine;

constexpr uint32_t kRewindFrames = 500;   // every frame of 10 s
constexpr uint32_t kRewindSeconds = 120;  // then one frame a second for 2 minutes
constexpr uint32_t kFramesPerSecond = 50;
constexpr size_t kRewindMemoryLimit = 64u << 20;

struct RewindStep {
  std::vector<uint8_t> data;  // the chunks: index (32 bits), word mask (8 bits), the words
  uint32_t frames = 0;        // how far back it goes: 1, or up to a second's frames
};

struct RewindHistory {
  bool started = false;
  StateCopy current;               // the state at the newest frame kept (or gone back to)
  uint64_t frame = 0;              // the machine's frame count (FramesElapsed) there
  std::deque<RewindStep> frames;   // newest at the back: each goes back one frame
  RewindStep merging;              // the frames past the 10 s, XORed into a second's step
  std::deque<RewindStep> seconds;  // older than `merging`, newest at the back
  std::vector<RewindStep> spare;   // steps' buffers to use again
  // The merge's chunks: for each chunk of the copy, its place in merge_words
  // plus 1 (0: not touched), and the chunks touched in the order first met.
  std::vector<uint32_t> merge_slot;
  std::vector<uint64_t> merge_words;
  std::vector<uint32_t> merge_chunks;
  size_t bytes = 0;  // held by the steps
};

// The history starts afresh from the machine as it is (at start-up, after a
// state is loaded or the machine powered up: a past of another machine is no
// past of this one).
void StartRewind(RewindHistory& h, Machine& m);
// At a frame wrap: the new frame's state kept, the step back to the one
// before recorded.
void KeepFrame(RewindHistory& h, Machine& m);
// How many frames back the history reaches.
uint64_t RewindReach(const RewindHistory& h);
// Puts the machine back `frames` frames (as far as the history reaches, and
// by whole seconds past the last 10 s); the frames gone back are dropped
// from the history. Returns how many frames it went back.
uint64_t RewindFrames(RewindHistory& h, Machine& m, uint64_t frames);
// The memory the history holds, the copy included.
size_t RewindMemory(const RewindHistory& h);
