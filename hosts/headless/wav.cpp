// The sound of a headless run: --wav FILE. The headless clock reports every
// step of host time; each step mixes as many 48,000 Hz samples as a listener
// would have heard meanwhile, with the buffers as the machine had set them.
// At exit the samples are written as 16-bit mono PCM.
#include "hosts/headless/wav.h"

#include <cstdio>

#include "files/safe_file.h"
#include "hosts/headless/headless.h"
#include "output/mixer.h"

namespace {

// One hour; beyond it the capture stops rather than eat the memory.
constexpr size_t kMaxWavSamples = size_t{kMixerRate} * 3600;

struct WavCapture {
  bool started = false;
  uint64_t last_ms = 0;
  bool truncated = false;
  std::vector<int16_t> samples;
};
WavCapture wav;

void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void ResetWav() {
  wav = WavCapture{};
}

const std::vector<int16_t>& WavSamples() {
  return wav.samples;
}

void WavAdvanceTo(uint64_t now_ms) {
  if (headless_options.wav.empty()) return;
  if (!wav.started || now_ms < wav.last_ms) {
    wav.started = true;
    wav.last_ms = now_ms;
    return;
  }
  uint64_t ms = now_ms - wav.last_ms;
  wav.last_ms = now_ms;
  if (ms == 0) return;
  size_t room = kMaxWavSamples - wav.samples.size();
  size_t count = ms * (kMixerRate / 1000);
  if (count > room) {
    count = room;
    wav.truncated = true;
  }
  size_t at = wav.samples.size();
  wav.samples.resize(at + count);
  MixSamples(wav.samples.data() + at, static_cast<int>(count));
}

bool WriteWav(const std::string& file, const std::vector<int16_t>& samples) {
  uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> header;
  header.insert(header.end(), {'R', 'I', 'F', 'F'});
  PutLe(&header, 36 + data_bytes, 4);
  header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(&header, 16, 4);              // format chunk size
  PutLe(&header, 1, 2);               // PCM
  PutLe(&header, 1, 2);               // mono
  PutLe(&header, kMixerRate, 4);      // samples a second
  PutLe(&header, kMixerRate * 2, 4);  // bytes a second
  PutLe(&header, 2, 2);               // block alignment
  PutLe(&header, 16, 2);              // bits a sample
  header.insert(header.end(), {'d', 'a', 't', 'a'});
  PutLe(&header, data_bytes, 4);
  std::vector<uint8_t>& bytes = header;
  bytes.reserve(bytes.size() + data_bytes);
  for (int16_t s : samples) PutLe(&bytes, static_cast<uint16_t>(s), 2);
  // Through a temporary file and a rename: a failed write keeps an old file.
  return ReplaceFileAtomically(file, bytes.data(), bytes.size()) == FileWriteStatus::kOk;
}

void WavAtExit() {
  if (headless_options.wav.empty()) return;
  if (wav.truncated) {
    std::fprintf(stderr, "corvale-headless: --wav kept only the first hour of sound\n");
  }
  if (!WriteWav(headless_options.wav, wav.samples)) {
    std::fprintf(stderr, "corvale-headless: cannot write %s\n", headless_options.wav.c_str());
    headless_output_failed = true;
  }
}
