// The serial ULA's control register, with the cassette motor relay wired to
// the tape deck.
#include "io/serial_ula.h"

#include "core/machine.h"
#include "core/state_io.h"

void SerialUlaWrite(Machine& m, uint8_t value) {
  m.serial_ula.control = value;
  TapeMotorWrite(m, value);
}

void SaveSerialUla(const SerialUla& u, StateWriter& w) {
  SaveRecordBytes(u, w);
}

bool LoadSerialUla(SerialUla& u, StateReader& r) {
  return LoadRecordBytes(u, r);
}
