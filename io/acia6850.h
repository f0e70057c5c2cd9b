// The 6850 ACIA at 0xFE08 (control when written, status when read) and
// 0xFE09 (data), repeating through 0xFE08-0xFE0F. Its serial side goes
// through the serial ULA to the cassette (io/serial_ula.h); the tape deck
// (storage/tape_deck.h) puts what comes off the tape into it and takes what
// the processor writes.
//
// The chip holds its IRQ output low while a condition it flags is enabled
// and not yet served: a received byte (RDRF) or an overrun with receive
// interrupts on (control bit 7), a carrier detect edge likewise, the
// transmit register empty (TDRE) with transmit interrupts on (control bits
// 6-5 = 01). A data read clears RDRF, a data write TDRE; the carrier detect
// and overrun interrupts need the status read first and then the data. A
// byte that arrives while the last is unread is lost and sets the overrun
// bit, which shows once the byte before it has been read. The IRQ line
// follows status bit 7, as it follows the VIAs' IFR bit 7.
#pragma once
#include <cstdint>

struct Machine;

// The status register's bits.
enum : uint8_t {
  kAciaReceiveFull = 0x01,    // RDRF: a byte in the receive data register
  kAciaTransmitEmpty = 0x02,  // TDRE: the transmit data register may be written
  kAciaCarrierLost = 0x04,    // DCD
  kAciaClearToSend = 0x08,    // CTS (low on the Model B's cassette side)
  kAciaFramingError = 0x10,
  kAciaOverrun = 0x20,  // OVRN
  kAciaParityError = 0x40,
  kAciaIrq = 0x80,  // the IRQ output
};

// The control register's bits.
enum : uint8_t {
  kAciaDivider = 0x03,  // 00 divide by 1, 01 by 16, 10 by 64, 11 master reset
  kAciaMasterReset = 0x03,
  kAciaTransmitControl =
      0x60,  // 00 RTS low, 01 RTS low + transmit interrupt, 10 RTS high, 11 break
  kAciaTransmitInterrupt = 0x20,
  kAciaReceiveInterrupt = 0x80,
};

// Flags are bytes holding 0 or 1.
struct Acia6850 {
  uint8_t status;         // as read at 0xFE08; bit 7 the IRQ output
  uint8_t control;        // last value written to 0xFE08
  uint8_t receive_data;   // RDR
  uint8_t transmit_data;  // TDR: the last byte written
  uint8_t carrier_lost;   // the DCD input (1: no carrier)
  uint8_t carrier_irq;    // DCD rose: flagged until the status and then the data are read
  uint8_t status_read;    // the status was read with DCD's or the overrun's flag up
  uint8_t overrun_due;    // a byte was lost: OVRN shows once the byte before it is read
};

void InitAcia(Acia6850& a);
// Break and power-up: the status cleared, as a master reset does (the DCD
// input stays as it is).
void ResetAcia(Acia6850& a);

inline bool AciaIrq(const Acia6850& a) {
  return a.status & kAciaIrq;
}
// A received byte or carrier detect the processor has not yet taken.
inline bool AciaReceiverHeld(const Acia6850& a) {
  return (a.status & kAciaReceiveFull) || a.carrier_irq;
}

// The processor's side: 0xFE08 and 0xFE09.
uint8_t AciaReadStatus(Acia6850& a);
uint8_t AciaReadData(Acia6850& a);
// What a read of the status (reg 0) or the data (1) would return, without
// its effect (the clearing sequence moved on, the byte taken).
uint8_t AciaPeek(const Acia6850& a, int reg);
void AciaWriteControl(Acia6850& a, uint8_t value);
void AciaWriteData(Acia6850& a, uint8_t value);

// The serial side: a byte received, the transmit register free again, the
// DCD input.
void AciaReceive(Acia6850& a, uint8_t byte);
void AciaTransmitReady(Acia6850& a);
void AciaSetCarrierLost(Acia6850& a, bool lost);
// Status bit 7 and the DCD bit worked out again (a record set by hand).
void AciaRefresh(Acia6850& a);

// The registers as the I/O page decodes them, with the cassette wired to
// them: a control value may start or end a tape process, a data write
// records a byte, a data read lets the next byte come.
uint8_t AciaRead(Machine& m, uint16_t address);
void AciaWrite(Machine& m, uint16_t address, uint8_t value);

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveAcia(const Acia6850& a, StateWriter& w);
bool LoadAcia(Acia6850& a, StateReader& r);
