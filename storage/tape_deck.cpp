// Cassette interface. For playback the operating system writes 0xD5 to the
// ACIA control register; the tape folder is turned into a byte stream and
// each byte arrives with a receive interrupt, each block end with a carrier
// detect interrupt. For recording (0x15) the bytes written to the data
// register are collected, 0x35 marks each block start, and the second
// motor-off in a row turns the stream into a file.
#include "storage/tape_deck.h"

#include <cstring>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/run_loop.h"
#include "diag/trace_log.h"
#include "shell/messages.h"
#include "storage/tape_folder.h"

TapeDeck tape_deck;

namespace {

constexpr uint8_t kControlPlayback = 0xD5, kControlRecord = 0x15, kControlBlockStart = 0x35;
constexpr uint8_t kControlRecordBytes = 0x20;
constexpr uint8_t kStatusReceived = 0x81, kStatusTransmitReady = 0x82, kStatusCarrierDetect = 0x84;
constexpr uint8_t kStatusIrq = 0x80;

bool TraceTape() {
  return trace_log.options.tape && Tracing();
}

void EndTapeProcess() {
  tape_deck.tape_active = false;
  tape_deck.byte_index = 0;
  tape_deck.block_index = 0;
}

void WriteControl(uint8_t v) {
  TapeDeck& t = tape_deck;
  t.acia_control = v;
  if (v == kControlPlayback) {
    t.tape_playback = true;
    if (!t.tape_active) {
      t.tape_active = true;
      WakeDeviceWork();
      t.byte_index = 0;
      t.block_index = 0;
      if (PrepareTapeBuffer()) {
        if (TraceTape()) TraceLinef("Prepare tape buffer OK.");
      } else {
        EndTapeProcess();
        if (TraceTape()) TraceLinef("Prepare tape buffer failed. Tape process ended.");
      }
    }
  }
  if (v == kControlRecord) {
    t.tape_playback = false;
    if (!t.tape_active) {
      t.tape_active = true;
      WakeDeviceWork();
      t.tape_delay = 400;
      t.byte_index = 0;
      t.block_index = 0;
    }
  }
  if (v == kControlBlockStart && t.tape_active) {
    if (t.block_index < kTapeBlockLimit) {
      t.block_starts[t.block_index++] = t.byte_index;
    } else {
      ShowMessage("Tape buffer limits violated.", kWarningCaption, HostIcon::kWarning);
      EndTapeProcess();
    }
  }
  if (TraceTape()) TraceLinef("Poked FE08 with: 0x%2x", v);
}

void WriteData(uint8_t v) {
  TapeDeck& t = tape_deck;
  t.acia_status &= 0x78;
  io_image[0x09] = v;
  t.tape_delay = 1000;
  if (t.tape_active && (t.acia_control & kControlRecordBytes)) {
    if (t.byte_index < kTapeBufferSize) {
      t.tape_buffer[t.byte_index++] = v;
    } else {
      ReportError(kTapeBufferOverflow);
      EndTapeProcess();
    }
  }
  if (TraceTape()) TraceLinef("Poked FE09 with: 0x%2x", v);
}

}  // namespace

void InitTapeDeck() {
  std::memset(&tape_deck, 0, sizeof tape_deck);
}

void ResetTapeDeck() {
  tape_deck.tape_active = false;
  tape_deck.acia_status = 0;
  tape_deck.byte_index = 0;
  tape_deck.block_index = 0;
}

uint8_t AciaRead(uint16_t address) {
  if ((address & 1) == 0) return tape_deck.acia_status;
  tape_deck.acia_status &= 0x78;
  tape_deck.tape_delay = tape_deck.whole_folder ? 1500 : 1000;
  return io_image[0x09];
}

void AciaWrite(uint16_t address, uint8_t value) {
  if ((address & 1) == 0) {
    WriteControl(value);
  } else {
    WriteData(value);
  }
}

void SerialUlaWrite(uint8_t v) {
  TapeDeck& t = tape_deck;
  io_image[0x10] = v;
  if ((v & 0xC0) == 0x80) {
    t.motor_off_seen = false;
    if (TraceTape()) TraceLinef("Motor on.");
  }
  if (v & 0x80) return;
  if (t.motor_off_seen) {
    if (t.tape_active && !t.tape_playback && t.block_index > 0) {
      if (t.block_index < kTapeBlockLimit) t.block_starts[t.block_index] = 0;
      SaveRecordedTape();
    }
    EndTapeProcess();
    if (TraceTape()) TraceLinef("Motor off twice in a row... Tape process ended.");
  } else if (TraceTape()) {
    TraceLinef("Motor off.");
  }
  t.motor_off_seen = true;
  t.acia_status = kStatusCarrierDetect;
  if (TraceTape()) {
    TraceLinef(
        "******************************** Tape DCD interrupt. "
        "********************************");
  }
}

void TapeStepActive() {
  TapeDeck& t = tape_deck;
  if (!t.tape_playback) {
    if (--t.tape_delay <= 0) {
      t.tape_delay = 400;
      t.acia_status = kStatusTransmitReady;
      interrupts.acia_event = true;
    }
    return;
  }
  if (t.tape_delay > 0) --t.tape_delay;
  if ((t.acia_status & kStatusIrq) || t.tape_delay != 0) return;
  // A stream left by a recording (0xD5 written during one) may not describe
  // its blocks; it ends at the edge of the tables instead of running past them.
  if (t.block_index >= kTapeBlockLimit || t.byte_index >= kTapeBufferSize) {
    EndTapeProcess();
    return;
  }
  if (t.byte_index == t.block_ends[t.block_index] + 1) {
    t.block_index++;
    if (TraceTape()) {
      TraceLinef("Tape next block: buffer index: 0x%4x block: 0x%2x", t.byte_index, t.block_index);
    }
    if (t.block_index >= kTapeBlockLimit || t.block_starts[t.block_index] == 0) {
      EndTapeProcess();
      if (TraceTape()) TraceLinef("Tape process finished - all data processed OK");
    }
    t.acia_status = kStatusCarrierDetect;
    interrupts.acia_event = true;
    return;
  }
  uint8_t b = t.tape_buffer[t.byte_index++];
  io_image[0x09] = b;
  t.acia_status = kStatusReceived;
  interrupts.acia_event = true;
  if (TraceTape()) {
    TraceLinef("Tape byte processed: buffer index: 0x%4x block: 0x%2x byte: 0x%2x", t.byte_index,
               t.block_index, b);
  }
}
