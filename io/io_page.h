// The I/O page 0xFE00-0xFEFF: every data access of the processor with the
// high byte 0xFE. The VIA mirrors 0xFE50-0xFE5F and 0xFE70-0xFE7F fold onto
// their primary registers; each address goes to its device model or, without
// one, to the page image (or reads a constant). After every access bit 7 of
// both VIAs' IFR is brought up to date.
#pragma once
#include <cstdint>

struct Machine;

uint8_t IoRead(Machine& m, uint16_t address);
void IoWrite(Machine& m, uint16_t address, uint8_t value);
