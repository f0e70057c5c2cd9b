// Cassette interface. For playback the operating system writes 0xD5 to the
// ACIA control register; the owner turns the tape folder into a byte stream
// (the kTapePlayback event) and each byte arrives in the ACIA's receive
// register (at real tape speed whether or not the last was read: the ACIA
// loses it and flags the overrun), each block end as a carrier detect edge.
// While the motor is off the ACIA's DCD input reads no carrier. For recording (0x15) the
// bytes written to the data register are collected, 0x35 marks each block
// start, and the second motor-off in a row hands the stream to the owner to
// keep as a file (kTapeRecorded).
#include "storage/tape_deck.h"

#include <cstddef>
#include <cstring>

#include "core/clear.h"
#include "core/machine.h"
#include "core/state_io.h"

namespace {

constexpr uint8_t kControlRecordBytes = 0x20;

bool TraceTape(const Machine& m) {
  return m.trace.options.tape && Tracing(m);
}

// Steps between bytes scale with the rate: four times as many at 300 baud.
int32_t Paced(const TapeDeck& t, int32_t steps) {
  return t.baud == 300 ? steps * 4 : steps;
}

}  // namespace

void TapeAciaControl(Machine& m, uint8_t v) {
  TapeDeck& t = m.tape_deck;
  uint16_t baud = t.baud;
  // The ACIA serves the cassette only while the serial ULA selects it.
  const bool cassette = SerialUlaCassette(m.serial_ula);
  const AciaTapeMode mode = cassette ? DecodeAciaControl(v, &baud) : AciaTapeMode::kNone;
  if (mode != AciaTapeMode::kNone) t.baud = baud;
  if (mode == AciaTapeMode::kPlayback) {
    t.tape_playback = true;
    if (!t.tape_active) {
      t.tape_due = m.run_loop.cycles_total;  // the lead of the first block, once served
      t.dummy_due = false;
      t.more_tape = false;
      t.tape_active = true;
      WakeDeviceWork(m);
      t.byte_index = 0;
      t.block_index = 0;
      t.awaiting_tape = true;
      MachineEvent e{};
      e.kind = EventKind::kTapePlayback;
      PushEvent(m, e);
    }
  }
  if (mode == AciaTapeMode::kRecord) {
    t.tape_playback = false;
    t.awaiting_tape = false;
    if (!t.tape_active) {
      t.tape_active = true;
      WakeDeviceWork(m);
      t.tape_delay = Paced(t, 400);
      t.tape_due = m.run_loop.cycles_total + TapeByteCycles(t);
      t.byte_index = 0;
      t.block_index = 0;
    }
  }
  if (mode == AciaTapeMode::kBlockStart && t.tape_active) {
    if (t.block_index < kTapeBlockLimit) {
      TapeContentChanged(t);
      t.block_starts[t.block_index++] = t.byte_index;
    } else {
      PushWarning(m, "Tape buffer limits violated.");
      EndTapeProcess(t);
    }
  }
  if (TraceTape(m)) TraceLinef(m, "Poked FE08 with: 0x%2x", v);
}

void TapeAciaData(Machine& m, uint8_t v) {
  TapeDeck& t = m.tape_deck;
  t.tape_delay = Paced(t, 1000);
  t.tape_due = m.run_loop.cycles_total + TapeByteCycles(t);  // the byte takes its time to send
  if (t.tape_active && (m.acia.control & kControlRecordBytes)) {
    if (t.byte_index < kTapeBufferSize) {
      TapeContentChanged(t);
      t.tape_buffer[t.byte_index++] = v;
    } else {
      PushError(m, kTapeBufferOverflow);
      EndTapeProcess(t);
    }
  }
  if (TraceTape(m)) TraceLinef(m, "Poked FE09 with: 0x%2x", v);
}

AciaTapeMode DecodeAciaControl(uint8_t value, uint16_t* baud) {
  const int divider = value & 0x03;  // 0 divide by 1, 1 by 16, 2 by 64, 3 master reset
  if (divider == 3) return AciaTapeMode::kNone;
  if (divider == 1) *baud = 1200;
  if (divider == 2) *baud = 300;
  if (value & 0x80) return AciaTapeMode::kPlayback;  // receive interrupt enabled
  const int transmitter = (value >> 5) & 3;          // 00 RTS low, 01 RTS low + interrupt
  if (transmitter == 0) return AciaTapeMode::kRecord;
  if (transmitter == 1) return AciaTapeMode::kBlockStart;
  return AciaTapeMode::kNone;
}

void SetFileBlockLead(TapeDeck& t, int block, int block_number) {
  if (block < 0 || block >= kTapeBlockLimit) return;
  TapeContentChanged(t);
  t.block_lead[block] = block_number == 0 ? kTapeLeaderCycles : kTapeCarrierCycles;
  t.block_dummy_lead[block] = kTapeNoDummy;
  t.block_byte_cycles[block] = 0;
}

void StartTapeBlocks(TapeDeck& t, uint64_t now) {
  if (t.block_index < 0 || t.block_index >= kTapeBlockLimit) return;
  const int32_t lead = t.block_lead[t.block_index];
  t.tape_due = now + static_cast<uint64_t>(lead > 0 ? lead : 0);
  t.dummy_due = t.block_dummy_lead[t.block_index] >= 0;
}

void InitTapeDeck(TapeDeck& t) {
  ClearBytes(&t, sizeof t);
  t.baud = 1200;
}

void EndTapeProcess(TapeDeck& t) {
  t.tape_active = false;
  t.awaiting_tape = false;
  t.dummy_due = false;
  t.more_tape = false;
  t.byte_index = 0;
  t.block_index = 0;
}

void ResetTapeDeck(TapeDeck& t) {
  t.tape_active = false;
  t.awaiting_tape = false;
  t.dummy_due = false;
  t.more_tape = false;
  t.byte_index = 0;
  t.block_index = 0;
}

void TapeDataTaken(TapeDeck& t) {
  t.tape_delay = Paced(t, t.whole_folder ? 1500 : 1000);
}

void TapeMotorWrite(Machine& m, uint8_t v) {
  TapeDeck& t = m.tape_deck;
  if ((v & 0xC0) == 0x80) {
    t.motor_off_seen = false;
    if (TraceTape(m)) TraceLinef(m, "Motor on.");
  }
  AciaSetCarrierLost(m.acia, !(v & 0x80));
  if (v & 0x80) return;
  if (t.motor_off_seen) {
    if (t.tape_active && !t.tape_playback && t.block_index > 0) {
      if (t.block_index < kTapeBlockLimit) t.block_starts[t.block_index] = 0;
      TapeContentChanged(t);
      // The owner keeps the recording; the stream stays in the buffer until
      // the next tape process, which cannot start before it is served.
      MachineEvent e{};
      e.kind = EventKind::kTapeRecorded;
      e.count = t.byte_index;
      e.count_b = t.block_index < kTapeBlockLimit ? t.block_index : kTapeBlockLimit;
      PushEvent(m, e);
    }
    EndTapeProcess(t);
    if (TraceTape(m)) TraceLinef(m, "Motor off twice in a row... Tape process ended.");
  } else if (TraceTape(m)) {
    TraceLinef(m, "Motor off.");
  }
  t.motor_off_seen = true;
  if (TraceTape(m)) {
    TraceLinef(m,
               "******************************** Tape DCD interrupt. "
               "********************************");
  }
}

void TapeStepActive(Machine& m) {
  TapeDeck& t = m.tape_deck;
  const bool real = !m.options.fast_tape;
  const uint64_t now = m.run_loop.cycles_total;
  if (!t.tape_playback) {
    if (real) {
      // A transmit request each byte time.
      if (now < t.tape_due) return;
      t.tape_due = now + TapeByteCycles(t);
      AciaTransmitReady(m.acia);
      return;
    }
    if (--t.tape_delay <= 0) {
      t.tape_delay = Paced(t, 400);
      AciaTransmitReady(m.acia);
    }
    return;
  }
  if (t.awaiting_tape) return;
  // The motor relay (serial ULA bit 7): with the motor stopped the tape stands still.
  if (!SerialUlaMotorOn(m.serial_ula)) return;
  if (real) {
    // The tape runs on at its speed whatever the processor does.
    if (now < t.tape_due) return;
  } else {
    // "Fast tape" waits for the processor to take each byte and carrier detect.
    if (t.tape_delay > 0) --t.tape_delay;
    if (AciaReceiverHeld(m.acia) || t.tape_delay != 0) return;
  }
  // A stream left by a recording (0xD5 written during one) may not describe
  // its blocks; it ends at the edge of the tables instead of running past them.
  if (t.block_index >= kTapeBlockLimit || t.byte_index >= kTapeBufferSize) {
    EndTapeProcess(t);
    return;
  }
  if (t.byte_index == t.block_ends[t.block_index] + 1) {
    // The block has passed the head (the position moved on with its last byte).
    t.block_index++;
    if (TraceTape(m)) {
      TraceLinef(m, "Tape next block: buffer index: 0x%4x block: 0x%2x", t.byte_index,
                 t.block_index);
    }
    AciaSetCarrierLost(m.acia, true);  // the edge the filing system waits for
    AciaSetCarrierLost(m.acia, false);
    if (t.block_index >= kTapeBlockLimit || t.block_starts[t.block_index] == 0) {
      if (t.more_tape) {
        // The rest of the tape goes into the buffer while the carrier plays.
        t.more_tape = false;
        t.awaiting_tape = true;
        t.tape_due = now + kTapeCarrierCycles;
        MachineEvent e{};
        e.kind = EventKind::kTapePlayback;
        PushEvent(m, e);
        if (TraceTape(m)) TraceLinef(m, "Tape buffer played: the next blocks are asked for");
        return;
      }
      EndTapeProcess(t);
      if (TraceTape(m)) TraceLinef(m, "Tape process finished - all data processed OK");
      return;
    }
    StartTapeBlocks(t, now);  // the carrier before the next block
    return;
  }
  if (t.dummy_due) {
    // The dummy byte in the carrier before the block: the filing system
    // sees a byte that is not a block's sync byte and waits on.
    t.dummy_due = false;
    const int32_t after = t.block_dummy_lead[t.block_index];
    t.tape_due = now + TapeByteCycles(t) + static_cast<uint64_t>(after > 0 ? after : 0);
    AciaReceive(m.acia, 0xAA);
    if (TraceTape(m)) TraceLinef(m, "Tape dummy byte: block: 0x%2x byte: 0xaa", t.block_index);
    return;
  }
  const int32_t byte_cycles = t.block_byte_cycles[t.block_index];
  t.tape_due = now + (byte_cycles > 0 ? byte_cycles : TapeByteCycles(t));
  uint8_t b = t.tape_buffer[t.byte_index++];
  // A block whose last byte has gone to the ACIA is behind the head, whatever
  // the motor does next: the operating system stops it as soon as it has the
  // last block's CRC, and the next load must find the file after this one.
  if (t.byte_index == t.block_ends[t.block_index] + 1 && t.block_position[t.block_index] >= 0)
    t.position_block = t.block_position[t.block_index];
  AciaReceive(m.acia, b);
  if (TraceTape(m)) {
    TraceLinef(m, "Tape byte processed: buffer index: 0x%4x block: 0x%2x byte: 0x%2x", t.byte_index,
               t.block_index, b);
    if (m.acia.overrun_due) TraceLinef(m, "Tape byte lost: the last one was not read (overrun)");
  }
}

namespace {

constexpr size_t kTapeDeckV1Size = offsetof(TapeDeck, block_lead);
static_assert(kTapeDeckV1Size % 8 == 0 && kTapeDeckV1Size < sizeof(TapeDeck));
// A record before version 3 began with the ACIA's status and control bytes,
// then the deck's two flags; from the first counter on the layout is today's.
static_assert(offsetof(TapeDeck, tape_active) == 0 && offsetof(TapeDeck, tape_playback) == 1 &&
              offsetof(TapeDeck, tape_delay) == 4);

void ConvertTapeDeckV1(TapeDeck& t) {
  for (int k = 0; k < kTapeBlockLimit; ++k) {
    t.block_lead[k] = kTapeCarrierCycles;
    t.block_dummy_lead[k] = kTapeNoDummy;
    t.block_byte_cycles[k] = 0;
  }
  t.dummy_due = false;
  t.more_tape = false;
}

}  // namespace

// Version 4: the record with its buffer without the zero bytes at the end
// (what comes before the buffer, the buffer trimmed, what comes after).
// Version 3 was the record as it was held.
constexpr size_t kTapeBufferOffset = offsetof(TapeDeck, tape_buffer);
constexpr size_t kTapeAfterBuffer = kTapeBufferOffset + kTapeBufferSize;
// (The content generation is the machine's own count, not saved.)
constexpr size_t kTapeRecordEnd = offsetof(TapeDeck, content_generation);

void SaveTapeDeck(const TapeDeck& t, StateWriter& w) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&t);
  StatePut(w, bytes, kTapeBufferOffset);
  SaveTrimmedBytes(t.tape_buffer, kTapeBufferSize, w);
  StatePut(w, bytes + kTapeAfterBuffer, kTapeRecordEnd - kTapeAfterBuffer);
}

// The positions on the tape and the block counts index the buffer and the
// block tables.
bool LoadTapeDeck(TapeDeck& t, Acia6850& acia, StateReader& r) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&t);
  if (r.version == 1) {
    if (!StateTake(r, &t, kTapeDeckV1Size)) return false;
    ConvertTapeDeckV1(t);
  } else if (r.version <= 3) {
    if (!LoadRecordBytes(t, r)) return false;
  } else if (!StateTake(r, bytes, kTapeBufferOffset) ||
             !LoadTrimmedBytes(t.tape_buffer, kTapeBufferSize, r) ||
             !StateTake(r, bytes + kTapeAfterBuffer, kTapeRecordEnd - kTapeAfterBuffer)) {
    return false;
  }
  if (r.version < 3) {
    uint8_t* b = reinterpret_cast<uint8_t*>(&t);
    acia.status = b[0];
    acia.control = b[1];
    std::memmove(b, b + 2, 2);
    b[2] = b[3] = 0;
  }
  if (!StateBoolsOk({&t.tape_active, &t.tape_playback, &t.motor_off_seen, &t.whole_folder,
                     &t.awaiting_tape, &t.dummy_due, &t.more_tape}))
    return false;
  if (t.byte_index < 0 || t.byte_index > kTapeBufferSize || t.block_index < 0 ||
      t.block_index > kTapeBlockLimit || t.write_position < 0 ||
      t.write_position > kTapeBufferSize || t.block_count < 0 || t.block_count >= kTapeBlockLimit ||
      t.position_block < 0)
    return false;
  // Steps between bytes (counted down by one): at most 1,500, four times
  // that at 300 baud.
  if (t.tape_delay < 0 || t.tape_delay > 4 * 1500) return false;
  for (int k = 0; k < kTapeBlockLimit; ++k)
    if (t.block_starts[k] < 0 || t.block_starts[k] > kTapeBufferSize || t.block_ends[k] < -1 ||
        t.block_ends[k] > kTapeBufferSize || t.block_position[k] < -1)
      return false;
  return true;
}
