// The maps' steps, counters and pixels in the sure arithmetic against long
// double, on the same inputs (tests/support/arithmetic_differential.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/arithmetic_differential.h"

namespace orbit::testing {
namespace {

TEST(SureArithmetic, EqualsLongDoubleOnEveryStepPixelAndImage) {
  for (const uint32_t seed : {1u, 20261225u}) {
    for (const DifferentialCount& count : CompareSureWithWide(seed, 40)) {
      EXPECT_GT(count.compared, 10000) << count.what;
      RecordProperty(count.what + " " + std::to_string(seed),
                     std::to_string(count.compared) + " compared, " +
                         std::to_string(count.handed_on) + " handed on");
      EXPECT_EQ(count.differing, 0)
          << count.what << ", seed " << seed << ": first at " << count.first_difference;
    }
  }
}

TEST(SureArithmetic, EqualsLongDoubleOnThePixelHalvesWherePlainDoubleFails) {
  const DifferentialCount count = ComparePixelHalves();
  EXPECT_EQ(count.differing, 0) << count.first_difference;
  // The cases are hard ones: a double without a bound gets some wrong.
  EXPECT_GT(count.handed_on, 0);
  RecordProperty("compared", std::to_string(count.compared));
  RecordProperty("plain double wrong", std::to_string(count.handed_on));
}

TEST(SureArithmetic, EqualsLongDoubleOnStepsBesideMidpointsWherePlainDoubleFails) {
  const DifferentialCount count = CompareMidpointSteps(5);
  EXPECT_EQ(count.differing, 0) << count.first_difference;
  EXPECT_GT(count.handed_on, 0);
  RecordProperty("compared", std::to_string(count.compared));
  RecordProperty("plain double wrong", std::to_string(count.handed_on));
}

}  // namespace
}  // namespace orbit::testing
