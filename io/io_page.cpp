#include "io/io_page.h"

#include "core/memory.h"

// TODO(io)
uint8_t IoRead(uint16_t address) { return io_image[address & 0xFF]; }
void IoWrite(uint16_t address, uint8_t value) { io_image[address & 0xFF] = value; }
