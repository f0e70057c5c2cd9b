// Sound end to end: the --wav capture of the headless runner, and a 6502
// program that plays every channel through the system VIA's slow data bus,
// checked in the WAV file the run writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "shell/headless/headless.h"
#include "shell/headless/wav.h"
#include "shell/host.h"
#include "shell/mixer.h"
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

class WavCaptureTest : public SessionTest {
 protected:
  void SetUp() override {
    folder_ = sound_test::MakeTempFolder("wav");
    headless_options = HeadlessOptions{};
    headless_options.wav = folder_ + "/out.wav";
    ResetWav();
    ResetMixer();
    ASSERT_TRUE(HostCreateSoundDevice());
    buffer_ = HostCreateSoundBuffer(10, 48000);
    uint8_t *p1, *p2;
    int n1, n2;
    ASSERT_EQ(HostLockSoundBuffer(buffer_, &p1, &n1, &p2, &n2), HostSoundResult::kOk);
    for (int i = 0; i < n1; ++i) p1[i] = static_cast<uint8_t>(128 + 10 * i);
    HostUnlockSoundBuffer(buffer_);
    HostSetSoundVolume(buffer_, 0);
    HostPlaySoundBufferLooping(buffer_);
  }
  void TearDown() override {
    ResetMixer();
    ResetWav();
    headless_options = HeadlessOptions{};
  }
  std::string folder_;
  int buffer_ = -1;
};

TEST_F(WavCaptureTest, MixesWhatEachStepOfHostTimeWouldHaveSounded) {
  WavAdvanceTo(5000);  // the clock's first reading starts the capture
  EXPECT_TRUE(WavSamples().empty());
  WavAdvanceTo(5010);
  ASSERT_EQ(WavSamples().size(), 480u);
  for (int i = 0; i < 480; ++i) ASSERT_EQ(WavSamples()[i], 10 * (i % 10) * 256) << i;
  // A change made now is heard from now on.
  HostSetSoundVolume(buffer_, -10000);
  WavAdvanceTo(5010);  // no time passed: nothing
  EXPECT_EQ(WavSamples().size(), 480u);
  WavAdvanceTo(5030);
  ASSERT_EQ(WavSamples().size(), 480u + 960u);
  for (size_t i = 480; i < WavSamples().size(); ++i) ASSERT_EQ(WavSamples()[i], 0) << i;
  // A clock that goes back only restarts the count.
  WavAdvanceTo(100);
  WavAdvanceTo(101);
  EXPECT_EQ(WavSamples().size(), 480u + 960u + 48u);
}

TEST_F(WavCaptureTest, WritesA48kHz16BitMonoFileAtExit) {
  WavAdvanceTo(0);
  WavAdvanceTo(20);
  std::vector<int16_t> captured = WavSamples();
  WavAtExit();
  Wav wav;
  ASSERT_TRUE(ReadWav(headless_options.wav, &wav));
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.rate, 48000);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.samples, captured);
  EXPECT_EQ(wav.samples.size(), 960u);
}

TEST_F(WavCaptureTest, NothingIsCapturedWithoutTheOption) {
  headless_options.wav.clear();
  WavAdvanceTo(0);
  WavAdvanceTo(1000);
  EXPECT_TRUE(WavSamples().empty());
  WavAtExit();
  EXPECT_FALSE(fs::exists(folder_ + "/out.wav"));
}

TEST_F(WavCaptureTest, UnwritableFileIsReportedNotFatal) {
  headless_options.wav = folder_ + "/no/such/folder/out.wav";
  WavAdvanceTo(0);
  WavAdvanceTo(10);
  testing::internal::CaptureStderr();
  WavAtExit();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
}

// ---- A 6502 program playing every channel ----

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

TEST(SoundEndToEnd, TuneThroughTheSlowDataBusIsHeardInTheWav) {
  // Segments (in wait units): silence, tone 0 period 254, silence, tone 1
  // period 100, silence, tone 2 period 500, silence, white noise, periodic
  // noise, silence.
  const std::vector<TuneStep> tune = {
      {0x9F, 0}, {0xBF, 0},    {0xDF, 0}, {0xFF, 2},  // 0-2 silent
      {0x8E, 0}, {0x0F, 0},    {0x90, 3}, {0x9F, 2},  // 2-5 492 Hz, 5-7 silent
      {0xA4, 0}, {0x06, 0},    {0xB0, 3}, {0xBF, 2},  // 7-10 1250 Hz, 10-12 silent
      {0xC4, 0}, {0x1F, 0},    {0xD0, 3}, {0xDF, 2},  // 12-15 250 Hz, 15-17 silent
      {0xE4, 0}, {0xF0, 3},                           // 17-20 white noise
      {0xE0, 3},                                      // 20-23 periodic noise
      {0xFF, 2}, {0xFF, 0xFF},                        // 23-25 silent, then the end
  };
  std::string folder = sound_test::MakeTempFolder("tune");
  WriteFile(fs::path(folder) / "Roms" / "TUNEOS", TuneRom(tune));
  std::ifstream dat(CORVALE_PROGRAM_DIR "/Sound/sound.dat", std::ios::binary);
  WriteFile(fs::path(folder) / "Sound" / "sound.dat",
            std::vector<uint8_t>((std::istreambuf_iterator<char>(dat)),
                                 std::istreambuf_iterator<char>()));
  {
    std::ofstream config(fs::path(folder) / "corvale.config");
    config << "SOCKET MOS TUNEOS\nSYSTEM SOUND 1\n";
  }
  std::string wav_file = folder + "/tune.wav";
  int frames = static_cast<int>(25 * kUnitMs / 20) + 10;
  ASSERT_EQ(HeadlessMain({"--dir", folder, "--frames", std::to_string(frames), "--sound", "on",
                          "--wav", wav_file}),
            0);
  Wav wav;
  ASSERT_TRUE(ReadWav(wav_file, &wav));
  EXPECT_EQ(wav.rate, 48000);
  // The virtual clock moves 20 ms a frame: the WAV lasts as long as the run.
  EXPECT_NEAR(wav.samples.size(), frames * 960.0, 960.0 * 2);

  // Each segment, away from its edges: the capture starts with the host
  // clock, a frame after the machine, and the buffers follow the chip within
  // a frame.
  auto segment = [&](double from_units, double to_units) {
    return Slice(wav.samples, from_units * kUnitMs + 40, to_units * kUnitMs - 50);
  };
  struct Tone {
    double from, to, hz;
  };
  const Tone tones[] = {{2, 5, 125000.0 / 254}, {7, 10, 125000.0 / 100}, {12, 15, 125000.0 / 500}};
  for (const Tone& t : tones) {
    SCOPED_TRACE(t.hz);
    std::vector<int16_t> s = segment(t.from, t.to);
    EXPECT_GT(sound_test::Rms(s), 10000);
    EXPECT_NEAR(MeasureFrequency(s), t.hz, t.hz * 0.005);
  }
  for (double from : {0.0, 5.0, 10.0, 15.0, 23.0}) {
    SCOPED_TRACE(from);
    EXPECT_EQ(sound_test::Rms(segment(from, from + 2)), 0);  // attenuation 15: silence
  }
  // The noise channel: white noise from slot 4, then periodic noise from slot
  // 0. At 98000 Hz the periodic loop (1314 bytes) repeats every 643.6 output
  // samples; the white loop (4202 bytes) every 2058.1.
  std::vector<int16_t> white = segment(17, 20), periodic = segment(20, 23);
  EXPECT_GT(sound_test::Rms(white), 5000);
  EXPECT_GT(sound_test::Rms(periodic), 5000);
  EXPECT_GT(Correlation(white, 2058), 0.8);
  EXPECT_LT(Correlation(white, 644), 0.3);
  // (white noise still sounding beside it would halve this)
  EXPECT_GT(Correlation(periodic, 644), 0.8);
}

// The default program folder's own operating system beeps on its BEEP command
// (a 1000 Hz tone for about half a second); the run's WAV holds it.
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
    if (wav.samples[i] == 0) continue;
    if (!first) first = i;
    last = i;
  }
  ASSERT_GT(first, 0u);
  double from_ms = first / 48.0, to_ms = last / 48.0;
  EXPECT_GT(to_ms - from_ms, 300);
  std::vector<int16_t> tone = Slice(wav.samples, from_ms + 30, to_ms - 30);
  EXPECT_NEAR(MeasureFrequency(tone), 1000.0, 5.0);
  EXPECT_EQ(sound_test::Rms(Slice(wav.samples, to_ms + 30, to_ms + 1000)), 0);
}

}  // namespace
