// Operating-system images built byte by byte in a test, and a machine on
// its own started on one.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/interrupts.h"
#include "core/machine.h"

// A 16 KB image for C000-FFFF, addressed by its place in the address space.
struct OsImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16384, 0xEA);  // NOPs
  void Put(uint16_t address, std::initializer_list<uint8_t> code) {
    for (uint8_t b : code) bytes[(address++) - 0xC000] = b;
  }
  void Vector(uint16_t vector, uint16_t target) {
    bytes[vector - 0xC000] = static_cast<uint8_t>(target);
    bytes[vector + 1 - 0xC000] = static_cast<uint8_t>(target >> 8);
  }
};

// The test operating system: its reset routine counts restarts at 0x70
// (cleared by power-up, kept by Break), stores 0x42 at 0x2000 and spins.
// IRQ and NMI handlers count entries at 0x71 and 0x72 and return.
inline OsImage CountingOs() {
  OsImage os;
  os.Put(0xC000, {0x78,                // SEI
                  0xA2, 0xFF, 0x9A,    // LDX #&FF: TXS
                  0xE6, 0x70,          // INC &70
                  0xA9, 0x42,          // LDA #&42
                  0x8D, 0x00, 0x20,    // STA &2000
                  0x4C, 0x0B, 0xC0});  // C00B: JMP &C00B
  os.Put(0xC100, {0xE6, 0x71, 0x40});  // IRQ: INC &71: RTI
  os.Put(0xC110, {0xE6, 0x72, 0x40});  // NMI: INC &72: RTI
  os.Vector(0xFFFC, 0xC000);
  os.Vector(0xFFFE, 0xC100);
  os.Vector(0xFFFA, 0xC110);
  return os;
}

// The image in a machine at start-up, as the configuration's MOS line puts
// it there, and the power-up.
inline void BootMachine(Machine& m, const OsImage& os) {
  InitMachine(m, 1);
  std::memcpy(m.memory_map.ram + 0xC000, os.bytes.data(), os.bytes.size());
  m.memory_map.mos_loaded = true;
  PowerUpMachine(m);
}
