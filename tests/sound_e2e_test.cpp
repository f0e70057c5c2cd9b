// Sound end to end: the --wav capture of the headless runner, and 6502
// programs that play the chip through the system VIA's slow data bus, checked
// in the WAV file the run writes: the pitch of tone periods and noise modes,
// the attenuation steps, headroom, digitised sound, the monitor's BEEP and
// PLAY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "hosts/headless/wav.h"
#include "output/mixer.h"
#include "output/sound_output.h"
#include "session/host.h"
#include "session/session.h"
#include "sound_test_support.h"
#include "tests/session_fixture.h"

using sound_test::MeasureFrequency;

namespace {

namespace fs = std::filesystem;

struct Wav {
  int channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;
};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// Reads a canonical PCM WAV file; false if it is not one.
bool ReadWav(const std::string& file, Wav* wav) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
      std::string(b.begin() + 36, b.begin() + 40) != "data" || Le(b, 20, 2) != 1) {
    return false;
  }
  if (Le(b, 4, 4) != b.size() - 8 || Le(b, 40, 4) != b.size() - 44) return false;
  wav->channels = static_cast<int>(Le(b, 22, 2));
  wav->rate = static_cast<int>(Le(b, 24, 4));
  wav->bits = static_cast<int>(Le(b, 34, 2));
  if (Le(b, 28, 4) != static_cast<uint32_t>(wav->rate * wav->channels * wav->bits / 8)) {
    return false;
  }
  wav->samples.clear();
  for (size_t at = 44; at + 1 < b.size(); at += 2) {
    wav->samples.push_back(static_cast<int16_t>(Le(b, at, 2)));
  }
  return true;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& s, double from_ms, double to_ms) {
  size_t a = static_cast<size_t>(from_ms * 48), b = static_cast<size_t>(to_ms * 48);
  if (b > s.size()) b = s.size();
  if (a > b) a = b;
  return std::vector<int16_t>(s.begin() + a, s.begin() + b);
}

// Normalised autocorrelation at a lag.
double Correlation(const std::vector<int16_t>& s, size_t lag) {
  double num = 0, den = 0;
  for (size_t i = 0; i + lag < s.size(); ++i) {
    num += static_cast<double>(s[i]) * s[i + lag];
    den += static_cast<double>(s[i]) * s[i];
  }
  return den > 0 ? num / den : 0;
}

// ---- The --wav capture ----

// The WAV of a headless run in the default program folder.
Wav RunCapture(const std::vector<std::string>& options, std::string* text = nullptr) {
  const std::string file = sound_test::MakeTempFolder("capture") + "/run.wav";
  std::vector<std::string> args = {"--dir", CORVALE_PROGRAM_DIR, "--wav", file};
  args.insert(args.end(), options.begin(), options.end());
  if (text) testing::internal::CaptureStdout();
  EXPECT_EQ(HeadlessMain(args), 0);
  if (text) *text = testing::internal::GetCapturedStdout();
  Wav wav;
  EXPECT_TRUE(ReadWav(file, &wav));
  return wav;
}

// Every sample the chip makes in emulated time, however the run is paced: a
// run of 1500 frames (30 s) gives 30.00 s of samples with a tape loading at
// its real speed (the frames skipped and the speed cap dropped past its
// first block), with the speed cap off, and across a Break (whose jump to
// the next frame is silence).
TEST(WavCapture, A1500FrameRunGivesThirtySecondsOfSamplesWhateverThePacing) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* screen;  // text the run leaves on the screen
  };
  const Case cases[] = {
      {"a tape loading", {"--type", "TLOAD DEMO\\n@20", "--text"}, "Loaded at 2800, length 012C"},
      {"the speed cap off", {"--speed-cap", "off"}, nullptr},
      {"a Break at frame 700", {"--command", "171@700"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = {"--frames", "1500"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    std::string text;
    const Wav wav = RunCapture(options, &text);
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.samples.size(), 1440000u);
    if (c.screen) {
      EXPECT_NE(text.find(c.screen), std::string::npos) << text;
    }
  }
}

// A run from a saved state captures from the state's time on: 50 frames
// after a state saved at frame 100, and they are the saving run's samples.
TEST(WavCapture, ARunFromAStateCapturesFromTheStatesTime) {
  const std::string state = sound_test::MakeTempFolder("state") + "/at100.state";
  const Wav whole =
      RunCapture({"--frames", "150", "--type", "BEEP\\n@80", "--save-state", state + "@100"});
  const Wav rest = RunCapture({"--frames", "150", "--load-state", state});
  ASSERT_EQ(whole.samples.size(), 150u * 960);
  ASSERT_EQ(rest.samples.size(), 50u * 960);
  EXPECT_GT(sound_test::Rms(rest.samples), 100) << "the beep goes on";
  EXPECT_TRUE(
      std::equal(rest.samples.begin(), rest.samples.end(), whole.samples.begin() + 100 * 960));
}

// The same run at real speed and flat out captures the same samples in the
// same order: the monitor's BEEP at the same place in both.
TEST(WavCapture, TheSameSamplesAtAnySpeed) {
  const Wav paced = RunCapture({"--frames", "250", "--type", "BEEP\\n@100"});
  const Wav flat_out =
      RunCapture({"--frames", "250", "--type", "BEEP\\n@100", "--speed-cap", "off"});
  ASSERT_EQ(paced.samples.size(), 250u * 960);
  EXPECT_GT(sound_test::Rms(paced.samples), 100) << "the beep is in it";
  EXPECT_TRUE(paced.samples == flat_out.samples);
}

class WavCaptureTest : public SessionTest {
 protected:
  void SetUp() override {
    folder_ = sound_test::MakeTempFolder("wav");
    headless_options = HeadlessOptions{};
    headless_options.wav = folder_ + "/out.wav";
    InitSession(session, folder_, 1);
  }
  void TearDown() override { headless_options = HeadlessOptions{}; }
  std::string folder_;
};

TEST_F(WavCaptureTest, NothingIsCapturedWithoutTheOption) {
  headless_options.wav.clear();
  WavAtExit(session);
  EXPECT_FALSE(session.sound.capturing);
  EXPECT_FALSE(fs::exists(folder_ + "/out.wav"));
}

TEST_F(WavCaptureTest, UnwritableFileIsReportedNotFatal) {
  headless_options.wav = folder_ + "/no/such/folder/out.wav";
  StartSoundCapture(session);
  testing::internal::CaptureStderr();
  WavAtExit(session);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
}

// ---- 6502 programs playing the chip ----

// A tiny assembler: bytes with two-byte label references filled in at the end.
class Rom {
 public:
  explicit Rom(uint16_t origin) : origin_(origin) {}
  void Bytes(std::initializer_list<uint8_t> b) { code_.insert(code_.end(), b); }
  void Label(const std::string& name) { labels_[name] = Here(); }
  void Op(uint8_t opcode, const std::string& label, int offset = 0) {
    code_.push_back(opcode);
    fixups_.push_back({code_.size(), label, offset, false});
    Bytes({0, 0});
  }
  void Branch(uint8_t opcode, const std::string& label) {
    code_.push_back(opcode);
    fixups_.push_back({code_.size(), label, 0, true});
    code_.push_back(0);
  }
  uint16_t Here() const { return static_cast<uint16_t>(origin_ + code_.size()); }
  // A 16 KB image for C000-FFFF with the three vectors.
  std::vector<uint8_t> Image(const std::string& reset, const std::string& irq) {
    for (const Fixup& f : fixups_) {
      int target = labels_.at(f.label) + f.offset;
      if (f.relative) {
        code_[f.at] = static_cast<uint8_t>(target - (origin_ + f.at + 1));
      } else {
        code_[f.at] = static_cast<uint8_t>(target);
        code_[f.at + 1] = static_cast<uint8_t>(target >> 8);
      }
    }
    std::vector<uint8_t> image(0x4000, 0xEA);
    std::copy(code_.begin(), code_.end(), image.begin() + (origin_ - 0xC000));
    for (int v : {0x3FFA, 0x3FFE}) {
      image[v] = static_cast<uint8_t>(labels_.at(irq));
      image[v + 1] = static_cast<uint8_t>(labels_.at(irq) >> 8);
    }
    image[0x3FFC] = static_cast<uint8_t>(labels_.at(reset));
    image[0x3FFD] = static_cast<uint8_t>(labels_.at(reset) >> 8);
    return image;
  }

 private:
  struct Fixup {
    size_t at;
    std::string label;
    int offset;
    bool relative;
  };
  uint16_t origin_;
  std::vector<uint8_t> code_;
  std::map<std::string, int> labels_;
  std::vector<Fixup> fixups_;
};

// One step of the tune: a byte for the sound chip, then a wait in units of
// 256 x 1286 cycles (164.6 ms); a wait of 0xFF ends the tune.
struct TuneStep {
  uint8_t byte, wait;
};
constexpr double kUnitMs = 256.0 * 1286 / 2000;

// Writes each byte to port A, then pulls latch bit 0 (sound write enable)
// low and high through port B: the rising edge strobes it into the chip.
std::vector<uint8_t> TuneRom(const std::vector<TuneStep>& tune) {
  Rom r(0xC000);
  r.Label("reset");
  r.Bytes({0x78, 0xD8, 0xA2, 0xFF, 0x9A});  // SEI CLD LDX #$FF TXS
  r.Bytes({0xA9, 0x0F, 0x8D, 0x42, 0xFE});  // DDRB := 0x0F (latch address and value)
  r.Bytes({0xA9, 0xFF, 0x8D, 0x43, 0xFE});  // DDRA := 0xFF (slow data bus out)
  r.Bytes({0xA9, 0x00, 0x85, 0x71});        // index := 0
  r.Label("next");
  r.Bytes({0xA4, 0x71});  // LDY index
  r.Op(0xB9, "tune");     // LDA tune,Y
  r.Op(0x20, "write");    // JSR write
  r.Bytes({0xA4, 0x71});  // LDY index
  r.Op(0xB9, "tune", 1);  // LDA tune+1,Y
  r.Bytes({0xC9, 0xFF});  // CMP #$FF
  r.Branch(0xF0, "halt");
  r.Op(0x20, "wait");                 // JSR wait
  r.Bytes({0xE6, 0x71, 0xE6, 0x71});  // index += 2
  r.Op(0x4C, "next");
  r.Label("halt");
  r.Op(0x4C, "halt");
  r.Label("write");
  r.Bytes({0x8D, 0x41, 0xFE});                    // STA port A
  r.Bytes({0xA9, 0x00, 0x8D, 0x40, 0xFE});        // latch bit 0 := 0
  r.Bytes({0xA9, 0x08, 0x8D, 0x40, 0xFE, 0x60});  // latch bit 0 := 1; RTS
  r.Label("wait");
  r.Bytes({0x85, 0x70});  // STA count
  r.Label("wait_unit");
  r.Bytes({0xA5, 0x70});  // LDA count
  r.Branch(0xF0, "wait_done");
  r.Bytes({0xA0, 0x00});  // LDY #0
  r.Label("wait_y");
  r.Bytes({0xA2, 0x00});  // LDX #0
  r.Label("wait_x");
  r.Bytes({0xCA});  // DEX
  r.Branch(0xD0, "wait_x");
  r.Bytes({0x88});  // DEY
  r.Branch(0xD0, "wait_y");
  r.Bytes({0xC6, 0x70});  // DEC count
  r.Op(0x4C, "wait_unit");
  r.Label("wait_done");
  r.Bytes({0x60});
  r.Label("irq");
  r.Bytes({0x40});  // RTI
  r.Label("tune");
  for (const TuneStep& s : tune) r.Bytes({s.byte, s.wait});
  return r.Image("reset", "irq");
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs a ROM as the machine's operating system for the given frames with
// sound on, capturing the WAV.
std::vector<int16_t> RunRom(const std::string& tag, const std::vector<uint8_t>& rom, int frames) {
  std::string folder = sound_test::MakeTempFolder(tag.c_str());
  WriteFile(fs::path(folder) / "Roms" / "TUNEOS", rom);
  {
    std::ofstream config(fs::path(folder) / "corvale.config");
    config << "SOCKET MOS TUNEOS\nSYSTEM SOUND 1\n";
  }
  std::string wav_file = folder + "/tune.wav";
  EXPECT_EQ(HeadlessMain({"--dir", folder, "--frames", std::to_string(frames), "--sound", "on",
                          "--wav", wav_file}),
            0);
  Wav wav;
  EXPECT_TRUE(ReadWav(wav_file, &wav));
  EXPECT_EQ(wav.rate, 48000);
  // The WAV lasts as long as the run: 960 samples a frame.
  EXPECT_EQ(wav.samples.size(), frames * 960u);
  return wav.samples;
}

// The frames a tune of so many wait units takes, with some to spare.
int FramesFor(double units) {
  return static_cast<int>(units * kUnitMs / 20) + 10;
}

// A tune step's segment of the WAV, away from its edges.
std::vector<int16_t> Segment(const std::vector<int16_t>& wav, double from_units, double to_units) {
  return Slice(wav, from_units * kUnitMs + 40, to_units * kUnitMs - 30);
}

// Power at a frequency (Goertzel over a Hann window), per sample.
double PowerAt(const std::vector<int16_t>& s, double hz) {
  const double w = 2 * std::numbers::pi * hz / 48000, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / s.size());
    const double n = s[i] * hann + c * a - b;
    b = a;
    a = n;
  }
  return (a * a + b * b - c * a * b) / (static_cast<double>(s.size()) * s.size());
}

int Peak(const std::vector<int16_t>& s) {
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

// Every tone generator at periods from 1024 (period 0) down to where the tone
// leaves hearing, each at full volume between silences; the pitch measured
// from the WAV is the chip's, 4 MHz / (32 x period), within 0.5%.
TEST(SoundEndToEnd, EachTonePeriodAtItsPitch) {
  struct Case {
    int tone, period;
  };
  const Case cases[] = {{0, 0},   {1, 1023}, {2, 700}, {0, 500}, {1, 254},
                        {2, 100}, {0, 40},   {1, 16},  {2, 12},  {0, 8}};
  std::vector<TuneStep> tune;
  for (const Case& c : cases) {
    const uint8_t base = static_cast<uint8_t>(0x80 | c.tone << 5);
    tune.push_back({static_cast<uint8_t>(base | (c.period & 0x0F)), 0});
    tune.push_back({static_cast<uint8_t>((c.period >> 4) & 0x3F), 0});
    tune.push_back({static_cast<uint8_t>(base | 0x10), 3});  // full volume
    tune.push_back({static_cast<uint8_t>(base | 0x1F), 1});  // off
  }
  tune.push_back({0xFF, 0xFF});
  std::vector<int16_t> wav = RunRom("tones", TuneRom(tune), FramesFor(4.0 * std::size(cases) + 1));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const double hz = 125000.0 / (cases[i].period ? cases[i].period : 1024);
    SCOPED_TRACE(hz);
    const std::vector<int16_t> s = Segment(wav, 4.0 * i, 4.0 * i + 3);
    EXPECT_GT(sound_test::Rms(s), 1500);
    EXPECT_NEAR(MeasureFrequency(s), hz, hz * 0.005);
    EXPECT_LT(sound_test::Rms(Segment(wav, 4.0 * i + 3.2, 4.0 * i + 4)), 30);
  }
}

// Periodic noise repeats every 15 shifts: 4 MHz / 512, / 1024, / 2048 over 15,
// or tone 3's rate (a shift each time its output rises) over 15.
// White noise has no such period.
TEST(SoundEndToEnd, EachNoiseModeAtItsPitch) {
  struct Case {
    uint8_t control;
    double hz;
  };
  const Case cases[] = {
      {0xE0, 7812.5 / 15},
      {0xE1, 3906.25 / 15},
      {0xE2, 1953.125 / 15},
      {0xE3, 125000.0 / 20 / 15},  // tone 3 at period 20
  };
  std::vector<TuneStep> tune = {{0xC4, 0}, {0x01, 0}, {0xDF, 0}};  // tone 3: period 20, silent
  for (const Case& c : cases) {
    tune.push_back({c.control, 0});
    tune.push_back({0xF0, 3});
    tune.push_back({0xFF, 1});
  }
  tune.push_back({0xE4, 0});  // white noise, 4 MHz / 512
  tune.push_back({0xF0, 3});
  tune.push_back({0xFF, 0xFF});
  std::vector<int16_t> wav = RunRom("noise", TuneRom(tune), FramesFor(4.0 * 5 + 1));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].hz);
    const std::vector<int16_t> s = Segment(wav, 4.0 * i, 4.0 * i + 3);
    EXPECT_GT(sound_test::Rms(s), 500);
    EXPECT_NEAR(MeasureFrequency(s), cases[i].hz, cases[i].hz * 0.005);
    // A repeating pattern: the signal one period on is itself.
    const size_t lag = static_cast<size_t>(std::lround(48000 / cases[i].hz));
    if (std::abs(48000 / cases[i].hz - lag) < 0.05) {
      EXPECT_GT(Correlation(s, lag), 0.9);
    }
  }
  const std::vector<int16_t> white = Segment(wav, 16, 19);
  EXPECT_GT(sound_test::Rms(white), 1000);
  EXPECT_LT(Correlation(white, std::lround(48000 / (7812.5 / 15))), 0.3);
}

// Each attenuation step is 2 dB (within 0.2 dB), and 15 is silence.
TEST(SoundEndToEnd, AttenuationStepsOf2Db) {
  std::vector<TuneStep> tune = {{0x84, 0}, {0x06, 0}};  // tone 1: period 100, 1250 Hz
  for (int a = 0; a < 16; ++a) tune.push_back({static_cast<uint8_t>(0x90 | a), 2});
  tune.push_back({0x9F, 0xFF});
  std::vector<int16_t> wav = RunRom("levels", TuneRom(tune), FramesFor(2.0 * 16 + 1));
  const double full = sound_test::Rms(Segment(wav, 0, 2));
  ASSERT_GT(full, 1000);
  for (int a = 1; a < 15; ++a) {
    SCOPED_TRACE(a);
    const double db = 20 * std::log10(sound_test::Rms(Segment(wav, 2.0 * a, 2.0 * a + 2)) / full);
    EXPECT_NEAR(db, -2.0 * a, 0.2);
  }
  // Silence once the 10 Hz high-pass has let go of the last step (80 ms).
  EXPECT_LT(sound_test::Rms(Slice(wav, 30 * kUnitMs + 100, 32 * kUnitMs - 30)), 1.0);
}

// Three tones and the noise at full volume, started together and apart,
// never reach the ends of the 16-bit range.
TEST(SoundEndToEnd, FourChannelsAtFullVolumeNeverClip) {
  const std::vector<TuneStep> tune = {
      {0x8D, 0}, {0x07, 0}, {0xA0, 0}, {0x08, 0},    {0xC4, 0}, {0x1F, 0},
      {0xE4, 0}, {0x90, 0}, {0xB0, 0}, {0xD0, 0},    {0xF0, 3},  // together
      {0x9F, 0}, {0xBF, 0}, {0xDF, 0}, {0xFF, 1},                // off
      {0x90, 1}, {0xB0, 1}, {0xD0, 1}, {0xF0, 3},                // one by one
      {0x9F, 0}, {0xBF, 0}, {0xDF, 0}, {0xFF, 0xFF},
  };
  std::vector<int16_t> wav = RunRom("clip", TuneRom(tune), FramesFor(10));
  EXPECT_GT(sound_test::Rms(Segment(wav, 0, 3)), 4000);
  EXPECT_LT(Peak(wav), 32000);
  EXPECT_GT(Peak(wav), 8000);
}

// Digitised sound: tone 1 at period 1 (far above hearing) and its attenuation
// toggled between 0 and 15 by a timed loop, 2082 cycles a period. The output
// is a square wave at that rate, centred on zero; a channel left at a steady
// level sounds nothing.
TEST(SoundEndToEnd, DigitisedSoundIsACleanSquareAroundZero) {
  Rom r(0xC000);
  r.Label("reset");
  r.Bytes({0x78, 0xD8, 0xA2, 0xFF, 0x9A});                  // SEI CLD LDX #$FF TXS
  r.Bytes({0xA9, 0x0F, 0x8D, 0x42, 0xFE});                  // DDRB := 0x0F
  r.Bytes({0xA9, 0xFF, 0x8D, 0x43, 0xFE});                  // DDRA := 0xFF
  for (uint8_t b : {0x9F, 0xBF, 0xDF, 0xFF, 0x81, 0x00}) {  // silence; tone 1 period 1
    r.Bytes({0xA9, b});
    r.Op(0x20, "write");
  }
  r.Bytes({0xA9, 0x00, 0x85, 0x70});  // count := 0 (256 periods, then a steady level)
  r.Label("loop");
  r.Bytes({0xA9, 0x90});  // LDA #$90
  r.Op(0x20, "write");
  r.Bytes({0xA2, 0xC8});  // LDX #200
  r.Label("d1");
  r.Bytes({0xCA});
  r.Branch(0xD0, "d1");
  r.Bytes({0xA9, 0x9F});  // LDA #$9F
  r.Op(0x20, "write");
  r.Bytes({0xA2, 0xC8});
  r.Label("d2");
  r.Bytes({0xCA});
  r.Branch(0xD0, "d2");
  r.Bytes({0xC6, 0x70});  // DEC count
  r.Branch(0xD0, "loop");
  r.Bytes({0xA9, 0x90});  // a steady full level
  r.Op(0x20, "write");
  r.Label("halt");
  r.Op(0x4C, "halt");
  r.Label("write");
  r.Bytes({0x8D, 0x41, 0xFE});
  r.Bytes({0xA9, 0x00, 0x8D, 0x40, 0xFE});
  r.Bytes({0xA9, 0x08, 0x8D, 0x40, 0xFE, 0x60});
  r.Label("irq");
  r.Bytes({0x40});
  std::vector<int16_t> wav = RunRom("digitised", r.Image("reset", "irq"), 50);
  // Find the square: the first sample away from zero.
  size_t start = 0;
  while (start < wav.size() && std::abs(wav[start]) < 100) ++start;
  ASSERT_LT(start, wav.size());
  // Each half: LDA (2) + JSR and the write (28) + LDX (2) + the delay (999)
  // + 3 more for the loop in the second half.
  const double hz = 2000000.0 / (2 * (2 + 28 + 2 + 999) + 5 + 3);
  const std::vector<int16_t> square(wav.begin() + start + 2400, wav.begin() + start + 9600);
  EXPECT_NEAR(MeasureFrequency(square), hz, hz * 0.03);
  // Around zero: the high and low halves are as far out either way (half the
  // period-1 tone's mean level, 2048), and the mean is near zero.
  auto [lo, hi] = std::minmax_element(square.begin(), square.end());
  EXPECT_GT(*hi, 1000);
  EXPECT_NEAR(-*lo, *hi, *hi * 0.15);
  double mean = 0;
  for (int16_t v : square) mean += v;
  mean /= static_cast<double>(square.size());
  EXPECT_LT(std::abs(mean), *hi * 0.05);
  // After the loop the channel holds a full level: the high-pass settles it
  // back to zero, with no sound.
  const size_t end = start + static_cast<size_t>(256 * 48000 / hz);
  ASSERT_LT(end + 48000 / 2, wav.size());
  EXPECT_LT(
      Peak(std::vector<int16_t>(wav.begin() + end + 48000 / 4, wav.begin() + end + 48000 / 2)), 20);
}

// The default program folder's own operating system beeps on its BEEP command
// (a 1000 Hz tone for about a second); the run's WAV holds it.
TEST(SoundEndToEnd, DefaultImageBeepIsInTheWav) {
  std::string wav_file = sound_test::MakeTempFolder("beep") + "/beep.wav";
  ASSERT_EQ(HeadlessMain({"--dir", CORVALE_PROGRAM_DIR, "--frames", "250", "--type", "BEEP\\n@100",
                          "--wav", wav_file}),
            0);
  Wav wav;
  ASSERT_TRUE(ReadWav(wav_file, &wav));
  EXPECT_EQ(sound_test::Rms(Slice(wav.samples, 0, 1900)), 0);  // silent before the command
  // Find the tone and measure it away from its edges.
  size_t first = 0, last = 0;
  for (size_t i = 0; i < wav.samples.size(); ++i) {
    if (std::abs(wav.samples[i]) < 100) continue;
    if (!first) first = i;
    last = i;
  }
  ASSERT_GT(first, 0u);
  double from_ms = first / 48.0, to_ms = last / 48.0;
  EXPECT_GT(to_ms - from_ms, 300);
  std::vector<int16_t> tone = Slice(wav.samples, from_ms + 30, to_ms - 30);
  EXPECT_NEAR(MeasureFrequency(tone), 1000.0, 5.0);
  EXPECT_GT(sound_test::Rms(tone), 1500);
  EXPECT_LT(Peak(wav.samples), 32000);
  // Silence after it, once the high-pass has settled.
  EXPECT_LT(Peak(Slice(wav.samples, to_ms + 200, to_ms + 1000)), 2);
}

// The monitor's PLAY: three tones and the noise together. The opening chord
// (C5, E4, C4 and the noise) is heard at the chip's pitches, and nothing of
// the tune clips.
TEST(SoundEndToEnd, DefaultImagePlayChordIsInTheWav) {
  std::string wav_file = sound_test::MakeTempFolder("play") + "/play.wav";
  ASSERT_EQ(HeadlessMain({"--dir", CORVALE_PROGRAM_DIR, "--frames", "500", "--type", "PLAY\\n@100",
                          "--wav", wav_file}),
            0);
  Wav wav;
  ASSERT_TRUE(ReadWav(wav_file, &wav));
  size_t first = 0;
  while (first < wav.samples.size() && std::abs(wav.samples[first]) < 100) ++first;
  ASSERT_LT(first + 48 * 250, wav.samples.size());
  // The first step lasts 15 ticks of the 100 Hz timer (150 ms): all but its
  // edges (the second step has none of these notes).
  const std::vector<int16_t> chord = Slice(wav.samples, first / 48.0 + 20, first / 48.0 + 140);
  for (int period : {239, 379, 478}) {
    const double hz = 125000.0 / period;
    SCOPED_TRACE(hz);
    // Each note stands well above the spectrum (and the noise) a few percent
    // either side.
    EXPECT_GT(PowerAt(chord, hz), 5 * PowerAt(chord, hz * 0.94));
    EXPECT_GT(PowerAt(chord, hz), 5 * PowerAt(chord, hz * 1.06));
  }
  EXPECT_GT(Peak(wav.samples), 3000);
  EXPECT_LT(Peak(wav.samples), 32000);
}

}  // namespace
