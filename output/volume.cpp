// The volume stage: a gain and a peak limiter with an instant attack, so the
// limiter never lets a sample past the ceiling, and an exponential release.
#include "output/volume.h"

#include <algorithm>
#include <cmath>

#include "output/mixer.h"

namespace {

// Per sample, the share of the way back to unity gain the limiter goes.
const double kRelease = 1.0 - std::exp(-1000.0 / (kLimiterReleaseMs * kMixerRate));

}  // namespace

void ResetVolumeStage(VolumeStage& v) {
  v.limit_gain = 1.0;
}

void ApplyVolume(VolumeStage& v, int percent, int16_t* samples, int count) {
  percent = std::clamp(percent, 0, kVolumeMaxPercent);
  if (percent == 0) {
    std::fill(samples, samples + count, int16_t{0});
    v.limit_gain = 1.0;
    return;
  }
  const float gain = static_cast<float>(kVolumeUnityGain * percent / 100.0);
  const float release = static_cast<float>(kRelease);
  constexpr float kCeiling = kVolumeCeiling;
  float g = static_cast<float>(v.limit_gain);
  for (int i = 0; i < count; ++i) {
    const float x = samples[i] * gain;
    const float size = std::fabs(x);
    // The usual case, limiter at rest and the sample within the ceiling: the gain alone.
    if (g == 1.0f && size <= kCeiling) {
      samples[i] = static_cast<int16_t>(x);  // toward zero
      continue;
    }
    g += (1.0f - g) * release;
    if (g > 0.99999f) g = 1.0f;
    if (size * g > kCeiling) g = kCeiling / size;
    // Toward zero: the ceiling holds exactly.
    samples[i] = static_cast<int16_t>(x * g);
  }
  v.limit_gain = g;
}
