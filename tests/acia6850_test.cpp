// The 6850 ACIA's register rules on the chip's record alone: which enabled
// condition holds IRQ, and which access, in which order, lets it go.
#include "io/acia6850.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A processor access: a status read, a data read or a data write.
enum class Access { kStatus, kData, kWrite };

uint8_t Do(Acia6850& a, Access access) {
  switch (access) {
    case Access::kStatus: return AciaReadStatus(a);
    case Access::kData: return AciaReadData(a);
    case Access::kWrite: AciaWriteData(a, 0x55); return 0;
  }
  return 0;
}

Acia6850 Chip(uint8_t control) {
  Acia6850 a;
  InitAcia(a);
  AciaWriteControl(a, 0x03);  // master reset, as every program starts it
  AciaWriteControl(a, control);
  return a;
}

void CarrierEdge(Acia6850& a) {
  AciaSetCarrierLost(a, true);
  AciaSetCarrierLost(a, false);
}

// Each condition with the accesses that follow it: the status each status
// read gives and whether IRQ is still asserted after each access.
TEST(Acia6850, EachConditionHoldsIrqUntilClearedTheChipsWay) {
  struct Step {
    Access access;
    int status;  // what a status read gives (-1 for the other accesses)
    bool irq_after;
  };
  struct Case {
    const char* name;
    uint8_t control;
    void (*raise)(Acia6850&);
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a byte: the data read clears it",
       0xD5,
       [](Acia6850& a) { AciaReceive(a, 0x2A); },
       {{Access::kStatus, 0x81, true},
        {Access::kStatus, 0x81, true},
        {Access::kData, -1, false},
        {Access::kStatus, 0x00, false}}},
      {"a byte with receive interrupts off: flagged, no IRQ",
       0x55,
       [](Acia6850& a) { AciaReceive(a, 0x2A); },
       {{Access::kStatus, 0x01, false},
        {Access::kData, -1, false},
        {Access::kStatus, 0x00, false}}},
      {"transmit empty: the data write clears it",
       0x35,
       [](Acia6850& a) { AciaTransmitReady(a); },
       {{Access::kStatus, 0x82, true},
        {Access::kData, -1, true},
        {Access::kWrite, -1, false},
        {Access::kStatus, 0x00, false}}},
      {"transmit empty without transmit interrupts (RTS high)",
       0x55,
       [](Acia6850& a) { AciaTransmitReady(a); },
       {{Access::kStatus, 0x02, false}}},
      {"transmit empty, break level: no interrupt",
       0x75,
       [](Acia6850& a) { AciaTransmitReady(a); },
       {{Access::kStatus, 0x02, false}}},
      {"carrier detect: a data read alone leaves it",
       0xD5,
       CarrierEdge,
       {{Access::kData, -1, true},
        {Access::kData, -1, true},
        {Access::kStatus, 0x84, true},
        {Access::kData, -1, false},
        {Access::kStatus, 0x00, false}}},
      {"carrier detect: status, then data",
       0xD5,
       CarrierEdge,
       {{Access::kStatus, 0x84, true}, {Access::kData, -1, false}, {Access::kStatus, 0x00, false}}},
      {"carrier detect with receive interrupts off",
       0x55,
       CarrierEdge,
       {{Access::kStatus, 0x04, false},
        {Access::kData, -1, false},
        {Access::kStatus, 0x00, false}}},
      {"a byte, then a second before it is read: the second is lost",
       0xD5,
       [](Acia6850& a) {
         AciaReceive(a, 0x2A);
         AciaReceive(a, 0x3B);
       },
       {{Access::kStatus, 0x81, true},  // the overrun shows once the byte before it is read
        {Access::kData, -1, true},
        {Access::kStatus, 0xA1, true},
        {Access::kData, -1, false},
        {Access::kStatus, 0x00, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Acia6850 a = Chip(c.control);
    ASSERT_FALSE(AciaIrq(a));
    c.raise(a);
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      const uint8_t got = Do(a, s.access);
      if (s.status >= 0) {
        EXPECT_EQ(got, s.status) << "access " << k;
      }
      EXPECT_EQ(AciaIrq(a), s.irq_after) << "access " << k;
    }
  }
}

// The receive register keeps the byte before an overrun: both reads give it.
TEST(Acia6850, AnOverrunKeepsTheFirstByte) {
  Acia6850 a = Chip(0xD5);
  AciaReceive(a, 0x2A);
  AciaReceive(a, 0x3B);
  AciaReceive(a, 0x4C);
  EXPECT_EQ(AciaReadData(a), 0x2A);
  EXPECT_EQ(AciaReadStatus(a), 0xA1);
  EXPECT_EQ(AciaReadData(a), 0x2A);
  AciaReceive(a, 0x5D);  // the next after it arrives as usual
  EXPECT_EQ(AciaReadStatus(a), 0x81);
  EXPECT_EQ(AciaReadData(a), 0x5D);
}

// Enabling an interrupt with its condition already waiting asserts IRQ; a
// master reset clears every condition and holds the receiver idle; with no
// carrier the receiver takes nothing and the DCD bit follows the input.
TEST(Acia6850, ControlWritesAndTheCarrierInput) {
  Acia6850 a = Chip(0x55);
  AciaReceive(a, 0x2A);
  EXPECT_FALSE(AciaIrq(a));
  AciaWriteControl(a, 0xD5);
  EXPECT_TRUE(AciaIrq(a));
  AciaWriteControl(a, 0x03);
  EXPECT_EQ(AciaReadStatus(a), 0x00);
  AciaReceive(a, 0x3B);
  EXPECT_EQ(AciaReadStatus(a), 0x00) << "held in reset";
  AciaWriteControl(a, 0xD5);
  AciaSetCarrierLost(a, true);
  AciaReceive(a, 0x3B);
  EXPECT_EQ(AciaReadStatus(a), 0x84) << "no byte without a carrier";
  EXPECT_EQ(AciaReadData(a), 0x2A) << "the register as it was";
  EXPECT_EQ(AciaReadStatus(a), 0x04) << "the interrupt served, the bit follows the input";
  AciaSetCarrierLost(a, false);
  EXPECT_EQ(AciaReadStatus(a), 0x00);
  AciaSetCarrierLost(a, true);
  ResetAcia(a);
  EXPECT_EQ(AciaReadStatus(a), 0x04) << "a reset leaves the input";
  EXPECT_FALSE(AciaIrq(a));
}

}  // namespace
