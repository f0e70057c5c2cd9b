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
  const double gain = kVolumeUnityGain * percent / 100.0;
  double g = v.limit_gain;
  for (int i = 0; i < count; ++i) {
    const double x = samples[i] * gain;
    g += (1.0 - g) * kRelease;
    const double peak = std::fabs(x) * g;
    if (peak > kVolumeCeiling) g = kVolumeCeiling / std::fabs(x);
    // Rounded toward zero: the ceiling holds exactly.
    samples[i] = static_cast<int16_t>(std::trunc(x * g));
  }
  v.limit_gain = g;
}
