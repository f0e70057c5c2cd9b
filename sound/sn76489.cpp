// SN76489AN synthesis; see the header.
#include "sound/sn76489.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/state_io.h"

namespace {

// One chip clock is 8 cycles at 2 MHz, and 125 chip clocks are 24 samples.
constexpr int kCyclesPerClock = 8;
constexpr uint64_t kSamplesPer125Clocks = 24;
constexpr int kPhases = 125;
constexpr int kTaps = 32;         // kernel width in samples
constexpr int kHalf = kTaps / 2;  // also the offset of sample 0 in next_sample
constexpr int kFastPeriod = 5;    // periods 1-5: 25 kHz and up, heard as their mean
constexpr uint16_t kNoiseReset = 0x4000;
static_assert(Sn76489SampleAtCycle(125 * kCyclesPerClock) == kSamplesPer125Clocks);
// Finished samples stop kHalf - 1 short of the clock's: a lag of kHalf
// samples, 83.3 chip clocks.
static_assert(kSn76489LagCycles >= (kHalf * kPhases + kSamplesPer125Clocks - 1) /
                                       kSamplesPer125Clocks * kCyclesPerClock);

// Full volume of one channel in PCM units. The four channels sum to 0..16384;
// band-limiting widens that range at most by the kernel's absolute sum (1.86)
// and the high-pass moves it by at most its width, so no pattern of writes
// gives more than 16384 x 1.86 = 30,500 either way.
constexpr float kFullLevel = 4096.0f;
// First-order high-pass at about 10 Hz, as the audio stage's coupling.
const double kLeak = std::exp(-2.0 * std::numbers::pi * 10.0 / kSn76489SampleRate);

struct Levels {
  float by_attenuation[16];  // 2 dB a step, 15 off
};

Levels MakeLevels() {
  Levels l{};
  for (int a = 0; a < 15; ++a) l.by_attenuation[a] = kFullLevel * std::pow(10.0f, -0.1f * a);
  l.by_attenuation[15] = 0.0f;
  return l;
}
const Levels kLevels = MakeLevels();

// Band-limited step: a Kaiser-windowed sinc impulse with its cutoff at
// 0.45 x 48 kHz (flat to about 18 kHz, 80 dB down from 25.5 kHz), integrated.
// Row p is for a step p/125 of a sample after a sample point; tap j is the
// step's rise over the sample j - 15 from there, so the running sum of the taps
// is the band-limited step itself. Each row sums to 1. Built at compile time.
struct Kernel {
  float tap[kPhases][kTaps];
};

constexpr double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40 && term > 1e-18 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// sin(pi x) and the square root, to double precision, for the table built
// at compile time (the library's functions are not usable there).
constexpr double SinPi(double x) {
  // To [-1, 1), then to [-1/2, 1/2] by sin(pi x) = sin(pi (1 - x)).
  x -= 2.0 * static_cast<double>(static_cast<int64_t>(x / 2.0));
  if (x >= 1.0) x -= 2.0;
  if (x < -1.0) x += 2.0;
  if (x > 0.5) x = 1.0 - x;
  if (x < -0.5) x = -1.0 - x;
  const double t = std::numbers::pi * x, t2 = t * t;
  double term = t, sum = t;
  for (int k = 1; k < 14; ++k) {
    term *= -t2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

constexpr double SquareRoot(double v) {
  if (v <= 0.0) return 0.0;
  double x = v < 1.0 ? 1.0 : v;
  for (int k = 0; k < 64; ++k) {
    const double next = 0.5 * (x + v / x);
    if (next >= x) break;
    x = next;
  }
  return x;
}

constexpr double kCutoff = 0.45, kBeta = 8.0;
constexpr double kBesselBeta = BesselI0(kBeta);

constexpr double Impulse(double x) {  // x in samples
  double w = x / kHalf;
  if (w * w >= 1.0) return 0.0;
  double arg = 2.0 * kCutoff * x;
  double sinc = arg == 0.0 ? 1.0 : SinPi(arg) / (std::numbers::pi * arg);
  return 2.0 * kCutoff * sinc * BesselI0(kBeta * SquareRoot(1.0 - w * w)) / kBesselBeta;
}

constexpr Kernel MakeKernel() {
  // The step at every 1/125 of a sample from -16 to +16 (Simpson's rule),
  // from the impulse at every half of those points (it is even: each value
  // serves two points).
  constexpr int kPoints = kTaps * kPhases + 1;
  constexpr double d = 1.0 / kPhases;
  std::array<double, 2 * kPoints - 1> impulse{};
  for (int i = 0; i < kPoints; ++i) {
    impulse[i] = Impulse(-kHalf + i * (d / 2));
    impulse[2 * kPoints - 2 - i] = impulse[i];
  }
  std::array<double, kPoints> step{};
  for (int i = 1; i < kPoints; ++i)
    step[i] = step[i - 1] + d / 6 * (impulse[2 * i - 2] + 4 * impulse[2 * i - 1] + impulse[2 * i]);
  Kernel k{};
  for (int p = 0; p < kPhases; ++p) {
    double sum = step[kPoints - 1 - p];
    for (int j = 0; j < kTaps; ++j) {
      int hi = (j + 1) * kPhases - p, lo = hi - kPhases;
      k.tap[p][j] = static_cast<float>((step[hi] - (lo > 0 ? step[lo] : 0.0)) / sum);
    }
  }
  return k;
}
constexpr Kernel kKernel = MakeKernel();

int Period(const Sn76489& s, int tone) {
  return s.tone_period[tone] == 0 ? 1024 : s.tone_period[tone];
}

int NoiseRate(const Sn76489& s) {
  return s.noise_control & 3;
}

// A tone running at 25 kHz or more, past the first toggle after its period was
// written.
bool Fast(const Sn76489& s, int tone) {
  int p = s.tone_period[tone];
  return p >= 1 && p <= kFastPeriod && s.tone_count[tone] <= p;
}

// Whether a tone's toggles must be met one by one: its edges are heard, or
// tone 3 clocks the noise.
bool Timed(const Sn76489& s, int tone) {
  return !Fast(s, tone) || (tone == 2 && NoiseRate(s) == 3);
}

void PushSample(Sn76489& s, int16_t v) {
  if (s.pcm_write - s.pcm_read == kSn76489PcmSize) {
    ++s.pcm_read;
    ++s.dropped;
  }
  s.pcm[s.pcm_write++ % kSn76489PcmSize] = v;
}

// Sums the edges of every sample before `upto` into the output.
void Finish(Sn76489& s, uint64_t upto) {
  while (s.next_sample < upto) {
    float& slot = s.impulse[s.next_sample & 63];
    s.integrator = s.integrator * kLeak + slot;
    slot = 0.0f;
    double v = std::nearbyint(s.integrator);
    PushSample(s, static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0)));
    ++s.next_sample;
  }
}

// Sample (counted from kHalf) at or before chip clock c, and the phase past it.
uint64_t SampleAt(uint64_t c, int* phase) {
  uint64_t x = c * kSamplesPer125Clocks;
  if (phase) *phase = static_cast<int>(x % kPhases);
  return x / kPhases + kHalf;
}

void AddEdge(Sn76489& s, float delta) {
  int phase;
  uint64_t first = SampleAt(s.clock, &phase) - (kHalf - 1);
  Finish(s, first);
  const float* tap = kKernel.tap[phase];
  int j = s.next_sample > first ? static_cast<int>(s.next_sample - first) : 0;
  for (; j < kTaps; ++j) s.impulse[(first + j) & 63] += delta * tap[j];
}

// The summed output the generators give now.
float Level(const Sn76489& s) {
  float level = 0.0f;
  for (int t = 0; t < 3; ++t) {
    float l = kLevels.by_attenuation[s.attenuation[t]];
    level += Fast(s, t) ? 0.5f * l : s.tone_output[t] ? l : 0.0f;
  }
  if (s.noise_shift & 1) level += kLevels.by_attenuation[s.attenuation[3]];
  return level;
}

// Sets the summed output from the generators, adding an edge if it moved.
void Emit(Sn76489& s) {
  const float level = Level(s);
  if (level != s.level) {
    AddEdge(s, level - s.level);
    s.level = level;
  }
}

void ShiftNoise(Sn76489& s) {
  uint16_t r = s.noise_shift;
  uint16_t in = (s.noise_control & 4) ? (r ^ (r >> 1)) & 1 : r & 1;
  s.noise_shift = static_cast<uint16_t>((r >> 1) | (in << 14));
}

// The noise clock (NF 0-2) counted over a step at once: its toggles flip the
// clock, each rise shifts the register. For a noise nobody hears (attenuation
// 15, or no output made) its edges change no level.
void CountNoise(Sn76489& s, uint64_t step) {
  if (step < s.noise_count) {
    s.noise_count = static_cast<uint16_t>(s.noise_count - step);
    return;
  }
  const uint64_t period = static_cast<uint64_t>(16 << NoiseRate(s));
  const uint64_t rest = step - s.noise_count;
  const uint64_t toggles = 1 + rest / period;
  // Every other toggle is a rise, the first one if the clock is low now.
  const uint64_t rises = (toggles + (s.noise_clock ? 0 : 1)) / 2;
  s.noise_clock = static_cast<uint8_t>(s.noise_clock ^ (toggles & 1));
  s.noise_count = static_cast<uint16_t>(period - rest % period);
  for (uint64_t k = 0; k < rises; ++k) ShiftNoise(s);
}

// Counts the chip up to chip clock `until`, one step per edge.
void Run(Sn76489& s, uint64_t until) {
  while (s.clock < until) {
    uint64_t step = until - s.clock;
    for (int t = 0; t < 3; ++t) {
      if (!Timed(s, t)) continue;
      // A fast tone 3 matters only as it rises, to clock the noise.
      bool falls_first = Fast(s, t) && s.tone_output[t];
      step = std::min<uint64_t>(step, s.tone_count[t] + (falls_first ? Period(s, t) : 0));
    }
    int rate = NoiseRate(s);
    // A noise heard on its own clock has its edges met one by one; unheard it
    // is counted over the step.
    const bool noise_unheard = s.unheard || s.attenuation[3] == 15;
    if (rate != 3 && !noise_unheard) step = std::min<uint64_t>(step, s.noise_count);
    s.clock += step;

    bool noise_edge = false;
    for (int t = 0; t < 3; ++t) {
      if (s.tone_count[t] > step) {
        s.tone_count[t] = static_cast<uint16_t>(s.tone_count[t] - step);
        continue;
      }
      // A fast tone may toggle many times in a step; a timed one once, or a
      // fast tone 3 clocking the noise twice, ending as it rises.
      uint64_t p = Period(s, t), rest = step - s.tone_count[t];
      s.tone_output[t] ^= static_cast<uint8_t>((1 + rest / p) & 1);
      s.tone_count[t] = static_cast<uint16_t>(p - rest % p);
      if (t == 2 && rate == 3 && s.tone_output[2]) noise_edge = true;
    }
    if (rate != 3 && noise_unheard) {
      CountNoise(s, step);
    } else if (rate != 3) {
      s.noise_count = static_cast<uint16_t>(s.noise_count - step);
      if (s.noise_count == 0) {
        s.noise_count = static_cast<uint16_t>(16 << rate);
        s.noise_clock ^= 1;
        if (s.noise_clock) noise_edge = true;
      }
    }
    if (noise_edge) ShiftNoise(s);
    if (!s.unheard) Emit(s);
  }
}

void WriteRegister(Sn76489& s, int reg, uint8_t byte, bool latch) {
  switch (reg) {
    case kSnTone1Frequency:
    case kSnTone2Frequency:
    case kSnTone3Frequency: {
      uint16_t& p = s.tone_period[reg / 2];
      p = latch ? static_cast<uint16_t>((p & 0x3F0) | (byte & 0x0F))
                : static_cast<uint16_t>(((byte & 0x3F) << 4) | (p & 0x0F));
      break;
    }
    case kSnNoiseControl:
      s.noise_control = byte & 7;
      s.noise_shift = kNoiseReset;
      break;
    default:  // the attenuations
      s.attenuation[reg / 2] = byte & 0x0F;
      break;
  }
}

}  // namespace

void Sn76489Init(Sn76489& s, uint64_t cycle_2mhz) {
  s = Sn76489{};
  for (int t = 0; t < 3; ++t) s.tone_count[t] = 1024;
  for (uint8_t& a : s.attenuation) a = 15;
  s.noise_count = 16;
  s.noise_shift = kNoiseReset;
  s.clock = cycle_2mhz / kCyclesPerClock;
  s.next_sample = SampleAt(s.clock, nullptr);
}

void Sn76489Write(Sn76489& s, uint64_t cycle_2mhz, uint8_t byte) {
  Run(s, cycle_2mhz / kCyclesPerClock);
  // A data byte goes to the latched register: bits 9-4 of a period, else the
  // low bits (as SMS Power's notes have it; unverified on the TI part).
  bool latch = byte & 0x80;
  if (latch) s.latched = (byte >> 4) & 7;
  WriteRegister(s, s.latched, byte, latch);
  if (!s.unheard) Emit(s);
}

int Sn76489Render(Sn76489& s, uint64_t until_cycle_2mhz, int16_t* out, int max) {
  Run(s, until_cycle_2mhz / kCyclesPerClock);
  if (s.unheard) return 0;
  // No later edge reaches a sample before this one's first tap.
  Finish(s, SampleAt(s.clock, nullptr) - (kHalf - 1));
  int n = static_cast<int>(std::min<uint64_t>(s.pcm_write - s.pcm_read, std::max(max, 0)));
  for (int i = 0; i < n; ++i) out[i] = s.pcm[s.pcm_read++ % kSn76489PcmSize];
  return n;
}

uint64_t Sn76489NextSample(const Sn76489& s) {
  return s.next_sample - kHalf - (s.pcm_write - s.pcm_read);
}

bool Sn76489Plausible(const Sn76489& s) {
  for (int t = 0; t < 3; ++t)
    if (s.tone_period[t] > 1023 || s.tone_count[t] < 1 || s.tone_count[t] > 1024 ||
        s.tone_output[t] > 1)
      return false;
  for (uint8_t a : s.attenuation)
    if (a > 15) return false;
  if (s.noise_control > 7 || s.latched > 7 || s.noise_clock > 1 || s.noise_count < 1 ||
      s.noise_count > 64 || s.noise_shift >= 0x8000)
    return false;
  if (s.pcm_write < s.pcm_read || s.pcm_write - s.pcm_read > kSn76489PcmSize) return false;
  // The first sample not yet final is at or behind the clock, and not by
  // more than a few seconds (it would take that long to catch up).
  // (Unheard, the output is started afresh when it is heard again.)
  const uint64_t at = SampleAt(s.clock, nullptr);
  if (!s.unheard && (s.next_sample > at || at - s.next_sample > 10 * kSn76489SampleRate))
    return false;
  // Every value summed into the output is a finite one of the sizes the
  // chip makes (a NaN would reach the samples' conversion to integers).
  const auto sane = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e9; };
  for (float f : s.impulse)
    if (!sane(f)) return false;
  return sane(s.level) && sane(s.integrator);
}

void Sn76489SetHeard(Sn76489& s, bool heard) {
  if (heard == !s.unheard) return;
  s.unheard = !heard;
  if (!heard) return;
  // The output from the present: no edges pending, no samples held, the
  // summed level as the generators give it now with the high-pass settled.
  for (float& slot : s.impulse) slot = 0.0f;
  s.next_sample = SampleAt(s.clock, nullptr) - (kHalf - 1);
  s.pcm_read = s.pcm_write;
  s.integrator = 0.0;
  s.level = Level(s);
}

void SaveSn76489(const Sn76489& chip, StateWriter& w) {
  SaveRecordBytes(chip, w);
}

bool LoadSn76489(Sn76489& chip, StateReader& r) {
  return LoadRecordBytes(chip, r) && StateBoolOk(chip.unheard) && Sn76489Plausible(chip);
}
