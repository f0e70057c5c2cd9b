// The SN76489 on the slow data bus: each byte the system VIA strobes into it
// goes to the synthesised chip (sound/sn76489.h) at the write's 2 MHz cycle.
// Around it, the sound trace lines and the per-frame write counts. The owner
// takes the chip's PCM between runs (Sn76489Render) and plays it.
#pragma once
#include <cstdint>

struct Machine;

// Writes counted for the sound trace: frequency latches and attenuation
// latches in the frame so far, and the most in any frame since the restart.
struct SoundWrites {
  int freq_writes_this_frame, freq_writes_max;
  int volume_writes_this_frame, volume_writes_max;
};

// A byte from the slow data bus, at the machine's current cycle.
void WriteSoundByte(Machine& m, uint8_t byte);
// At every vertical sync: the counts folded into their maxima (and traced).
void EndOfFrameCounters(Machine& m);
// Power-up and Break: the chip silent from this cycle, the maxima cleared.
void ResetSoundChip(Machine& m);

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveSoundWrites(const SoundWrites& s, StateWriter& w);
bool LoadSoundWrites(SoundWrites& s, StateReader& r);
