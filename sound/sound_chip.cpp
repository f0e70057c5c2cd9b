// The SN76489 on the slow data bus; see the header.
#include "sound/sound_chip.h"

#include <algorithm>

#include "core/machine.h"
#include "core/state_io.h"

namespace {

// Register address (bits 6-4 of a latch byte) to the channel the trace names:
// tone 1 is channel 3, tone 3 channel 1, noise channel 0.
constexpr int kChannelOfRegister[8] = {3, 3, 2, 2, 1, 1, 0, 0};

constexpr const char* kLatchTrace[8] = {
    "Sound Channel: 3 Freq: %d",   "Sound Channel: 3 Vol : %d", "Sound Channel: 2 Freq: %d",
    "Sound Channel: 2 Vol : %d",   "Sound Channel: 1 Freq: %d", "Sound Channel: 1 Vol : %d",
    "Sound Channel: 0 Value : %d", "Sound Channel: 0 Vol : %d",
};

bool TracingSound(const Machine& m) {
  return m.trace.options.sound && Tracing(m);
}

}  // namespace

void WriteSoundByte(Machine& m, uint8_t byte) {
  SoundWrites& w = m.sound_writes;
  if (byte & 0x80) {
    const int reg = (byte >> 4) & 7;
    if (TracingSound(m)) TraceLinef(m, kLatchTrace[reg], byte & 0x0F);
    // Odd register addresses are the four attenuations, noise included; the even ones are the tone
    // frequencies and the noise control, which enters neither count. Byte 0x9F gives address 1, a
    // volume write; 0xE4 gives 6 and goes uncounted. A byte with bit 7 clear is not counted
    // either, so a two-byte frequency change is one write.
    if (reg & 1)
      ++w.volume_writes_this_frame;
    else if (reg != kSnNoiseControl)
      ++w.freq_writes_this_frame;
  } else if (TracingSound(m)) {
    // A data byte names no register itself, so the channel is looked up from that of the last
    // latch byte.
    TraceLinef(m, "Sound Channel: %d Data %d (2nd byte)", kChannelOfRegister[m.sound.latched & 7],
               byte);
  }
  Sn76489Write(m.sound, m.run_loop.cycles_total, byte);
}

void EndOfFrameCounters(Machine& m) {
  SoundWrites& w = m.sound_writes;
  // The maxima are raised before the trace lines so that the printed maximum includes the frame
  // just ended; the counts are cleared after both.
  w.freq_writes_max = std::max(w.freq_writes_max, w.freq_writes_this_frame);
  w.volume_writes_max = std::max(w.volume_writes_max, w.volume_writes_this_frame);
  if (TracingSound(m)) {
    TraceLinef(m, "Freq: Num pokes per frame: %d Max: %d", w.freq_writes_this_frame,
               w.freq_writes_max);
    TraceLinef(m, "Vol : Num pokes per frame: %d Max: %d", w.volume_writes_this_frame,
               w.volume_writes_max);
  }
  w.freq_writes_this_frame = 0;
  w.volume_writes_this_frame = 0;
}

void ResetSoundChip(Machine& m) {
  Sn76489Init(m.sound, m.run_loop.cycles_total);
  m.sound_writes.freq_writes_max = 0;
  m.sound_writes.volume_writes_max = 0;
}

void SaveSoundWrites(const SoundWrites& s, StateWriter& w) {
  SaveRecordBytes(s, w);
}

// The counts are of one frame's writes (each stepped by one).
bool LoadSoundWrites(SoundWrites& s, StateReader& r) {
  if (!LoadRecordBytes(s, r)) return false;
  // A negative or oversized count fails the load, though s already holds the values read by then.
  for (int count : {s.freq_writes_this_frame, s.freq_writes_max, s.volume_writes_this_frame,
                    s.volume_writes_max})
    if (count < 0 || count > kStateCountLimit) return false;
  return true;
}
