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

#include "core/state_io.h"
#include "storage/disk_drive.h"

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

// The interrupt request, taken by the processor countdown steps on.
void RaiseNmi(FdcLines& l, int countdown) {
  l.nmi = 1;
  l.nmi_countdown = countdown;
}

// The end of a running command: result full, an interrupt.
void Finish(Fdc8271& fdc, FdcLines& l, uint8_t result) {
  fdc.status = (fdc.status & 0x6B) | kResultFull;
  fdc.result = result;
  fdc.bytes_left = 0;
  fdc.operation = kFdcIdle;
  fdc.data_offset = -1;
  RaiseNmi(l, 2);
}

// The command ends with `result` after the time the chip takes to find that
// out (two index pulses for a missing sector).
void FinishLater(Fdc8271& fdc, FdcLines& l, uint8_t result, uint64_t at) {
  fdc.bytes_left = 1;
  fdc.end_result = result;
  fdc.records_left = 0;
  fdc.record_left = 0;
  fdc.due_cycle = l.instant ? l.now + kFdcInstantByteCycles : at;
  fdc.special[kScanSectorRegister] = fdc.sector;
}

// Image offset of the current record's sector, or -1 when the track has none.
int32_t RecordOffset(const Fdc8271& fdc, const FdcLines& l) {
  const DiskDrive& d = l.drives[fdc.transfer_drive];
  if (fdc.record_bytes > kSectorSize) return -1;  // the images hold 256-byte sectors only
  return DriveSectorOffset(d, fdc.side, fdc.track, fdc.sector);
}

// The image offset of the byte at pos in the current record, or -1 when the
// disc in the drive has no such byte (another disc went in, a state's fields).
int32_t RecordByteOffset(const Fdc8271& fdc, const FdcLines& l, int pos) {
  const int32_t at = RecordOffset(fdc, l);
  if (at < 0 || pos < 0 || pos >= kSectorSize || at + pos >= kDiskImageSize) return -1;
  return at + pos;
}

// Schedules the current record's first byte from `from` on, or the
// not-found end when the track has no such sector.
void ScheduleRecord(Fdc8271& fdc, FdcLines& l, uint64_t from) {
  fdc.record_left = fdc.record_bytes;
  // Read ID and format count sector slots; the others look for their sector.
  const bool by_slot = fdc.operation == kFdcReadId || fdc.operation == kFdcFormat;
  if (!by_slot && RecordOffset(fdc, l) < 0) {
    FinishLater(fdc, l, kFdcResultSectorNotFound, from + 2 * kFdcRevolutionCycles);
    return;
  }
  fdc.due_cycle =
      l.instant ? from + kFdcInstantByteCycles : SlotStart(from, fdc.sector % 10) + kFdcByteCycles;
}

void FormatSector(Fdc8271& fdc, FdcLines& l) {
  DiskDrive& d = l.drives[fdc.transfer_drive];
  const uint8_t* id = fdc.id_bytes;
  // Only the IDs the image layout can hold become sectors: this track, 256 bytes, 0-9.
  if (!d.loaded || d.write_protected || id[0] != fdc.track || id[3] != 1) return;
  const int32_t at = DriveSectorOffset(d, fdc.side, fdc.track, id[2]);
  if (at < 0) return;
  std::memset(d.image + at, kFormatFill, kSectorSize);
  NoteSectorWritten(d, at);
}

// A byte time after a record's last byte: the next record, or the end.
void RecordDone(Fdc8271& fdc, FdcLines& l, uint64_t now) {
  if (fdc.operation == kFdcScan) {
    if (fdc.scan_met) {
      fdc.special[kScanSectorRegister] = fdc.sector;
      Finish(fdc, l, fdc.scan_equal ? kFdcScanMetEqual : kFdcScanMetNotEqual);
      return;
    }
  }
  if (fdc.records_left == 0) {
    fdc.special[kScanCountLow] = 0;
    fdc.special[kScanCountHigh] = 0;
    Finish(fdc, l, kFdcResultOk);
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
  ScheduleRecord(fdc, l, now);
}

// The head goes to the track: the cycle when it is there and settled.
uint64_t SeekTo(Fdc8271& fdc, FdcLines& l, int drive, int track, uint64_t from) {
  const int steps = std::abs(track - fdc.head_track[drive]);
  fdc.head_track[drive] = static_cast<uint8_t>(track);
  fdc.special[drive == 0 ? kSurface0Track : kSurface1Track] = static_cast<uint8_t>(track);
  if (steps == 0 || l.instant) return from;
  return from + static_cast<uint64_t>(steps) * fdc.step_rate * kStepUnitCycles +
         static_cast<uint64_t>(fdc.settle_time) * kStepUnitCycles;
}

// A command that works on a track: the drive checked, the head moved, the
// first record scheduled. False (result full with the reason) when it
// cannot start.
bool StartCommand(Fdc8271& fdc, FdcLines& l, FdcOperation op, int track, int sector, int size,
                  int count) {
  const int drive = FdcSelectedDrive(fdc.select);
  if (drive < 0 || !l.drives[drive].loaded) {
    // A drive without an image is not ready, for writes too: writing to an
    // empty drive would otherwise mark it modified and a later save would
    // put that data over the file last held in the drive.
    fdc.status |= kResultFull;
    fdc.result = kFdcResultNotReady;
    return false;
  }
  DiskDrive& d = l.drives[drive];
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
  l.started = true;
  uint64_t ready = SeekTo(fdc, l, drive, track, l.now);
  if (count == 0) {
    FinishLater(fdc, l, kFdcResultOk, ready + kFdcByteCycles);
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
  ScheduleRecord(fdc, l, ready);
  return true;
}

uint8_t DriveStatus(const Fdc8271& fdc, const FdcLines& l) {
  uint8_t v = 0;
  if (l.drives[0].loaded) v |= 0x04;
  if (l.drives[1].loaded) v |= 0x40;
  const int drive = FdcSelectedDrive(fdc.select);
  const int look = drive < 0 ? 0 : drive;
  if (fdc.head_track[look] == 0) v |= 0x02;
  if (l.drives[look].loaded) {
    if (l.drives[look].write_protected) v |= 0x08;
    if (l.now % kFdcRevolutionCycles < kFdcIndexPulseCycles) v |= 0x10;
  }
  return v;
}

void Execute(Fdc8271& fdc, FdcLines& l) {
  fdc.status &= 0x6F;
  fdc.result = kFdcResultOk;
  l.executed = true;
  const uint8_t* p = fdc.params;
  const int size = p[2] >> 5, count = p[2] & 0x1F;
  bool started = false;
  if (kCommands.info[fdc.command].param_count >= 0) {
    switch (fdc.command) {
      case 0x0B:  // write data
      case 0x0F:  // write deleted data (the images hold no deleted marks)
        started = StartCommand(fdc, l, kFdcWrite, p[0], p[1], size, count);
        break;
      case 0x0A:
      case 0x0E: started = StartCommand(fdc, l, kFdcWrite, p[0], p[1], 0, 1); break;
      case 0x13:  // read data
      case 0x17:  // read data and deleted data
        started = StartCommand(fdc, l, kFdcRead, p[0], p[1], size, count);
        break;
      case 0x12:
      case 0x16: started = StartCommand(fdc, l, kFdcRead, p[0], p[1], 0, 1); break;
      case 0x1F: started = StartCommand(fdc, l, kFdcVerify, p[0], p[1], size, count); break;
      case 0x1E: started = StartCommand(fdc, l, kFdcVerify, p[0], p[1], 0, 1); break;
      case 0x1B: started = StartCommand(fdc, l, kFdcReadId, p[0], 0, 1, count); break;
      case 0x23: started = StartCommand(fdc, l, kFdcFormat, p[0], 0, size, count); break;
      case 0x00:
      case 0x04: started = StartCommand(fdc, l, kFdcScan, p[0], p[1], size, count); break;
      case 0x29:  // seek: track 0 steps out until the track-0 sensor
        started = StartCommand(fdc, l, kFdcSeek, p[0], 0, 1, 0);
        break;
      case 0x2C:
        fdc.status |= kResultFull;
        fdc.result = DriveStatus(fdc, l);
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
          fdc.result = DriveStatus(fdc, l);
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
  l.nmi = fdc.nmi_after_command;
  l.nmi_countdown = 10;
}

void WriteCommand(Fdc8271& fdc, FdcLines& l, uint8_t value) {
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
  if (fdc.param_count == 0) Execute(fdc, l);
}

void WriteParameter(Fdc8271& fdc, FdcLines& l, uint8_t value) {
  // Bytes beyond what the command takes are ignored: the store holds five.
  if (fdc.params_received >= fdc.param_count) return;
  fdc.params[fdc.params_received++] = value;
  if (fdc.params_received == fdc.param_count) {
    Execute(fdc, l);
  } else {
    fdc.result = kFdcResultOk;
  }
}

// With instant access the next byte comes a handler's return after this one
// was taken, never sooner (a byte long waited for must not bring the next
// into the handler that is still storing it).
void ByteTaken(Fdc8271& fdc, FdcLines& l) {
  if (l.instant && fdc.bytes_left > 0) fdc.due_cycle = l.now + kFdcInstantByteCycles;
}

uint8_t ReadData(Fdc8271& fdc, FdcLines& l) {
  fdc.status &= ~kDataRequest;
  ByteTaken(fdc, l);
  return fdc.data;
}

void WriteData(Fdc8271& fdc, FdcLines& l, uint8_t value) {
  fdc.status &= ~kDataRequest;
  fdc.data = value;
  ByteTaken(fdc, l);
  if (fdc.bytes_left < 1 || fdc.data_offset < 0 || fdc.data_offset >= kDiskImageSize) return;
  DiskDrive& d = l.drives[fdc.transfer_drive];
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
      if ((pos & 3) == 3) FormatSector(fdc, l);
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

void Fdc8271Reset(Fdc8271& fdc, FdcLines& l) {
  fdc.status = 0;
  fdc.bytes_left = 0;
  fdc.operation = kFdcIdle;
  fdc.data_offset = -1;
  fdc.record_ended = false;
  l.nmi = 0;
}

void Fdc8271DiscChanged(Fdc8271& fdc, FdcLines& l, int drive) {
  if (fdc.bytes_left <= 0 || fdc.operation == kFdcIdle || fdc.transfer_drive != drive) return;
  // The drive stops being ready as its disc comes out: the command ends so,
  // and nothing of it reaches the disc that goes in.
  Finish(fdc, l, kFdcResultNotReady);
}

void Fdc8271WriteRegister(Fdc8271& fdc, FdcLines& l, int reg, uint8_t value) {
  switch (reg & 0x07) {
    case 0: WriteCommand(fdc, l, value); break;
    case 1: WriteParameter(fdc, l, value); break;
    case 2:
      // Reset: held while bit 0 is 1. It aborts the command and drops the
      // drive outputs.
      if ((value & 1) && !fdc.in_reset) {
        Fdc8271Reset(fdc, l);
        fdc.special[kDriveControlRegister] = 0;
        fdc.params_received = 0;
      }
      fdc.in_reset = value & 1;
      break;
    case 4: WriteData(fdc, l, value); break;
    default: break;
  }
}

uint8_t Fdc8271ReadRegister(Fdc8271& fdc, FdcLines& l, int reg) {
  switch (reg & 0x07) {
    case 0: return fdc.status;
    case 1: {
      uint8_t r = fdc.result;
      fdc.status &= ~(kInterruptRequest | kResultFull);
      return r;
    }
    case 4: return ReadData(fdc, l);
    default: return 0x00;
  }
}

uint8_t Fdc8271PeekRegister(const Fdc8271& fdc, int reg) {
  switch (reg & 0x07) {
    case 0: return fdc.status;
    case 1: return fdc.result;
    case 4: return fdc.data;
    default: return 0x00;
  }
}

void Fdc8271Clock(Fdc8271& fdc, FdcLines& l) {
  if (fdc.bytes_left <= 0 || l.now < fdc.due_cycle) return;
  const uint64_t now = fdc.due_cycle;
  if (!l.drives[fdc.transfer_drive].loaded) {
    // A drive without a disc is not ready, whatever the command was doing.
    Finish(fdc, l, kFdcResultNotReady);
    return;
  }
  if (fdc.status & kDataRequest) {
    // The processor has not taken the last byte and the next is due: in
    // non-DMA mode the chip ends the command with "late DMA". An instant
    // disc waits for it instead.
    if (l.instant) {
      fdc.due_cycle = l.now + kFdcInstantByteCycles;
      return;
    }
    fdc.status &= ~kDataRequest;
    Finish(fdc, l, kFdcResultLateDma);
    return;
  }
  if (fdc.record_ended) {
    // A byte time after the record's last byte (taken by then): the next
    // record, or the end.
    fdc.record_ended = false;
    RecordDone(fdc, l, now);
    return;
  }
  if (--fdc.bytes_left == 0 || fdc.record_left == 0) {
    Finish(fdc, l, fdc.end_result);
    return;
  }
  // The next byte of the current record is under the head.
  const int pos = fdc.record_bytes - fdc.record_left;
  --fdc.record_left;
  bool request = true;
  switch (fdc.operation) {
    case kFdcRead:
    case kFdcWrite:
    case kFdcScan:
      // A disc without the record the command was on has no such sector.
      fdc.data_offset = RecordByteOffset(fdc, l, pos);
      if (fdc.data_offset < 0) {
        Finish(fdc, l, kFdcResultSectorNotFound);
        return;
      }
      if (fdc.operation == kFdcRead) fdc.data = l.drives[fdc.transfer_drive].image[fdc.data_offset];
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
    RaiseNmi(l, 2);
  }
  fdc.record_ended = fdc.record_left == 0;
  fdc.due_cycle = l.instant && !request ? now + kFdcInstantByteCycles : now + kFdcByteCycles;
}

void SaveFdc(const Fdc8271& fdc, StateWriter& w) {
  SaveRecordBytes(fdc, w);
}

// The running command's drive, counts and image offset index the drives'
// images and the parameter store; a command's data bytes are at most 31
// records of 16 KB, plus its end.
constexpr int32_t kFdcMostBytes = 31 * 16384 + 1;
bool LoadFdc(Fdc8271& fdc, StateReader& r) {
  const Fdc8271& f = fdc;
  if (!LoadRecordBytes(fdc, r)) return false;
  if (!StateBoolsOk({&f.nmi_after_command, &f.byte_taken, &f.record_ended, &f.scan_met,
                     &f.scan_equal, &f.in_reset}))
    return false;
  return f.transfer_drive >= 0 && f.transfer_drive <= 1 && f.param_count >= 0 &&
         f.param_count <= 5 && f.params_received >= 0 && f.params_received <= 5 &&
         f.data_offset >= -1 && f.data_offset < kDiskImageSize && f.bytes_left >= 0 &&
         f.bytes_left <= kFdcMostBytes && f.operation <= kFdcSeek && f.side <= 1 &&
         f.record_bytes >= 0 && f.record_bytes <= 16384 && f.record_left >= 0 &&
         f.record_left <= f.record_bytes;
}
