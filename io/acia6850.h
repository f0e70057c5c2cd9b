// The 6850 ACIA at 0xFE08 (control when written, status when read) and
// 0xFE09 (data), repeating through 0xFE08-0xFE0F. Its serial side goes
// through the serial ULA to the cassette (io/serial_ula.h); the tape deck
// (storage/tape_deck.h) puts what comes off the tape into it and takes what
// the processor writes.
#pragma once
#include <cstdint>

struct Machine;

// The status register's bits.
enum : uint8_t {
  kAciaReceiveFull = 0x01,    // RDRF: a byte in the receive data register
  kAciaTransmitEmpty = 0x02,  // TDRE: the transmit data register may be written
  kAciaCarrierLost = 0x04,    // DCD
  kAciaIrq = 0x80,            // the IRQ output
};

struct Acia6850 {
  uint8_t status;   // as read at 0xFE08
  uint8_t control;  // last value written to 0xFE08
  uint8_t data;     // the data register: the last byte written or received
};

void InitAcia(Acia6850& a);
void ResetAcia(Acia6850& a);  // power-up and Break

// The processor's side: 0xFE08 and 0xFE09.
inline uint8_t AciaReadStatus(const Acia6850& a) {
  return a.status;
}
uint8_t AciaReadData(Acia6850& a);
inline void AciaWriteControl(Acia6850& a, uint8_t value) {
  a.control = value;
}
void AciaWriteData(Acia6850& a, uint8_t value);

// The serial side: a byte received, the transmit register free again, the
// carrier detect.
void AciaReceive(Acia6850& a, uint8_t byte);
void AciaTransmitReady(Acia6850& a);
void AciaCarrierDetect(Acia6850& a);

// The registers as the I/O page decodes them, with the cassette wired to
// them: a control value may start or end a tape process, a data write
// records a byte, a data read lets the next byte come.
uint8_t AciaRead(Machine& m, uint16_t address);
void AciaWrite(Machine& m, uint16_t address, uint8_t value);
