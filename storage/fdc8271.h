// Intel 8271 floppy disc controller at 0xFE80-0xFE84 (reset at 0xFE82) in
// non-DMA mode: command and parameter bytes, one data request (NMI) per
// byte through the data register, the result and an NMI at the end of the
// command. Every command the disc filing system and copy-protected software
// use: read/write data (deleted too, 128-byte records), verify, read ID,
// format, seek, scan, specify, drive status, special registers. Timing is
// the chip's: 64 us a byte, steps and head settle as specified, a rotating
// disc of 200 ms (sector not found after two index pulses); an instant
// setting passes each byte as soon as the last one was taken. A byte the
// processor does not take before the next is due ends the command with
// "late DMA" (0x0A); the instant setting waits for it instead.
//
// The chip works on its own record and the lines it is wired to (FdcLines):
// the two drives, the clock and the instant setting in, its interrupt
// request (the processor's NMI) and the start of a transfer out. The
// machine's wiring of it is in io/io_page.cpp.
#pragma once
#include <cstdint>

struct DiskDrive;

constexpr int kFdcByteCycles = 128;           // 64 us at 2 MHz (FM, 125 kbit/s)
constexpr int kFdcRevolutionCycles = 400000;  // 300 rpm
constexpr int kFdcSectorSlotCycles = kFdcRevolutionCycles / 10;
constexpr int kFdcIndexPulseCycles = 8000;  // 4 ms
// After the last byte was taken: time for the filing system's NMI handler to
// store the byte and return before the next request (a sooner one would
// nest in it and run the stack down).
constexpr int kFdcInstantByteCycles = 48;

// Result codes (bits 4-1; bit 5 deleted data).
constexpr uint8_t kFdcResultOk = 0x00, kFdcScanMetEqual = 0x02, kFdcScanMetNotEqual = 0x04,
                  kFdcResultLateDma = 0x0A, kFdcResultNotReady = 0x10,
                  kFdcResultWriteProtected = 0x12, kFdcResultSectorNotFound = 0x18;

enum FdcOperation : uint8_t {
  kFdcIdle,
  kFdcRead,    // read data, read data and deleted data
  kFdcWrite,   // write data, write deleted data
  kFdcVerify,  // no transfer, sectors checked
  kFdcReadId,  // 4 bytes C, H, R, N per sector under the head
  kFdcFormat,  // 4 ID bytes per sector from the CPU, sectors filled
  kFdcScan,    // key bytes from the CPU compared with each record
  kFdcSeek,    // the head moves, then the result
};

struct Fdc8271 {
  uint8_t status;  // bit 7 busy, 4 result full, 3 interrupt request, 2 data request
  uint8_t result;
  uint8_t command;  // command byte AND 0x3F
  uint8_t select;   // command byte >> 6: 1 drive 0, 2 drive 1
  uint8_t params[5];
  int param_count;
  int params_received;
  bool nmi_after_command;
  // The running command: bytes_left counts its data bytes still to pass,
  // plus one for the end; 0 when no command runs.
  int32_t bytes_left;
  int transfer_drive;
  int32_t data_offset;   // image offset of the current data byte; -1 none
  uint64_t due_cycle;    // run-loop cycle of the next byte or the end
  uint8_t operation;     // FdcOperation
  uint8_t side;          // of the running command
  uint8_t track;         // the track the command works on
  uint8_t sector;        // the current record's sector number
  int32_t record_bytes;  // 128 << size
  int32_t record_left;   // bytes of the current record still to come
  uint8_t records_left;  // after the current one
  uint8_t data;          // the data register
  uint8_t end_result;    // what the end reports
  bool byte_taken;       // the CPU read or wrote the current byte
  uint8_t id_bytes[4];   // format: the ID being written
  bool record_ended;     // the last byte of a record has passed: its end is next
  bool scan_met;         // scan: the current record satisfies the key so far
  bool scan_equal;
  uint8_t head_track[2];  // where each drive's head is
  // Specify 0x0D: step rate and head settle (2 ms units), head load (8 ms
  // units) and the index count before unloading.
  uint8_t step_rate, settle_time, head_load;
  uint8_t special[0x24];  // the special registers 0x00-0x23 (0x23 the drive output port)
  bool in_reset;          // 0xFE82 bit 0 held
};

// What the chip is wired to for one access or byte-clock tick. The outputs
// say what the access or tick did to them; kFdcLineKept: nothing.
constexpr int kFdcLineKept = -1;
struct FdcLines {
  DiskDrive* drives;  // the two drives
  uint64_t now;       // the cycle, in 2 MHz cycles
  bool instant;       // each byte passes as soon as the last was taken
  // The interrupt request: 1 raised, 0 dropped, and the steps until the
  // processor takes it.
  int nmi = kFdcLineKept;
  int nmi_countdown = kFdcLineKept;
  bool started = false;   // a command began on the disc: its byte clock runs
  bool executed = false;  // a command was executed (the disc trace shows it)
};

void InitFdc(Fdc8271& fdc);
// Register reg (0-7) of 0xFE80-0xFE87: command and status 0, parameter and
// result 1, reset 2, data 4.
void Fdc8271WriteRegister(Fdc8271& fdc, FdcLines& l, int reg, uint8_t value);
uint8_t Fdc8271ReadRegister(Fdc8271& fdc, FdcLines& l, int reg);
// What a read of register reg would return, without its effect (reading the
// result or the data clears the interrupt or the data request).
uint8_t Fdc8271PeekRegister(const Fdc8271& fdc, int reg);
// The byte clock of a running command: due bytes and the end.
void Fdc8271Clock(Fdc8271& fdc, FdcLines& l);
// The reset line (power-up, Break, a write of 1 to 0xFE82): the command
// aborted, the interrupt request dropped.
void Fdc8271Reset(Fdc8271& fdc, FdcLines& l);
// The disc in the drive was taken out or another put in: a command running
// on it ends with "drive not ready", as the drive's ready line drops.
void Fdc8271DiscChanged(Fdc8271& fdc, FdcLines& l, int drive);
// The drive a select value names: 1 drive 0, 2 drive 1; -1 for none (0) or
// both (3), which the controller treats as a drive that is not ready.
int FdcSelectedDrive(uint8_t select);
// Special register 0x23, the drive output port: bit 5 is the disc side on
// this machine (DFS drives 2 and 3 are side 1 of drives 0 and 1).
inline uint8_t FdcDriveControl(const Fdc8271& fdc) {
  return fdc.special[0x23];
}

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveFdc(const Fdc8271& fdc, StateWriter& w);
bool LoadFdc(Fdc8271& fdc, StateReader& r);
