// The double-with-a-bound arithmetic of the per-point code: when it may
// decide a rounding by itself, and whether its bounds hold against long
// double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "console/point_arithmetic.h"

namespace orbit {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Between the singles 1 and 1 + 2^-23.
constexpr double kMid = 1.0 + 0x1p-24;
constexpr double kUlp = 0x1p-52;  // a double's near 1

TEST(SureSingle, DecidesOnlyWhereTwiceTheBoundStaysOffEveryMidpoint) {
  struct Case {
    const char* name;
    double value, bound;
    bool sure;
    float single;  // when sure
  };
  const Case cases[] = {
      {"on a midpoint, within a bound", kMid, 0x1p-80, false, 0.0f},
      // A bound of zero: exact, so the long double holds the same midpoint.
      {"on a midpoint, exact, to even", kMid, 0.0, true, 1.0f},
      {"on the next midpoint, exact, to even", kMid + 0x1p-23, 0.0, true, 1.0f + 0x1p-22f},
      {"a double above it", kMid + kUlp, 0.0, true, 1.0f + 0x1p-23f},
      {"a bound of half that distance", kMid + kUlp, kUlp / 2, false, 0.0f},
      {"a bound under half of it", kMid + kUlp, kUlp / 4, true, 1.0f + 0x1p-23f},
      {"below it, bound a third", kMid - 3 * kUlp, kUlp, true, 1.0f},
      {"negative midpoint", -kMid, 0x1p-80, false, 0.0f},
      {"negative, above", -(kMid + kUlp), 0.0, true, -(1.0f + 0x1p-23f)},
      // The midpoint below 1 is at 1 - 2^-25, half as far as the one above.
      {"1 with the lower midpoint in reach", 1.0, 0x1p-25, false, 0.0f},
      {"1 with a bound of 2^-27", 1.0, 0x1p-27, true, 1.0f},
      {"the midpoint below 1", 1.0 - 0x1p-25, 0x1p-80, false, 0.0f},
      {"a single itself", 3.25, 0.0, true, 3.25f},
      {"zero", 0.0, 0.0, false, 0.0f},
      {"too small", 0x1p-101, 0.0, false, 0.0f},
      {"small enough", 0x1p-99, 0.0, true, 0x1p-99f},
      {"too large", 0x1p101, 0.0, false, 0.0f},
      {"infinity", kInf, 0.0, false, 0.0f},
      {"NaN", kNaN, 0.0, false, 0.0f},
      {"a NaN bound", 1.5, kNaN, false, 0.0f},
      {"an infinite bound", 1.5, kInf, false, 0.0f},
  };
  for (const Case& c : cases) {
    float single = -7.0f;
    EXPECT_EQ(SureSingle(SureDouble(c.value, c.bound), single), c.sure) << c.name;
    if (c.sure) {
      EXPECT_EQ(single, c.single) << c.name;
    }
  }
}

TEST(SurePixel, DecidesOnlyWhereTwiceTheBoundStaysOffTheHalf) {
  struct Case {
    const char* name;
    double value, bound;
    bool sure;
    int64_t pixel;
  };
  const Case cases[] = {
      {"a half", 239.5, 0.0, false, 0},
      {"just above it", 239.5 + 0x1p-45, 0.0, true, 240},
      {"just below it", 239.5 - 0x1p-45, 0.0, true, 239},
      {"a half to even", 240.5, 0.0, false, 0},
      {"a bound of half the distance", 239.75, 0.125, false, 0},
      {"a bound under it", 239.75, 0.1, true, 240},
      {"a whole number", 3.0, 0.2, true, 3},
      {"minus a half", -0.5, 0.0, false, 0},
      {"minus a quarter", -0.25, 0.0, true, 0},
      {"minus 1.75", -1.75, 0.0, true, -2},
      {"2^30", 0x1p30, 0.0, false, 0},
      {"-2^30", -0x1p30, 0.0, false, 0},
      {"NaN", kNaN, 0.0, false, 0},
      {"a NaN bound", 3.0, kNaN, false, 0},
  };
  for (const Case& c : cases) {
    int64_t pixel = -7;
    EXPECT_EQ(SurePixel(SureDouble(c.value, c.bound), pixel), c.sure) << c.name;
    if (c.sure) {
      EXPECT_EQ(pixel, c.pixel) << c.name;
    }
  }
}

// Each operation on operands that are long doubles narrowed to doubles (so
// they carry bounds of their own), against the same operation in long
// double: the double must lie within its bound of it. The long double is
// not exact either, so a margin of its own rounding is allowed.
TEST(SureDouble, BoundsHoldAgainstLongDouble) {
  using L = long double;
  struct Case {
    const char* name;
    std::function<SureDouble(SureDouble, SureDouble)> sure;
    std::function<L(L, L)> wide;
  };
  const Case cases[] = {
      {"a + b", [](SureDouble a, SureDouble b) { return a + b; }, [](L a, L b) { return a + b; }},
      {"a - b", [](SureDouble a, SureDouble b) { return a - b; }, [](L a, L b) { return a - b; }},
      {"a * b", [](SureDouble a, SureDouble b) { return a * b; }, [](L a, L b) { return a * b; }},
      {"a / b", [](SureDouble a, SureDouble b) { return a / b; }, [](L a, L b) { return a / b; }},
      {"sqrt |a - b|", [](SureDouble a, SureDouble b) { return sqrt(fabs(a - b)); },
       [](L a, L b) { return std::sqrt(std::fabs(a - b)); }},
      {"sin(a) * b", [](SureDouble a, SureDouble b) { return X87Sin(a) * b; },
       [](L a, L b) { return X87Sin(a) * b; }},
      {"sin(sin(3 a) + a)", [](SureDouble a, SureDouble) { return X87Sin(X87Sin(3 * a) + a); },
       [](L a, L) { return X87Sin(X87Sin(3 * a) + a); }},
      {"(a * a - b) * b", [](SureDouble a, SureDouble b) { return (a * a - b) * b; },
       [](L a, L b) { return (a * a - b) * b; }},
  };
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (const Case& c : cases) {
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 3; ++i) {
      const L a =
          std::ldexp(static_cast<L>(unit(random)) + unit(random) * 0x1p-40L, exponent(random));
      // Every fourth b lies within a few ulps of a, so that a - b cancels.
      L b = std::ldexp(static_cast<L>(unit(random)) + unit(random) * 0x1p-40L, exponent(random));
      if (i % 4 == 0) b = a * (1 + unit(random) * 0x1p-50L);
      const L wide = c.wide(a, b);
      const SureDouble sure = c.sure(SureDouble(a), SureDouble(b));
      if (!std::isfinite(wide) || !std::isfinite(sure.bound)) continue;
      const L miss = std::fabs(static_cast<L>(sure.value) - wide);
      const L allowed = sure.bound + 0x1p-60L * std::fabs(wide);
      if (miss > allowed) {
        ++failures;
        ADD_FAILURE() << c.name << " a = " << static_cast<double>(a)
                      << " b = " << static_cast<double>(b) << ": off by "
                      << static_cast<double>(miss) << ", bound " << sure.bound;
      }
    }
  }
}

// Exact operands (singles, doubles, integers) keep a bound of zero until an
// operation rounds; products of two singles are exact in a double.
TEST(SureDouble, ExactOperandsCarryNoBoundOfTheirOwn) {
  EXPECT_EQ(SureDouble(0.1f).bound, 0.0);
  EXPECT_EQ(SureDouble(0.1).bound, 0.0);
  EXPECT_EQ(SureDouble(int16_t{-3}).bound, 0.0);
  EXPECT_GT(SureDouble(0.1L).bound, 0.0);
  const SureDouble product = SureDouble(0.1f) * 0.3f;
  EXPECT_EQ(product.value, static_cast<double>(0.1f) * static_cast<double>(0.3f));
  EXPECT_LE(product.bound, 0x1p-53 * std::fabs(product.value));
}

// Where the long double result lies on a midpoint, or a hair beside one,
// only the long double can round it: the sure arithmetic hands it on and
// gives what the long double gives, where a plain double would not.
TEST(SureArithmetic, EqualsLongDoubleOnMidpointsWherePlainDoubleFails) {
  struct Case {
    const char* name;
    float a, b;  // rounded: a + b, then + c (a long double)
    long double c;
  };
  const Case cases[] = {
      {"a midpoint, to even", 1.0f, 0x1p-24f, 0.0L},
      {"a midpoint, to even, up", 1.0f + 0x1p-23f, 0x1p-24f, 0.0L},
      {"above a midpoint by less than a double's ulp", 1.0f, 0x1p-24f, 0x1p-60L},
      {"below one by less than a double's ulp", 1.0f + 0x1p-23f, 0x1p-24f, -0x1p-60L},
      {"below a pixel's midpoint", 239.0f, 0.5f, -0x1p-55L},
  };
  int plain_double_wrong = 0;
  for (const Case& c : cases) {
    const auto sum = [&]<class W>() { return W(c.a) + c.b + W(c.c); };
    const float wide = WideArithmetic::Single(sum);
    EXPECT_EQ(SureArithmetic::Single(sum), wide) << c.name;
    if (static_cast<float>(static_cast<double>(c.a) + c.b + static_cast<double>(c.c)) != wide) {
      ++plain_double_wrong;
    }
    const auto scaled = [&]<class W>() { return (W(c.a) + c.b + W(c.c)) * 1.0; };
    EXPECT_EQ(SureArithmetic::Pixel(scaled), WideArithmetic::Pixel(scaled)) << c.name;
  }
  EXPECT_GE(plain_double_wrong, 2);
  // A double operand is exact, but its sum with a single need not be: the
  // sum rounds onto a midpoint that the long double lies beside.
  const auto beside = [&]<class W>() { return W(1.0 + 0x1p-24) + 0x1p-60f; };
  EXPECT_EQ(SureArithmetic::Single(beside), WideArithmetic::Single(beside));
  EXPECT_EQ(WideArithmetic::Single(beside), 1.0f + 0x1p-23f);
}

}  // namespace
}  // namespace orbit
