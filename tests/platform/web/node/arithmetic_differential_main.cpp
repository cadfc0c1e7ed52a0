// The sure arithmetic against long double in the WebAssembly build, where it
// is the program's own: every group of comparisons must find no difference.
// usage: node orbit_arithmetic_differential.js [SEED [ORBITS]]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/arithmetic_differential.h"

int main(int argc, char** argv) {
  using orbit::testing::DifferentialCount;
  const uint32_t seed = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1;
  const int orbits = argc > 2 ? std::atoi(argv[2]) : 12;
  std::vector<DifferentialCount> counts = orbit::testing::CompareSureWithWide(seed, orbits);
  const DifferentialCount halves = orbit::testing::ComparePixelHalves();
  const DifferentialCount midpoints = orbit::testing::CompareMidpointSteps(seed);
  counts.push_back(halves);
  counts.push_back(midpoints);
  int failures = 0;
  for (const DifferentialCount& count : counts) {
    std::printf("%s: %ld compared, %ld differing, %ld handed on\n", count.what.c_str(),
                count.compared, count.differing, count.handed_on);
    if (count.differing != 0) {
      std::printf("  first difference: %s\n", count.first_difference.c_str());
      ++failures;
    }
    if (count.compared < 10000) {
      std::printf("  too few comparisons\n");
      ++failures;
    }
  }
  // The halves are hard cases: a double without a bound gets some wrong.
  for (const DifferentialCount* hard : {&halves, &midpoints}) {
    if (hard->handed_on == 0) {
      std::printf("%s: a plain double got every one right, so they test nothing\n",
                  hard->what.c_str());
      ++failures;
    }
  }
  std::printf(failures == 0 ? "arithmetic differential: no differences\n"
                            : "arithmetic differential: FAILED\n");
  return failures == 0 ? 0 : 1;
}
