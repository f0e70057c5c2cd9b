// Intel 8271 floppy disc controller at 0xFE80-0xFE84: command and parameter
// bytes, sector data moved one byte per NMI, status and result registers.
// Not modelled: rotation, head movement, index pulses, the 128-byte record,
// scan, format, deleted-data and read-ID commands (they end at once with an
// NMI and result 0). Every sector is 256 bytes; 40 steps pass per byte.
#pragma once
#include <cstdint>

struct Machine;

constexpr int kFdcStepsPerByte = 40;

struct Fdc8271 {
  uint8_t status;  // bit 7 busy, 4 result full, 3 interrupt request, 2 data request
  uint8_t result;
  uint8_t command;  // command byte AND 0x3F
  uint8_t select;   // command byte >> 6: 1 drive 0, 2 drive 1
  uint8_t params[5];
  int param_count;
  int params_received;
  bool nmi_after_command;
  int32_t bytes_left;  // data bytes still to pass, plus one; 0 when idle
  int transfer_drive;
  int32_t data_offset;  // byte offset in the transfer drive's image
  int32_t byte_timer;   // steps until the next byte is due
  bool drive_status_read;
  uint8_t drive_control;  // special register 0x23
};

void InitFdc(Fdc8271& fdc);
void Fdc8271Write(Machine& m, uint16_t address, uint8_t value);
uint8_t Fdc8271Read(Machine& m, uint16_t address);
// The byte clock of a running transfer.
void Fdc8271ByteClock(Machine& m);
// Once per step: two counters while a transfer runs, nothing otherwise.
void Fdc8271Step(Machine& m);
void ResetFdc(Machine& m);  // power-up and Break
// The drive a select value names: 1 drive 0, 2 drive 1; -1 for none (0) or
// both (3), which the controller treats as a drive that is not ready.
int FdcSelectedDrive(uint8_t select);
