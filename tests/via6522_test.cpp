// The 6522 model: timers at their VIA cycle, PB7, the shift register, ports,
// control lines, the flag and enable registers, the reset values and the
// debug options.
#include <gtest/gtest.h>

#include <vector>

#include "core/interrupts.h"
#include "tests/io_fixture.h"

using namespace io_test;

namespace {

class ViaTest : public io_test::IoMachineFixture {
 protected:
  void SetUp() override { PowerUpIoPage(); }

  Via6522& Pick(bool system) { return system ? m.system_via : m.user_via; }
  // Loads timer 1 with latch L through registers 4 and 5.
  void LoadT1(Via6522& via, uint16_t latch) {
    ViaWrite(m, via, kViaT1CL, latch & 0xFF);
    ViaWrite(m, via, kViaT1CH, latch >> 8);
  }
  void LoadT2(Via6522& via, uint16_t latch) {
    ViaWrite(m, via, kViaT2CL, latch & 0xFF);
    ViaWrite(m, via, kViaT2CH, latch >> 8);
  }
  // The clock moved on to CPU cycle `cycle` (since power-up) as the processor
  // leaves it for an access in the middle of an instruction: counted in
  // pending, nothing served yet.
  void At(uint64_t cycle) {
    ASSERT_GE(cycle, m.via_clock.now + m.via_clock.pending);
    m.via_clock.pending = static_cast<uint32_t>(cycle - m.via_clock.now);
  }
  // Steps of `step` cycles until the flag is set in the VIA's IFR; the
  // cycles counted up to and including that step, or -1 after `limit` cycles.
  int CyclesToFlag(Via6522& via, uint8_t flag, int step, int limit) {
    for (int total = 0; total < limit;) {
      StepVias(step);
      total += step;
      if (Ifr(via) & flag) return total;
    }
    return -1;
  }
};

// Timer 1 loaded with N by a write in VIA cycle W reads N in W + 1, one less
// in each cycle after, 0 in W + N + 1 and 0xFFFF in W + N + 2, when its flag
// is set; then a one-shot counts on (0xFFFE) and a free-running timer reads
// N again (a period of N + 2 cycles). An access on an odd CPU cycle falls in
// the VIA cycle that begins one CPU cycle later.
TEST_F(ViaTest, Timer1ReadBackAtEachCycleAfterTheLoad) {
  struct Case {
    uint16_t latch;
    bool free_run;
    int k;  // VIA cycles after the write cycle
    uint16_t value;
    bool flag;
  } cases[] = {
      {3, false, 1, 3, false},
      {3, false, 2, 2, false},
      {3, false, 3, 1, false},
      {3, false, 4, 0, false},
      {3, false, 5, 0xFFFF, true},
      {3, false, 6, 0xFFFE, true},
      {3, false, 7, 0xFFFD, true},
      {3, true, 4, 0, false},
      {3, true, 5, 0xFFFF, true},
      {3, true, 6, 3, true},
      {3, true, 7, 2, true},
      {3, true, 9, 0, true},
      {3, true, 10, 0xFFFF, true},
      {3, true, 11, 3, true},
      {0, true, 1, 0, false},
      {0, true, 2, 0xFFFF, true},
      {0, true, 3, 0, true},
      {0, true, 4, 0xFFFF, true},
      {0x1234, false, 1, 0x1234, false},
      {0x1234, false, 0x35, 0x1200, false},
      {0x1234, false, 0x1235, 0, false},
      {0x1234, false, 0x1236, 0xFFFF, true},
      {9998, true, 10000, 0xFFFF, true},
      {9998, true, 10001, 9998, true},
      {9998, true, 20000, 0xFFFF, true},
      {9998, true, 20001, 9998, true},
  };
  for (bool system : {true, false}) {
    for (const Case& c : cases) {
      for (int odd : {0, 1}) {
        SCOPED_TRACE(testing::Message() << (system ? "system" : "user") << " latch " << c.latch
                                        << (c.free_run ? " free-running" : " one-shot") << " k "
                                        << c.k << (odd ? " odd" : ""));
        PowerUpIoPage();
        Via6522& via = Pick(system);
        ViaWrite(m, via, kViaACR, c.free_run ? 0x40 : 0x00);
        ViaWrite(m, via, kViaT1CL, c.latch & 0xFF);
        const uint64_t w = 100;  // the write's VIA cycle
        At(2 * w);
        ViaWrite(m, via, kViaT1CH, c.latch >> 8);
        At(2 * (w + c.k) - odd);
        EXPECT_EQ(bool(ViaRead(m, via, kViaIFR) & kViaT1), c.flag);
        const uint8_t high = ViaRead(m, via, kViaT1CH);
        const uint8_t low = ViaRead(m, via, kViaT1CL);
        EXPECT_EQ(high << 8 | low, c.value);
        EXPECT_FALSE(ViaRead(m, via, kViaIFR) & kViaT1);  // reading T1C-L cleared it
      }
    }
  }
}

// Stepped as the run loop steps: the flag (and the interrupt) comes N + 1.5
// VIA cycles after the end of the write cycle, 2N + 5 CPU cycles after a
// write at cycle 0, in the step that reaches it; free-running, every
// 2N + 4 after that, the overshoot of a step not carried into the period.
TEST_F(ViaTest, Timer1FlagCycle) {
  struct Case {
    uint16_t latch;
    int step;
    int first;  // cycles counted when the flag first shows
  } cases[] = {{16, 1, 37},  {16, 2, 38}, {16, 3, 39}, {16, 7, 42},
               {16, 37, 37}, {0, 1, 5},   {1, 1, 7},   {9998, 1, 20001}};
  for (bool system : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << (system ? "system" : "user") << " latch " << c.latch << " step " << c.step);
      PowerUpIoPage();
      Via6522& via = Pick(system);
      ViaWrite(m, via, kViaACR, 0x00);
      LoadT1(via, c.latch);
      EXPECT_EQ(CyclesToFlag(via, kViaT1, c.step, 100000), c.first);
      EXPECT_FALSE(via.t1_armed);
      EXPECT_TRUE(m.interrupts.irq_pending || !(Ier(via) & kViaT1));
      // A one-shot flags once per load.
      ViaWrite(m, via, kViaIFR, kViaT1);
      EXPECT_EQ(CyclesToFlag(via, kViaT1, 997, 300000), -1);
      EXPECT_EQ(via.t1_timeouts, 1);
      // Free-running from a new load: every N + 2 VIA cycles.
      PowerUpIoPage();
      ViaWrite(m, Pick(system), kViaACR, 0x40);
      LoadT1(Pick(system), c.latch);
      int at = CyclesToFlag(Pick(system), kViaT1, 1, 100000);
      EXPECT_EQ(at, 2 * c.latch + 5);
      for (int period = 0; period < 3; ++period) {
        ViaWrite(m, Pick(system), kViaIFR, kViaT1);
        EXPECT_EQ(CyclesToFlag(Pick(system), kViaT1, 1, 100000), 2 * c.latch + 4);
      }
    }
  }
}

// Writing only the latches sets the next free-running period.
TEST_F(ViaTest, Timer1LatchWriteSetsTheNextPeriod) {
  ViaWrite(m, m.user_via, kViaACR, 0x40);
  LoadT1(m.user_via, 16);
  EXPECT_EQ(CyclesToFlag(m.user_via, kViaT1, 1, 1000), 37);
  ViaWrite(m, m.user_via, kViaT1LL, 30);  // the counter runs on from 16
  ViaWrite(m, m.user_via, kViaIFR, kViaT1);
  EXPECT_EQ(CyclesToFlag(m.user_via, kViaT1, 1, 1000), 36);
  ViaWrite(m, m.user_via, kViaIFR, kViaT1);
  EXPECT_EQ(CyclesToFlag(m.user_via, kViaT1, 1, 1000), 64);
}

// Long steps: a free-running timer with a period shorter than the step
// flags in every step that covers a time-out and toggles PB7 once a period.
TEST_F(ViaTest, FreeRunningTimer1SurvivesStepsLongerThanItsPeriod) {
  struct Case {
    uint16_t latch;
    int step;
  } cases[] = {{0, 12}, {0, 7}, {1, 12}, {3, 11}, {0, 4}, {2, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "latch " << c.latch << " step " << c.step);
    PowerUpIoPage();
    ViaWrite(m, m.user_via, kViaDDRB, 0x80);
    ViaWrite(m, m.user_via, kViaACR, 0xC0);
    LoadT1(m.user_via, c.latch);
    // Time-outs in VIA cycles (N + 2) k; an access at CPU cycle t is in VIA
    // cycle (t + 1) / 2 and sees those up to it.
    const int64_t period = c.latch + 2;
    int64_t total = 0, seen = 0;
    int flags = 0;
    for (int n = 0; n < 200; ++n) {
      StepVias(c.step);
      total += c.step;
      const int64_t now = (total + 1) / 2;
      const bool expected = now / period > seen / period;
      seen = now;
      EXPECT_EQ(bool(ViaRead(m, m.user_via, kViaIFR) & kViaT1), expected) << "step " << n;
      flags += expected;
      ViaWrite(m, m.user_via, kViaIFR, kViaT1);
    }
    EXPECT_GT(flags, 100);
    const int64_t timeouts = seen / period;
    EXPECT_EQ(m.user_via.t1_timeouts, timeouts);
    EXPECT_EQ(ViaRead(m, m.user_via, kViaORB) & 0x80, timeouts % 2 ? 0x80 : 0);
  }
}

// The operating system's 100 Hz tick: a latch of 9998 gives periods of
// 10,000 VIA cycles, 20,000 CPU cycles whatever the instruction lengths.
TEST_F(ViaTest, Timer1PeriodsOverOneEmulatedSecond) {
  struct Case {
    uint16_t latch;
    int period;
    int per_second;
  } cases[] = {{9998, 20000, 100}, {19998, 40000, 50}};
  const int lengths[] = {2, 3, 4, 5, 6, 7, 2, 3, 2, 4, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latch);
    PowerUpIoPage();
    ViaWrite(m, m.system_via, kViaACR, 0x40);
    LoadT1(m.system_via, c.latch);
    int64_t total = 0;
    std::vector<int64_t> at;
    const int64_t end = 2000000 + 5;  // the first flag comes 5 cycles after a period
    for (size_t i = 0; total < end; ++i) {
      int n = lengths[i % std::size(lengths)];
      if (total + n > end) n = static_cast<int>(end - total);
      StepVias(n);
      total += n;
      if (Ifr(m.system_via) & kViaT1) {
        at.push_back(total);
        ViaRead(m, m.system_via, kViaT1CL);
      }
    }
    EXPECT_EQ(int(at.size()), c.per_second);
    for (size_t k = 0; k < at.size(); ++k) {
      EXPECT_GE(at[k], int64_t(k + 1) * c.period + 1);
      EXPECT_LT(at[k], int64_t(k + 1) * c.period + 1 + 7);
    }
  }
}

// Timer 1 writes: 4 and 6 set the latch low byte, 7 the high byte without a
// load (and clears the flag), 5 the high byte with a load.
TEST_F(ViaTest, Timer1LatchRegisters) {
  uint8_t* r = ViaRegisters(m, m.user_via);
  ViaWrite(m, m.user_via, kViaT1CL, 0x11);
  EXPECT_EQ(r[kViaT1LL], 0x11);
  EXPECT_EQ(r[kViaT1CL], 0x80);  // byte 4 itself is not used
  ViaWrite(m, m.user_via, kViaT1LL, 0x22);
  EXPECT_EQ(r[kViaT1LL], 0x22);
  r[kViaIFR] = kViaT1;
  ViaWrite(m, m.user_via, kViaT1LH, 0x01);
  EXPECT_EQ(r[kViaT1LH], 0x01);
  EXPECT_EQ(Ifr(m.user_via) & kViaT1, 0);
  EXPECT_FALSE(m.user_via.t1_armed);
  EXPECT_EQ(m.user_via.t1_loads, 0);
  ViaWrite(m, m.user_via, kViaT1CH, 0x02);
  EXPECT_EQ(r[kViaT1LH], 0x02);
  EXPECT_TRUE(m.user_via.t1_armed);
  At(2);
  EXPECT_EQ(ViaTimer1Value(m, m.user_via), 0x0222);
  EXPECT_EQ(m.user_via.t1_loads, 1);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaT1LL), 0x22);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaT1LH), 0x02);
}

// Timer 2 is one-shot: it flags once per write of T2C-H and counts on.
TEST_F(ViaTest, Timer2ReadBackAndOneShot) {
  struct Case {
    int k;
    uint16_t value;
    bool flag;
  } cases[] = {{1, 5, false},     {5, 1, false},    {6, 0, false},          {7, 0xFFFF, true},
               {8, 0xFFFE, true}, {65542, 0, true}, {65543, 0xFFFF, false}, {65544, 0xFFFE, false}};
  for (bool system : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (system ? "system" : "user") << " k " << c.k);
      PowerUpIoPage();
      Via6522& via = Pick(system);
      ViaWrite(m, via, kViaACR, 0x40);  // free-running applies to timer 1 only
      ViaWrite(m, via, kViaT2CL, 5);
      At(200);
      ViaWrite(m, via, kViaT2CH, 0);
      // Up to the cycle before, as the run loop counts, then the access.
      At(2 * (100 + c.k) - 2);
      ViaSync(m);
      if (c.k > 65542) ViaWrite(m, via, kViaIFR, kViaT2);  // the first time-out's flag gone
      At(2 * (100 + c.k));
      EXPECT_EQ(bool(ViaRead(m, via, kViaIFR) & kViaT2), c.flag);
      EXPECT_EQ(ViaRead(m, via, kViaT2CH) << 8 | ViaRead(m, via, kViaT2CL), c.value);
      EXPECT_EQ(via.t2_timeouts, c.k >= 7 ? 1 : 0);
    }
  }
}

TEST_F(ViaTest, Timer2FlagRegisters) {
  for (bool system : {true, false}) {
    SCOPED_TRACE(system ? "system" : "user");
    PowerUpIoPage();
    Via6522& via = Pick(system);
    ViaWrite(m, via, kViaACR, 0x00);
    LoadT2(via, 0x0010);
    EXPECT_EQ(ViaRegisters(m, via)[kViaT2CL], 0x10);
    EXPECT_EQ(via.t2_loads, 1);
    EXPECT_EQ(CyclesToFlag(via, kViaT2, 1, 1000), 37);
    EXPECT_FALSE(via.t2_armed);
    EXPECT_EQ(Ifr(via) & kViaT1, 0);
    // Reading T2C-L clears the flag; reading T2C-H does not.
    ViaRead(m, via, kViaT2CH);
    EXPECT_TRUE(Ifr(via) & kViaT2);
    ViaRead(m, via, kViaT2CL);
    EXPECT_FALSE(Ifr(via) & kViaT2);
    EXPECT_EQ(CyclesToFlag(via, kViaT2, 991, 300000), -1);
    // Writing T2C-H reloads and clears the flag.
    ViaRegisters(m, via)[kViaIFR] |= kViaT2;
    ViaWrite(m, via, kViaT2CH, 0x00);
    EXPECT_FALSE(Ifr(via) & kViaT2);
    EXPECT_EQ(CyclesToFlag(via, kViaT2, 1, 1000), 37);
  }
}

// ACR bit 5 counts pulses on PB6, of which there are none: the counter holds
// still and never times out; back to counting cycles it runs on from there.
TEST_F(ViaTest, Timer2CountingPulsesHoldsStill) {
  EXPECT_EQ(ViaRegisters(m, m.system_via)[kViaACR], 0x20);  // the Break value
  At(100);
  EXPECT_EQ(ViaTimer2Value(m, m.system_via), 100);
  LoadT2(m.system_via, 0x0010);
  EXPECT_EQ(CyclesToFlag(m.system_via, kViaT2, 1, 1000), -1);
  EXPECT_EQ(ViaRead(m, m.system_via, kViaT2CL), 0x10);
  EXPECT_EQ(m.system_via.t2_timeouts, 0);
  EXPECT_TRUE(m.system_via.t2_armed);
  ViaWrite(m, m.system_via, kViaACR, 0x00);
  EXPECT_EQ(CyclesToFlag(m.system_via, kViaT2, 1, 1000), 2 * 0x10 + 3);
  ViaWrite(m, m.user_via, kViaACR, 0x20);
  LoadT2(m.user_via, 0x0010);
  EXPECT_EQ(CyclesToFlag(m.user_via, kViaT2, 1, 1000), -1);
}

// PB7 (ACR bit 7 with DDRB bit 7 an output): one-shot, low from the load to
// the time-out; free-running, inverted at each time-out. Port B's other bits
// and the input poll leave it alone.
TEST_F(ViaTest, Pb7FollowsTimer1) {
  struct Case {
    uint8_t acr, ddrb;
    int k;  // VIA cycles after the load of N = 4
    uint8_t pb7;
  } cases[] = {
      {0x80, 0x80, 1, 0x00},   {0x80, 0x80, 5, 0x00},  {0x80, 0x80, 6, 0x80},
      {0x80, 0x80, 500, 0x80}, {0xC0, 0x80, 5, 0x00},  {0xC0, 0x80, 6, 0x80},
      {0xC0, 0x80, 11, 0x80},  {0xC0, 0x80, 12, 0x00}, {0xC0, 0x80, 18, 0x80},
      {0xC0, 0x00, 12, 0x80},  {0x40, 0x80, 6, 0x00},  {0x00, 0x80, 6, 0x00},
  };
  for (bool system : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << (system ? "system" : "user") << std::hex << " acr " << int(c.acr) << " ddrb "
                   << int(c.ddrb) << std::dec << " k " << c.k);
      PowerUpIoPage();
      Via6522& via = Pick(system);
      ViaWrite(m, via, kViaDDRB, c.ddrb);
      ViaWrite(m, via, kViaORB, 0x05);
      ViaWrite(m, via, kViaACR, c.acr);
      LoadT1(via, 4);
      At(2 * c.k);
      ViaSync(m);
      if (system) AfterInputPoll(m);
      // Without ACR bit 7 PB7 is the port's own bit: an output low, an input high.
      const uint8_t expect = c.ddrb && (c.acr & 0x80) ? c.pb7 : (c.ddrb ? 0x00 : 0x80);
      EXPECT_EQ(ViaRead(m, via, kViaORB) & 0x80, expect);
    }
  }
}

// The shift register in its eight modes (T2L-L = 3: a bit every 2 * (3 + 2)
// VIA cycles under T2; every 2 under phi2), from an SR write of 0xA5 in VIA
// cycle 100. Nothing clocks CB1 from outside, so those modes wait; CB2 is
// high, so bits shifted in are 1s.
TEST_F(ViaTest, ShiftRegisterModes) {
  struct Case {
    int mode;
    int k;  // VIA cycles after the write
    uint8_t sr;
    bool flag;
  } cases[] = {
      {0, 1000, 0xA5, false}, {1, 9, 0xA5, false},    {1, 10, 0x4B, false},   {1, 79, 0xFF, false},
      {1, 80, 0xFF, true},    {2, 1, 0xA5, false},    {2, 2, 0x4B, false},    {2, 15, 0xFF, false},
      {2, 16, 0xFF, true},    {2, 500, 0xFF, true},   {3, 1000, 0xA5, false}, {4, 10, 0x4B, false},
      {4, 30, 0x2D, false},   {4, 80, 0xA5, false},   {4, 810, 0x4B, false},  {5, 10, 0x4B, false},
      {5, 79, 0xD2, false},   {5, 80, 0xA5, true},    {5, 200, 0xA5, true},   {6, 2, 0x4B, false},
      {6, 16, 0xA5, true},    {7, 1000, 0xA5, false},
  };
  for (bool system : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << (system ? "system" : "user") << " mode " << c.mode << " k " << c.k);
      PowerUpIoPage();
      Via6522& via = Pick(system);
      ViaWrite(m, via, kViaT2CL, 3);
      ViaWrite(m, via, kViaACR, static_cast<uint8_t>(c.mode << 2));
      At(200);
      ViaWrite(m, via, kViaSR, 0xA5);
      At(2 * (100 + c.k));
      EXPECT_EQ(bool(ViaRead(m, via, kViaIFR) & kViaSRFlag), c.flag);
      EXPECT_EQ(ViaRead(m, via, kViaSR), c.sr);
      // The read clears the flag and starts another eight.
      EXPECT_FALSE(ViaRead(m, via, kViaIFR) & kViaSRFlag);
    }
  }
}

// The flag through the run loop's count: 16 phi2 cycles after the write,
// and a shift in reads CB2 as it is.
TEST_F(ViaTest, ShiftRegisterFlagAndCb2) {
  ViaWrite(m, m.user_via, kViaACR, 0x08);  // shift in under phi2
  ViaSetLine(m, m.user_via, kViaLineCB2, false);
  ViaWrite(m, m.user_via, kViaSR, 0xFF);
  EXPECT_EQ(CyclesToFlag(m.user_via, kViaSRFlag, 1, 1000), 33);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaSR), 0x00);
  ViaWrite(m, m.user_via, kViaIER, 0x84);  // read at CPU cycle 33, VIA cycle 17
  EXPECT_EQ(CyclesToFlag(m.user_via, kViaSRFlag, 1, 1000), 34);
  EXPECT_TRUE(m.interrupts.irq_pending);
  ViaWrite(m, m.user_via, kViaSR, 0x00);
  EXPECT_FALSE(Ifr(m.user_via) & kViaSRFlag);
}

// The external modes shift on rising CB1 edges (on the system VIA that is
// the converter's EOC line): mode 3 in from CB2, mode 7 out, each flagging
// after eight and shifting on; with the register off it still shifts in.
TEST_F(ViaTest, ShiftRegisterUnderCb1) {
  struct Case {
    int mode;
    int edges;
    uint8_t sr;
    bool flag;
  } cases[] = {{3, 1, 0x4A, false}, {3, 7, 0x80, false}, {3, 8, 0x00, true},  {7, 1, 0x4B, false},
               {7, 8, 0xA5, true},  {7, 9, 0x4B, true},  {0, 3, 0x28, false}, {2, 3, 0xA5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " edges " << c.edges);
    PowerUpIoPage();
    Via6522& via = m.user_via;
    ViaWrite(m, via, kViaACR, static_cast<uint8_t>(c.mode << 2));
    ViaSetLine(m, via, kViaLineCB2, false);
    ViaWrite(m, via, kViaSR, 0xA5);
    for (int e = 0; e < c.edges; ++e) {
      ViaSetLine(m, via, kViaLineCB1, false);
      ViaSetLine(m, via, kViaLineCB1, true);
    }
    EXPECT_EQ(ViaRegisters(m, via)[kViaSR], c.sr);
    EXPECT_EQ(bool(Ifr(via) & kViaSRFlag), c.flag);
  }
}

// Ports: output bits read back ORx, input bits the pins. The user port and
// printer port float high with nothing attached; the system VIA's port B
// has the fire buttons on PB4-PB5 and reads PB6-PB7 high with no speech
// system.
TEST_F(ViaTest, PortReadBackWithMixedDirections) {
  struct Case {
    bool system;
    int reg;  // ORB or ORA
    uint8_t ddr, written;
    bool fire1;
    uint8_t read;
  } cases[] = {
      {false, kViaORB, 0xFF, 0x5A, false, 0x5A}, {false, kViaORB, 0x00, 0x5A, false, 0xFF},
      {false, kViaORB, 0x0F, 0x50, false, 0xF0}, {false, kViaORA, 0xFF, 0x12, false, 0x12},
      {false, kViaORA, 0xF0, 0x12, false, 0x1F}, {true, kViaORB, 0x0F, 0x03, false, 0xF3},
      {true, kViaORB, 0x0F, 0x03, true, 0xE3},   {true, kViaORB, 0xFF, 0x03, true, 0x03},
      {true, kViaORB, 0x00, 0x00, false, 0xFF},  {true, kViaORA, 0xFF, 0x9F, false, 0x9F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (c.system ? "system" : "user") << " reg "
                                    << c.reg << " ddr " << int(c.ddr) << " " << int(c.written));
    PowerUpIoPage();
    Via6522& via = Pick(c.system);
    ViaWrite(m, via, c.reg == kViaORB ? kViaDDRB : kViaDDRA, c.ddr);
    ViaWrite(m, via, c.reg, c.written);
    if (c.fire1) {
      m.joystick_state.joystick_present[0] = true;
      m.joystick_state.fire[0] = true;
      AfterInputPoll(m);
    }
    EXPECT_EQ(ViaRead(m, via, c.reg), c.read);
    EXPECT_EQ(ViaRegisters(m, via)[c.reg], c.written);
  }
  // Input bits written are held in ORx and read back once they are outputs.
  ViaWrite(m, m.user_via, kViaDDRB, 0x00);
  ViaWrite(m, m.user_via, kViaORB, 0x3C);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaORB), 0xFF);
  ViaWrite(m, m.user_via, kViaDDRB, 0xFF);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaORB), 0x3C);
}

// Input latching (ACR bits 0-1): the ports read as they were at the active
// CA1 / CB1 edge.
TEST_F(ViaTest, InputLatching) {
  Via6522& via = m.system_via;
  m.joystick_state.joystick_present[0] = true;
  ViaWrite(m, via, kViaDDRB, 0x0F);
  ViaWrite(m, via, kViaORB, 0x03);
  ViaWrite(m, via, kViaPCR, 0x00);  // CB1 on a falling edge
  ViaWrite(m, via, kViaACR, 0x02);
  ViaSetLine(m, via, kViaLineCB1, false);  // latched: no button down
  m.joystick_state.fire[0] = true;
  AfterInputPoll(m);
  EXPECT_EQ(ViaRead(m, via, kViaORB), 0xF3);
  ViaWrite(m, via, kViaACR, 0x00);
  EXPECT_EQ(ViaRead(m, via, kViaORB), 0xE3);  // unlatched: the pin
  ViaWrite(m, via, kViaACR, 0x02);
  ViaSetLine(m, via, kViaLineCB1, true);  // the inactive edge latches nothing
  EXPECT_EQ(ViaRead(m, via, kViaORB), 0xF3);
  ViaSetLine(m, via, kViaLineCB1, false);
  EXPECT_EQ(ViaRead(m, via, kViaORB), 0xE3);
  // Port A of the user VIA: latched at CA1's rising edge with PCR bit 0 set.
  Via6522& user = m.user_via;
  ViaWrite(m, user, kViaDDRA, 0xFF);
  ViaWrite(m, user, kViaORA, 0x42);
  ViaWrite(m, user, kViaPCR, 0x01);
  ViaWrite(m, user, kViaACR, 0x01);
  ViaSetLine(m, user, kViaLineCA1, false);
  ViaSetLine(m, user, kViaLineCA1, true);
  ViaWrite(m, user, kViaORA, 0x99);
  EXPECT_EQ(ViaRead(m, user, kViaORA), 0x42);
  EXPECT_EQ(ViaRead(m, user, kViaORAnh), 0x42);
  ViaWrite(m, user, kViaACR, 0x00);
  EXPECT_EQ(ViaRead(m, user, kViaORA), 0x99);
}

// Each control line flags on the edge its PCR bits choose; CA2 and CB2 not
// at all in the output modes.
TEST_F(ViaTest, ControlLineEdges) {
  struct Case {
    ViaLine line;
    uint8_t pcr;
    bool rising;  // the edge made
    bool flags;
  } cases[] = {
      {kViaLineCA1, 0x00, false, true},  {kViaLineCA1, 0x00, true, false},
      {kViaLineCA1, 0x01, true, true},   {kViaLineCA1, 0x01, false, false},
      {kViaLineCB1, 0x00, false, true},  {kViaLineCB1, 0x10, true, true},
      {kViaLineCB1, 0x10, false, false}, {kViaLineCA2, 0x00, false, true},
      {kViaLineCA2, 0x02, false, true},  {kViaLineCA2, 0x04, true, true},
      {kViaLineCA2, 0x04, false, false}, {kViaLineCA2, 0x06, true, true},
      {kViaLineCA2, 0x08, true, false},  {kViaLineCA2, 0x0A, false, false},
      {kViaLineCA2, 0x0E, true, false},  {kViaLineCB2, 0x00, false, true},
      {kViaLineCB2, 0x40, true, true},   {kViaLineCB2, 0x60, false, false},
      {kViaLineCB2, 0x80, false, false}, {kViaLineCB2, 0xE0, true, false},
  };
  static constexpr uint8_t kFlag[4] = {kViaCA1, kViaCA2, kViaCB1, kViaCB2};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << int(c.line) << std::hex << " pcr " << int(c.pcr)
                                    << (c.rising ? " rising" : " falling"));
    PowerUpIoPage();
    ViaWrite(m, m.user_via, kViaPCR, c.pcr);
    ViaSetLine(m, m.user_via, c.line, !c.rising);
    ViaWrite(m, m.user_via, kViaIFR, 0x7F);
    ViaSetLine(m, m.user_via, c.line, c.rising);
    EXPECT_EQ(Ifr(m.user_via) & 0x7F, c.flags ? kFlag[c.line] : 0);
    // The same level again is no edge.
    ViaWrite(m, m.user_via, kViaIFR, 0x7F);
    ViaSetLine(m, m.user_via, c.line, c.rising);
    EXPECT_EQ(Ifr(m.user_via) & 0x7F, 0);
  }
}

// CA2 as the handshake output: low after a read or write of ORA, high again
// at the active CA1 edge; CB2 the same on ORB writes only. The fixed modes
// drive their level.
TEST_F(ViaTest, HandshakeOutputs) {
  Via6522& via = m.user_via;
  ViaWrite(m, via, kViaPCR, 0x88);  // CA2 and CB2 handshake, CA1/CB1 falling
  EXPECT_TRUE(via.line_out & 0x02);
  ViaWrite(m, via, kViaORA, 0x41);
  EXPECT_FALSE(via.line_out & 0x02);
  ViaSetLine(m, via, kViaLineCA1, false);
  EXPECT_TRUE(via.line_out & 0x02);
  ViaRead(m, via, kViaORA);
  EXPECT_FALSE(via.line_out & 0x02);
  ViaSetLine(m, via, kViaLineCA1, true);
  ViaSetLine(m, via, kViaLineCA1, false);
  EXPECT_TRUE(via.line_out & 0x02);
  ViaRead(m, via, kViaORAnh);  // no handshake
  EXPECT_TRUE(via.line_out & 0x02);
  ViaRead(m, via, kViaORB);  // CB2: reads do not
  EXPECT_TRUE(via.line_out & 0x08);
  ViaWrite(m, via, kViaORB, 0x00);
  EXPECT_FALSE(via.line_out & 0x08);
  ViaSetLine(m, via, kViaLineCB1, false);
  EXPECT_TRUE(via.line_out & 0x08);
  ViaWrite(m, via, kViaPCR, 0xCC);  // both low
  EXPECT_EQ(via.line_out & 0x0A, 0);
  ViaWrite(m, via, kViaPCR, 0xEE);  // both high
  EXPECT_EQ(via.line_out & 0x0A, 0x0A);
}

TEST_F(ViaTest, ReadingTimer1LowClearsItsFlagHighDoesNot) {
  ViaWrite(m, m.system_via, kViaACR, 0x00);
  LoadT1(m.system_via, 0x0010);
  StepVias(37);
  ASSERT_TRUE(Ifr(m.system_via) & kViaT1);
  ViaRead(m, m.system_via, kViaT1CH);
  EXPECT_TRUE(Ifr(m.system_via) & kViaT1);
  ViaRead(m, m.system_via, kViaT1CL);
  EXPECT_FALSE(Ifr(m.system_via) & kViaT1);
}

TEST_F(ViaTest, InterruptEnableRegister) {
  struct Case {
    uint8_t write;
    uint8_t ier;
  } sequence[] = {{0xFF, 0x7F}, {0x7F, 0x00}, {0x82, 0x02}, {0xC0, 0x42},
                  {0x02, 0x40}, {0x80, 0x40}, {0x00, 0x40}, {0x40, 0x00}};
  for (bool system : {true, false}) {
    Via6522& via = Pick(system);
    for (const Case& c : sequence) {
      ViaWrite(m, via, kViaIER, c.write);
      EXPECT_EQ(Ier(via), c.ier) << std::hex << int(c.write);
      EXPECT_EQ(ViaRead(m, via, kViaIER), c.ier | 0x80);  // bit 7 reads 1
    }
  }
}

TEST_F(ViaTest, InterruptFlagRegisterAndBit7) {
  for (bool system : {true, false}) {
    SCOPED_TRACE(system ? "system" : "user");
    Via6522& via = Pick(system);
    uint8_t* r = ViaRegisters(m, via);
    ViaWrite(m, via, kViaIER, 0xC0);
    r[kViaIFR] = kViaT1;
    ViaRefreshIrqBit(m, via);
    EXPECT_EQ(ViaRead(m, via, kViaIFR), 0xC0);
    // Clearing bit 6 takes bit 7 with it.
    ViaWrite(m, via, kViaIFR, 0x40);
    EXPECT_EQ(ViaRead(m, via, kViaIFR), 0x00);
    // 0x80 clears only bit 7, and the refresh that ends the write sets it
    // again while an enabled flag is still set.
    r[kViaIFR] = kViaT1 | kViaCA1;
    ViaRefreshIrqBit(m, via);
    ViaWrite(m, via, kViaIFR, 0x80);
    EXPECT_EQ(r[kViaIFR], 0xC2);
    // A stale bit 7 with no enabled flag behind it goes.
    r[kViaIFR] = 0x80 | kViaCA1;
    ViaWrite(m, via, kViaIFR, 0x80);
    EXPECT_EQ(r[kViaIFR], 0x02);
    r[kViaIFR] = 0x80 | kViaCA1;
    ViaRefreshIrqBit(m, via);
    EXPECT_EQ(r[kViaIFR], 0x02);
    // Enabling it does, at once.
    ViaWrite(m, via, kViaIER, 0x82);
    EXPECT_EQ(r[kViaIFR], 0x82);
    ViaWrite(m, via, kViaIER, 0x02);
    EXPECT_EQ(r[kViaIFR], 0x02);
  }
}

// Port reads and writes clear CA1/CB1 always and CA2/CB2 unless PCR puts them
// in an independent-interrupt mode.
TEST_F(ViaTest, PortAccessClearsHandshakeFlags) {
  for (int control = 0; control < 8; ++control) {
    bool independent = control == 1 || control == 3;
    for (bool system : {true, false}) {
      for (bool write : {false, true}) {
        SCOPED_TRACE(testing::Message() << "control " << control << (system ? " system" : " user")
                                        << (write ? " write" : " read"));
        Via6522& via = Pick(system);
        uint8_t* r = ViaRegisters(m, via);
        m.system_via.port_b_input = 0x30;
        m.peripherals.addressable_latch = 0x08;  // keyboard disabled: no scan result
        // Port A: CA2 control in PCR bits 3-1.
        r[kViaPCR] = static_cast<uint8_t>(control << 1);
        r[kViaIFR] = 0x1B;  // CA2, CA1, CB2, CB1
        if (write)
          ViaWrite(m, via, kViaORA, 0x0F);
        else
          ViaRead(m, via, kViaORA);
        uint8_t expect = 0x18;
        if (independent) expect |= kViaCA2;
        EXPECT_EQ(r[kViaIFR], expect);
        // Port B: CB2 control in PCR bits 7-5.
        r[kViaPCR] = static_cast<uint8_t>(control << 5);
        r[kViaIFR] = 0x1B;
        if (write)
          ViaWrite(m, via, kViaORB, 0x0F);
        else
          ViaRead(m, via, kViaORB);
        EXPECT_EQ(r[kViaIFR], independent ? 0x0B : 0x03);
      }
    }
  }
}

TEST_F(ViaTest, RegisterFileImage) {
  struct Case {
    int reg;
    uint8_t value;
  } plain[] = {
      {kViaDDRB, 0x12}, {kViaDDRA, 0x34}, {kViaSR, 0x56}, {kViaACR, 0x78}, {kViaPCR, 0x9A}};
  for (bool system : {true, false}) {
    Via6522& via = Pick(system);
    for (const Case& c : plain) {
      ViaWrite(m, via, c.reg, c.value);
      EXPECT_EQ(ViaRegisters(m, via)[c.reg], c.value);
      EXPECT_EQ(ViaRead(m, via, c.reg), c.value);
    }
  }
  // Port B reads ORB's output bits (DDRB 0x12 here) over the input pins,
  // high with nothing driving them; the image keeps what was written.
  for (bool system : {true, false}) {
    Via6522& via = Pick(system);
    for (int v : {0x00, 0x3F, 0x30, 0xFF, 0x85}) {
      ViaWrite(m, via, kViaORB, v);
      EXPECT_EQ(ViaRegisters(m, via)[kViaORB], v);
      EXPECT_EQ(ViaRead(m, via, kViaORB), (v & 0x12) | 0xED);
    }
  }
  // Registers 1 and 15 write the same ORA; only register 1 handshakes.
  uint8_t* u = ViaRegisters(m, m.user_via);
  ViaWrite(m, m.user_via, kViaDDRA, 0xFF);
  ViaWrite(m, m.user_via, kViaORA, 0x34);
  EXPECT_EQ(u[kViaORA], 0x34);
  ViaWrite(m, m.user_via, kViaORAnh, 0x56);
  EXPECT_EQ(u[kViaORA], 0x56);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaORA), 0x56);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaORAnh), 0x56);
}

TEST_F(ViaTest, PowerUpAndBreakValues) {
  uint8_t* s = ViaRegisters(m, m.system_via);
  uint8_t* u = ViaRegisters(m, m.user_via);
  EXPECT_EQ(ViaTimer1Value(m, m.system_via), 0xFFFF);
  EXPECT_EQ(ViaTimer2Value(m, m.system_via), 100);
  EXPECT_EQ(s[kViaIER], 0);
  EXPECT_EQ(s[kViaACR], 0x20);
  EXPECT_EQ(s[kViaIFR], 0);
  EXPECT_EQ(u[kViaIFR], 0);
  EXPECT_EQ(u[kViaIER], 0);
  EXPECT_EQ(u[kViaORB], 0xFF);
  EXPECT_EQ(m.peripherals.addressable_latch, 0);
  // Break keeps the system IER, the user counters and the other image bytes.
  ViaWrite(m, m.system_via, kViaIER, 0xC2);
  ViaWrite(m, m.user_via, kViaIER, 0xC0);
  ViaWrite(m, m.system_via, kViaACR, 0x40);
  ViaWrite(m, m.user_via, kViaACR, 0x40);
  ViaWrite(m, m.system_via, kViaDDRA, 0x7F);
  LoadT1(m.system_via, 0x1000);
  LoadT1(m.user_via, 0x2000);
  LoadT2(m.user_via, 0x3000);
  LoadT2(m.system_via, 0x3000);
  s[kViaIFR] = 0xC2;
  u[kViaIFR] = 0xC0;
  m.system_via.t1_disabled = m.user_via.t2_disabled = true;
  m.system_via.t1_timeouts_last = m.user_via.t2_timeouts_last = 9;
  m.system_via.t1_loads_last = 7;
  m.peripherals.addressable_latch = 0x5A;
  ResetViasBreak(m);
  EXPECT_EQ(s[kViaIER], 0x42);
  EXPECT_EQ(u[kViaIER], 0);
  EXPECT_EQ(s[kViaIFR], 0);
  EXPECT_EQ(u[kViaIFR], 0);
  EXPECT_EQ(s[kViaACR], 0x20);
  EXPECT_EQ(u[kViaACR], 0x40);
  EXPECT_EQ(s[kViaDDRA], 0x7F);
  EXPECT_EQ(u[kViaORB], 0xFF);
  At(2);  // the cycle after the loads
  EXPECT_EQ(ViaTimer1Value(m, m.user_via), 0x2000);
  EXPECT_EQ(ViaTimer2Value(m, m.user_via), 0x3000);
  EXPECT_EQ(ViaTimer1Value(m, m.system_via), 0x1000);
  EXPECT_EQ(ViaTimer2Value(m, m.system_via), 100);
  for (Via6522* via : {&m.system_via, &m.user_via}) {
    EXPECT_FALSE(via->t1_armed || via->t2_armed);
    EXPECT_FALSE(via->t1_disabled || via->t2_disabled);
    EXPECT_EQ(via->t1_timeouts_last, 0);
    EXPECT_EQ(via->t2_timeouts_last, 0);
  }
  EXPECT_EQ(m.system_via.t1_loads_last, 7);
  EXPECT_EQ(m.peripherals.addressable_latch, 0x5A);
  // Unarmed timers count on without signalling.
  StepVias(20000);
  EXPECT_EQ(s[kViaIFR] & 0x60, 0);
  EXPECT_EQ(u[kViaIFR] & 0x60, 0);
}

// A disabled timer (the debug options 995, 999, 996 and 1000 disable the
// system VIA's and the user VIA's timers 1 and 2) counts and stays armed but
// never signals; switched back on, it signals only when its counter next
// reaches zero; Break switches it back on.
TEST_F(ViaTest, DebugOptionsSilenceATimer) {
  struct Case {
    const char* name;
    Via6522* via;
    bool timer1;
  } cases[] = {{"system T1", &m.system_via, true},
               {"system T2", &m.system_via, false},
               {"user T1", &m.user_via, true},
               {"user T2", &m.user_via, false}};
  auto disabled = [](const Case& c) -> bool& {
    return c.timer1 ? c.via->t1_disabled : c.via->t2_disabled;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerUpIoPage();
    Via6522& via = *c.via;
    ViaWrite(m, via, kViaACR, 0x00);
    disabled(c) = true;
    uint8_t flag = c.timer1 ? kViaT1 : kViaT2;
    if (c.timer1)
      LoadT1(via, 0x0010);
    else
      LoadT2(via, 0x0010);
    EXPECT_EQ(CyclesToFlag(via, flag, 1, 100), -1);
    EXPECT_TRUE(c.timer1 ? via.t1_armed : via.t2_armed);
    // 100 CPU cycles on, VIA cycle 50: 49 cycles of counting from 16.
    EXPECT_EQ(c.timer1 ? ViaTimer1Value(m, via) : ViaTimer2Value(m, via), 0xFFDF);
    disabled(c) = false;
    EXPECT_EQ(CyclesToFlag(via, flag, 1, 1000), -1);
    // The other timers of both VIAs are not affected.
    for (const Case& other : cases) {
      if (&other == &c) continue;
      EXPECT_FALSE(disabled(other));
    }
    // The next load times out as usual.
    if (c.timer1)
      LoadT1(via, 0x0010);
    else
      LoadT2(via, 0x0010);
    EXPECT_EQ(CyclesToFlag(via, flag, 1, 1000), 37);
    // Break switches the option off.
    disabled(c) = true;
    BreakMachine(m);
    EXPECT_FALSE(disabled(c));
  }
}

TEST_F(ViaTest, StatisticsSnapshot) {
  ViaWrite(m, m.system_via, kViaACR, 0x40);
  LoadT1(m.system_via, 0x0010);
  LoadT2(m.user_via, 0x0010);
  StepVias(1);
  for (int i = 0; i < 10; ++i) StepVias(36);
  EXPECT_EQ(m.system_via.t1_timeouts, 10);
  EXPECT_EQ(m.system_via.t1_loads, 11);
  EXPECT_EQ(m.user_via.t2_timeouts, 1);
  EXPECT_EQ(m.user_via.t2_loads, 1);
  ViaSnapshotStatistics(m);
  EXPECT_EQ(m.system_via.t1_timeouts_last, 10);
  EXPECT_EQ(m.system_via.t1_loads_last, 11);
  EXPECT_EQ(m.user_via.t2_timeouts_last, 1);
  EXPECT_EQ(m.user_via.t2_loads_last, 1);
  EXPECT_EQ(m.system_via.t1_timeouts, 0);
  EXPECT_EQ(m.system_via.t1_loads, 0);
  EXPECT_EQ(m.user_via.t2_timeouts, 0);
  StepVias(36);
  ViaSnapshotStatistics(m);
  EXPECT_EQ(m.system_via.t1_timeouts_last, 1);
  EXPECT_EQ(m.user_via.t2_timeouts_last, 0);
}

// "Include Interrupt Events": loads, reloads and time-outs of both VIAs.
TEST_F(ViaTest, InterruptEventTraceLines) {
  TraceInto(false, true);
  ViaWrite(m, m.system_via, kViaACR, 0x40);
  ViaWrite(m, m.user_via, kViaACR, 0x00);
  LoadT1(m.system_via, 0x0010);
  LoadT1(m.user_via, 0x0011);
  ViaWrite(m, m.system_via, kViaACR, 0x00);  // timer 2 counts clock cycles
  LoadT2(m.system_via, 12345);
  LoadT2(m.user_via, 0x0012);
  ViaWrite(m, m.system_via, kViaACR, 0x40);
  StepVias(37);  // system T1 reloads
  StepVias(2);   // user T1 times out
  StepVias(2);   // user T2 times out
  ViaWrite(m, m.system_via, kViaACR, 0x00);
  StepVias(2 * 12345 + 4 - 40);  // system T1 (one-shot now) and T2 time out
  std::vector<std::string> expected = {
      "    0: VIA ST1 loaded:    16",   "    0: VIA UT1 loaded:    17",
      "    0: VIA ST2 loaded: 12345",   "    0: VIA UT2 loaded:    18",
      "    0: VIA ST1 reloaded:    16", "    0: User VIA T1 timed out",
      "    0: User VIA T2 timed out",   "    0: System VIA T1 timed out",
      "    0: System VIA T2 timed out",
  };
  EXPECT_EQ(TraceLines(), expected);
  // With the option off nothing is written.
  TraceInto(true, false);
  LoadT1(m.user_via, 0x0010);
  StepVias(36);
  EXPECT_TRUE(TraceLines().empty());
}

// The processor programs timer 1 for 100 Hz the way an operating system does
// and counts the interrupts in its handler: over one emulated second (50
// frames of 40,000 cycles) exactly 100, each 20,000 cycles after the last.
TEST_F(ViaTest, OneHundredInterruptsASecondThroughTheProcessor) {
  for (uint8_t base : {uint8_t{0x40}, uint8_t{0x60}}) {
    SCOPED_TRACE(base == 0x40 ? "system VIA" : "user VIA");
    PowerUpIoPage();
    Load6502(0x2000, {
                         0x78,                                        // SEI
                         0xA9, 0x40, 0x8D, uint8_t(base + 11), 0xFE,  // ACR := &40, free-running
                         0xA9, 0x0E, 0x8D, uint8_t(base + 4),  0xFE,  // T1 latch low: 9998 = &270E
                         0xA9, 0x27, 0x8D, uint8_t(base + 5),  0xFE,  // T1 high: load and start
                         0xA9, 0x7F, 0x8D, uint8_t(base + 14), 0xFE,  // IER: all off
                         0xA9, 0xC0, 0x8D, uint8_t(base + 14), 0xFE,  // IER: timer 1 on
                         0x58,                                        // CLI
                         0x4C, 0x1B, 0x20,                            // JMP &201B
                     });
    Load6502(0x2100, {
                         0x48,                                // PHA
                         0xAD, uint8_t(base + 4), 0xFE,       // LDA T1C-L: clears the flag
                         0xE6, 0x70, 0xD0, 0x02, 0xE6, 0x71,  // INC a 16-bit count
                         0x68, 0x40,                          // PLA, RTI
                     });
    Start6502(0x2000, 0x2100);
    RunFrames(1);
    auto count = [this] { return m.memory_map.ram[0x70] | m.memory_map.ram[0x71] << 8; };
    int first = count();
    EXPECT_GE(first, 1);
    std::vector<int64_t> at;
    uint64_t until = m.run_loop.frame_wraps + 50;
    int last = first;
    while (m.run_loop.frame_wraps < until) {
      StepBareMachine(m);
      if (count() != last) {
        last = count();
        at.push_back(MachineCycles());
      }
    }
    EXPECT_EQ(count() - first, 100);
    ASSERT_GE(at.size(), 2u);
    for (size_t k = 1; k < at.size(); ++k) {
      EXPECT_NEAR(at[k] - at[k - 1], 20000, 4) << k;
    }
    EXPECT_NEAR(at.back() - at.front(), 99 * 20000, 4);
  }
}

// The four timers count independently in one step.
TEST_F(ViaTest, AllFourTimersInOneStep) {
  ViaWrite(m, m.system_via, kViaACR, 0x00);
  ViaWrite(m, m.user_via, kViaACR, 0x00);
  LoadT1(m.system_via, 10);  // interrupt at 25 cycles
  LoadT1(m.user_via, 11);    // 27
  LoadT2(m.system_via, 12);  // 29
  LoadT2(m.user_via, 13);    // 31
  StepVias(24);
  EXPECT_EQ(Ifr(m.system_via) & 0x60, 0);
  EXPECT_EQ(Ifr(m.user_via) & 0x60, 0);
  StepVias(4);
  EXPECT_EQ(Ifr(m.system_via) & 0x60, kViaT1);
  EXPECT_EQ(Ifr(m.user_via) & 0x60, kViaT1);
  StepVias(4);
  EXPECT_EQ(Ifr(m.system_via) & 0x60, kViaT1 | kViaT2);
  EXPECT_EQ(Ifr(m.user_via) & 0x60, kViaT1 | kViaT2);
}

}  // namespace
