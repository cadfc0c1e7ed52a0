// Loudness as EBU R128 measures it (ITU-R BS.1770): the integrated,
// K-weighted and gated loudness of a mono signal, in LUFS. The General MIDI
// voice uses it to play every instrument at the square tone's loudness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orbit {

// The integrated loudness of samples (full scale 1.0) at sample_rate_hz, one
// channel: K-weighting, 400 ms blocks every 100 ms, the absolute gate at
// -70 LUFS and the relative one 10 LU below. A 997 Hz sine at full scale is
// -3.01 LUFS. Returns -70 for silence or a signal shorter than one block.
double IntegratedLoudness(const std::vector<float>& samples, uint32_t sample_rate_hz);

// The same of the samples as the soft limit leaves them after a gain, each
// SoftLimit(sample * gain), without a copy of them.
double IntegratedLoudnessLimited(const std::vector<float>& samples, float gain,
                                 uint32_t sample_rate_hz);

// The K-weighted energy of a sound heard on its own, SoftLimit(sample * gain)
// for each of the samples, through the filters from rest: the sum of the
// squares. Sounds that follow each other, or that sound together without
// being alike, add up their energies, so matching the energy of each note
// matches the loudness of whatever sequence of them is played.
double WeightedEnergy(std::span<const float> samples, float gain, uint32_t sample_rate_hz);

// Where SoftLimit starts to bend: below it a sample is left as it is.
inline constexpr float kSoftLimitKnee = 0.7f;

// A level that never reaches full scale: up to 0.7 it is the sample itself,
// above it bends smoothly towards 0.98, so loud attacks are rounded, not cut
// off. Odd: the same for negative samples.
float SoftLimit(float sample);

}  // namespace orbit
