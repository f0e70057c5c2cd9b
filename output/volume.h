// The volume and its limiter, between the sound chip and the host's stream.
// The synthesised chip leaves headroom for its four channels at full volume
// (together they peak at about -6 dBFS, one channel alone at about -18 dBFS),
// which is quiet for most programs, so 100% lifts the chip's output by 9.5 dB
// (three times): one channel at full volume peaks at about -8 dBFS and a
// typical game's tune of two or three channels at moderate volumes sits
// comfortably; 200% takes one channel to about -2 dBFS. Whatever the setting,
// a peak limiter keeps every sample within kVolumeCeiling: it takes the gain
// down at once for a sample that would go past it and lets it back over
// kLimiterReleaseMs, so no setting ever clips.
#pragma once
#include <cstdint>

constexpr int kVolumeMaxPercent = 200;
constexpr double kVolumeUnityGain = 3.0;  // 100%: the chip's output lifted by 9.5 dB
constexpr int kVolumeCeiling = 30000;     // about -0.8 dBFS
constexpr double kLimiterReleaseMs = 60;

struct VolumeStage {
  double limit_gain;  // the limiter's gain now, 1 when it does nothing
};

void ResetVolumeStage(VolumeStage& v);
// The samples at the volume (percent of the 100% level), limited, in place.
void ApplyVolume(VolumeStage& v, int percent, int16_t* samples, int count);
