// The serial ULA's control register, with the cassette motor relay wired to
// the tape deck.
#include "io/serial_ula.h"

#include "core/machine.h"

void SerialUlaWrite(Machine& m, uint8_t value) {
  m.serial_ula.control = value;
  TapeMotorWrite(m, value);
}
