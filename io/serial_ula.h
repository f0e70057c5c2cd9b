// The serial ULA's control register at 0xFE10-0xFE17 (write-only): bits 2-0
// the transmit rate, 5-3 the receive rate, bit 6 the RS423 port (1) or the
// cassette (0) on the ACIA's serial side, bit 7 the cassette motor relay.
// Not modelled: the rates (the ACIA's divider picks the tape's), the RS423
// side and the tape tones (storage/tape_deck.h has the tape as bytes).
#pragma once
#include <cstdint>

struct Machine;

struct SerialUla {
  uint8_t control;
};

inline bool SerialUlaMotorOn(const SerialUla& u) {
  return u.control & 0x80;
}
inline bool SerialUlaCassette(const SerialUla& u) {
  return !(u.control & 0x40);
}

// A write to the control register: the motor relay to the tape deck.
void SerialUlaWrite(Machine& m, uint8_t value);

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveSerialUla(const SerialUla& u, StateWriter& w);
bool LoadSerialUla(SerialUla& u, StateReader& r);
