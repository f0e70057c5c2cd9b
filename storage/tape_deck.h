// Cassette interface: 6850 ACIA and serial ULA motor, with the tape as a byte
// stream in memory. No audio, bit timing or baud rate.
#pragma once
#include <cstdint>

constexpr int kTapeBufferSize = 1000000;
constexpr int kTapeBlockLimit = 3000;

struct TapeDeck {
  uint8_t acia_status;
  uint8_t acia_control;
  bool tape_active;
  bool tape_playback;
  int32_t tape_delay;
  uint8_t tape_buffer[kTapeBufferSize];
  int32_t byte_index;
  int32_t block_index;
  int32_t block_starts[kTapeBlockLimit];
  int32_t block_ends[kTapeBlockLimit];
  bool motor_off_seen;
  bool whole_folder;
};

extern TapeDeck tape_deck;

void InitTapeDeck();
uint8_t AciaRead(uint16_t address);
void AciaWrite(uint16_t address, uint8_t value);
void SerialUlaWrite(uint8_t value);
void TapeStep();
void ResetTapeDeck();  // power-up and Break
