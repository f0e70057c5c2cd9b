// The I/O page 0xFE00-0xFEFF: every data access of the processor with the
// high byte 0xFE. Each device's block of addresses folds onto its registers
// (CRTC 0xFE00-07, ACIA 08-0F, serial ULA 10-1F, video ULA 20-2F, ROM select
// 30-3F, VIAs 40-5F and 60-7F, 8271 80-9F, converter C0-DF); write-only
// registers and addresses with nothing fitted read the empty bus. After every
// access bit 7 of both VIAs' IFR is brought up to date.
//
// The processor calls these at the access's own cycle: cycles_total and the
// VIAs' pending cycles already count the instruction's cycles before it and
// the 1 MHz bus's wait (core/cpu.cpp), so a device reading the clock reads
// the cycle its access begins on.
#pragma once
#include <cstdint>

struct Machine;

uint8_t IoRead(Machine& m, uint16_t address);
void IoWrite(Machine& m, uint16_t address, uint8_t value);
// What IoRead would return now, with none of a read's effects (no flag
// cleared, no byte taken, no trace line). Nothing may be due by the VIAs'
// cycle of now (ViaClock::due), which a read would serve first.
uint8_t IoPeek(const Machine& m, uint16_t address);
// The register an address of the page reaches: its device's primary address
// (0xFE5D reaches the system VIA's IFR, 0xFE4D).
uint16_t IoRegisterAddress(uint16_t address);

// The 8271 (storage/fdc8271.h) wired into the machine: its registers at
// address (0xFE80-0xFE87), the drives, the run loop's clock, the instant
// setting and the NMI line; the disc trace of each command it executes.
void Fdc8271Write(Machine& m, uint16_t address, uint8_t value);
uint8_t Fdc8271Read(Machine& m, uint16_t address);
// The byte clock of a running command: due bytes and the end.
void Fdc8271ByteClock(Machine& m);
// Once per step: a compare while a command runs, nothing otherwise.
void Fdc8271Step(Machine& m);
void ResetFdc(Machine& m);  // power-up and Break
// The owner took the disc out of the drive or put another in.
void Fdc8271DiscChanged(Machine& m, int drive);
