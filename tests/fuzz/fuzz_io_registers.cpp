// Fuzz target: register traffic to the 8271 (0xFE80-0xFE87), the ACIA
// (0xFE08-0xFE0F) and the serial ULA (0xFE10-0xFE17) of a machine with a disk
// in each drive, driven from the input: each two-byte operation writes or
// reads a register, runs the device clocks for a while, or changes a
// drive's disc under a running command. The controller's
// counters must stay within the image and the tape deck's within its
// buffer; every image access is watched by the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/machine.h"
#include "io/io_page.h"
#include "storage/disk_drive.h"
#include "storage/fdc8271.h"
#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"

namespace {

std::unique_ptr<Machine> pristine, machine;

void CheckAt(bool ok, int line) {
  if (!ok) std::fprintf(stderr, "check failed at line %d\n", line);
  if (!ok) abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

constexpr uint16_t kBases[3] = {0xFE80, 0xFE08, 0xFE10};

void CheckMachine(const Machine& m) {
  const Fdc8271& f = m.fdc;
  Check(f.bytes_left >= 0);
  Check(f.param_count >= 0 && f.param_count <= 5);
  Check(f.params_received >= 0 && f.params_received <= 5);
  Check(f.transfer_drive >= 0 && f.transfer_drive <= 1);
  // The current data byte is in the image, or there is none (-1).
  Check(f.data_offset >= -1 && f.data_offset < kDiskImageSize);
  const TapeDeck& t = m.tape_deck;
  Check(t.byte_index >= 0 && t.byte_index <= kTapeBufferSize);
  Check(t.block_index >= 0 && t.block_index <= kTapeBlockLimit);
  Check(t.write_position >= 0 && t.write_position <= kTapeBufferSize);
  for (const DiskDrive& d : m.drives) {
    Check(d.written_end >= 0 && d.written_end <= kDiskImageSize);
    Check(SaveLength(d) <= kDiskImageSize);
  }
}

// What the owner does with the events: a playback gets a small tape.
void ServeEvents(Machine& m) {
  MachineEvent e;
  while (TakeEvent(m, &e)) {
    if (e.kind == EventKind::kTapePlayback && m.tape_deck.awaiting_tape) {
      static const uint8_t kData[300] = {1, 2, 3};
      StartTapeBuild(m.tape_deck);
      AddTapeData(m.tape_deck, "FUZZ", 0x1900, 0x8023, kData, sizeof kData, false);
      m.tape_deck.awaiting_tape = false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pristine = std::make_unique<Machine>();
  machine = std::make_unique<Machine>();
  InitMachine(*pristine, 1);
  for (int d = 0; d < 2; ++d) {
    DiskDrive& drive = pristine->drives[d];
    for (int i = 0; i < kDiskImageSize; ++i) drive.image[i] = static_cast<uint8_t>(i * 7 + d);
    std::memset(drive.image, 0, 0x200);
    drive.image[0x105] = 8;  // one catalogue entry
    drive.loaded = true;
    drive.file_length = 0x1000 * (d + 1);
    drive.write_protected = d == 1;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Machine& m = *machine;
  m = *pristine;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i], value = data[i + 1];
    const uint16_t address = kBases[(op >> 3) % 3] | (op & 7);
    switch (op >> 6) {
      case 0:
      case 1: IoWrite(m, address, value); break;
      case 2: (void)IoRead(m, address); break;
      default:
        if (op & 0x20) {
          // Another disc in drive op & 1 (or none): a .ssd or a .dsd, the
          // change told to the controller as an insertion does, or left for
          // it to find (as a state's fields may have it).
          DiskDrive& d = m.drives[op & 1];
          d.loaded = (value & 1) == 0;
          d.format = (value & 2) ? DiscFormat::kDsd : DiscFormat::kSsd;
          if (op & 0x10) Fdc8271DiscChanged(m, op & 1);
          break;
        }
        // The device clocks of value * 8 steps of 16 cycles, as the run loop
        // gives them.
        for (int k = 0; k < value * 8; ++k) {
          m.run_loop.cycles_total += 16;
          Fdc8271Step(m);
          if (m.tape_deck.tape_active) TapeStepActive(m);
        }
        break;
    }
    ServeEvents(m);
    CheckMachine(m);
  }
  return 0;
}
