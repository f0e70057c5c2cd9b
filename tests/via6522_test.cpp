// The 6522 model: timers in CPU cycles, PB7, the flag and enable registers,
// the reset values and the debug options.
#include <gtest/gtest.h>

#include <vector>

#include "core/interrupts.h"
#include "io_test_support.h"
#include "shell/commands.h"
#include "shell/host.h"
#include "tests/session_fixture.h"

using namespace io_test;

namespace {

class ViaTest : public io_test::IoFixture {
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
  // Steps of `step` cycles until IFR bit 6 of the VIA is set; the cycles
  // counted up to and including that step, or -1 after `limit` cycles.
  int CyclesToFlag(Via6522& via, uint8_t flag, int step, int limit) {
    for (int total = 0; total < limit;) {
      StepVias(step);
      total += step;
      if (Ifr(via) & flag) return total;
    }
    return -1;
  }
};

// A one-shot timer 1 with latch 0x0010 times out 2 * 16 + 4 = 36 cycles after
// the load, in the step that reaches or crosses zero, and only once.
TEST_F(ViaTest, OneShotTimer1TimesOutInTheStepThatReachesZero) {
  struct Case {
    int step;
    int expected;  // cycles counted when the flag first shows
  } cases[] = {{1, 36}, {2, 36}, {3, 36}, {4, 36}, {5, 40}, {7, 42}, {36, 36}, {37, 37}};
  for (bool system : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (system ? "system" : "user") << " step " << c.step);
      PowerUpIoPage();
      Via6522& via = Pick(system);
      ViaWrite(m, via, kViaACR, 0x00);
      LoadT1(via, 0x0010);
      EXPECT_EQ(CyclesToFlag(via, kViaT1, c.step, 1000), c.expected);
      EXPECT_FALSE(via.t1_armed);
      // Nothing more until register 5 is written again.
      ViaWrite(m, via, kViaIFR, kViaT1);
      EXPECT_EQ(CyclesToFlag(via, kViaT1, 997, 200000), -1);
      EXPECT_EQ(via.t1_timeouts, 1);
      ViaWrite(m, via, kViaT1CH, 0x00);
      EXPECT_EQ(CyclesToFlag(via, kViaT1, 1, 1000), 36);
    }
  }
}

// Free-running: every 36 cycles, and an overshoot is carried into the next
// period (3 cycles past zero leaves 33 for the next time-out).
TEST_F(ViaTest, FreeRunningTimer1CarriesTheOvershoot) {
  for (bool system : {true, false}) {
    SCOPED_TRACE(system ? "system" : "user");
    PowerUpIoPage();
    Via6522& via = Pick(system);
    ViaWrite(m, via, kViaACR, 0x40);
    LoadT1(via, 0x0010);
    for (int period = 0; period < 5; ++period) {
      EXPECT_EQ(CyclesToFlag(via, kViaT1, 1, 1000), 36);
      ViaWrite(m, via, kViaIFR, kViaT1);
    }
    StepVias(39);  // 3 past zero
    EXPECT_TRUE(Ifr(via) & kViaT1);
    ViaWrite(m, via, kViaIFR, kViaT1);
    EXPECT_EQ(CyclesToFlag(via, kViaT1, 1, 1000), 33);
    EXPECT_TRUE(via.t1_armed);
    EXPECT_EQ(via.t1_timeouts, 7);
    EXPECT_EQ(via.t1_loads, 1 + 7);  // the load and each reload
  }
}

// A step longer than a whole period (latch 0: 4 cycles) must not leave the
// counter below zero, where it would stop the timer for 2^32 cycles: it goes
// on timing out in every step that covers its next zero.
TEST_F(ViaTest, FreeRunningTimer1SurvivesStepsLongerThanItsPeriod) {
  struct Case {
    uint16_t latch;
    int step;
  } cases[] = {{0, 12}, {0, 7}, {1, 12}, {3, 11}, {0, 4}, {2, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "latch " << c.latch << " step " << c.step);
    PowerUpIoPage();
    ViaWrite(m, m.user_via, kViaACR, 0xC0);
    LoadT1(m.user_via, c.latch);
    int period = 2 * c.latch + 4;
    int64_t total = 0;
    int timeouts = 0;
    int64_t next_zero = period;  // when the counter reaches zero
    for (int n = 0; n < 200; ++n) {
      StepVias(c.step);
      total += c.step;
      bool expected = total >= next_zero;
      while (next_zero <= total) next_zero += period;
      EXPECT_EQ(m.user_via.t1_event, expected) << "step " << n;
      timeouts += m.user_via.t1_event;
      EXPECT_TRUE(m.user_via.t1_armed);
      EXPECT_LE(m.user_via.t1_counter, uint32_t(period));
    }
    EXPECT_GT(timeouts, 100);
    // PB7 toggled once per period covered.
    int periods = static_cast<int>(total / period);
    EXPECT_EQ(ViaRead(m, m.user_via, kViaORB) & 0x80, periods % 2 ? 0x80 : 0);
  }
}

// The operating system's 100 Hz tick: a 1 MHz latch of 9998 gives
// 2 * 9998 + 4 = 20,000-cycle periods, exactly 100 time-outs in the 2,000,000
// cycles of an emulated second whatever the instruction lengths; a latch of
// 19998 gives 40,000-cycle periods, one per frame.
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
    for (size_t i = 0; total < 2000000; ++i) {
      int n = lengths[i % std::size(lengths)];
      if (total + n > 2000000) n = static_cast<int>(2000000 - total);
      StepVias(n);
      total += n;
      if (m.system_via.t1_event) at.push_back(total);
    }
    EXPECT_EQ(int(at.size()), c.per_second);
    // Each time-out lands in the step containing its multiple of the period.
    for (size_t k = 0; k < at.size(); ++k) {
      EXPECT_GE(at[k], int64_t(k + 1) * c.period);
      EXPECT_LT(at[k], int64_t(k + 1) * c.period + 7);
    }
  }
}

TEST_F(ViaTest, CounterReadBack) {
  struct Case {
    uint16_t latch;
    int cycles;
    uint8_t low, high;
  } cases[] = {
      {0x1234, 0, 0x34, 0x12},  {0x1234, 2, 0x33, 0x12},  {0x1234, 1, 0x33, 0x12},
      {0x1200, 2, 0xFF, 0x11},  {0x0010, 36, 0xFE, 0xFF}, {0x0010, 34, 0xFF, 0xFF},
      {0x0010, 32, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.latch << " after " << c.cycles);
    PowerUpIoPage();
    ViaWrite(m, m.user_via, kViaACR, 0x00);
    LoadT1(m.user_via, c.latch);
    LoadT2(m.user_via, c.latch);
    if (c.cycles) StepVias(c.cycles);
    EXPECT_EQ(ViaRead(m, m.user_via, kViaT1CL), c.low);
    EXPECT_EQ(ViaRead(m, m.user_via, kViaT1CH), c.high);
    EXPECT_EQ(ViaRead(m, m.user_via, kViaT2CL), c.low);
    EXPECT_EQ(ViaRead(m, m.user_via, kViaT2CH), c.high);
  }
}

// Timer 1 writes: 4 and 6 set the latch low byte, 7 the high byte without a
// load, 5 the high byte with a load.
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
  EXPECT_EQ(m.user_via.t1_counter, 2u * 0x0222 + 4);
  EXPECT_EQ(m.user_via.t1_loads, 1);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaT1LL), 0x22);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaT1LH), 0x02);
}

TEST_F(ViaTest, Timer2IsOneShot) {
  for (bool system : {true, false}) {
    SCOPED_TRACE(system ? "system" : "user");
    PowerUpIoPage();
    Via6522& via = Pick(system);
    ViaWrite(m, via, kViaACR, 0x40);  // free-running applies to timer 1 only
    LoadT2(via, 0x0010);
    EXPECT_EQ(ViaRegisters(m, via)[kViaT2CL], 0x10);
    EXPECT_EQ(ViaRegisters(m, via)[kViaT2CH], 0x00);
    EXPECT_EQ(via.t2_loads, 1);
    EXPECT_EQ(CyclesToFlag(via, kViaT2, 1, 1000), 36);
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
    EXPECT_EQ(CyclesToFlag(via, kViaT2, 1, 1000), 36);
  }
}

// ACR bit 5 counts pulses on PB6, of which there are none.
TEST_F(ViaTest, Timer2CountingPulsesNeverTimesOut) {
  EXPECT_EQ(ViaRegisters(m, m.system_via)[kViaACR], 0x20);  // the Break value
  LoadT2(m.system_via, 0x0010);
  uint8_t before = ViaRead(m, m.system_via, kViaT2CL);
  EXPECT_EQ(CyclesToFlag(m.system_via, kViaT2, 1, 1000), -1);
  EXPECT_NE(ViaRead(m, m.system_via, kViaT2CL), before);
  EXPECT_EQ(m.system_via.t2_timeouts, 0);
  EXPECT_TRUE(m.system_via.t2_armed);
  ViaWrite(m, m.user_via, kViaACR, 0x20);
  LoadT2(m.user_via, 0x0010);
  EXPECT_EQ(CyclesToFlag(m.user_via, kViaT2, 1, 1000), -1);
}

TEST_F(ViaTest, Pb7FollowsTimer1) {
  for (bool system : {true, false}) {
    SCOPED_TRACE(system ? "system" : "user");
    PowerUpIoPage();
    Via6522& via = Pick(system);
    m.system_via.port_b_input = 0x30;
    // Free-running with PB7: each time-out inverts it; the load clears it.
    ViaWrite(m, via, kViaACR, 0xC0);
    LoadT1(via, 0x0010);
    EXPECT_EQ(ViaRead(m, via, kViaORB) & 0x80, 0);
    for (int n = 1; n <= 4; ++n) {
      StepVias(36);
      EXPECT_EQ(ViaRead(m, via, kViaORB) & 0x80, n % 2 ? 0x80 : 0) << n;
    }
    // One-shot with PB7: the time-out sets it, a write to register 5 clears it.
    ViaWrite(m, via, kViaACR, 0x80);
    LoadT1(via, 0x0010);
    EXPECT_EQ(ViaRead(m, via, kViaORB) & 0x80, 0);
    StepVias(36);
    EXPECT_EQ(ViaRead(m, via, kViaORB) & 0x80, 0x80);
    StepVias(1000);
    EXPECT_EQ(ViaRead(m, via, kViaORB) & 0x80, 0x80);
    ViaWrite(m, via, kViaT1CH, 0x00);
    EXPECT_EQ(ViaRead(m, via, kViaORB) & 0x80, 0);
    // Without ACR bit 7 the time-out leaves PB7 alone.
    ViaWrite(m, via, kViaACR, 0x40);
    LoadT1(via, 0x0010);
    StepVias(36);
    EXPECT_EQ(ViaRead(m, via, kViaORB) & 0x80, 0);
    if (system) {
      EXPECT_EQ(m.system_via.port_b_input & 0x7F, 0x30);
    }
  }
}

TEST_F(ViaTest, ReadingTimer1LowClearsItsFlagHighDoesNot) {
  ViaWrite(m, m.system_via, kViaACR, 0x00);
  LoadT1(m.system_via, 0x0010);
  StepVias(36);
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
      EXPECT_EQ(ViaRead(m, via, kViaIER), c.ier);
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
        // The system VIA's port A write clears CA2 in any case.
        if (independent && !(system && write)) expect |= kViaCA2;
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
  // The system VIA's port B reads the input byte, never what was written.
  m.system_via.port_b_input = 0x30;
  for (int v : {0x00, 0x3F, 0x30, 0xFF, 0x85}) {
    ViaWrite(m, m.system_via, kViaORB, v);
    EXPECT_EQ(ViaRegisters(m, m.system_via)[kViaORB], v);
    EXPECT_EQ(ViaRead(m, m.system_via, kViaORB), 0x30);
  }
  // The user VIA keeps nothing of its port writes; register 15 lands in byte 1.
  uint8_t* u = ViaRegisters(m, m.user_via);
  ViaWrite(m, m.user_via, kViaORB, 0x12);
  ViaWrite(m, m.user_via, kViaORA, 0x34);
  EXPECT_EQ(u[kViaORB], 0xFF);
  EXPECT_EQ(u[kViaORA], 0x80);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaORB), 0xFF);
  ViaWrite(m, m.user_via, kViaORAnh, 0x56);
  EXPECT_EQ(u[kViaORA], 0x56);
  EXPECT_EQ(u[kViaORAnh], 0x80);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaORA), 0x56);
  EXPECT_EQ(ViaRead(m, m.user_via, kViaORAnh), 0x80);
}

TEST_F(ViaTest, PowerUpAndBreakValues) {
  uint8_t* s = ViaRegisters(m, m.system_via);
  uint8_t* u = ViaRegisters(m, m.user_via);
  EXPECT_EQ(m.system_via.t1_counter, 0xFFFFu);
  EXPECT_EQ(m.system_via.t2_counter, 100u);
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
  EXPECT_EQ(m.user_via.t1_counter, 2u * 0x2000 + 4);
  EXPECT_EQ(m.user_via.t2_counter, 2u * 0x3000 + 4);
  EXPECT_EQ(m.system_via.t1_counter, 2u * 0x1000 + 4);
  EXPECT_EQ(m.system_via.t2_counter, 100u);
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

// A disabled timer counts and stays armed but never signals; switched back
// on, it signals only when its counter next reaches zero.
TEST_F(ViaTest, DebugOptionsSilenceATimer) {
  struct Case {
    int command;
    Via6522* via;
    bool timer1;
  } cases[] = {{995, &m.system_via, true},
               {999, &m.system_via, false},
               {996, &m.user_via, true},
               {1000, &m.user_via, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    PowerUpIoPage();
    Via6522& via = *c.via;
    ViaWrite(m, via, kViaACR, 0x00);
    HandleMenuCommand(session, c.command);
    EXPECT_TRUE(c.timer1 ? via.t1_disabled : via.t2_disabled);
    uint8_t flag = c.timer1 ? kViaT1 : kViaT2;
    if (c.timer1)
      LoadT1(via, 0x0010);
    else
      LoadT2(via, 0x0010);
    EXPECT_EQ(CyclesToFlag(via, flag, 1, 100), -1);
    EXPECT_TRUE(c.timer1 ? via.t1_armed : via.t2_armed);
    uint32_t counter = c.timer1 ? via.t1_counter : via.t2_counter;
    EXPECT_EQ(counter, uint32_t(36 - 100));
    HandleMenuCommand(session, c.command);
    EXPECT_FALSE(c.timer1 ? via.t1_disabled : via.t2_disabled);
    EXPECT_EQ(CyclesToFlag(via, flag, 1, 1000), -1);
    // The other timers of both VIAs are not affected.
    for (const Case& other : cases) {
      if (other.command == c.command) continue;
      EXPECT_FALSE(other.timer1 ? other.via->t1_disabled : other.via->t2_disabled);
    }
    // The next load times out as usual.
    if (c.timer1)
      LoadT1(via, 0x0010);
    else
      LoadT2(via, 0x0010);
    EXPECT_EQ(CyclesToFlag(via, flag, 1, 1000), 36);
    // Break switches the option off and removes its check mark.
    HandleMenuCommand(session, c.command);
    EXPECT_TRUE(HostMenuCheck(c.command));
    Break(session);
    EXPECT_FALSE(c.timer1 ? via.t1_disabled : via.t2_disabled);
    EXPECT_FALSE(HostMenuCheck(c.command));
  }
}

TEST_F(ViaTest, StatisticsSnapshot) {
  ViaWrite(m, m.system_via, kViaACR, 0x40);
  LoadT1(m.system_via, 0x0010);
  LoadT2(m.user_via, 0x0010);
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
  StepVias(36);  // system T1 reloads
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
      ASSERT_TRUE(StepSession(session));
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
  LoadT1(m.system_via, 10);  // 24 cycles
  LoadT1(m.user_via, 11);    // 26
  LoadT2(m.system_via, 12);  // 28
  LoadT2(m.user_via, 13);    // 30
  StepVias(23);
  EXPECT_EQ(Ifr(m.system_via) & 0x60, 0);
  EXPECT_EQ(Ifr(m.user_via) & 0x60, 0);
  StepVias(3);
  EXPECT_EQ(Ifr(m.system_via) & 0x60, kViaT1);
  EXPECT_EQ(Ifr(m.user_via) & 0x60, kViaT1);
  StepVias(4);
  EXPECT_EQ(Ifr(m.system_via) & 0x60, kViaT1 | kViaT2);
  EXPECT_EQ(Ifr(m.user_via) & 0x60, kViaT1 | kViaT2);
}

}  // namespace
