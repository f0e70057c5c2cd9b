// Fuzz target: the save-state loader. Every input is either refused with a
// reason, leaving the machine it was to load into exactly as it was, or
// accepted as a machine that runs (its indices in range, its counts far from
// overflowing, under the sanitizers); a state saved from an accepted machine
// loads back to the same bytes. Besides raw bytes, inputs edit real states
// taken from running machines, in the middle of things: a disc transfer, a
// tape block being played, an interrupt being entered. An edit names the
// state, one of its sections and an offset inside it, so every record is
// reached whatever its size and wherever it lies in the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "media/save_state.h"
#include "storage/disk_drive.h"
#include "storage/fdc8271.h"
#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

std::unique_ptr<Machine> target, before, second;

// A real state and where its sections lie.
struct BaseState {
  std::vector<uint8_t> bytes;
  std::vector<size_t> section_at, section_length;  // bodies, the closing CRC's included
};
std::vector<BaseState> bases;

// The CRC the loader checks, recomputed over an edited state so that edits
// inside the sections are not all refused at the CRC (a table a byte, as a
// state is megabytes long).
uint32_t crc_table[256];

uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ crc_table[(crc ^ data[i]) & 0xFF];
  return ~crc;
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

BaseState Base(const Machine& m) {
  BaseState b;
  b.bytes = SaveMachine(m, StateMedia{});
  // The sections after the 16-byte magic and the format word.
  for (size_t at = 20; at + 12 <= b.bytes.size();) {
    const size_t length = Get32(&b.bytes[at + 8]);
    b.section_at.push_back(at + 12);
    b.section_length.push_back(length);
    at += 12 + length;
  }
  return b;
}

// Runs until done holds, at most limit steps.
template <typename Done>
void RunUntil(Machine& m, Done done, int limit) {
  for (int i = 0; i < limit && !done(m); ++i) StepMachine(m);
}

// A machine with a small program in memory: a loop at 0x2000, an NMI handler
// that takes a disc byte, an IRQ handler that clears the timer's flag and
// takes the ACIA's byte.
void Program(Machine& m) {
  uint8_t* ram = m.memory_map.ram;
  const uint8_t loop[] = {0x58, 0x4C, 0x01, 0x20};             // CLI: JMP &2001
  const uint8_t nmi[] = {0x48, 0xAD, 0x84, 0xFE, 0x68, 0x40};  // PHA: LDA &FE84: PLA: RTI
  // PHA: LDA &FE44: LDA &FE08: LDA &FE09: PLA: RTI (timer 1's flag, the ACIA's byte)
  const uint8_t irq[] = {0x48, 0xAD, 0x44, 0xFE, 0xAD, 0x08, 0xFE, 0xAD, 0x09, 0xFE, 0x68, 0x40};
  std::memcpy(ram + 0x2000, loop, sizeof loop);
  std::memcpy(ram + 0x2100, nmi, sizeof nmi);
  std::memcpy(ram + 0x2200, irq, sizeof irq);
  ram[0xFFFA] = 0x00, ram[0xFFFB] = 0x21;
  ram[0xFFFE] = 0x00, ram[0xFFFF] = 0x22;
  m.cpu.pc = 0x2000;
  AttendAll(m);
}

// Part way through reading three sectors of side 1 of a .dsd.
void MidDiscTransfer(Machine& m) {
  InitMachine(m, 1);
  Program(m);
  DiskDrive& d = m.drives[0];
  for (int i = 0; i < kDiskImageSize; ++i) d.image[i] = static_cast<uint8_t>(i * 7);
  d.loaded = true;
  d.format = DiscFormat::kDsd;
  d.tracks = 80;
  d.file_length = kDiskImageSize;
  for (uint8_t b : {0x7A, 0x23, 0x20}) IoWrite(m, b == 0x7A ? 0xFE80 : 0xFE81, b);
  (void)IoRead(m, 0xFE81);
  IoWrite(m, 0xFE80, 0x53);
  for (uint8_t b : {2, 3, 0x23}) IoWrite(m, 0xFE81, b);
  AttendAll(m);
  RunUntil(
      m, [](const Machine& x) { return x.fdc.bytes_left > 0 && x.fdc.bytes_left < 400; }, 4000000);
}

// Part way through a tape block, played at the baud rate.
void MidTapeBlock(Machine& m) {
  InitMachine(m, 1);
  Program(m);
  IoWrite(m, 0xFE10, 0x85);  // cassette, motor on
  IoWrite(m, 0xFE08, 0xD5);  // playback
  std::vector<uint8_t> data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
  TapeDeck& t = m.tape_deck;
  StartTapeBuild(t);
  AddTapeData(t, "FUZZ", 0x1900, 0x8023, data.data(), data.size(), false);
  t.awaiting_tape = false;
  m.events.count = 0;
  StartTapeBlocks(t, m.run_loop.cycles_total);
  AttendAll(m);
  RunUntil(
      m, [](const Machine& x) { return x.tape_deck.byte_index > 40; }, 20000000);
}

// The step an IRQ from the system VIA's timer 1 is entered.
void EnteringInterrupt(Machine& m) {
  InitMachine(m, 1);
  Program(m);
  IoWrite(m, 0xFE4E, 0xC0);  // timer 1 interrupts on
  IoWrite(m, 0xFE4B, 0x40);  // free-running
  IoWrite(m, 0xFE44, 0x40);
  IoWrite(m, 0xFE45, 0x00);
  AttendAll(m);
  RunUntil(
      m, [](const Machine& x) { return x.interrupts.interrupt_entered; }, 100000);
}

// before holds what target held when the last load was accepted.
void Try(const std::vector<uint8_t>& bytes) {
  StateMedia media;
  std::string why;
  if (!LoadMachine(bytes, target.get(), &media, &why)) {
    Check(!why.empty());
    Check(std::memcmp(before.get(), target.get(), sizeof(Machine)) == 0);
    return;
  }
  const std::vector<uint8_t> again = SaveMachine(*target, media);
  StateMedia media2;
  Check(LoadMachine(again, second.get(), &media2, &why));
  Check(SaveMachine(*second, media2) == again);
  // An accepted machine runs: its bools are bools and its indices in range
  // (UBSan and ASan watch the steps).
  for (int i = 0; i < 2000; ++i) StepMachine(*second);
  *before = *target;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    crc_table[i] = c;
  }
  target = std::make_unique<Machine>();
  before = std::make_unique<Machine>();
  second = std::make_unique<Machine>();
  auto m = std::make_unique<Machine>();
  InitMachine(*m, 1);
  bases.push_back(Base(*m));
  MidDiscTransfer(*m);
  Check(m->fdc.bytes_left > 0);
  bases.push_back(Base(*m));
  MidTapeBlock(*m);
  Check(m->tape_deck.tape_active && m->tape_deck.byte_index > 40);
  bases.push_back(Base(*m));
  EnteringInterrupt(*m);
  Check(m->interrupts.interrupt_entered);
  bases.push_back(Base(*m));
  InitMachine(*target, 1);
  InitMachine(*second, 1);
  *before = *target;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Try(std::vector<uint8_t>(data, data + size));
  // The rest of the bytes written over a base state: data[0] chooses it,
  // data[1] its section, data[2-4] the offset inside that section's body;
  // the closing CRC is made good unless the edit reaches it.
  if (size < 6) return 0;
  const BaseState& base = bases[data[0] % bases.size()];
  const size_t section = data[1] % base.section_at.size();
  const size_t length = base.section_length[section];
  if (length == 0) return 0;
  static std::vector<uint8_t> edited;
  edited = base.bytes;
  const size_t offset = (size_t(data[2]) | size_t(data[3]) << 8 | size_t(data[4]) << 16) % length;
  const size_t at = base.section_at[section] + offset;
  for (size_t i = 5; i < size && at + i - 5 < edited.size(); ++i) edited[at + i - 5] = data[i];
  const size_t crc_at = edited.size() - 4;
  if (at + (size - 5) <= crc_at) {
    const uint32_t crc = Crc32(edited.data(), edited.size() - 16);
    for (int k = 0; k < 4; ++k) edited[crc_at + k] = uint8_t(crc >> (8 * k));
  }
  Try(edited);
  return 0;
}
