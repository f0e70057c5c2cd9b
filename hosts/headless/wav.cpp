// The sound of a headless run: --wav FILE. The session captures every sample
// the sound chip makes in emulated time (StartSoundCapture), whatever the
// pacing, so the file lasts as long as the run; at exit it is written as
// 48,000 Hz 16-bit mono PCM.
#include "hosts/headless/wav.h"

#include <cstdio>

#include "files/safe_file.h"
#include "hosts/headless/headless.h"
#include "output/mixer.h"
#include "session/session.h"

namespace {

void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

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

void WavAtExit(Session& s) {
  if (headless_options.wav.empty()) return;
  const std::vector<int16_t>& samples = FinishSoundCapture(s);
  if (s.sound.capture_full) {
    std::fprintf(stderr, "corvale-headless: --wav kept only the first hour of sound\n");
  }
  if (!WriteWav(headless_options.wav, samples)) {
    std::fprintf(stderr, "corvale-headless: cannot write %s\n", headless_options.wav.c_str());
    headless_output_failed = true;
  }
}
