// The synthesised SN76489, measured from its PCM: tone and noise pitch, the
// attenuation steps, headroom, the noise register's sequence, writes landing at
// their cycle, and the constant-level (digitised sound) technique.
#include "sound/sn76489.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

struct Write {
  uint64_t cycle;
  uint8_t byte;
};

uint64_t Cycles(double seconds) {
  return static_cast<uint64_t>(seconds * 2000000.0);
}

// Powers up a chip at cycle `start`, plays the writes at their cycles (counted
// from `start`) and renders a millisecond at a time until `seconds`; returns
// every sample from the power-up.
std::vector<int16_t> Play(const std::vector<Write>& writes, double seconds, Sn76489* keep = nullptr,
                          uint64_t start = 0) {
  static Sn76489 chip;
  Sn76489Init(chip, start);
  std::vector<int16_t> pcm;
  int16_t buffer[kSn76489PcmSize];
  size_t w = 0;
  uint64_t end = Cycles(seconds);
  for (uint64_t now = 0; now < end + 2000;) {
    now += 2000;
    for (; w < writes.size() && writes[w].cycle <= now; ++w) {
      Sn76489Write(chip, start + writes[w].cycle, writes[w].byte);
    }
    int n = Sn76489Render(chip, start + now, buffer, kSn76489PcmSize);
    pcm.insert(pcm.end(), buffer, buffer + n);
  }
  EXPECT_EQ(chip.dropped, 0u);
  pcm.resize(static_cast<size_t>(seconds * kSn76489SampleRate));
  if (keep) *keep = chip;
  return pcm;
}

size_t At(double seconds) {
  return static_cast<size_t>(seconds * kSn76489SampleRate);
}

// Latch and data bytes giving a tone (0-2, chip tones 1-3) a period.
void AddPeriod(std::vector<Write>& w, uint64_t cycle, int tone, int period) {
  w.push_back({cycle, static_cast<uint8_t>(0x80 | tone << 5 | (period & 0x0F))});
  w.push_back({cycle + 32, static_cast<uint8_t>((period >> 4) & 0x3F)});
}
// Attenuation of channel 0-3 (3 = noise).
Write Attenuate(uint64_t cycle, int channel, int attenuation) {
  return {cycle, static_cast<uint8_t>(0x90 | channel << 5 | attenuation)};
}

// Mean frequency in Hz of a periodic signal from its rising crossings of the
// mid level, with a little hysteresis and linear interpolation.
double Frequency(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  auto [lo, hi] = std::minmax_element(pcm.begin() + from, pcm.begin() + to);
  double mid = (*lo + *hi) / 2.0, arm = mid - (*hi - *lo) * 0.05;
  bool armed = false;
  int crossings = 0;
  double first = 0, last = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (pcm[i] < arm) armed = true;
    if (armed && pcm[i - 1] < mid && pcm[i] >= mid) {
      double t = i - 1 + (mid - pcm[i - 1]) / (pcm[i] - pcm[i - 1]);
      if (crossings++ == 0) first = t;
      last = t;
      armed = false;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) / (last - first) * kSn76489SampleRate;
}

double Rms(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return std::sqrt(sum / (to - from));
}

double Mean(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += pcm[i];
  return sum / (to - from);
}

// Normalised correlation of the signal with itself `lag` samples later.
double Correlation(const std::vector<int16_t>& pcm, size_t from, size_t lag, size_t length) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = from; i < from + length; ++i) {
    double x = pcm[i], y = pcm[i + lag];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xy / std::sqrt(xx * yy);
}

TEST(Sn76489Test, TonePitchOfEachPeriod) {
  const int periods[] = {0, 6, 7, 8, 11, 12, 13, 14, 20, 50, 100, 254, 255, 500, 1000, 1023};
  for (int tone = 0; tone < 3; ++tone) {
    for (int period : periods) {
      std::vector<Write> w;
      AddPeriod(w, 100, tone, period);
      w.push_back(Attenuate(200, tone, 0));
      auto pcm = Play(w, 1.2);
      double expected = 125000.0 / (period == 0 ? 1024 : period);
      double f = Frequency(pcm, At(0.2), At(1.2));
      EXPECT_NEAR(f / expected, 1.0, 0.005) << "tone " << tone << " period " << period << ": " << f;
    }
  }
}

TEST(Sn76489Test, PeriodZeroIsTheLongest) {
  // 1024 chip clocks a half cycle: 0.1% below period 1023, so measured over 10 s.
  std::vector<Write> w;
  AddPeriod(w, 100, 1, 0);
  w.push_back(Attenuate(200, 1, 0));
  auto pcm = Play(w, 10.2);
  EXPECT_NEAR(Frequency(pcm, At(0.2), At(10.2)) / (125000.0 / 1024), 1.0, 0.0002);
}

TEST(Sn76489Test, LatchChangesLowBitsAtOnceDataTheHighBits) {
  struct Case {
    std::vector<uint8_t> bytes;  // after period 0x0FE on tone 1
    int period;
  };
  const Case cases[] = {
      {{}, 0x0FE},
      {{0x80}, 0x0F0},  // latch alone
      {{0x04}, 0x04E},  // data alone, to the latched period
      {{0x81, 0x10}, 0x101},
      {{0x91, 0x20}, 0x0FE},  // data after an attenuation latch: not a period
      {{0xA5, 0x03}, 0x0FE},  // ...nor after another tone's latch
  };
  for (const Case& c : cases) {
    std::vector<Write> w;
    AddPeriod(w, 100, 0, 0x0FE);
    uint64_t cycle = 200;
    for (uint8_t b : c.bytes) w.push_back({cycle += 40, b});
    w.push_back(Attenuate(cycle + 40, 0, 0));
    auto pcm = Play(w, 0.7);
    double f = Frequency(pcm, At(0.2), At(0.7));
    EXPECT_NEAR(f / (125000.0 / c.period), 1.0, 0.005) << "case ending " << c.period << ": " << f;
  }
}

TEST(Sn76489Test, PeriodicNoisePitchOfEachRate) {
  struct Case {
    uint8_t control;
    int tone3_period;  // for NF = 3
    double shifts_per_second;
  };
  const Case cases[] = {
      {0xE0, 0, 4e6 / 512},      {0xE1, 0, 4e6 / 1024},       {0xE2, 0, 4e6 / 2048},
      {0xE3, 10, 125000.0 / 10}, {0xE3, 100, 125000.0 / 100}, {0xE3, 1000, 125000.0 / 1000},
  };
  for (const Case& c : cases) {
    std::vector<Write> w;
    if (c.tone3_period) AddPeriod(w, 100, 2, c.tone3_period);  // tone 3 stays silent
    w.push_back({200, c.control});
    w.push_back(Attenuate(300, 3, 0));
    auto pcm = Play(w, 1.7);
    double f = Frequency(pcm, At(0.2), At(1.7));
    // One pulse every 15 shifts.
    EXPECT_NEAR(f / (c.shifts_per_second / 15), 1.0, 0.005)
        << "control " << int(c.control) << " period " << c.tone3_period << ": " << f;
  }
}

TEST(Sn76489Test, WhiteNoiseRepeatsAfter32767Shifts) {
  // Taken from the PCM: the noise matches itself one sequence later and at no
  // shorter lag tried.
  struct Case {
    uint8_t control;
    int tone3_period;
    double clocks_per_shift;
  };
  const Case cases[] = {
      {0xE4, 0, 32}, {0xE5, 0, 64}, {0xE6, 0, 128}, {0xE7, 1, 2}, {0xE7, 3, 6},
  };
  for (const Case& c : cases) {
    std::vector<Write> w;
    if (c.tone3_period) AddPeriod(w, 100, 2, c.tone3_period);
    w.push_back({200, c.control});
    w.push_back(Attenuate(300, 3, 0));
    double period = 32767 * c.clocks_per_shift / 250000.0;                 // seconds
    double seconds = std::max(0.1, 2000 * c.clocks_per_shift / 250000.0);  // 2000 shifts
    auto pcm = Play(w, 0.2 + period + seconds + 0.01);
    size_t lag = static_cast<size_t>(period * kSn76489SampleRate);
    size_t from = At(0.2), length = At(seconds);
    double at_period =
        std::max(Correlation(pcm, from, lag, length), Correlation(pcm, from, lag + 1, length));
    EXPECT_GT(at_period, 0.5) << "control " << int(c.control);
    for (double fraction : {0.01, 0.1, 1.0 / 3, 0.5, 0.9, 0.999}) {
      size_t shorter = static_cast<size_t>(lag * fraction);
      EXPECT_LT(std::abs(Correlation(pcm, from, shorter, length)), 0.1)
          << "control " << int(c.control) << " lag " << fraction;
    }
  }
}

TEST(Sn76489Test, NoiseRegisterSequenceLengths) {
  // Counted on the register: 32767 states white, 15 periodic, from any start.
  for (uint8_t control : {0xE7, 0xE3}) {
    std::vector<Write> w;
    AddPeriod(w, 100, 2, 1);  // tone 3 at period 1: a shift every 2 chip clocks
    w.push_back({200, control});
    Sn76489 chip;
    Play(w, 0.01, &chip);
    uint64_t cycle = chip.clock * 8;
    uint16_t start = chip.noise_shift;
    int16_t sink[kSn76489PcmSize];
    int shifts = 0;
    do {
      cycle += 16;
      Sn76489Render(chip, cycle, sink, kSn76489PcmSize);
      ++shifts;
      ASSERT_NE(chip.noise_shift, 0) << "the register locked up";
    } while (chip.noise_shift != start && shifts < 40000);
    EXPECT_EQ(shifts, control == 0xE7 ? 32767 : 15);
  }
}

TEST(Sn76489Test, NoiseWriteResetsTheRegister) {
  // Periodic noise at 4 MHz/512: after a noise write, whatever came before, the
  // first pulse is 14 shifts (of 32 chip clocks) away, give or take the shift
  // clock's phase.
  for (double t : {0.3, 0.3011, 0.3123, 0.4567}) {
    std::vector<Write> w = {{200, 0xE0}, Attenuate(300, 3, 0), {Cycles(t), 0xE0}};
    auto pcm = Play(w, t + 0.01);
    auto [lo, hi] = std::minmax_element(pcm.begin() + At(0.2), pcm.end());
    double mid = (*lo + *hi) / 2.0;
    size_t i = At(t) + 4;
    while (i < pcm.size() && pcm[i] < mid) ++i;
    double after = (i - t * kSn76489SampleRate) / kSn76489SampleRate * 250000;  // chip clocks
    EXPECT_GT(after, 13 * 32) << t;
    EXPECT_LT(after, 14 * 32 + 6) << t;
  }
}

TEST(Sn76489Test, AttenuationSteps) {
  // 2 dB a step from the loudest, 15 off, on each channel. A 1 kHz tone (and
  // the same noise sequence each time, reset by its control write) measured
  // over whole cycles.
  for (int channel = 0; channel < 4; ++channel) {
    double loudest = 0;
    for (int a = 0; a < 16; ++a) {
      std::vector<Write> w;
      if (channel < 3)
        AddPeriod(w, 100, channel, 125);
      else
        w.push_back({100, 0xE4});
      w.push_back(Attenuate(200, channel, a));
      auto pcm = Play(w, 0.7);
      double rms = Rms(pcm, At(0.2), At(0.7));
      if (a == 0) {
        loudest = rms;
        EXPECT_GT(rms, 1000) << channel;
      } else if (a < 15) {
        EXPECT_NEAR(20 * std::log10(rms / loudest), -2.0 * a, 0.2) << channel << " " << a;
      } else {
        EXPECT_EQ(rms, 0.0) << channel;
      }
    }
  }
}

TEST(Sn76489Test, FourChannelsAtFullVolumeNeverClip) {
  // Edges together, at many periods, from silence and back to it; and every
  // channel's level toggled in step at rates up to the sample rate's.
  struct Case {
    const char* name;
    int periods[3];
    uint8_t noise;
    int toggle_cycles;  // 0: steady
  };
  const Case cases[] = {
      {"aligned 1024", {0, 0, 0}, 0xE4, 0},       {"aligned 100", {100, 100, 100}, 0xE3, 0},
      {"aligned 6", {6, 6, 6}, 0xE7, 0},          {"aligned 9", {9, 9, 9}, 0xE0, 0},
      {"mixed", {254, 127, 85}, 0xE5, 0},         {"digitised", {1, 1, 1}, 0xE4, 0},
      {"toggled 100 Hz", {1, 1, 1}, 0xE0, 10000}, {"toggled 1 kHz", {0, 0, 0}, 0xE0, 1000},
      {"toggled 20 kHz", {1, 1, 1}, 0xE3, 50},    {"toggled 4 Hz", {1, 1, 1}, 0xE7, 250000},
  };
  for (const Case& c : cases) {
    std::vector<Write> w;
    for (int t = 0; t < 3; ++t) AddPeriod(w, 100 + 100 * t, t, c.periods[t]);
    w.push_back({400, c.noise});
    uint64_t start = Cycles(0.1), stop = Cycles(1.1);
    bool on = true;
    for (uint64_t at = start; at < stop; at += c.toggle_cycles ? c.toggle_cycles : stop) {
      for (int ch = 0; ch < 4; ++ch) w.push_back(Attenuate(at + ch, ch, on ? 0 : 15));
      on = !on;
    }
    for (int ch = 0; ch < 4; ++ch) w.push_back(Attenuate(stop + ch, ch, 15));
    auto pcm = Play(w, 1.3);
    int peak = 0;
    for (int16_t v : pcm) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_LT(peak, 32767) << c.name;
    EXPECT_GT(peak, 5000) << c.name;  // and loud: the headroom is not wasted silence
  }
}

// Swing of a full square wave on tone 1 at the attenuation: twice the RMS of a
// 1 kHz square (the band-limiting takes 1% off it).
double SquareSwing(int attenuation) {
  std::vector<Write> w;
  AddPeriod(w, 100, 0, 125);
  w.push_back(Attenuate(200, 0, attenuation));
  auto pcm = Play(w, 0.5);
  return 2 * Rms(pcm, At(0.2), At(0.5));
}

TEST(Sn76489Test, FastPeriodsGiveHalfTheLevelAsDc) {
  // Periods 1-5 toggle at 25-125 kHz: heard, they are a steady level, half the
  // square wave's swing at the same attenuation, up from the chip's zero.
  double swing = SquareSwing(2);
  for (int period = 1; period <= 5; ++period) {
    std::vector<Write> w;
    AddPeriod(w, 100, 0, period);
    w.push_back(Attenuate(Cycles(0.1), 0, 2));
    auto pcm = Play(w, 0.2);
    for (size_t i = 0; i < At(0.1) - 20; ++i) ASSERT_EQ(pcm[i], 0) << "period " << period;
    // The step, then a smooth decay through the high-pass: no tone.
    size_t after = At(0.1) + 17;
    EXPECT_NEAR(pcm[after], swing / 2, swing * 0.02) << "period " << period;
    for (size_t i = after + 1; i < At(0.2); ++i) {
      ASSERT_LE(pcm[i], pcm[i - 1]) << "period " << period << " at " << i;
      ASSERT_GT(pcm[i], pcm[i - 1] - 5) << "period " << period << " at " << i;
    }
  }
}

TEST(Sn76489Test, DigitisedSoundIsACleanSquareAroundZero) {
  // Tone 1 at period 1, its level switched between loudest and off every 1000
  // cycles: a 1 kHz square of half a tone's swing, 24 samples a half cycle.
  double swing = SquareSwing(0);
  std::vector<Write> w;
  AddPeriod(w, 100, 0, 1);
  bool on = true;
  for (uint64_t at = Cycles(0.1); at < Cycles(1.0); at += 1000, on = !on) {
    w.push_back(Attenuate(at, 0, on ? 0 : 15));
  }
  auto pcm = Play(w, 1.0);
  size_t from = At(0.5), to = At(0.9);  // the level goes up at 0.5 s
  EXPECT_NEAR(Frequency(pcm, from, to), 1000.0, 5.0);
  EXPECT_NEAR(Mean(pcm, from, to), 0.0, swing * 0.002);
  EXPECT_NEAR(2 * Rms(pcm, from, to), swing / 2, swing * 0.005);
  // Flat tops at +-swing/4 between the edges, the high-pass's droop aside.
  for (size_t edge = from; edge < to; edge += 48) {
    for (size_t i = edge + 6; i < edge + 18; ++i) {
      ASSERT_NEAR(pcm[i], swing / 4, swing * 0.02) << i;
      ASSERT_NEAR(pcm[i + 24], -swing / 4, swing * 0.02) << i;
    }
  }
}

TEST(Sn76489Test, WritesTakeEffectAtTheirCycle) {
  // A level step on a period-1 tone crosses half its height at its cycle's
  // chip clock (8 cycles, 0.19 samples; to within half that), on a chip
  // powered up at any cycle.
  struct Case {
    uint64_t power_up, cycle;  // the write's cycle counted from the power-up
  };
  const Case cases[] = {
      {0, 100000},
      {0, 100004},
      {0, 100021},
      {0, 123457},
      {0, 1999999},
      {8, 100000},
      {5, 100000},
      {1000000000003, 100000},
      {1000000000003, 123457},
  };
  for (const Case& c : cases) {
    std::vector<Write> w;
    AddPeriod(w, 100, 1, 1);
    w.push_back(Attenuate(c.cycle, 1, 0));
    auto pcm = Play(w, c.cycle / 2e6 + 0.01, nullptr, c.power_up);
    // Where the write's chip clock falls, in samples from the one at or before
    // the power-up's (125 chip clocks are 24 samples).
    uint64_t clock = (c.power_up + c.cycle) / 8, first = c.power_up / 8 * 24 / 125;
    double expected = clock * 24 / 125.0 - static_cast<double>(first);
    size_t before = static_cast<size_t>(expected) - 20;
    double half = pcm[before + 40] / 2.0;
    size_t i = before;
    while (pcm[i] < half) ++i;
    double crossing = i - 1 + (half - pcm[i - 1]) / (pcm[i] - pcm[i - 1]);
    EXPECT_NEAR(crossing, expected, 0.1) << c.power_up << " " << c.cycle;
  }
}

TEST(Sn76489Test, HighPassAtTenHertz) {
  // A steady level fades as through a first-order 10 Hz high-pass: to 1/e in
  // 1/(2 pi 10) s, and on to zero.
  std::vector<Write> w;
  AddPeriod(w, 100, 0, 1);
  w.push_back(Attenuate(Cycles(0.1), 0, 0));
  auto pcm = Play(w, 1.1);
  double step = pcm[At(0.1) + 17], tau = 1 / (2 * std::numbers::pi * 10);
  EXPECT_GT(step, 1000);
  EXPECT_NEAR(pcm[At(0.1 + tau)] / step, std::exp(-1.0), 0.02);
  EXPECT_EQ(pcm[At(1.1) - 1], 0);
}

// Unheard, the chip makes no samples but counts on; heard again, its output
// starts from the present, the generators where a chip heard all along has
// them, and sounds as that one does once the high-pass has settled.
TEST(Sn76489Test, UnheardChipCountsOnAndStartsAfreshWhenHeard) {
  static Sn76489 heard, unheard;
  Sn76489Init(heard, 0);
  Sn76489Init(unheard, 0);
  const uint8_t bytes[] = {0x8D, 0x07, 0x90, 0xE4, 0xF2};  // 1000 Hz tone, white noise
  for (Sn76489* chip : {&heard, &unheard})
    for (uint8_t b : bytes) Sn76489Write(*chip, 100, b);
  Sn76489SetHeard(unheard, false);
  static int16_t pcm[kSn76489PcmSize];
  for (uint64_t c = 2000; c <= Cycles(2.0); c += 2000) {
    Sn76489Render(heard, c, pcm, kSn76489PcmSize);
    ASSERT_EQ(Sn76489Render(unheard, c, pcm, kSn76489PcmSize), 0) << c;
    if (c == Cycles(1.0)) {  // a write while unheard counts too
      Sn76489Write(heard, c, 0xB0);
      Sn76489Write(unheard, c, 0xB0);
    }
  }
  EXPECT_EQ(unheard.clock, heard.clock);
  EXPECT_EQ(std::memcmp(unheard.tone_count, heard.tone_count, sizeof heard.tone_count), 0);
  EXPECT_EQ(std::memcmp(unheard.tone_output, heard.tone_output, sizeof heard.tone_output), 0);
  EXPECT_EQ(unheard.noise_shift, heard.noise_shift);
  EXPECT_EQ(unheard.attenuation[1], 0);
  EXPECT_TRUE(Sn76489Plausible(unheard));
  Sn76489SetHeard(unheard, true);
  std::vector<int16_t> a, b;
  for (uint64_t c = Cycles(2.0) + 2000; c <= Cycles(2.5); c += 2000) {
    int n = Sn76489Render(heard, c, pcm, kSn76489PcmSize);
    a.insert(a.end(), pcm, pcm + n);
    n = Sn76489Render(unheard, c, pcm, kSn76489PcmSize);
    b.insert(b.end(), pcm, pcm + n);
  }
  ASSERT_EQ(b.size(), a.size());  // a millisecond's samples each call, nothing old
  // The same sound once the restarted high-pass has settled (0.3 s).
  int worst = 0;
  for (size_t i = At(0.3); i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  EXPECT_LE(worst, 2);
}

TEST(Sn76489Test, SilentNoiseKeepsItsRegisterSequence) {
  // A noise at attenuation 15 is counted a step at a time, not edge by edge:
  // turned up again, its register, clock and count are where those of a noise
  // heard all along are, and it sounds the same from there.
  for (uint8_t control : {0xE0, 0xE1, 0xE2, 0xE4, 0xE5, 0xE6}) {
    SCOPED_TRACE(testing::Message() << "control " << int{control});
    static Sn76489 loud, silent;
    for (Sn76489* chip : {&loud, &silent}) {
      Sn76489Init(*chip, 0);
      Sn76489Write(*chip, 100, control);
    }
    Sn76489Write(loud, 200, 0xF3);
    Sn76489Write(silent, 200, 0xFF);
    static int16_t pcm[kSn76489PcmSize];
    std::vector<int16_t> a, b;
    for (uint64_t c = 2000; c <= Cycles(1.5); c += 2000) {
      const uint64_t up = Cycles(1.0) + 777;  // mid-way through a noise clock
      if (c > up && c - 2000 <= up) Sn76489Write(silent, up, 0xF3);
      int n = Sn76489Render(loud, c, pcm, kSn76489PcmSize);
      if (c > up) a.insert(a.end(), pcm, pcm + n);
      n = Sn76489Render(silent, c, pcm, kSn76489PcmSize);
      if (c > up) b.insert(b.end(), pcm, pcm + n);
      if (c == up - up % 2000) {
        EXPECT_EQ(silent.noise_shift, loud.noise_shift);
        EXPECT_EQ(silent.noise_clock, loud.noise_clock);
        EXPECT_EQ(silent.noise_count, loud.noise_count);
      }
    }
    EXPECT_EQ(silent.noise_shift, loud.noise_shift);
    ASSERT_EQ(a.size(), b.size());
    // The same noise, once the high-pass has taken up the step of turning it
    // up (0.3 s).
    int worst = 0;
    for (size_t i = At(0.3); i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 2);
  }
}

}  // namespace
