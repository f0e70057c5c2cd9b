// Intel 8271 floppy disc controller. The disc filing system writes a command
// byte to 0xFE80 and its parameters to 0xFE81; the command executes with the
// last parameter. Read and write data then pass one byte per NMI through the
// data register 0xFE84, and a final NMI reports the result.
#include "storage/fdc8271.h"

#include "core/machine.h"

namespace {

constexpr uint8_t kBusy = 0x80, kResultFull = 0x10, kInterruptRequest = 0x08, kDataRequest = 0x04;
constexpr uint8_t kResultOk = 0x00, kResultNotReady = 0x10, kResultWriteProtected = 0x12,
                  kResultDriveStatus = 0x44;
constexpr uint8_t kDriveControlRegister = 0x23;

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

// Read data (0x13) and write data (0x0B): result 0 and a running transfer, or
// result-full with the reason it cannot start. True when the transfer runs:
// then the chip raises no interrupt now, only a data request per byte and
// one at the end of the command.
bool StartTransfer(Machine& m, bool write) {
  Fdc8271& fdc = m.fdc;
  DiskDrive* const drives = m.drives;
  int drive = FdcSelectedDrive(fdc.select);
  if (drive < 0 || !drives[drive].loaded) {
    // A drive without an image is not ready, for writes too: writing to an
    // empty drive would otherwise mark it modified and a later save would
    // put that data over the file last held in the drive.
    fdc.status |= kResultFull;
    fdc.result = kResultNotReady;
    return false;
  }
  DiskDrive& d = drives[drive];
  if (write && d.write_protected) {
    fdc.status |= kResultFull;
    fdc.result = kResultWriteProtected;
    return false;
  }
  fdc.status |= kBusy;
  fdc.bytes_left = (fdc.params[2] & 0x1F) * 256 + 1;
  WakeDeviceWork(m);
  fdc.transfer_drive = drive;
  fdc.data_offset = (fdc.params[0] * 10 + fdc.params[1]) * 256;
  fdc.byte_timer = kFdcStepsPerByte;
  fdc.drive_status_read = false;
  if (write) d.modified = true;
  return true;
}

void Execute(Machine& m) {
  Fdc8271& fdc = m.fdc;
  fdc.status &= 0x6F;
  fdc.result = kResultOk;
  if (m.trace.options.disk && Tracing(m)) {
    TraceLinef(
        m,
        "8271 Disk Command: Disk Select: %1d Command: 0x%2x Num Params: %1d P1: 0x%2x P2: 0x%2x "
        "P3: 0x%2x P4: 0x%2x P5: 0x%2x 6502 SP: 0x%2x",
        fdc.select, fdc.command, fdc.param_count, fdc.params[0], fdc.params[1], fdc.params[2],
        fdc.params[3], fdc.params[4], m.cpu.s);
  }
  bool transfer = false;
  if (kCommands.info[fdc.command].param_count >= 0) {
    switch (fdc.command) {
      case 0x0B: transfer = StartTransfer(m, true); break;
      case 0x13: transfer = StartTransfer(m, false); break;
      case 0x1F:  // verify
      case 0x29:  // seek
        fdc.status |= kResultFull;
        fdc.drive_status_read = false;
        break;
      case 0x2C:  // read drive status: 0x00 the first time after a transfer, then 0x44
        fdc.status |= kResultFull;
        if (fdc.drive_status_read) fdc.result = kResultDriveStatus;
        fdc.drive_status_read = true;
        break;
      case 0x3A:
        fdc.status |= kResultFull;
        if (fdc.params[0] == kDriveControlRegister) fdc.drive_control = fdc.params[1];
        break;
      case 0x3D:
        fdc.status |= kResultFull;
        if (fdc.params[0] == kDriveControlRegister) fdc.result = fdc.drive_control | 0x08;
        break;
      default: break;
    }
  }
  // A command that ends here interrupts once, at its end; one that starts a
  // transfer raises nothing now (the byte clock raises the data requests and
  // the completion).
  if (transfer) return;
  m.interrupts.nmi_requested = fdc.nmi_after_command;
  m.interrupts.nmi_countdown = 10;
}

void WriteCommand(Machine& m, uint8_t value) {
  Fdc8271& fdc = m.fdc;
  fdc.status |= kBusy;
  fdc.command = value & 0x3F;
  fdc.select = value >> 6;
  fdc.params_received = 0;
  fdc.result = kResultOk;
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
    fdc.result = kResultOk;
  }
}

void BeyondImage(Machine& m) {
  PushError(m, kDiskAccessBeyondImage);
  m.fdc.bytes_left = 0;
}

uint8_t ReadData(Machine& m) {
  Fdc8271& fdc = m.fdc;
  fdc.status &= ~kDataRequest;
  if (fdc.bytes_left < 1) return 0x00;
  if (fdc.data_offset >= kDiskImageSize) {
    BeyondImage(m);
    return 0x00;
  }
  return m.drives[fdc.transfer_drive].image[fdc.data_offset++];
}

void WriteData(Machine& m, uint8_t value) {
  Fdc8271& fdc = m.fdc;
  fdc.status &= ~kDataRequest;
  if (fdc.bytes_left < 1) return;
  if (fdc.data_offset >= kDiskImageSize) {
    BeyondImage(m);
    return;
  }
  // The data register does not know the transfer's direction, so a byte
  // written during a read transfer lands in the image too. Such a byte never
  // reaches a protected or empty drive, and it marks the drive modified so
  // the change is saved like any other.
  DiskDrive& d = m.drives[fdc.transfer_drive];
  if (!d.loaded || d.write_protected) return;
  d.image[fdc.data_offset] = value;
  NoteSectorWritten(d, fdc.data_offset);
  fdc.data_offset++;
  d.modified = true;
}

}  // namespace

int FdcSelectedDrive(uint8_t select) {
  if (select == 1) return 0;
  if (select == 2) return 1;
  return -1;
}

void InitFdc(Fdc8271& fdc) {
  fdc = Fdc8271{};
}

void ResetFdc(Machine& m) {
  m.fdc.status = 0;
  m.fdc.bytes_left = 0;
  m.interrupts.nmi_requested = false;
}

void Fdc8271Write(Machine& m, uint16_t address, uint8_t value) {
  switch (address & 0x07) {
    case 0: WriteCommand(m, value); break;
    case 1: WriteParameter(m, value); break;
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

void Fdc8271Step(Machine& m) {
  if (m.fdc.bytes_left > 0) Fdc8271ByteClock(m);
}

void Fdc8271ByteClock(Machine& m) {
  Fdc8271& fdc = m.fdc;
  if (--fdc.byte_timer > 0) return;
  fdc.byte_timer = kFdcStepsPerByte;
  if (--fdc.bytes_left == 0) {
    fdc.status = (fdc.status & 0x6B) | kResultFull;
    fdc.result = kResultOk;
  } else {
    fdc.status |= kDataRequest;
  }
  m.interrupts.nmi_countdown = 2;
  m.interrupts.nmi_requested = true;
  fdc.drive_status_read = false;
}
