// Intel 8271 floppy disc controller. The disc filing system writes a command
// byte to 0xFE80 and its parameters to 0xFE81; the command executes with the
// last parameter. In non-DMA mode every data byte is a data request (status
// bits 2 and 3, an NMI) served through the data register 0xFE84, and the end
// of the command is one more NMI with the result in 0xFE81. Accepting a
// command raises no interrupt.
//
// The disc turns: sector s of a track passes the head s tenths of a
// revolution after the index pulse, one byte every 64 us. A command first
// steps the head to its track (step rate and settle as specified), then
// waits for its first sector; a sector the track does not have ends the
// command with "sector not found" after two index pulses.
#include "storage/fdc8271.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"

namespace {

constexpr uint8_t kBusy = 0x80, kResultFull = 0x10, kInterruptRequest = 0x08, kDataRequest = 0x04;
constexpr uint8_t kDriveControlRegister = 0x23, kDriveInputRegister = 0x22,
                  kScanSectorRegister = 0x06, kScanCountLow = 0x13, kScanCountHigh = 0x14,
                  kModeRegister = 0x17, kSurface0Track = 0x12, kSurface1Track = 0x1A;
constexpr uint8_t kFormatFill = 0xE5;
constexpr int kStepUnitCycles = 4000;  // 2 ms, the mini-floppy unit of step rate and settle

struct CommandInfo {
  int8_t param_count;  // -1: not a command the controller knows
  bool nmi;
};

constexpr CommandInfo kUnknown = {-1, false};

constexpr auto kCommands = [] {
  struct Table {
    CommandInfo info[64];
  } t{};
  for (CommandInfo& c : t.info) c = kUnknown;
  for (int code : {0x00, 0x04, 0x23}) t.info[code] = {5, true};  // scan data, format track
  for (int code : {0x0A, 0x0E, 0x12, 0x16, 0x1E}) t.info[code] = {2, true};  // 128-byte records
  for (int code : {0x0B, 0x13, 0x0F, 0x17, 0x1B, 0x1F}) t.info[code] = {3, true};
  t.info[0x29] = {1, true};   // seek
  t.info[0x2C] = {0, false};  // read drive status
  t.info[0x35] = {4, false};  // specify
  t.info[0x3A] = {2, false};  // write special register
  t.info[0x3D] = {1, false};  // read special register
  return t;
}();

uint64_t Now(const Machine& m) {
  return m.run_loop.cycles_total;
}

bool Instant(const Machine& m) {
  return m.options.instant_disc;
}

// The cycle at or after `from` when sector slot `slot` starts under the head.
uint64_t SlotStart(uint64_t from, int slot) {
  const uint64_t phase = from % kFdcRevolutionCycles;
  const uint64_t at = static_cast<uint64_t>(slot) * kFdcSectorSlotCycles;
  return from + (at + kFdcRevolutionCycles - phase) % kFdcRevolutionCycles;
}

// The first sector slot that starts at or after `from`.
int NextSlot(uint64_t from) {
  const uint64_t phase = from % kFdcRevolutionCycles;
  return static_cast<int>((phase + kFdcSectorSlotCycles - 1) / kFdcSectorSlotCycles) % 10;
}

void RaiseNmi(Machine& m, int countdown) {
  m.interrupts.nmi_requested = true;
  m.interrupts.nmi_countdown = countdown;
}

// The end of a running command: result full, an interrupt.
void Finish(Machine& m, uint8_t result) {
  Fdc8271& fdc = m.fdc;
  fdc.status = (fdc.status & 0x6B) | kResultFull;
  fdc.result = result;
  fdc.bytes_left = 0;
  fdc.operation = kFdcIdle;
  fdc.data_offset = -1;
  RaiseNmi(m, 2);
}

// The command ends with `result` after the time the chip takes to find that
// out (two index pulses for a missing sector).
void FinishLater(Machine& m, uint8_t result, uint64_t at) {
  Fdc8271& fdc = m.fdc;
  fdc.bytes_left = 1;
  fdc.end_result = result;
  fdc.records_left = 0;
  fdc.record_left = 0;
  fdc.due_cycle = Instant(m) ? Now(m) + kFdcInstantByteCycles : at;
  fdc.special[kScanSectorRegister] = fdc.sector;
}

// Image offset of the current record's sector, or -1 when the track has none.
int32_t RecordOffset(const Machine& m) {
  const Fdc8271& fdc = m.fdc;
  const DiskDrive& d = m.drives[fdc.transfer_drive];
  if (fdc.record_bytes > kSectorSize) return -1;  // the images hold 256-byte sectors only
  return DriveSectorOffset(d, fdc.side, fdc.track, fdc.sector);
}

// The image offset of the byte at pos in the current record, or -1 when the
// disc in the drive has no such byte (another disc went in, a state's fields).
int32_t RecordByteOffset(const Machine& m, int pos) {
  const int32_t at = RecordOffset(m);
  if (at < 0 || pos < 0 || pos >= kSectorSize || at + pos >= kDiskImageSize) return -1;
  return at + pos;
}

// Schedules the current record's first byte from `from` on, or the
// not-found end when the track has no such sector.
void ScheduleRecord(Machine& m, uint64_t from) {
  Fdc8271& fdc = m.fdc;
  fdc.record_left = fdc.record_bytes;
  // Read ID and format count sector slots; the others look for their sector.
  const bool by_slot = fdc.operation == kFdcReadId || fdc.operation == kFdcFormat;
  if (!by_slot && RecordOffset(m) < 0) {
    FinishLater(m, kFdcResultSectorNotFound, from + 2 * kFdcRevolutionCycles);
    return;
  }
  fdc.due_cycle =
      Instant(m) ? from + kFdcInstantByteCycles : SlotStart(from, fdc.sector % 10) + kFdcByteCycles;
}

void FormatSector(Machine& m) {
  Fdc8271& fdc = m.fdc;
  DiskDrive& d = m.drives[fdc.transfer_drive];
  const uint8_t* id = fdc.id_bytes;
  // Only the IDs the image layout can hold become sectors: this track, 256 bytes, 0-9.
  if (!d.loaded || d.write_protected || id[0] != fdc.track || id[3] != 1) return;
  const int32_t at = DriveSectorOffset(d, fdc.side, fdc.track, id[2]);
  if (at < 0) return;
  std::memset(d.image + at, kFormatFill, kSectorSize);
  NoteSectorWritten(d, at);
}

// A byte time after a record's last byte: the next record, or the end.
void RecordDone(Machine& m, uint64_t now) {
  Fdc8271& fdc = m.fdc;
  if (fdc.operation == kFdcScan) {
    if (fdc.scan_met) {
      fdc.special[kScanSectorRegister] = fdc.sector;
      Finish(m, fdc.scan_equal ? kFdcScanMetEqual : kFdcScanMetNotEqual);
      return;
    }
  }
  if (fdc.records_left == 0) {
    fdc.special[kScanCountLow] = 0;
    fdc.special[kScanCountHigh] = 0;
    Finish(m, kFdcResultOk);
    return;
  }
  --fdc.records_left;
  if (fdc.operation == kFdcScan) {
    fdc.sector = static_cast<uint8_t>(fdc.sector + std::max(1, fdc.params[3] & 0x3F));
    fdc.scan_met = true;
    fdc.scan_equal = true;
  } else if (fdc.operation == kFdcReadId) {
    fdc.sector = static_cast<uint8_t>((fdc.sector + 1) % kDiscSectorsPerTrack);
  } else {
    fdc.sector = static_cast<uint8_t>(fdc.sector + 1);
  }
  ScheduleRecord(m, now);
}

// The head goes to the track: the cycle when it is there and settled.
uint64_t SeekTo(Machine& m, int drive, int track, uint64_t from) {
  Fdc8271& fdc = m.fdc;
  const int steps = std::abs(track - fdc.head_track[drive]);
  fdc.head_track[drive] = static_cast<uint8_t>(track);
  fdc.special[drive == 0 ? kSurface0Track : kSurface1Track] = static_cast<uint8_t>(track);
  if (steps == 0 || Instant(m)) return from;
  return from + static_cast<uint64_t>(steps) * fdc.step_rate * kStepUnitCycles +
         static_cast<uint64_t>(fdc.settle_time) * kStepUnitCycles;
}

// A command that works on a track: the drive checked, the head moved, the
// first record scheduled. False (result full with the reason) when it
// cannot start.
bool StartCommand(Machine& m, FdcOperation op, int track, int sector, int size, int count) {
  Fdc8271& fdc = m.fdc;
  const int drive = FdcSelectedDrive(fdc.select);
  if (drive < 0 || !m.drives[drive].loaded) {
    // A drive without an image is not ready, for writes too: writing to an
    // empty drive would otherwise mark it modified and a later save would
    // put that data over the file last held in the drive.
    fdc.status |= kResultFull;
    fdc.result = kFdcResultNotReady;
    return false;
  }
  DiskDrive& d = m.drives[drive];
  const bool writes = op == kFdcWrite || op == kFdcFormat;
  if (writes && d.write_protected) {
    fdc.status |= kResultFull;
    fdc.result = kFdcResultWriteProtected;
    return false;
  }
  fdc.status |= kBusy;
  fdc.operation = op;
  fdc.transfer_drive = drive;
  fdc.side = static_cast<uint8_t>((FdcDriveControl(fdc) >> 5) & 1);
  fdc.track = static_cast<uint8_t>(track);
  fdc.sector = static_cast<uint8_t>(sector);
  fdc.record_bytes = 128 << size;
  fdc.data_offset = -1;
  fdc.record_ended = false;
  fdc.scan_met = true;
  fdc.scan_equal = true;
  fdc.end_result = kFdcResultOk;
  WakeDeviceWork(m);
  uint64_t ready = SeekTo(m, drive, track, Now(m));
  if (count == 0) {
    FinishLater(m, kFdcResultOk, ready + kFdcByteCycles);
    return true;
  }
  fdc.records_left = static_cast<uint8_t>(count - 1);
  // Data bytes of every record, plus the end; a record not found ends sooner.
  fdc.bytes_left = count * fdc.record_bytes + 1;
  if (op == kFdcReadId) {
    fdc.record_bytes = 4;
    fdc.bytes_left = count * 4 + 1;
    fdc.sector = static_cast<uint8_t>(NextSlot(ready));
  } else if (op == kFdcFormat) {
    fdc.record_bytes = 4;
    fdc.bytes_left = count * 4 + 1;
    fdc.sector = 0;  // from the index
    // Formatting erases the whole track; the IDs written then make its sectors.
    for (int s = 0; s < kDiscSectorsPerTrack; ++s) {
      const int32_t at = DriveSectorOffset(d, fdc.side, track, s);
      if (at < 0) continue;
      std::memset(d.image + at, 0, kSectorSize);
      NoteSectorWritten(d, at);
    }
  } else if (op == kFdcScan) {
    const int key_length = fdc.params[4] ? fdc.params[4] : 1;
    fdc.record_bytes = std::min(key_length, 128 << size);
    if ((128 << size) > kSectorSize) fdc.record_bytes = 512;  // not on these images
    fdc.bytes_left = count * fdc.record_bytes + 1;
  }
  if (writes) d.modified = true;
  ScheduleRecord(m, ready);
  return true;
}

uint8_t DriveStatus(const Machine& m) {
  const Fdc8271& fdc = m.fdc;
  uint8_t v = 0;
  if (m.drives[0].loaded) v |= 0x04;
  if (m.drives[1].loaded) v |= 0x40;
  const int drive = FdcSelectedDrive(fdc.select);
  const int look = drive < 0 ? 0 : drive;
  if (fdc.head_track[look] == 0) v |= 0x02;
  if (m.drives[look].loaded) {
    if (m.drives[look].write_protected) v |= 0x08;
    if (Now(m) % kFdcRevolutionCycles < kFdcIndexPulseCycles) v |= 0x10;
  }
  return v;
}

void Execute(Machine& m) {
  Fdc8271& fdc = m.fdc;
  fdc.status &= 0x6F;
  fdc.result = kFdcResultOk;
  if (m.trace.options.disk && Tracing(m)) {
    TraceLinef(
        m,
        "8271 Disk Command: Disk Select: %1d Command: 0x%2x Num Params: %1d P1: 0x%2x P2: 0x%2x "
        "P3: 0x%2x P4: 0x%2x P5: 0x%2x 6502 SP: 0x%2x",
        fdc.select, fdc.command, fdc.param_count, fdc.params[0], fdc.params[1], fdc.params[2],
        fdc.params[3], fdc.params[4], m.cpu.s);
  }
  const uint8_t* p = fdc.params;
  const int size = p[2] >> 5, count = p[2] & 0x1F;
  bool started = false;
  if (kCommands.info[fdc.command].param_count >= 0) {
    switch (fdc.command) {
      case 0x0B:  // write data
      case 0x0F:  // write deleted data (the images hold no deleted marks)
        started = StartCommand(m, kFdcWrite, p[0], p[1], size, count);
        break;
      case 0x0A:
      case 0x0E: started = StartCommand(m, kFdcWrite, p[0], p[1], 0, 1); break;
      case 0x13:  // read data
      case 0x17:  // read data and deleted data
        started = StartCommand(m, kFdcRead, p[0], p[1], size, count);
        break;
      case 0x12:
      case 0x16: started = StartCommand(m, kFdcRead, p[0], p[1], 0, 1); break;
      case 0x1F: started = StartCommand(m, kFdcVerify, p[0], p[1], size, count); break;
      case 0x1E: started = StartCommand(m, kFdcVerify, p[0], p[1], 0, 1); break;
      case 0x1B: started = StartCommand(m, kFdcReadId, p[0], 0, 1, count); break;
      case 0x23: started = StartCommand(m, kFdcFormat, p[0], 0, size, count); break;
      case 0x00:
      case 0x04: started = StartCommand(m, kFdcScan, p[0], p[1], size, count); break;
      case 0x29:  // seek: track 0 steps out until the track-0 sensor
        started = StartCommand(m, kFdcSeek, p[0], 0, 1, 0);
        break;
      case 0x2C:
        fdc.status |= kResultFull;
        fdc.result = DriveStatus(m);
        fdc.special[kDriveInputRegister] = fdc.result;
        break;
      case 0x35:
        if (p[0] == 0x0D) {
          fdc.step_rate = p[1];
          fdc.settle_time = p[2];
          fdc.head_load = p[3];
        }
        break;
      case 0x3A:
        fdc.status |= kResultFull;
        if (p[0] < sizeof fdc.special && p[0] != kDriveInputRegister) {
          fdc.special[p[0]] = p[1];
          if (p[0] == kSurface0Track) fdc.head_track[0] = p[1];
          if (p[0] == kSurface1Track) fdc.head_track[1] = p[1];
        }
        break;
      case 0x3D:
        fdc.status |= kResultFull;
        if (p[0] == kDriveControlRegister) {
          fdc.result = FdcDriveControl(fdc) | 0x08;
        } else if (p[0] == kDriveInputRegister) {
          fdc.result = DriveStatus(m);
        } else if (p[0] < sizeof fdc.special) {
          fdc.result = fdc.special[p[0]];
        }
        break;
      default: break;
    }
  }
  // A command that starts on the disc interrupts only for its data bytes and
  // at its end; one that ends here interrupts once, now.
  if (started) return;
  m.interrupts.nmi_requested = fdc.nmi_after_command;
  m.interrupts.nmi_countdown = 10;
}

void WriteCommand(Machine& m, uint8_t value) {
  Fdc8271& fdc = m.fdc;
  fdc.status |= kBusy;
  fdc.command = value & 0x3F;
  fdc.select = value >> 6;
  fdc.params_received = 0;
  fdc.result = kFdcResultOk;
  // An unrecognised code keeps the previous command's parameter count and NMI.
  const CommandInfo& info = kCommands.info[fdc.command];
  if (info.param_count >= 0) {
    fdc.param_count = info.param_count;
    fdc.nmi_after_command = info.nmi;
  }
  if (fdc.param_count == 0) Execute(m);
}

void WriteParameter(Machine& m, uint8_t value) {
  Fdc8271& fdc = m.fdc;
  // Bytes beyond what the command takes are ignored: the store holds five.
  if (fdc.params_received >= fdc.param_count) return;
  fdc.params[fdc.params_received++] = value;
  if (fdc.params_received == fdc.param_count) {
    Execute(m);
  } else {
    fdc.result = kFdcResultOk;
  }
}

// With instant access the next byte comes a handler's return after this one
// was taken, never sooner (a byte long waited for must not bring the next
// into the handler that is still storing it).
void ByteTaken(Machine& m) {
  Fdc8271& fdc = m.fdc;
  if (Instant(m) && fdc.bytes_left > 0) fdc.due_cycle = Now(m) + kFdcInstantByteCycles;
}

uint8_t ReadData(Machine& m) {
  Fdc8271& fdc = m.fdc;
  fdc.status &= ~kDataRequest;
  ByteTaken(m);
  return fdc.data;
}

void WriteData(Machine& m, uint8_t value) {
  Fdc8271& fdc = m.fdc;
  fdc.status &= ~kDataRequest;
  fdc.data = value;
  ByteTaken(m);
  if (fdc.bytes_left < 1 || fdc.data_offset < 0 || fdc.data_offset >= kDiskImageSize) return;
  DiskDrive& d = m.drives[fdc.transfer_drive];
  const int pos = fdc.record_bytes - fdc.record_left - 1;
  switch (fdc.operation) {
    case kFdcWrite:
      if (!d.loaded || d.write_protected) return;
      d.image[fdc.data_offset] = value;
      NoteSectorWritten(d, fdc.data_offset);
      d.modified = true;
      break;
    case kFdcFormat:
      fdc.id_bytes[pos & 3] = value;
      if ((pos & 3) == 3) FormatSector(m);
      break;
    case kFdcScan: {
      const uint8_t disc = d.image[fdc.data_offset];
      if (value == 0xFF) break;  // a key byte that matches anything
      const int type = fdc.params[3] >> 6;
      if (disc != value) fdc.scan_equal = false;
      const bool ok = type == 0 ? disc == value : type == 1 ? disc >= value : disc <= value;
      if (!ok) fdc.scan_met = false;
      break;
    }
    default: break;
  }
}

}  // namespace

int FdcSelectedDrive(uint8_t select) {
  if (select == 1) return 0;
  if (select == 2) return 1;
  return -1;
}

void InitFdc(Fdc8271& fdc) {
  fdc = Fdc8271{};
  fdc.data_offset = -1;
  fdc.special[kModeRegister] = 0xC1;
}

void ResetFdc(Machine& m) {
  m.fdc.status = 0;
  m.fdc.bytes_left = 0;
  m.fdc.operation = kFdcIdle;
  m.fdc.data_offset = -1;
  m.fdc.record_ended = false;
  m.interrupts.nmi_requested = false;
}

void Fdc8271Write(Machine& m, uint16_t address, uint8_t value) {
  switch (address & 0x07) {
    case 0: WriteCommand(m, value); break;
    case 1: WriteParameter(m, value); break;
    case 2:
      // Reset: held while bit 0 is 1. It aborts the command and drops the
      // drive outputs.
      if ((value & 1) && !m.fdc.in_reset) {
        ResetFdc(m);
        m.fdc.special[kDriveControlRegister] = 0;
        m.fdc.params_received = 0;
      }
      m.fdc.in_reset = value & 1;
      break;
    case 4: WriteData(m, value); break;
    default: break;
  }
}

uint8_t Fdc8271Read(Machine& m, uint16_t address) {
  Fdc8271& fdc = m.fdc;
  switch (address & 0x07) {
    case 0: return fdc.status;
    case 1: {
      uint8_t r = fdc.result;
      fdc.status &= ~(kInterruptRequest | kResultFull);
      return r;
    }
    case 4: return ReadData(m);
    default: return 0x00;
  }
}

void Fdc8271DiscChanged(Machine& m, int drive) {
  Fdc8271& fdc = m.fdc;
  if (fdc.bytes_left <= 0 || fdc.operation == kFdcIdle || fdc.transfer_drive != drive) return;
  // The drive stops being ready as its disc comes out: the command ends so,
  // and nothing of it reaches the disc that goes in.
  Finish(m, kFdcResultNotReady);
}

void Fdc8271Step(Machine& m) {
  if (m.fdc.bytes_left > 0 && m.run_loop.cycles_total >= m.fdc.due_cycle) Fdc8271ByteClock(m);
}

void Fdc8271ByteClock(Machine& m) {
  Fdc8271& fdc = m.fdc;
  if (fdc.bytes_left <= 0 || Now(m) < fdc.due_cycle) return;
  const uint64_t now = fdc.due_cycle;
  if (!m.drives[fdc.transfer_drive].loaded) {
    // A drive without a disc is not ready, whatever the command was doing.
    Finish(m, kFdcResultNotReady);
    return;
  }
  if (fdc.status & kDataRequest) {
    // The processor has not taken the last byte and the next is due: in
    // non-DMA mode the chip ends the command with "late DMA". An instant
    // disc waits for it instead.
    if (Instant(m)) {
      fdc.due_cycle = Now(m) + kFdcInstantByteCycles;
      return;
    }
    fdc.status &= ~kDataRequest;
    Finish(m, kFdcResultLateDma);
    return;
  }
  if (fdc.record_ended) {
    // A byte time after the record's last byte (taken by then): the next
    // record, or the end.
    fdc.record_ended = false;
    RecordDone(m, now);
    return;
  }
  if (--fdc.bytes_left == 0 || fdc.record_left == 0) {
    Finish(m, fdc.end_result);
    return;
  }
  // The next byte of the current record is under the head.
  const int pos = fdc.record_bytes - fdc.record_left;
  --fdc.record_left;
  const DiskDrive& d = m.drives[fdc.transfer_drive];
  bool request = true;
  switch (fdc.operation) {
    case kFdcRead:
    case kFdcWrite:
    case kFdcScan:
      // A disc without the record the command was on has no such sector.
      fdc.data_offset = RecordByteOffset(m, pos);
      if (fdc.data_offset < 0) {
        Finish(m, kFdcResultSectorNotFound);
        return;
      }
      if (fdc.operation == kFdcRead) fdc.data = d.image[fdc.data_offset];
      break;
    case kFdcVerify: request = false; break;
    case kFdcReadId: {
      const uint8_t id[4] = {fdc.track, 0, fdc.sector, 1};
      fdc.data = id[pos];
      fdc.data_offset = 0;
      break;
    }
    case kFdcFormat: fdc.data_offset = 0; break;
    default: request = false; break;
  }
  if (request) {
    fdc.status |= kDataRequest;
    RaiseNmi(m, 2);
  }
  fdc.record_ended = fdc.record_left == 0;
  fdc.due_cycle = Instant(m) && !request ? now + kFdcInstantByteCycles : now + kFdcByteCycles;
}
