// SN76489AN, synthesised: three square-wave tone generators and a noise
// generator counted at the chip clock (4 MHz / 16 = 250 kHz on the BBC), each
// channel 0 or +its level from the chip's zero, summed and band-limited to
// 48 kHz mono 16-bit PCM through a DC-blocking high-pass.
//
// A write carries its 2 MHz cycle and takes effect at that chip clock; the
// samples are made up to a given cycle when asked for. Each change of the
// summed output goes in as a band-limited step (a windowed-sinc impulse at one
// of the 125 positions a chip clock can take between two output samples, then
// integrated), so the cost follows the number of edges, not the chip clock.
// A tone of period 1-5 (25 kHz and up) has nothing below 24 kHz but its mean,
// so while it runs that fast it is added as half its level, without edges:
// the digitised-sound technique's DC level.
//
// Not modelled: READY (unused on the BBC), the registers' random contents at
// power-up (silent here), the audio stage's 8 kHz low-pass.
#pragma once
#include <cstdint>
#include <type_traits>

constexpr int kSn76489SampleRate = 48000;
constexpr int kSn76489PcmSize = 4096;  // finished samples held, 85 ms

// Register addresses, bits 6-4 of a latch byte.
enum Sn76489Register : uint8_t {
  kSnTone1Frequency,
  kSnTone1Attenuation,
  kSnTone2Frequency,
  kSnTone2Attenuation,
  kSnTone3Frequency,
  kSnTone3Attenuation,
  kSnNoiseControl,
  kSnNoiseAttenuation,
};

struct Sn76489 {
  // Registers. Tone arrays are tones 1-3; attenuation[3] is the noise's.
  uint16_t tone_period[3];  // 10 bits, chip clocks per half cycle; 0 counts as 1024
  uint8_t attenuation[4];   // 2 dB steps, 15 off
  uint8_t noise_control;    // bit 2 FB (1 white, 0 periodic), bits 1-0 NF (3: tone 3)
  uint8_t latched;          // register address of the last latch byte

  // Generators.
  uint16_t tone_count[3];  // chip clocks to the next toggle, 1-1024
  uint8_t tone_output[3];  // flip-flop, 0 or 1
  uint8_t noise_clock;     // noise clock flip-flop; the register shifts as it rises
  uint16_t noise_count;    // chip clocks to the next noise clock toggle (NF 0-2)
  uint16_t noise_shift;    // 15 bits, output bit 0

  // Output.
  uint64_t clock;                // chip clocks made so far (250 kHz)
  float level;                   // summed output now, PCM units above the chip's zero
  uint64_t next_sample;          // first sample not yet final, counted from 16
  float impulse[64];             // band-limited edges not yet summed, by sample & 63
  double integrator;             // leaky sum of the edges: the high-passed output
  uint64_t pcm_read, pcm_write;  // sample counts taken and made
  uint64_t dropped;              // samples overwritten before they were taken
  bool unheard;                  // no output is made (Sn76489SetHeard)
  int16_t pcm[kSn76489PcmSize];
};
static_assert(std::is_trivially_copyable_v<Sn76489>);

// Power-up at the given 2 MHz cycle: silent, periods 0, noise register reset.
void Sn76489Init(Sn76489& chip, uint64_t cycle_2mhz);
// A byte written to the chip (the value on the data bus as WE falls).
void Sn76489Write(Sn76489& chip, uint64_t cycle_2mhz, uint8_t byte);
// Makes the samples up to the cycle and hands over at most max of the finished
// ones (they lag the cycle by 16 samples, the kernel's half width); returns how
// many. Call at least every 80 ms of emulated time or samples are lost.
int Sn76489Render(Sn76489& chip, uint64_t until_cycle_2mhz, int16_t* out, int max);
// While nobody listens (sound off, muted, running faster than real time) the
// chip counts its generators on but makes no samples, which is most of its
// cost; heard again, the output starts afresh from the present with the
// generators as they are (the high-pass settled, nothing left of before).
void Sn76489SetHeard(Sn76489& chip, bool heard);
// The place in the chip's output, counted in samples from its clock's start
// (48,000 a second of 2 MHz cycles): of the next sample Sn76489Render hands
// over, and of the sample at a cycle.
uint64_t Sn76489NextSample(const Sn76489& chip);
constexpr uint64_t Sn76489SampleAtCycle(uint64_t cycle_2mhz) {
  return cycle_2mhz / 8 * 24 / 125;  // 8 cycles a chip clock, 125 chip clocks 24 samples
}
// The cycles the finished samples lag the chip's clock: rendered this far on,
// every sample before the clock is finished.
constexpr uint64_t kSn76489LagCycles = 8 * 84;
// Whether a record read from outside (a save state) is one the chip could be
// in: every index in range and the output in step with the clock.
bool Sn76489Plausible(const Sn76489& chip);
// The record in a save state (core/state_io.h); a loaded one is plausible.
struct StateWriter;
struct StateReader;
void SaveSn76489(const Sn76489& chip, StateWriter& w);
bool LoadSn76489(Sn76489& chip, StateReader& r);
