// The machine's past; see the header.
#include "session/rewind.h"

#include <cstring>

#include "core/machine.h"
#include "core/run_loop.h"

namespace {

// Records how each frame's state differs from the one before, and goes back by XORing those
// differences out of the newest state. KeepFrame adds a step at the back of the frames; old ones
// pass through Merge and FinishMerge into the seconds, and RewindFrames consumes the same chain
// from its newest end. The chain must stay unbroken from the current state, so steps are dropped
// only at the oldest end. The byte count has to follow each step added, merged or dropped, because
// the memory limit relies on it.
constexpr size_t kWords = kStateChunk / 8;
constexpr size_t kNewStepBytes = 2048;

// A chunk's difference: its index, which of its eight words are not zero,
// and those words.
void AppendChunk(std::vector<uint8_t>& out, uint32_t chunk, const uint64_t* words) {
  // Made whole here, then appended in one piece (no zeroing of the room).
  uint8_t record[5 + kStateChunk];
  // One bit stands for each word, so a chunk can have at most eight. If only words 0 and 3 differ,
  // the mask is 0x09 and the record takes 5 + 16 = 21 bytes.
  uint8_t mask = 0;
  uint8_t* p = record + 5;
  for (size_t w = 0; w < kWords; ++w)
    if (words[w]) {
      mask = static_cast<uint8_t>(mask | (1u << w));
      std::memcpy(p, &words[w], 8);
      p += 8;
    }
  if (mask == 0) return;
  std::memcpy(record, &chunk, 4);
  record[4] = mask;
  out.insert(out.end(), record, p);
}

// Each chunk of a step: f(chunk, word index, word).
template <typename F>
void ForWords(const std::vector<uint8_t>& data, F f) {
  // The data must be whole records as AppendChunk writes them: the mask alone tells how many words
  // follow, and so where the next record starts.
  size_t at = 0;
  while (at + 5 <= data.size()) {
    uint32_t chunk;
    std::memcpy(&chunk, data.data() + at, 4);
    const uint8_t mask = data[at + 4];
    at += 5;
    for (size_t w = 0; w < kWords; ++w) {
      if (!(mask & (1u << w))) continue;
      uint64_t word;
      std::memcpy(&word, data.data() + at, 8);
      at += 8;
      f(chunk, w, word);
    }
  }
}

void ApplyStep(StateCopy& copy, const RewindStep& step) {
  uint8_t* bytes = copy.bytes.data();
  ForWords(step.data, [&](uint32_t chunk, size_t w, uint64_t word) {
    uint8_t* p = bytes + size_t{chunk} * kStateChunk + w * 8;
    uint64_t v;
    std::memcpy(&v, p, 8);
    // XOR undoes itself: a word that went from 0x0F to 0x3C was kept as 0x33, and 0x3C ^ 0x33
    // gives 0x0F back.
    v ^= word;
    std::memcpy(p, &v, 8);
  });
}

void KeepChanged(void* context, uint32_t chunk, const uint8_t* before, const uint8_t* after) {
  uint64_t words[kWords];
  for (size_t w = 0; w < kWords; ++w) {
    uint64_t a, b;
    std::memcpy(&a, before + w * 8, 8);
    std::memcpy(&b, after + w * 8, 8);
    words[w] = a ^ b;
  }
  AppendChunk(static_cast<RewindStep*>(context)->data, chunk, words);
}

RewindStep NewStep(RewindHistory& h) {
  if (h.spare.empty()) {
    // Room for an ordinary frame's chunks, so its step is not grown as
    // they come.
    RewindStep step;
    step.data.reserve(kNewStepBytes);
    return step;
  }
  RewindStep step = std::move(h.spare.back());
  h.spare.pop_back();
  step.data.clear();
  step.frames = 0;
  return step;
}

void Recycle(RewindHistory& h, RewindStep&& step) {
  // Read the size before the buffer is moved away. The step must already be counted in h.bytes, or
  // the total would wrap below zero.
  h.bytes -= step.data.size();
  if (h.spare.size() < 64) h.spare.push_back(std::move(step));
}

// A frame step leaving the last 10 s goes into the second being merged.
void Merge(RewindHistory& h, const RewindStep& step) {
  ForWords(step.data, [&](uint32_t chunk, size_t w, uint64_t word) {
    uint32_t& slot = h.merge_slot[chunk];
    if (slot == 0) {
      h.merge_chunks.push_back(chunk);
      h.merge_words.resize(h.merge_words.size() + kWords, 0);
      // The place is stored plus 1, since 0 means untouched: the first chunk gets slot 1 and its
      // words start at index 0.
      slot = static_cast<uint32_t>(h.merge_words.size() / kWords);
      h.bytes += kWords * 8;
    }
    // Differences in a row cancel their middle states: (A ^ B) ^ (B ^ C) = A ^ C.
    h.merge_words[(slot - 1) * kWords + w] ^= word;
  });
  h.merging.frames += step.frames;
}

// The second merged as a step of its own; the merge starts afresh.
RewindStep FinishMerge(RewindHistory& h) {
  RewindStep step = NewStep(h);
  for (uint32_t chunk : h.merge_chunks) {
    AppendChunk(step.data, chunk, &h.merge_words[(h.merge_slot[chunk] - 1) * kWords]);
    // Clearing just the touched slots resets the table without a sweep over the whole state.
    h.merge_slot[chunk] = 0;
  }
  h.bytes -= h.merge_words.size() * 8;
  // The finished step is counted here, so a caller that does not keep it must take its size off
  // again.
  h.bytes += step.data.size();
  step.frames = h.merging.frames;
  h.merge_chunks.clear();
  h.merge_words.clear();
  h.merging.frames = 0;
  return step;
}

}  // namespace

void StartRewind(RewindHistory& h, Machine& m) {
  TakeStateCopy(m, &h.current);
  h.frame = FramesElapsed(m);
  while (!h.frames.empty()) {
    Recycle(h, std::move(h.frames.back()));
    h.frames.pop_back();
  }
  h.seconds.clear();
  h.merge_slot.assign(h.current.bytes.size() / kStateChunk, 0);
  h.merge_words.clear();
  h.merge_chunks.clear();
  h.merging.frames = 0;
  h.bytes = 0;
  h.started = true;
}

void KeepFrame(RewindHistory& h, Machine& m) {
  if (!h.started) {
    StartRewind(h, m);
    return;
  }
  RewindStep step = NewStep(h);
  step.frames = 1;
  // Brings the copy up to the machine while KeepChanged records the old state XOR the new one into
  // this step.
  UpdateStateCopy(m, h.current, KeepChanged, &step);
  h.bytes += step.data.size();
  h.frames.push_back(std::move(step));
  h.frame = FramesElapsed(m);
  while (h.frames.size() > kRewindFrames) {
    Merge(h, h.frames.front());
    Recycle(h, std::move(h.frames.front()));
    h.frames.pop_front();
    if (h.merging.frames >= kFramesPerSecond) {
      h.seconds.push_back(FinishMerge(h));
      // After this the history reaches at most 500 + 49 + 120 * 50 = 6549 frames back.
      while (h.seconds.size() > kRewindSeconds) {
        h.bytes -= h.seconds.front().data.size();
        h.seconds.pop_front();
      }
    }
  }
  // Over the limit (a past of large changes: discs written, tapes put in),
  // the oldest states go first: the seconds, the second being merged, then
  // frames.
  while (RewindMemory(h) > kRewindMemoryLimit) {
    if (!h.seconds.empty()) {
      h.bytes -= h.seconds.front().data.size();
      h.seconds.pop_front();
    } else if (h.merging.frames > 0) {
      RewindStep dropped = FinishMerge(h);
      Recycle(h, std::move(dropped));
    } else if (h.frames.size() > 1) {
      Recycle(h, std::move(h.frames.front()));
      h.frames.pop_front();
    } else {
      break;
    }
  }
}

uint64_t RewindReach(const RewindHistory& h) {
  uint64_t frames = h.frames.size() + h.merging.frames;
  for (const RewindStep& s : h.seconds) frames += s.frames;
  return frames;
}

uint64_t RewindFrames(RewindHistory& h, Machine& m, uint64_t frames) {
  if (!h.started) return 0;
  uint64_t gone = 0;
  // Steps are taken whole, so the last may overshoot: with 500 frames and 30 merging, a request
  // for 520 goes back 530.
  while (gone < frames) {
    if (!h.frames.empty()) {
      ApplyStep(h.current, h.frames.back());
      gone += h.frames.back().frames;
      Recycle(h, std::move(h.frames.back()));
      h.frames.pop_back();
    } else if (h.merging.frames > 0) {
      const RewindStep step = FinishMerge(h);
      ApplyStep(h.current, step);
      gone += step.frames;
      h.bytes -= step.data.size();
    } else if (!h.seconds.empty()) {
      ApplyStep(h.current, h.seconds.back());
      gone += h.seconds.back().frames;
      h.bytes -= h.seconds.back().data.size();
      h.seconds.pop_back();
    } else {
      break;
    }
  }
  if (gone > 0) {
    RestoreStateCopy(m, h.current, true);
    h.frame -= gone;
  }
  return gone;
}

size_t RewindMemory(const RewindHistory& h) {
  return h.bytes + h.current.bytes.size() + h.merge_slot.size() * sizeof(uint32_t);
}
