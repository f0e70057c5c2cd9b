// The tape deck behind the 6850 ACIA (io/acia6850.h) and the serial ULA's
// motor relay (io/serial_ula.h), with the tape as a byte stream in memory
// and a position on it that playback moves forward. The ACIA's control
// value is decoded by its bits: the clock divider gives 1200 baud
// (divide by 16) or 300 (divide by 64), bit 7 (receive interrupt) asks for
// playback, bits 6-5 the transmitter (01: bytes are recorded). Each block
// of the tape has its lead (carrier, gaps, a dummy byte) and its bytes'
// time. Not modelled: audio, bit timing, the RS423 side.
#pragma once
#include <cstdint>

struct Machine;

constexpr int kTapeBufferSize = 1000000;
constexpr int kTapeBlockLimit = 3000;

struct TapeDeck {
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
  // A playback waits here until the owner has filled the buffer (the
  // kTapePlayback event); no byte arrives meanwhile.
  bool awaiting_tape;
  // Where the owner's tape builder puts the next block, and how many it has.
  int32_t write_position;
  int32_t block_count;
  // The position on the folder's tape: the block the next playback of the
  // whole folder starts at. Each block of the buffer moves it to its entry
  // here (-1: leaves it) as its last byte goes to the ACIA, so a motor
  // stopped straight after a file's last CRC leaves the tape past the file.
  int32_t position_block;
  int32_t block_position[kTapeBlockLimit];
  uint16_t baud;  // 1200 or 300, from the ACIA's divider
  // Real tape timing: the run-loop cycle of the next byte, block or
  // transmit request (unused with "Fast tape").
  uint64_t tape_due;
  // (A saved state's tape record of version 1 ends here.)
  // What the tape holds before each block's first byte, in 2 MHz cycles:
  // carrier, gaps and security cycles; a carrier with the dummy byte 0xAA
  // in it has the carrier after the byte in block_dummy_lead (-1: no dummy
  // byte). block_byte_cycles: the time of each of the block's bytes as the
  // tape holds them (0: ten bits at the ACIA's rate).
  int32_t block_lead[kTapeBlockLimit];
  int32_t block_dummy_lead[kTapeBlockLimit];
  int32_t block_byte_cycles[kTapeBlockLimit];
  bool dummy_due;  // the next thing off the tape is a block's dummy byte
  // The tape goes on past what the buffer holds: at the end of its blocks
  // the deck asks the owner for the next ones (kTapePlayback again) while
  // the carrier plays.
  bool more_tape;
};

// Real tape timing: ten bits a byte at the baud rate. A tape made from a
// file has a leader of carrier before the file's first block and a shorter
// carrier before each of the others (2 MHz cycles). (The operating system
// records about 5 s of leader with a dummy byte near its start; the
// machine's own cassette filing system waits at most 2.5 s for a file and
// 1 s between bytes, so files play with 2 s and no dummy byte. A UEF image
// plays the tones it holds.)
constexpr int kTapeCarrierCycles = 1000000;  // 0.5 s
constexpr int kTapeLeaderCycles = 4000000;   // 2 s
constexpr int kTapeNoDummy = -1;
inline int TapeByteCycles(const TapeDeck& t) {
  return 10 * 2000000 / (t.baud ? t.baud : 1200);
}
// The carrier and tones before a block made from a file's data, numbered
// from 0 within the file.
void SetFileBlockLead(TapeDeck& t, int block, int block_number);
// The deck's buffer has been filled for a playback (or filled again): the
// lead of the block at block_index plays from now.
void StartTapeBlocks(TapeDeck& t, uint64_t now);

void InitTapeDeck(TapeDeck& t);
// The ACIA's registers as the deck sees them: a control value written (it
// may start a playback or a recording, or mark a block's start), a data
// byte written (recorded), the data register read (with "Fast tape" the
// next byte comes a number of steps after it).
void TapeAciaControl(Machine& m, uint8_t value);
void TapeAciaData(Machine& m, uint8_t value);
void TapeDataTaken(TapeDeck& t);
// The serial ULA's control register written: the motor relay (bit 7); the
// second motor-off in a row ends the tape process.
void TapeMotorWrite(Machine& m, uint8_t ula_control);
// The byte stream of a playback or recording in progress.
void TapeStepActive(Machine& m);
void ResetTapeDeck(TapeDeck& t);  // power-up and Break: the position stays
// Back to the start of the tape ("Rewind Tape").
inline void RewindTape(TapeDeck& t) {
  t.position_block = 0;
}
// What an ACIA control value asks of the cassette.
enum class AciaTapeMode : uint8_t { kNone, kPlayback, kRecord, kBlockStart };
AciaTapeMode DecodeAciaControl(uint8_t value, uint16_t* baud);
// Ends the playback or recording in progress.
void EndTapeProcess(TapeDeck& t);
// A cassette transfer past its first block runs the machine flat out and
// presents only every 25th frame.
inline bool TapeTransferPastFirstBlock(const TapeDeck& t) {
  return t.tape_active && t.block_index > 0;
}

// The record in a save state (core/state_io.h), version 3. Version 2 added
// each block's lead, dummy byte and byte time and the rest of a tape to come
// after the fields of version 1, which a version 1 record gets as that deck
// played them (carrier before each block, no dummy bytes, the ACIA's rate).
// Before version 3 the record began with the ACIA's status and control
// bytes: a Load puts them in the ACIA's record, whose other fields the state
// gives from where it kept them (media/save_state.cpp).
constexpr uint32_t kTapeDeckStateVersion = 3;
struct StateWriter;
struct StateReader;
struct Acia6850;
void SaveTapeDeck(const TapeDeck& t, StateWriter& w);
bool LoadTapeDeck(TapeDeck& t, Acia6850& acia, StateReader& r);
