// The sure arithmetic (console/point_arithmetic.h) against long double on the
// same inputs: every counter step, every step of many orbits of the four
// maps, and the pixel of every point and of every image that each symmetry
// adds, compared bit for bit. Run natively (tests/maps) and in the
// WebAssembly build under node (tests/platform/web/node), where the sure
// arithmetic is the program's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbit::testing {

struct DifferentialCount {
  std::string what;
  long compared = 0;
  long differing = 0;
  long handed_on = 0;  // evaluations the double could not decide
  std::string first_difference;
};

// orbits: orbits (or sweeps) of each map, drawn from seed; every group of
// the answer must have differing == 0.
std::vector<DifferentialCount> CompareSureWithWide(uint32_t seed, int orbits);

// Points on and beside the halves between pixels, in each map's window: the
// sure arithmetic against long double (differing), and a plain double
// without a bound against it (handed_on counts where the plain double is
// wrong, which shows that these cases need the long double).
DifferentialCount ComparePixelHalves();

// Map 2's step with its sine and cosine (long doubles) chosen so that x'
// lies on a midpoint between two singles, or beside one by less than a
// double can tell: the same two comparisons, handed_on again counting where
// a plain double is wrong.
DifferentialCount CompareMidpointSteps(uint32_t seed);

}  // namespace orbit::testing
