// The I/O page 0xFE00-0xFEFF: mirror folding and dispatch to the devices.
#pragma once
#include <cstdint>

uint8_t IoRead(uint16_t address);
void IoWrite(uint16_t address, uint8_t value);
