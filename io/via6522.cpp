// 6522 VIA model shared by the system and user VIAs. The register bytes live
// in io_image; the counters are kept in CPU cycles so the per-step countdown is
// a subtraction and a comparison per timer.
#include "io/via6522.h"

#include "core/machine.h"

namespace {

bool TraceInterrupts(const Machine& m) {
  return m.trace.tracing && m.trace.options.interrupts;
}

const char* ViaTag(const Via6522& via) {
  return via.is_system ? "S" : "U";
}
const char* ViaName(const Via6522& via) {
  return via.is_system ? "System" : "User";
}

// PB7, the timer 1 output: the system VIA drives it into what port B reads,
// the user VIA into its port B image.
uint8_t& Pb7Byte(Machine& m, Via6522& via) {
  return via.is_system ? via.port_b_input : ViaRegisters(m, via)[0];
}

// Reading or writing port B clears CB1, and CB2 unless it is in an
// independent-interrupt mode (PCR bits 7-5 = 001 or 011).
void ClearPortBFlags(uint8_t* r) {
  uint8_t mask = kViaCB1;
  uint8_t cb2 = r[kViaPCR] & 0xE0;
  if (cb2 != 0x20 && cb2 != 0x60) mask |= kViaCB2;
  r[kViaIFR] &= ~mask;
}

// Port A likewise for CA1 and CA2 (PCR bits 3-1 = 001 or 011).
void ClearPortAFlags(uint8_t* r) {
  uint8_t mask = kViaCA1;
  uint8_t ca2 = r[kViaPCR] & 0x0E;
  if (ca2 != 0x02 && ca2 != 0x06) mask |= kViaCA2;
  r[kViaIFR] &= ~mask;
}

uint32_t Latch1(const uint8_t* r) {
  return r[kViaT1LH] * 256u + r[kViaT1LL];
}

void Timer1TimedOut(Machine& m, Via6522& via) {
  uint8_t* r = ViaRegisters(m, via);
  via.t1_armed = false;
  via.t1_event = true;
  via.t1_timeouts += 1;
  if (r[kViaACR] & 0x40) {
    // Free-running: the overshoot below zero is carried into the new period.
    uint32_t latch = Latch1(r);
    uint32_t period = 2 * latch + 4;
    via.t1_loads += 1;
    via.t1_counter += period;
    via.t1_armed = true;
    if (TraceInterrupts(m)) TraceLinef(m, "VIA %sT1 reloaded: %5d", ViaTag(via), int(latch));
    if (r[kViaACR] & 0x80) Pb7Byte(m, via) ^= 0x80;
    // A step longer than a whole period (a latch of 0-3 against a long
    // instruction) leaves the counter at or below zero: the periods the step
    // covered are taken too, so the timer keeps running (below zero it would
    // not reach zero again for 2^32 cycles).
    while (static_cast<int32_t>(via.t1_counter) <= 0) {
      via.t1_counter += period;
      via.t1_loads += 1;
      if (r[kViaACR] & 0x80) Pb7Byte(m, via) ^= 0x80;
    }
  } else {
    if (r[kViaACR] & 0x80) Pb7Byte(m, via) |= 0x80;
    if (TraceInterrupts(m)) TraceLinef(m, "%s VIA T1 timed out", ViaName(via));
  }
}

void Timer2TimedOut(Machine& m, Via6522& via) {
  via.t2_armed = false;
  via.t2_event = true;
  via.t2_timeouts += 1;
  if (TraceInterrupts(m)) TraceLinef(m, "%s VIA T2 timed out", ViaName(via));
}

// A counter reaches or passes zero in this step exactly when the step's cycles
// are at least what was left: the new value is then 0 or has wrapped above
// the old one.
inline bool CountDown(uint32_t& counter, uint32_t cycles) {
  uint32_t old = counter;
  counter = old - cycles;
  return cycles >= old;
}

void ResetStatistics(Via6522& via) {
  via.t1_timeouts = via.t2_timeouts = via.t1_loads = via.t2_loads = 0;
  via.t1_timeouts_last = via.t2_timeouts_last = via.t1_loads_last = via.t2_loads_last = 0;
}

void SnapshotStatistics(Via6522& via) {
  via.t1_timeouts_last = via.t1_timeouts;
  via.t1_loads_last = via.t1_loads;
  via.t2_timeouts_last = via.t2_timeouts;
  via.t2_loads_last = via.t2_loads;
  via.t1_timeouts = via.t1_loads = via.t2_timeouts = via.t2_loads = 0;
}

}  // namespace

void InitVias(Machine& m) {
  m.system_via = Via6522{};
  m.system_via.base = 0xFE40;
  m.system_via.is_system = true;
  m.user_via = Via6522{};
  m.user_via.base = 0xFE60;
  ResetStatistics(m.system_via);
  ResetStatistics(m.user_via);
  m.via_clock = ViaClock{};
}

void ViaSync(Machine& m) {
  ViaClock& clock = m.via_clock;
  if (clock.pending != 0) {
    ViaCountDown(m, static_cast<int>(clock.pending));
    clock.pending = 0;
  }
  uint32_t h = m.system_via.t1_counter;
  for (uint32_t c : {m.system_via.t2_counter, m.user_via.t1_counter, m.user_via.t2_counter})
    if (c < h) h = c;
  clock.horizon = h;
}

void ViaRefreshIrqBit(Machine& m, Via6522& via) {
  uint8_t* r = ViaRegisters(m, via);
  if (r[kViaIFR] & r[kViaIER] & 0x7F)
    r[kViaIFR] |= kViaIrq;
  else
    r[kViaIFR] &= ~kViaIrq;
}

// Only the counter registers need the lazily counted cycles: until the
// horizon no timer times out, so nothing else can tell them apart. For an
// access of the processor, pending already runs to the cycle the access
// begins on (see ViaClock), so ViaSync brings the counters to that cycle.
uint8_t ViaRead(Machine& m, Via6522& via, int reg) {
  uint8_t* r = ViaRegisters(m, via);
  switch (reg & 15) {
    case kViaORB: ClearPortBFlags(r); return via.is_system ? via.port_b_input : r[kViaORB];
    case kViaORA: ClearPortAFlags(r); return r[kViaORA];
    case kViaT1CL:
      ViaSync(m);
      r[kViaIFR] &= ~kViaT1;
      return ViaCounterLow(via.t1_counter);
    case kViaT1CH: ViaSync(m); return ViaCounterHigh(via.t1_counter);
    case kViaT2CL:
      ViaSync(m);
      r[kViaIFR] &= ~kViaT2;
      return ViaCounterLow(via.t2_counter);
    case kViaT2CH: ViaSync(m); return ViaCounterHigh(via.t2_counter);
    case kViaIER: return r[kViaIER] & 0x7F;
    default: return r[reg & 15];
  }
}

void ViaWrite(Machine& m, Via6522& via, int reg, uint8_t value) {
  uint8_t* r = ViaRegisters(m, via);
  switch (reg & 15) {
    case kViaORB:
      ClearPortBFlags(r);
      // The user port has nothing behind it; the system VIA drives the latch.
      if (via.is_system) SystemViaPortBWrite(m, value);
      break;
    case kViaORA:
      ClearPortAFlags(r);
      if (via.is_system) PortAWrite(m, value);
      break;
    case kViaT1CL:
    case kViaT1LL: r[kViaT1LL] = value; break;
    case kViaT1CH: {
      ViaSync(m);  // the other counters count on from their own values
      r[kViaT1LH] = value;
      r[kViaIFR] &= ~kViaT1;
      uint32_t latch = Latch1(r);
      via.t1_counter = 2 * latch + 4;
      via.t1_armed = true;
      via.t1_loads += 1;
      Pb7Byte(m, via) &= 0x7F;
      if (TraceInterrupts(m)) TraceLinef(m, "VIA %sT1 loaded: %5d", ViaTag(via), int(latch));
      ViaSync(m);  // the load moves the horizon
      break;
    }
    case kViaT1LH:
      r[kViaT1LH] = value;
      r[kViaIFR] &= ~kViaT1;
      break;
    case kViaT2CL: r[kViaT2CL] = value; break;
    case kViaT2CH: {
      ViaSync(m);
      r[kViaT2CH] = value;
      r[kViaIFR] &= ~kViaT2;
      uint32_t latch = value * 256u + r[kViaT2CL];
      via.t2_counter = 2 * latch + 4;
      via.t2_armed = true;
      via.t2_loads += 1;
      if (TraceInterrupts(m)) TraceLinef(m, "VIA %sT2 loaded: %5d", ViaTag(via), int(latch));
      ViaSync(m);
      break;
    }
    case kViaIFR:
      r[kViaIFR] &= ~value;
      ViaRefreshIrqBit(m, via);
      break;
    case kViaIER:
      if (value & 0x80)
        r[kViaIER] |= value;
      else
        r[kViaIER] &= ~value;
      r[kViaIER] &= 0x7F;
      ViaRefreshIrqBit(m, via);
      break;
    case kViaORAnh:
      if (via.is_system)
        PortAWrite(m, value);
      else
        r[kViaORA] = value;
      break;
    default: r[reg & 15] = value; break;  // DDRB, DDRA, SR, ACR, PCR
  }
}

void ViaCountDown(Machine& m, int cycles) {
  Via6522& system_via = m.system_via;
  Via6522& user_via = m.user_via;
  uint32_t c = static_cast<uint32_t>(cycles);
  if (CountDown(system_via.t1_counter, c) && system_via.t1_armed && !system_via.t1_disabled)
    Timer1TimedOut(m, system_via);
  if (CountDown(user_via.t1_counter, c) && user_via.t1_armed && !user_via.t1_disabled)
    Timer1TimedOut(m, user_via);
  // Timer 2 in pulse-counting mode (ACR bit 5) has no pulses on PB6 here.
  if (CountDown(system_via.t2_counter, c) && system_via.t2_armed && !system_via.t2_disabled &&
      !(ViaRegisters(m, system_via)[kViaACR] & 0x20))
    Timer2TimedOut(m, system_via);
  if (CountDown(user_via.t2_counter, c) && user_via.t2_armed && !user_via.t2_disabled &&
      !(ViaRegisters(m, user_via)[kViaACR] & 0x20))
    Timer2TimedOut(m, user_via);
}

void ViaSnapshotStatistics(Machine& m) {
  SnapshotStatistics(m.system_via);
  SnapshotStatistics(m.user_via);
}

void ResetViasPowerUp(Machine& m) {
  ViaSync(m);
  m.system_via.t1_counter = 0xFFFF;
  ViaRegisters(m, m.system_via)[kViaIER] = 0;
  m.peripherals.addressable_latch = 0;
  ViaSync(m);
}

void ResetViasBreak(Machine& m) {
  ViaSync(m);
  for (Via6522* via : {&m.system_via, &m.user_via}) {
    via->t1_armed = via->t2_armed = false;
    via->t1_disabled = via->t2_disabled = false;
    via->t1_event = via->t2_event = false;
    via->t1_timeouts_last = via->t2_timeouts_last = 0;
    ViaRegisters(m, *via)[kViaIFR] = 0;
  }
  ViaRegisters(m, m.system_via)[kViaACR] = 0x20;
  m.system_via.t2_counter = 100;
  ViaRegisters(m, m.user_via)[kViaIER] = 0;
  ViaRegisters(m, m.user_via)[kViaORB] = 0xFF;
  ViaSync(m);
}
