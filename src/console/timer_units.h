// The music's clock: the tone generator counts timer units of 3072 / 1193180
// of a second. Every length and time on the tone timeline is in these units;
// this is the one conversion to samples, microseconds and nanoseconds.
#pragma once

#include <cstdint>

namespace orbit {

inline constexpr uint64_t kUnitNumerator = 3072;  // seconds per unit = 3072 / 1193180
inline constexpr uint64_t kUnitDenominator = 1193180;

// floor(units * 3072 * ticks_per_second / 1193180): the tick (sample,
// microsecond, ...) on which a unit count starts. Whole seconds' worth of
// 1193180 units are taken first, so the product of the rest stays below 64
// bits for any rate up to 10^9 a second however long the run, and the floor
// is exact.
constexpr uint64_t UnitsToTicks(uint64_t units, uint64_t ticks_per_second) {
  const uint64_t whole = units / kUnitDenominator;
  const uint64_t rest = units % kUnitDenominator;
  return whole * kUnitNumerator * ticks_per_second +
         rest * kUnitNumerator * ticks_per_second / kUnitDenominator;
}

inline constexpr uint64_t kMicrosPerSecond = 1000000;
inline constexpr uint64_t kNanosPerSecond = 1000000000;

}  // namespace orbit
