// Cassette interface: the 6850 ACIA (0xFE08 control/status, 0xFE09 data) and
// the serial ULA's motor relay (0xFE10 bit 7), with the tape as a byte stream
// in memory. Not modelled: audio, bit timing, baud rates, the RS423 side.
#pragma once
#include <cstdint>

constexpr int kTapeBufferSize = 1000000;
constexpr int kTapeBlockLimit = 3000;

struct TapeDeck {
  uint8_t acia_status;   // bit 0 receive full, 1 transmit empty, 2 carrier detect, 7 IRQ
  uint8_t acia_control;  // last value written to 0xFE08; bit 5: written bytes are recorded
  bool tape_active;
  bool tape_playback;
  int32_t tape_delay;  // steps
  uint8_t tape_buffer[kTapeBufferSize];
  int32_t byte_index;
  int32_t block_index;
  int32_t block_starts[kTapeBlockLimit];  // entry after the last block is 0
  int32_t block_ends[kTapeBlockLimit];    // last byte of each block (data CRC low byte)
  bool motor_off_seen;
  bool whole_folder;
};

extern TapeDeck tape_deck;

void InitTapeDeck();
uint8_t AciaRead(uint16_t address);
void AciaWrite(uint16_t address, uint8_t value);
void SerialUlaWrite(uint8_t value);
// The byte stream of a playback or recording in progress.
void TapeStepActive();
// Once per step: nothing unless a tape process runs.
inline void TapeStep() {
  if (tape_deck.tape_active) TapeStepActive();
}
void ResetTapeDeck();  // power-up and Break
