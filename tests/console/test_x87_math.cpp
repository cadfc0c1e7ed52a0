// The x87 sine, cosine and rounding: they agree with the library's long
// double functions to within the last bits of the mantissa over the arguments
// the maps and the rotations use, hand every other argument to the library,
// and round halves to even.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "console/x87_math.h"

namespace orbit {
namespace {

// Arguments from tiny to a few hundred, of both signs, with the awkward ones
// near multiples of pi/2 and pi where the reduction matters most.
std::vector<long double> Arguments() {
  std::vector<long double> args = {0.0L,      1e-30L,      1e-8L,      0.5L,        0.7853981L,
                                   1.0L,      1.5707963L,  3.1415926L, 3.14159274L, 4.712388L,
                                   6.283184L, 6.2831855L,  10.0L,      57.29578L,   100.999L,
                                   101.0L,    314.159265L, 400.0L};
  const std::size_t listed = args.size();
  for (std::size_t i = 0; i < listed; ++i) args.push_back(-args[i]);
  for (int k = 0; k < 2000; ++k) args.push_back(-7.0L + k * 0.00713L);  // the rotations' angles
  return args;
}

TEST(X87Trig, AgreesWithTheLibraryToTheLastBitsOfTheMantissa) {
  // 2^-60: four units in the last place of a result near 1, far below the
  // half unit of a single (2^-25) at which a rounded result could change.
  constexpr long double kTolerance = 0x1p-60L;
  // (EXPECT_NEAR would compare in double.)
  const auto off = [](long double a, long double b) { return std::fabs(a - b); };
  for (const long double x : Arguments()) {
    const SinCos both = X87SinCos(x);
    EXPECT_LE(off(X87Sin(x), std::sin(x)), kTolerance) << x;
    EXPECT_LE(off(X87Cos(x), std::cos(x)), kTolerance) << x;
    EXPECT_LE(off(both.sin, std::sin(x)), kTolerance) << x;
    EXPECT_LE(off(both.cos, std::cos(x)), kTolerance) << x;
  }
}

TEST(X87Trig, ExactWhereTheValueIsExact) {
  EXPECT_EQ(X87Sin(0.0L), 0.0L);
  EXPECT_TRUE(std::signbit(X87Sin(-0.0L)));
  EXPECT_EQ(X87Cos(0.0L), 1.0L);
  EXPECT_EQ(X87SinCos(0.0L).sin, 0.0L);
  EXPECT_EQ(X87SinCos(0.0L).cos, 1.0L);
}

TEST(X87Trig, HugeAndNonFiniteArgumentsGoToTheLibrary) {
  for (const long double x : {0x1p63L, -0x1p63L, 1e30L, -1e4000L}) {
    EXPECT_EQ(X87Sin(x), std::sin(x)) << x;
    EXPECT_EQ(X87Cos(x), std::cos(x)) << x;
    EXPECT_EQ(X87SinCos(x).sin, std::sin(x)) << x;
    EXPECT_EQ(X87SinCos(x).cos, std::cos(x)) << x;
  }
  // Just inside the limit the instruction itself answers, still near the library.
  const long double inside = std::nextafter(0x1p63L, 0.0L);
  EXPECT_LE(std::fabs(X87Sin(inside)), 1.0L);
  for (const long double x :
       {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity()}) {
    EXPECT_TRUE(std::isnan(X87Sin(x))) << x;
    EXPECT_TRUE(std::isnan(X87Cos(x))) << x;
    EXPECT_TRUE(std::isnan(X87SinCos(x).sin)) << x;
    EXPECT_TRUE(std::isnan(X87SinCos(x).cos)) << x;
  }
}

TEST(X87RoundToInt64, RoundsHalvesToEvenAndAnswersIndefiniteOutOfRange) {
  struct Case {
    long double x;
    int64_t want;
  };
  constexpr int64_t kIndefinite = std::numeric_limits<int64_t>::min();
  const Case cases[] = {
      {0.0L, 0},
      {-0.0L, 0},
      {0.5L, 0},
      {1.5L, 2},
      {2.5L, 2},
      {-0.5L, 0},
      {-1.5L, -2},
      {-2.5L, -2},
      {0.49999999999999999L, 0},
      {2.5000000001L, 3},
      {-32768.5L, -32768},
      {32767.5L, 32768},
      {-32769.0L, -32769},
      {1e18L, 1000000000000000000},
      {1e300L, kIndefinite},
      {-1e300L, kIndefinite},
      {std::numeric_limits<long double>::quiet_NaN(), kIndefinite},
      {std::numeric_limits<long double>::infinity(), kIndefinite},
      {-std::numeric_limits<long double>::infinity(), kIndefinite},
  };
  for (const Case& c : cases) EXPECT_EQ(X87RoundToInt64(c.x), c.want) << c.x;
}

}  // namespace
}  // namespace orbit
