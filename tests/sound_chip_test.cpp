// The SN76489 on the slow data bus: each byte reaches the synthesised chip at
// the machine's cycle, the per-frame write counts, the reset, and the sound
// trace lines.
#include "sound/sound_chip.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/machine.h"
#include "core/trace.h"
#include "tests/machine_fixture.h"

namespace {

// Feeds bytes straight into the machine's sound write path and checks the chip registers, write
// counters and trace lines that result. No 6502 code runs: the tests set the cycle counters by
// hand, so a group of bytes sent together lands at a single machine cycle. Frame ends are explicit
// calls too, and counts build up in the machine until one is made.
class SoundChipTest : public BareMachineTest {
 protected:
  void Write(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) WriteSoundByte(m, b);
  }
};

TEST_F(SoundChipTest, BytesReachTheChipAtTheMachinesCycle) {
  struct Case {
    uint64_t cycle;
    std::vector<uint8_t> bytes;
    int tone, period, attenuation;
  };
  const Case cases[] = {
      {0, {0x8E, 0x0F}, 0, 254, 15},            // tone 1 period 0x0FE
      {40000, {0xA5, 0x3F, 0xB3}, 1, 1013, 3},  // tone 2 period 0x3F5, 6 dB down
      {123456, {0xC1, 0x00, 0xD0}, 2, 1, 0},    // tone 3 period 1 at full volume
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycle);
    // A fresh machine for each case keeps registers from carrying over. The first case relies on
    // it: no volume byte is sent, so its attenuation of 15 is the initial value.
    InitMachine(m, 1);
    m.run_loop.cycles_total = c.cycle;
    Write(c.bytes);
    EXPECT_EQ(m.sound.clock, c.cycle / 8);  // the chip counted up to the write
    // The first byte gives the low four bits and the second the upper six: 0xA5, 0x3F makes 0x3F
    // << 4 | 5 = 1013.
    EXPECT_EQ(m.sound.tone_period[c.tone], c.period);
    EXPECT_EQ(m.sound.attenuation[c.tone], c.attenuation);
  }
}

TEST_F(SoundChipTest, EndOfFrameFoldsWriteCounts) {
  for (int i = 0; i < 10; ++i) Write({static_cast<uint8_t>(0x90 | i)});
  Write({0x81, 0x01, 0xA1, 0x01, 0xC1, 0xE4});  // the noise control is no frequency write
  EXPECT_EQ(m.sound_writes.volume_writes_this_frame, 10);
  // Only the bytes 0x81, 0xA1 and 0xC1 count; the two 0x01 data bytes that complete periods do
  // not.
  EXPECT_EQ(m.sound_writes.freq_writes_this_frame, 3);
  EndOfFrameCounters(m);
  EXPECT_EQ(m.sound_writes.volume_writes_max, 10);
  EXPECT_EQ(m.sound_writes.freq_writes_max, 3);
  EXPECT_EQ(m.sound_writes.volume_writes_this_frame, 0);
  EXPECT_EQ(m.sound_writes.freq_writes_this_frame, 0);
  Write({0x90, 0x90, 0x80});
  EndOfFrameCounters(m);
  EXPECT_EQ(m.sound_writes.volume_writes_max, 10);  // the maximum stays
  EXPECT_EQ(m.sound_writes.freq_writes_max, 3);
  for (int i = 0; i < 12; ++i) Write({0xF0});
  EndOfFrameCounters(m);
  EXPECT_EQ(m.sound_writes.volume_writes_max, 12);
}

TEST_F(SoundChipTest, ResetSilencesTheChipFromItsCycle) {
  Write({0x8E, 0x0F, 0x90, 0xE7, 0xF2});
  // Folding first makes both maxima nonzero, so the zeros checked after the reset prove something.
  // The 0x91 that follows is left pending in the new frame.
  EndOfFrameCounters(m);
  Write({0x91});
  // Must precede the reset, which takes the chip's clock from it: 80000 / 8 = 10000.
  m.run_loop.cycles_total = 80000;
  ResetSoundChip(m);
  for (uint8_t a : m.sound.attenuation) EXPECT_EQ(a, 15);
  for (uint16_t p : m.sound.tone_period) EXPECT_EQ(p, 0);
  EXPECT_EQ(m.sound.clock, 10000u);
  EXPECT_EQ(m.sound_writes.volume_writes_max, 0);
  EXPECT_EQ(m.sound_writes.freq_writes_max, 0);
  EXPECT_EQ(m.sound_writes.volume_writes_this_frame, 1);  // kept
  int16_t pcm[kSn76489PcmSize];
  const int n = Sn76489Render(m.sound, 80000 + 2000 * 10, pcm, kSn76489PcmSize);
  // Ten milliseconds at 2 MHz is about 480 samples at 48 kHz; the bound keeps the silence loop
  // from passing on an empty buffer.
  ASSERT_GT(n, 400);
  for (int i = 0; i < n; ++i) ASSERT_EQ(pcm[i], 0) << i;
}

TEST_F(SoundChipTest, TraceLinesWithIncludeSound) {
  m.trace.tracing = true;
  m.trace.options.sound = true;
  m.run_loop.frame_cycles = 1234;
  struct Case {
    uint8_t byte;
    const char* line;
  };
  // Order matters: a data byte is reported against the channel selected before it. Trace numbers
  // run backwards from the chip's, 3 minus bits 5-6, so 0x8E is channel 3 and the noise is 0.
  const Case cases[] = {
      {0x8E, " 1234: Sound Channel: 3 Freq: 14"},
      {0x0F, " 1234: Sound Channel: 3 Data 15 (2nd byte)"},
      {0x9F, " 1234: Sound Channel: 3 Vol : 15"},
      {0xA1, " 1234: Sound Channel: 2 Freq: 1"},
      {0xB2, " 1234: Sound Channel: 2 Vol : 2"},
      {0xC3, " 1234: Sound Channel: 1 Freq: 3"},
      {0x7F, " 1234: Sound Channel: 1 Data 127 (2nd byte)"},
      {0xD4, " 1234: Sound Channel: 1 Vol : 4"},
      {0xE5, " 1234: Sound Channel: 0 Value : 5"},
      {0x00, " 1234: Sound Channel: 0 Data 0 (2nd byte)"},
      {0xF6, " 1234: Sound Channel: 0 Vol : 6"},
  };
  for (const Case& c : cases) {
    int before = m.trace.line_count;
    WriteSoundByte(m, c.byte);
    ASSERT_EQ(m.trace.line_count, before + 1) << int(c.byte);
    EXPECT_STREQ(m.trace.lines[before], c.line);
  }
  int before = m.trace.line_count;
  EndOfFrameCounters(m);
  ASSERT_EQ(m.trace.line_count, before + 2);
  // Three frequency writes are 0x8E, 0xA1 and 0xC3; the noise control 0xE5 is left out.
  EXPECT_STREQ(m.trace.lines[before], " 1234: Freq: Num pokes per frame: 3 Max: 3");
  EXPECT_STREQ(m.trace.lines[before + 1], " 1234: Vol : Num pokes per frame: 4 Max: 4");
  // Without the option, or without tracing, the chip writes no lines.
  for (bool option : {false, true}) {
    m.trace.options.sound = option;
    // Exactly one of the two switches is on in each pass, so neither alone may produce a line.
    m.trace.tracing = !option;
    before = m.trace.line_count;
    WriteSoundByte(m, 0x90);
    WriteSoundByte(m, 0x01);
    EndOfFrameCounters(m);
    EXPECT_EQ(m.trace.line_count, before);
  }
  m.trace.tracing = false;
}

}  // namespace
