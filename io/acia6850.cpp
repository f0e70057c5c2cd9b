// The 6850 ACIA's registers. A data access clears the receive, transmit,
// carrier and interrupt bits together; the tape deck sets them.
#include "io/acia6850.h"

#include "core/machine.h"

namespace {

constexpr uint8_t kKeptOnDataAccess = 0x78;
constexpr uint8_t kStatusReceived = kAciaIrq | kAciaReceiveFull;
constexpr uint8_t kStatusTransmitReady = kAciaIrq | kAciaTransmitEmpty;
constexpr uint8_t kStatusCarrierDetect = kAciaIrq | kAciaCarrierLost;

}  // namespace

void InitAcia(Acia6850& a) {
  a = Acia6850{};
}

void ResetAcia(Acia6850& a) {
  a.status = 0;
}

uint8_t AciaReadData(Acia6850& a) {
  a.status &= kKeptOnDataAccess;
  return a.data;
}

void AciaWriteData(Acia6850& a, uint8_t value) {
  a.status &= kKeptOnDataAccess;
  a.data = value;
}

void AciaReceive(Acia6850& a, uint8_t byte) {
  a.data = byte;
  a.status = kStatusReceived;
}

void AciaTransmitReady(Acia6850& a) {
  a.status = kStatusTransmitReady;
}

void AciaCarrierDetect(Acia6850& a) {
  a.status = kStatusCarrierDetect;
}

uint8_t AciaRead(Machine& m, uint16_t address) {
  if ((address & 1) == 0) return AciaReadStatus(m.acia);
  const uint8_t value = AciaReadData(m.acia);
  TapeDataTaken(m.tape_deck);
  return value;
}

void AciaWrite(Machine& m, uint16_t address, uint8_t value) {
  if ((address & 1) == 0) {
    AciaWriteControl(m.acia, value);
    TapeAciaControl(m, value);
  } else {
    AciaWriteData(m.acia, value);
    TapeAciaData(m, value);
  }
}
