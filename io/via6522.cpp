// 6522 VIA model shared by the system and user VIAs. The register bytes live
// in io_image; the timers are the cycle and value they were loaded with, so
// nothing here runs per instruction: ViaSync serves what falls due when the
// VIA clock reaches it.
#include "io/via6522.h"

#include "core/machine.h"
#include "core/state_io.h"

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

uint64_t Now(Machine& m) {
  return ViaNow(m);
}

uint16_t Latch1(const uint8_t* r) {
  return static_cast<uint16_t>(r[kViaT1LH] << 8 | r[kViaT1LL]);
}

// The counter as loaded with `start` at `base`, in cycle v.
uint16_t CounterAt(uint64_t base, uint16_t start, uint64_t v) {
  if (v < base) return 0xFFFF;  // the time-out cycle before a free-running reload
  return static_cast<uint16_t>(start - static_cast<uint16_t>(v - base));
}

// The first cycle after v at which the counter loaded with `start` at `base`
// reads 0xFFFF.
uint64_t NextWrap(uint64_t base, uint16_t start, uint64_t v) {
  uint64_t c = base + start + 1;
  if (c <= v) c += ((v - c) / 65536 + 1) * 65536;
  return c;
}

bool Timer2Counting(const uint8_t* r) {
  return !(r[kViaACR] & 0x20);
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
void ClearPortAFlags(Machine& m, Via6522& via, uint8_t* r) {
  uint8_t mask = kViaCA1;
  uint8_t ca2 = r[kViaPCR] & 0x0E;
  if (ca2 != 0x02 && ca2 != 0x06) mask |= kViaCA2;
  r[kViaIFR] &= ~mask;
  if (mask & kViaCA2) ViaPortChanged(m, via, ViaPortChange::kCa2Cleared);
}

// CA2 / CB2 in the handshake (100) or pulse (101) output modes go low on a
// port access; a pulse lasts one cycle, so it is over before anything can
// look. `shift` is 1 for CA2, 5 for CB2 (the mode's place in PCR).
void HandshakeAccess(Via6522& via, const uint8_t* r, int shift, uint8_t out_bit) {
  const int mode = (r[kViaPCR] >> shift) & 7;
  if (mode == 4) via.line_out &= ~out_bit;
}

uint8_t PortBPins(const Via6522& via, const uint8_t* r) {
  uint8_t pins =
      static_cast<uint8_t>((r[kViaORB] & r[kViaDDRB]) | (via.port_b_input & ~r[kViaDDRB]));
  if ((r[kViaACR] & 0x80) && (r[kViaDDRB] & 0x80)) pins = (pins & 0x7F) | via.pb7;
  return pins;
}

uint8_t ReadPortB(const Via6522& via, const uint8_t* r) {
  uint8_t pins = PortBPins(via, r);
  if (r[kViaACR] & 0x02) {  // input bits as latched at the CB1 edge
    const uint8_t inputs = static_cast<uint8_t>(~r[kViaDDRB]);
    pins = static_cast<uint8_t>((pins & ~inputs) | (via.irb_latch & inputs));
  }
  return pins;
}

uint8_t ReadPortA(const Machine& m, const Via6522& via, const uint8_t* r) {
  return (r[kViaACR] & 0x01) ? via.ira_latch : ViaPortAPins(m, via);
}

// The statistics counts wrap rather than overflow, whatever a restored
// state or a long catch-up brings (they feed only the overlay's figures).
void AddCount(int32_t& count, uint64_t n) {
  count = static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(n));
}

// ---- The shift register ----

int SrMode(const uint8_t* r) {
  return (r[kViaACR] >> 2) & 7;
}

// VIA cycles per bit: under T2 a CB1 half-period is T2L-L + 2 cycles; under
// phi2 a bit takes two cycles.
uint64_t SrPeriod(const uint8_t* r) {
  switch (SrMode(r)) {
    case 1:
    case 4:
    case 5: return 2 * (uint64_t{r[kViaT2CL]} + 2);
    case 2:
    case 6: return 2;
    default: return 0;  // off, or clocked by CB1 from outside
  }
}

// Shifts due by cycle v. In: CB2 into bit 0 (nothing drives CB2 on either
// VIA, so its level is what line_in holds). Out: bit 7 to CB2 and round to
// bit 0, so eight shifts give the byte back. Mode 4 never stops or flags;
// the others stop and flag after 8.
void SrCatchUp(Via6522& via, uint8_t* r, uint64_t v) {
  const int mode = SrMode(r);
  const uint64_t period = SrPeriod(r);
  if (period == 0 || via.sr_next > v) return;
  uint64_t n = (v - via.sr_next) / period + 1;
  const unsigned left = via.sr_count < 8 ? 8u - via.sr_count : 0u;
  if (mode != 4 && n > left) n = left;
  uint8_t sr = r[kViaSR];
  if (mode >= 4) {
    const int k = static_cast<int>(n % 8);
    sr = static_cast<uint8_t>(sr << k | sr >> ((8 - k) & 7));
    via.line_out = static_cast<uint8_t>((via.line_out & ~0x08) | ((sr & 1) << 3));
  } else {
    const uint8_t cb2 = (via.line_in >> kViaLineCB2) & 1;
    for (uint64_t i = 0; i < n; ++i) sr = static_cast<uint8_t>(sr << 1 | cb2);
  }
  r[kViaSR] = sr;
  via.sr_next += n * period;
  if (mode == 4) return;
  via.sr_count = static_cast<uint8_t>(via.sr_count + n);
  if (via.sr_count >= 8) {
    via.sr_next = kViaNever;
    r[kViaIFR] |= kViaSRFlag;
  }
}

// The cycle the eighth bit lands (when that flags), for the horizon.
uint64_t SrDue(const Via6522& via, const uint8_t* r) {
  if (via.sr_next == kViaNever || SrMode(r) == 4) return kViaNever;
  return via.sr_next + (7 - via.sr_count) * SrPeriod(r);
}

// An SR access in cycle v restarts the count of 8.
void SrAccess(Via6522& via, uint8_t* r, uint64_t v) {
  SrCatchUp(via, r, v);
  r[kViaIFR] &= ~kViaSRFlag;
  via.sr_count = 0;
  const uint64_t period = SrPeriod(r);
  via.sr_next = period ? v + period : kViaNever;
}

// A rising CB1 edge clocks the register in the external modes (3 in, 7
// out, flagging every 8 bits and shifting on) and, shifting in, with it off.
void SrExternalClock(Via6522& via, uint8_t* r) {
  const int mode = SrMode(r);
  if (mode != 0 && mode != 3 && mode != 7) return;
  const uint8_t sr = r[kViaSR];
  if (mode == 7) {
    r[kViaSR] = static_cast<uint8_t>(sr << 1 | sr >> 7);
    via.line_out = static_cast<uint8_t>((via.line_out & ~0x08) | ((sr >> 4) & 0x08));
  } else {
    r[kViaSR] = static_cast<uint8_t>(sr << 1 | ((via.line_in >> kViaLineCB2) & 1));
  }
  if (mode == 0) return;
  if (++via.sr_count >= 8) {
    via.sr_count = 0;
    r[kViaIFR] |= kViaSRFlag;
  }
}

// ---- Timers ----

// A time-out signals (flag, count) when the timer is armed (a write of T1C-H
// arms it; free-running keeps it armed; Break disarms it), unless its debug
// option is on: then an armed one-shot stays armed for the next time its
// counter wraps.
void Timer1TimedOut(Machine& m, Via6522& via, uint8_t* r, uint64_t v) {
  const uint64_t at = via.t1_due;
  const bool free_run = r[kViaACR] & 0x40;
  const bool signals = via.t1_armed && !via.t1_disabled;
  if (signals) {
    AddCount(via.t1_timeouts, 1);
    r[kViaIFR] |= kViaT1;
  }
  if (free_run) {
    // The latch is loaded in the cycle after the 0xFFFF.
    if (r[kViaACR] & 0x80) via.pb7 ^= 0x80;
    const uint16_t latch = Latch1(r);
    via.t1_base = at + 1;
    via.t1_start = latch;
    via.t1_due = at + latch + 2;
    AddCount(via.t1_loads, 1);
    if (TraceInterrupts(m)) TraceLinef(m, "VIA %sT1 reloaded: %5d", ViaTag(via), int(latch));
  } else if (signals) {
    if (r[kViaACR] & 0x80) via.pb7 = 0x80;
    if (TraceInterrupts(m)) TraceLinef(m, "%s VIA T1 timed out", ViaName(via));
    via.t1_armed = false;
    via.t1_due = kViaNever;
  } else {
    via.t1_due = via.t1_armed ? at + 65536 * ((v - at) / 65536 + 1) : kViaNever;
  }
}

// Whole free-running periods of a catch-up far behind (a restored state, a
// long pause) taken at once: the same counts and PB7 as one by one.
void SkipTimer1Periods(Via6522& via, const uint8_t* r, uint64_t v) {
  const uint64_t period = uint64_t{Latch1(r)} + 2;
  if (!(r[kViaACR] & 0x40) || via.t1_due > v || v - via.t1_due < 4 * period) return;
  const uint64_t n = (v - via.t1_due) / period - 1;
  via.t1_due += n * period;
  via.t1_base += n * period;
  via.t1_start = Latch1(r);
  AddCount(via.t1_loads, n);
  if (via.t1_armed && !via.t1_disabled) AddCount(via.t1_timeouts, n);
  if ((r[kViaACR] & 0x80) && (n & 1)) via.pb7 ^= 0x80;
}

void Timer2TimedOut(Machine& m, Via6522& via, uint8_t* r, uint64_t v) {
  if (via.t2_disabled) {
    via.t2_due += 65536 * ((v - via.t2_due) / 65536 + 1);
    return;
  }
  via.t2_armed = false;
  via.t2_due = kViaNever;
  AddCount(via.t2_timeouts, 1);
  r[kViaIFR] |= kViaT2;
  if (TraceInterrupts(m)) TraceLinef(m, "%s VIA T2 timed out", ViaName(via));
}

// Timer 1's next cycle that matters: every 0xFFFF while free-running, the
// first while a one-shot is armed.
void ScheduleTimer1(Via6522& via, const uint8_t* r, uint64_t v) {
  if ((r[kViaACR] & 0x40) || via.t1_armed)
    via.t1_due = NextWrap(via.t1_base, via.t1_start, v);
  else
    via.t1_due = kViaNever;
}

void ScheduleTimer2(Via6522& via, const uint8_t* r, uint64_t v) {
  via.t2_due =
      (via.t2_armed && Timer2Counting(r)) ? NextWrap(via.t2_base, via.t2_start, v) : kViaNever;
}

void ServeVia(Machine& m, Via6522& via, uint64_t v) {
  uint8_t* r = ViaRegisters(m, via);
  SkipTimer1Periods(via, r, v);
  while (via.t1_due <= v) Timer1TimedOut(m, via, r, v);
  if (via.t2_due <= v) Timer2TimedOut(m, via, r, v);
  if (via.sr_next <= v) SrCatchUp(via, r, v);
}

uint64_t ViaNextDue(const Via6522& via, const uint8_t* r) {
  uint64_t d = via.t1_due < via.t2_due ? via.t1_due : via.t2_due;
  const uint64_t s = SrDue(via, r);
  return s < d ? s : d;
}

// The PCR mode bits of a line: CA1 bit 0, CA2 bits 3-1, CB1 bit 4, CB2 bits 7-5.
bool ActiveEdge(const uint8_t* r, ViaLine line, bool level) {
  const uint8_t pcr = r[kViaPCR];
  switch (line) {
    case kViaLineCA1: return level == bool(pcr & 0x01);
    case kViaLineCB1: return level == bool(pcr & 0x10);
    case kViaLineCA2: return !(pcr & 0x08) && level == bool(pcr & 0x04);
    case kViaLineCB2: return !(pcr & 0x80) && level == bool(pcr & 0x40);
  }
  return false;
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

void InitVia(Via6522& via, uint16_t base, bool is_system) {
  via = Via6522{};
  via.base = base;
  via.is_system = is_system;
  via.t1_due = via.t2_due = via.sr_next = kViaNever;
  via.port_b_input = 0xFF;
  // System CA1 low (no vertical sync) and CA2 low (no key down).
  via.line_in = is_system ? 0x0C : 0x0F;
  via.line_out = 0x0A;
  ResetStatistics(via);
}

}  // namespace

void InitVias(Machine& m) {
  InitVia(m.system_via, kSystemViaBase, true);
  InitVia(m.user_via, kUserViaBase, false);
  m.via_clock = ViaClock{};
  m.via_clock.due = kViaNever;
  ViaSchedule(m);
}

void ViaSchedule(Machine& m) {
  ViaClock& clock = m.via_clock;
  uint64_t d = ViaNextDue(m.system_via, ViaRegisters(m, m.system_via));
  const uint64_t u = ViaNextDue(m.user_via, ViaRegisters(m, m.user_via));
  if (u < d) d = u;
  const uint64_t s = SystemViaNextDue(m);
  if (s < d) d = s;
  clock.due = d;
  // Register accesses see a flag from the start of its VIA cycle d (ViaNow);
  // the interrupt output changes midway through it, at CPU cycle 2d + 1,
  // which is where the run loop's count is brought up to date. With nothing
  // due the clock is still counted in now and then, so pending never wraps.
  constexpr uint64_t kFar = 0x40000000;
  uint64_t ahead = kFar;
  if (d <= clock.now / 2 + kFar) {
    const uint64_t at = 2 * d + 1;
    ahead = at > clock.now ? at - clock.now : 0;
    if (ahead > kFar) ahead = kFar;
  }
  clock.horizon = static_cast<uint32_t>(ahead);
}

namespace {

// The pending cycles counted into now, and what fell due by VIA cycle limit served.
void SyncServing(Machine& m, uint64_t limit) {
  ViaClock& clock = m.via_clock;
  clock.now += clock.pending;
  clock.pending = 0;
  if (clock.due <= limit) {
    ServeVia(m, m.system_via, limit);
    ServeVia(m, m.user_via, limit);
    SystemViaServeDue(m, limit);
    ViaRefreshIrqBit(m, m.system_via);
    ViaRefreshIrqBit(m, m.user_via);
  }
  ViaSchedule(m);
}

}  // namespace

// At a step's end: the flags whose interrupt output has changed by now.
void ViaSync(Machine& m) {
  const uint64_t t = m.via_clock.now + m.via_clock.pending;
  SyncServing(m, t >= 1 ? (t - 1) / 2 : 0);
}

void ViaCountDown(Machine& m, int cycles) {
  ViaClock& clock = m.via_clock;
  clock.pending += static_cast<uint32_t>(cycles);
  if (clock.pending >= clock.horizon) ViaSync(m);
}

uint64_t ViaNow(Machine& m) {
  const uint64_t v = ViaCycleNow(m.via_clock);
  if (m.via_clock.due <= v) SyncServing(m, v);
  return v;
}

void ViaRefreshIrqBit(Machine& m, Via6522& via) {
  uint8_t* r = ViaRegisters(m, via);
  if (r[kViaIFR] & r[kViaIER] & 0x7F)
    r[kViaIFR] |= kViaIrq;
  else
    r[kViaIFR] &= ~kViaIrq;
}

uint16_t ViaTimer1Value(Machine& m, Via6522& via) {
  return CounterAt(via.t1_base, via.t1_start, Now(m));
}

uint16_t ViaTimer2Value(Machine& m, Via6522& via) {
  const uint64_t v = Now(m);
  if (!Timer2Counting(ViaRegisters(m, via))) return via.t2_start;
  return CounterAt(via.t2_base, via.t2_start, v);
}

uint16_t ViaShowTimer(const Machine& m, const Via6522& via, int timer) {
  const uint64_t v = ViaCycleNow(m.via_clock);
  if (timer == 1) return CounterAt(via.t1_base, via.t1_start, v);
  const uint8_t* r = m.memory_map.ram + via.base;
  if (!Timer2Counting(r)) return via.t2_start;
  return CounterAt(via.t2_base, via.t2_start, v);
}

void ViaSetLine(Machine& m, Via6522& via, ViaLine line, bool level) {
  const uint8_t bit = static_cast<uint8_t>(1u << line);
  const bool old = via.line_in & bit;
  if (old == level) return;
  uint8_t* r = ViaRegisters(m, via);
  via.line_in = static_cast<uint8_t>(level ? via.line_in | bit : via.line_in & ~bit);
  if (line == kViaLineCB1 && level) SrExternalClock(via, r);
  if (!ActiveEdge(r, line, level)) {
    ViaRefreshIrqBit(m, via);
    AttendIrqLine(m);
    return;
  }
  static constexpr uint8_t kFlags[4] = {kViaCA1, kViaCA2, kViaCB1, kViaCB2};
  r[kViaIFR] |= kFlags[line];
  if (line == kViaLineCA1) {
    via.ira_latch = ViaPortAPins(m, via);
    if (((r[kViaPCR] >> 1) & 7) == 4) via.line_out |= 0x02;  // handshake: data taken
  } else if (line == kViaLineCB1) {
    via.irb_latch = PortBPins(via, r);
    if (((r[kViaPCR] >> 5) & 7) == 4) via.line_out |= 0x08;
  }
  ViaRefreshIrqBit(m, via);
  AttendIrqLine(m);
}

uint8_t ViaRead(Machine& m, Via6522& via, int reg) {
  const uint64_t v = Now(m);
  uint8_t* r = ViaRegisters(m, via);
  switch (reg & 15) {
    case kViaORB: ClearPortBFlags(r); return ReadPortB(via, r);
    case kViaORA:
      ClearPortAFlags(m, via, r);
      HandshakeAccess(via, r, 1, 0x02);
      return ReadPortA(m, via, r);
    case kViaORAnh: return ReadPortA(m, via, r);
    case kViaT1CL:
      r[kViaIFR] &= ~kViaT1;
      return static_cast<uint8_t>(CounterAt(via.t1_base, via.t1_start, v));
    case kViaT1CH: return static_cast<uint8_t>(CounterAt(via.t1_base, via.t1_start, v) >> 8);
    case kViaT2CL: r[kViaIFR] &= ~kViaT2; return static_cast<uint8_t>(ViaTimer2Value(m, via));
    case kViaT2CH: return static_cast<uint8_t>(ViaTimer2Value(m, via) >> 8);
    case kViaSR: {
      SrCatchUp(via, r, v);
      const uint8_t value = r[kViaSR];
      SrAccess(via, r, v);
      ViaSchedule(m);
      return value;
    }
    case kViaIER: return r[kViaIER] | 0x80;
    case kViaIFR: ViaRefreshIrqBit(m, via); return r[kViaIFR];
    default: return r[reg & 15];  // DDRB, DDRA, latches, ACR, PCR
  }
}

uint8_t ViaPeek(const Machine& m, const Via6522& via, int reg) {
  const uint64_t v = ViaCycleNow(m.via_clock);
  const uint8_t* r = ViaRegisters(m, via);
  switch (reg & 15) {
    case kViaORB: return ReadPortB(via, r);
    case kViaORA:
    case kViaORAnh: return ReadPortA(m, via, r);
    case kViaT1CL: return static_cast<uint8_t>(CounterAt(via.t1_base, via.t1_start, v));
    case kViaT1CH: return static_cast<uint8_t>(CounterAt(via.t1_base, via.t1_start, v) >> 8);
    case kViaT2CL:
    case kViaT2CH: {
      const uint16_t t2 =
          Timer2Counting(r) ? CounterAt(via.t2_base, via.t2_start, v) : via.t2_start;
      return static_cast<uint8_t>((reg & 15) == kViaT2CL ? t2 : t2 >> 8);
    }
    case kViaSR: {
      // The shifts made since the last access, on copies.
      Via6522 copy = via;
      uint8_t registers[16];
      for (int i = 0; i < 16; ++i) registers[i] = r[i];
      SrCatchUp(copy, registers, v);
      return registers[kViaSR];
    }
    case kViaIER: return r[kViaIER] | 0x80;
    case kViaIFR: {
      const uint8_t flags = r[kViaIFR] & 0x7F;
      return (flags & r[kViaIER]) ? flags | kViaIrq : flags;
    }
    default: return r[reg & 15];
  }
}

void ViaWrite(Machine& m, Via6522& via, int reg, uint8_t value) {
  const uint64_t v = Now(m);
  uint8_t* r = ViaRegisters(m, via);
  switch (reg & 15) {
    case kViaORB:
      ClearPortBFlags(r);
      if (((r[kViaPCR] >> 5) & 7) == 4) via.line_out &= ~0x08;
      r[kViaORB] = value;
      ViaPortChanged(m, via, ViaPortChange::kPortB);
      break;
    case kViaDDRB:
      r[kViaDDRB] = value;
      ViaPortChanged(m, via, ViaPortChange::kPortB);
      break;
    case kViaORA:
    case kViaORAnh:
      if ((reg & 15) == kViaORA) {
        ClearPortAFlags(m, via, r);
        HandshakeAccess(via, r, 1, 0x02);
      }
      r[kViaORA] = r[kViaORAnh] = value;  // one ORA; byte 15 shows it too
      ViaPortChanged(m, via, ViaPortChange::kPortA);
      break;
    case kViaDDRA:
      r[kViaDDRA] = value;
      ViaPortChanged(m, via, ViaPortChange::kPortA);
      break;
    case kViaT1CL:
    case kViaT1LL: r[kViaT1LL] = value; break;
    case kViaT1CH: {
      r[kViaT1LH] = value;
      r[kViaIFR] &= ~kViaT1;
      const uint16_t latch = Latch1(r);
      via.t1_base = v + 1;
      via.t1_start = latch;
      via.t1_armed = true;
      AddCount(via.t1_loads, 1);
      via.pb7 = 0;  // low until the time-out (one-shot) or the first inversion
      ScheduleTimer1(via, r, v);
      if (TraceInterrupts(m)) TraceLinef(m, "VIA %sT1 loaded: %5d", ViaTag(via), int(latch));
      ViaSchedule(m);
      break;
    }
    case kViaT1LH:
      r[kViaT1LH] = value;
      r[kViaIFR] &= ~kViaT1;
      break;
    case kViaT2CL: r[kViaT2CL] = value; break;
    case kViaT2CH: {
      r[kViaT2CH] = value;
      r[kViaIFR] &= ~kViaT2;
      const uint16_t latch = static_cast<uint16_t>(value << 8 | r[kViaT2CL]);
      via.t2_base = v + 1;
      via.t2_start = latch;
      via.t2_armed = true;
      AddCount(via.t2_loads, 1);
      ScheduleTimer2(via, r, v);
      if (TraceInterrupts(m)) TraceLinef(m, "VIA %sT2 loaded: %5d", ViaTag(via), int(latch));
      ViaSchedule(m);
      break;
    }
    case kViaSR:
      SrCatchUp(via, r, v);
      r[kViaSR] = value;
      SrAccess(via, r, v);
      ViaSchedule(m);
      break;
    case kViaACR: {
      SrCatchUp(via, r, v);
      const uint8_t old = r[kViaACR];
      // Timer 2 between counting cycles and counting pulses keeps its value.
      if ((old ^ value) & 0x20) {
        const uint16_t t2 =
            Timer2Counting(r) ? CounterAt(via.t2_base, via.t2_start, v) : via.t2_start;
        via.t2_start = t2;
        via.t2_base = v;
      }
      r[kViaACR] = value;
      ScheduleTimer1(via, r, v);
      ScheduleTimer2(via, r, v);
      if (((old >> 2) & 7) != SrMode(r)) {
        // A new mode waits for the next SR access to start shifting.
        via.sr_count = 0;
        via.sr_next = kViaNever;
      }
      ViaSchedule(m);
      break;
    }
    case kViaPCR: {
      r[kViaPCR] = value;
      // The fixed output levels of CA2 and CB2.
      const int ca2 = (value >> 1) & 7, cb2 = (value >> 5) & 7;
      if (ca2 >= 6)
        via.line_out = static_cast<uint8_t>((via.line_out & ~0x02) | (ca2 == 7 ? 0x02 : 0));
      if (cb2 >= 6)
        via.line_out = static_cast<uint8_t>((via.line_out & ~0x08) | (cb2 == 7 ? 0x08 : 0));
      if (ca2 == 5) via.line_out |= 0x02;  // a pulse is over by the next cycle
      if (cb2 == 5) via.line_out |= 0x08;
      ViaPortChanged(m, via, ViaPortChange::kCa2Mode);
      break;
    }
    case kViaIFR:
      r[kViaIFR] &= ~value;
      ViaRefreshIrqBit(m, via);
      if (value & kViaCA2) ViaPortChanged(m, via, ViaPortChange::kCa2Cleared);
      break;
    case kViaIER:
      if (value & 0x80)
        r[kViaIER] |= value;
      else
        r[kViaIER] &= ~value;
      r[kViaIER] &= 0x7F;
      ViaRefreshIrqBit(m, via);
      break;
    default: r[reg & 15] = value; break;
  }
}

void ViaSnapshotStatistics(Machine& m) {
  SnapshotStatistics(m.system_via);
  SnapshotStatistics(m.user_via);
}

void ResetViasPowerUp(Machine& m) {
  const uint64_t v = Now(m);
  m.system_via.t1_start = 0xFFFF;
  m.system_via.t1_base = v;
  ViaRegisters(m, m.system_via)[kViaIER] = 0;
  ViaSync(m);
}

void ResetViasBreak(Machine& m) {
  const uint64_t v = Now(m);
  for (Via6522* via : {&m.system_via, &m.user_via}) {
    via->t1_armed = via->t2_armed = false;
    via->t1_disabled = via->t2_disabled = false;
    via->t1_timeouts_last = via->t2_timeouts_last = 0;
    via->sr_next = kViaNever;
    via->sr_count = 0;
    ViaRegisters(m, *via)[kViaIFR] = 0;
  }
  uint8_t* sys = ViaRegisters(m, m.system_via);
  sys[kViaACR] = 0x20;
  m.system_via.t2_start = 100;
  m.system_via.t2_base = v;
  ScheduleTimer1(m.system_via, sys, v);
  ScheduleTimer2(m.system_via, sys, v);
  uint8_t* usr = ViaRegisters(m, m.user_via);
  usr[kViaIER] = 0;
  usr[kViaORB] = 0xFF;
  ScheduleTimer1(m.user_via, usr, v);
  ScheduleTimer2(m.user_via, usr, v);
  ViaPortChanged(m, m.system_via, ViaPortChange::kCa2Cleared);
  ViaSync(m);
}

void SaveVia(const Via6522& via, StateWriter& w) {
  SaveRecordBytes(via, w);
}

bool LoadVia(Via6522& via, StateReader& r, uint16_t base) {
  return LoadRecordBytes(via, r) &&
         StateBoolsOk(
             {&via.is_system, &via.t1_armed, &via.t2_armed, &via.t1_disabled, &via.t2_disabled}) &&
         via.base == base && via.sr_count <= 8;
}

void SaveViaClock(const ViaClock& clock, StateWriter& w) {
  SaveRecordBytes(clock, w);
}

bool LoadViaClock(ViaClock& clock, StateReader& r) {
  return LoadRecordBytes(clock, r);
}
