// The 6850 ACIA's registers and its IRQ output.
#include "io/acia6850.h"

#include "core/machine.h"
#include "core/state_io.h"

// Rebuilds the status from its three stored bits (RDRF, TDRE, OVRN) and works out DCD and IRQ
// afresh, so whatever changes a stored bit, the control or the carrier flags must call this
// afterwards. With control 0x80 and status 0x01 the result is 0x81.
void AciaRefresh(Acia6850& a) {
  uint8_t s = a.status & (kAciaReceiveFull | kAciaTransmitEmpty | kAciaOverrun);
  if (a.carrier_lost || a.carrier_irq) s |= kAciaCarrierLost;
  const bool receive = (a.control & kAciaReceiveInterrupt) &&
                       ((s & (kAciaReceiveFull | kAciaOverrun)) || a.carrier_irq);
  const bool transmit =
      (a.control & kAciaTransmitControl) == kAciaTransmitInterrupt && (s & kAciaTransmitEmpty);
  if (receive || transmit) s |= kAciaIrq;
  a.status = s;
}

void InitAcia(Acia6850& a) {
  a = Acia6850{};
}

namespace {

// Leaves control and carrier_lost alone. TDRE is cleared too and comes back only through
// AciaTransmitReady; the caller refreshes to bring DCD back.
void MasterReset(Acia6850& a) {
  a.status = 0;
  a.carrier_irq = 0;
  a.status_read = 0;
  a.overrun_due = 0;
}

}  // namespace

void ResetAcia(Acia6850& a) {
  MasterReset(a);
  AciaRefresh(a);
}

uint8_t AciaReadStatus(Acia6850& a) {
  // Only a read that finds a flag up counts, so an earlier status read can't acknowledge a later
  // carrier edge.
  if (a.carrier_irq || (a.status & kAciaOverrun)) a.status_read = 1;
  return a.status;
}

uint8_t AciaPeek(const Acia6850& a, int reg) {
  return (reg & 1) ? a.receive_data : a.status;
}

uint8_t AciaReadData(Acia6850& a) {
  // If B arrives while A is unread, the first read returns A and raises OVRN; the second returns A
  // again and clears both bits.
  if (a.overrun_due) {
    // The byte before the lost one is taken: the overrun shows, and the
    // receive register stays full until it is read again.
    a.overrun_due = 0;
    a.status |= kAciaOverrun;
  } else {
    a.status &= ~(kAciaReceiveFull | kAciaOverrun);
  }
  if (a.status_read) a.carrier_irq = 0;
  a.status_read = 0;
  AciaRefresh(a);
  return a.receive_data;
}

void AciaWriteControl(Acia6850& a, uint8_t value) {
  a.control = value;
  if ((value & kAciaDivider) == kAciaMasterReset) MasterReset(a);
  AciaRefresh(a);
}

void AciaWriteData(Acia6850& a, uint8_t value) {
  a.transmit_data = value;
  a.status &= ~kAciaTransmitEmpty;
  AciaRefresh(a);
}

void AciaReceive(Acia6850& a, uint8_t byte) {
  // A master reset held, or no carrier, keeps the receiver idle.
  if ((a.control & kAciaDivider) == kAciaMasterReset || a.carrier_lost) return;
  if (a.status & kAciaReceiveFull) {
    a.overrun_due = 1;  // the byte is lost
  } else {
    a.receive_data = byte;
    a.status |= kAciaReceiveFull;
  }
  AciaRefresh(a);
}

void AciaTransmitReady(Acia6850& a) {
  a.status |= kAciaTransmitEmpty;
  AciaRefresh(a);
}

void AciaSetCarrierLost(Acia6850& a, bool lost) {
  // Only the change from 0 to 1 flags an interrupt. The carrier's return doesn't clear it, so DCD
  // stays set until served.
  if (lost && !a.carrier_lost) a.carrier_irq = 1;
  a.carrier_lost = lost;
  AciaRefresh(a);
}

uint8_t AciaRead(Machine& m, uint16_t address) {
  if ((address & 1) == 0) return AciaReadStatus(m.acia);
  // The register is emptied before the deck is told, so a byte delivered then would not count as
  // an overrun.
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

void SaveAcia(const Acia6850& a, StateWriter& w) {
  SaveRecordBytes(a, w);
}

bool LoadAcia(Acia6850& a, StateReader& r) {
  return LoadRecordBytes(a, r) && a.carrier_lost <= 1 && a.carrier_irq <= 1 && a.status_read <= 1 &&
         a.overrun_due <= 1;
}
