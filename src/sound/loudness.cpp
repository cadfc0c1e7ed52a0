#include "sound/loudness.h"

#include <cmath>
#include <numbers>

namespace orbit {
namespace {

// One biquad in direct form I, in double: the K-weighting's two stages.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double Step(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The K-weighting filters for a sample rate, by the bilinear transform of
// their analogue prototypes: a high shelf of +4 dB above about 1.5 kHz (the
// head's effect) and a high-pass at 38 Hz. At 48 kHz they are the filters
// of BS.1770 to the last digit given there.
Biquad Shelf(double rate_hz) {
  constexpr double kF0 = 1681.974450955533;
  constexpr double kGainDb = 3.999843853973347;
  constexpr double kQ = 0.7071752369554196;
  const double k = std::tan(std::numbers::pi * kF0 / rate_hz);
  const double vh = std::pow(10.0, kGainDb / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / kQ + k * k;
  return {(vh + vb * k / kQ + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / kQ + k * k) / a0,
          2.0 * (k * k - 1.0) / a0, (1.0 - k / kQ + k * k) / a0};
}

Biquad HighPass(double rate_hz) {
  constexpr double kF0 = 38.13547087602444;
  constexpr double kQ = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * kF0 / rate_hz);
  const double a0 = 1.0 + k / kQ + k * k;
  return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / kQ + k * k) / a0};
}

double BlockLoudness(double mean_square) {
  return -0.691 + 10.0 * std::log10(mean_square);
}

constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -10.0;
// The highest level a sample reaches: 0.18 dB under full scale.
constexpr float kCeiling = 0.98f;

// The integrated loudness of count samples, sample_at(i) the i-th.
template <typename SampleAt>
double LoudnessOf(size_t count, SampleAt sample_at, uint32_t sample_rate_hz) {
  const size_t step = sample_rate_hz / 10;  // 100 ms
  const size_t block = 4 * step;            // 400 ms
  if (count < block || step == 0) return kAbsoluteGate;
  Biquad shelf = Shelf(sample_rate_hz);
  Biquad high_pass = HighPass(sample_rate_hz);
  // The squares of the weighted signal, summed a step at a time.
  std::vector<double> step_sums(count / step, 0.0);
  for (size_t i = 0; i < step_sums.size() * step; ++i) {
    const double weighted = high_pass.Step(shelf.Step(sample_at(i)));
    step_sums[i / step] += weighted * weighted;
  }
  std::vector<double> blocks;  // mean squares of the blocks above the absolute gate
  for (size_t first = 0; first + 4 <= step_sums.size(); ++first) {
    const double mean =
        (step_sums[first] + step_sums[first + 1] + step_sums[first + 2] + step_sums[first + 3]) /
        static_cast<double>(block);
    if (mean > 0 && BlockLoudness(mean) > kAbsoluteGate) blocks.push_back(mean);
  }
  if (blocks.empty()) return kAbsoluteGate;
  double sum = 0;
  for (const double mean : blocks) sum += mean;
  const double relative_gate =
      BlockLoudness(sum / static_cast<double>(blocks.size())) + kRelativeGate;
  double gated = 0;
  size_t gated_blocks = 0;
  for (const double mean : blocks) {
    if (BlockLoudness(mean) > relative_gate) {
      gated += mean;
      ++gated_blocks;
    }
  }
  return gated_blocks == 0 ? kAbsoluteGate
                           : BlockLoudness(gated / static_cast<double>(gated_blocks));
}

}  // namespace

double IntegratedLoudness(const std::vector<float>& samples, uint32_t sample_rate_hz) {
  return LoudnessOf(
      samples.size(), [&samples](size_t i) { return samples[i]; }, sample_rate_hz);
}

double IntegratedLoudnessLimited(const std::vector<float>& samples, float gain,
                                 uint32_t sample_rate_hz) {
  return LoudnessOf(
      samples.size(), [&samples, gain](size_t i) { return SoftLimit(samples[i] * gain); },
      sample_rate_hz);
}

double WeightedEnergy(std::span<const float> samples, float gain, uint32_t sample_rate_hz) {
  Biquad shelf = Shelf(sample_rate_hz);
  Biquad high_pass = HighPass(sample_rate_hz);
  double sum = 0;
  for (const float sample : samples) {
    const double weighted = high_pass.Step(shelf.Step(SoftLimit(sample * gain)));
    sum += weighted * weighted;
  }
  return sum;
}

float SoftLimit(float sample) {
  const float level = std::fabs(sample);
  if (level <= kSoftLimitKnee) return sample;
  // tanh keeps the slope 1 at the knee and never passes the ceiling.
  const float room = kCeiling - kSoftLimitKnee;
  const float bent = kSoftLimitKnee + room * std::tanh((level - kSoftLimitKnee) / room);
  return sample < 0 ? -bent : bent;
}

}  // namespace orbit
