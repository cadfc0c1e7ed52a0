// The arithmetic of the four maps and of their counters, without a screen.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "maps/map1.h"
#include "maps/map2.h"
#include "maps/map3.h"
#include "maps/map4.h"

namespace orbit {
namespace {

// Every value a counted loop takes, stepping with single rounding.
std::vector<float> CounterValues(float first, float last, float step) {
  std::vector<float> values;
  for (float c = first; c <= last; c = Advance(c, step)) values.push_back(c);
  return values;
}

TEST(Counters, TakeTheNumberOfValuesThatRoundingGives) {
  struct Case {
    const char* name;
    float first, last, step;
    std::size_t count;
  };
  const Case cases[] = {
      {"map 1 n", 0.0f, kMap1LastN, 1.0f, 500001},
      {"map 2 s", kMap2FirstS, kMap2LastS, kMap2StepS, 1840},
      {"map 2 n", 0.0f, kMap2LastN, 1.0f, 151},
      {"map 3 n", 0.0f, kMap3LastN, 1.0f, 20001},
      {"map 4 u", kMap4FirstU, kMap4LastU, kMap4StepU, 5},
      {"map 4 v", kMap4FirstV, kMap4LastV, kMap4StepV, 20},
      {"map 4 w", kMap4FirstW, kMap4LastW, kMap4StepW, 59},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CounterValues(c.first, c.last, c.step).size(), c.count) << c.name;
  }
}

TEST(Counters, Map2SweepEndsJustBelowEight) {
  const std::vector<float> s = CounterValues(kMap2FirstS, kMap2LastS, kMap2StepS);
  EXPECT_EQ(s.front(), -1.2f);
  EXPECT_NEAR(s.back(), 7.995134, 5e-7);
  EXPECT_NEAR(Advance(s.back(), kMap2StepS), 8.000134, 5e-7);
}

TEST(Counters, Map4VMissesZeroAndOne) {
  const std::vector<float> v = CounterValues(kMap4FirstV, kMap4LastV, kMap4StepV);
  ASSERT_EQ(v.size(), 20u);
  EXPECT_NE(v[10], 0.0f);
  EXPECT_NEAR(v[10], 7.45e-8, 0.01e-8);
  EXPECT_NEAR(v.back(), 0.9000002, 1e-7);
  EXPECT_GT(Advance(v.back(), kMap4StepV), 1.0f);
}

TEST(Colour, IsTheSixteenBitRemainderOfPixelPlusOffset) {
  struct Case {
    int16_t pixel, offset, colour, map2_colour;
  };
  const Case cases[] = {
      {0, 5, 5, 5}, {9, 7, 0, 1}, {10, 6, 0, 1}, {15, 14, 13, 13}, {1, 14, 15, 15}, {2, 14, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointColour(c.pixel, c.offset), c.colour) << c.pixel << " + " << c.offset;
    EXPECT_EQ(Map2Colour(c.pixel, c.offset), c.map2_colour) << c.pixel << " + " << c.offset;
  }
}

TEST(Escape, EdgeIsInsideAndTheNextSingleOutside) {
  const float r = 22.0f;
  const float above = std::nextafter(r, 100.0f);
  EXPECT_FALSE(Escapes(r, -r, r));
  EXPECT_FALSE(Escapes(-r, 0.0f, r));
  EXPECT_TRUE(Escapes(above, 0.0f, r));
  EXPECT_TRUE(Escapes(0.0f, -above, r));
}

TEST(Map1Step, BIsTheSingleWithPattern3F7FFBDF) {
  EXPECT_EQ(std::bit_cast<uint32_t>(kMap1B), 0x3F7FFBDFu);
  EXPECT_EQ(static_cast<double>(kMap1B), 16776159.0 / 16777216.0);
}

TEST(Map1Step, FirstStepFromTheStartPoint) {
  const Map1Params m = MakeMap1Params(0.25f);
  EXPECT_EQ(m.c, 1.5f);
  Map1Point p;
  StepMap1(p, m);
  // x = b 12 + F(0), y = F(x) - 0.
  EXPECT_EQ(p.x, static_cast<float>(12.0L * kMap1B));
  const double x = p.x;
  EXPECT_NEAR(p.w, 0.25 * x + 1.5 * x * x / (1 + x * x), 1e-5);
  EXPECT_EQ(p.y, p.w);
}

TEST(Map1Step, AZeroLeavesTwoUSquaredOverOnePlusUSquared) {
  const Map1Params m = MakeMap1Params(0.0f);
  EXPECT_EQ(m.c, 2.0f);
  for (float y : {0.0f, 0.5f, -3.0f, 12.0f, 21.5f}) {
    Map1Point p{0.0f, y, 0.0f};
    StepMap1(p, m);
    const double u = p.x;
    EXPECT_NEAR(p.w, 2 * u * u / (1 + u * u), 2e-7 * (1 + std::fabs(p.w))) << y;
    EXPECT_EQ(p.y, p.w) << y;  // the previous x was 0
  }
}

TEST(Map1Step, FollowsTheMapFormula) {
  // y' = F(x') - x with the old x: checked on a point with x != 0.
  const Map1Params m = MakeMap1Params(0.7f);
  Map1Point p{3.0f, -2.0f, 0.0f};
  p.w = static_cast<float>(0.7L * 3 + 0.6L * 9 / 10);  // F(3)
  const double x_new = kMap1B * -2.0 + p.w;
  const double f_new = 0.7 * x_new + 0.6 * x_new * x_new / (1 + x_new * x_new);
  StepMap1(p, m);
  EXPECT_NEAR(p.x, x_new, 1e-6);
  EXPECT_NEAR(p.w, f_new, 1e-6);
  EXPECT_NEAR(p.y, f_new - 3.0, 1e-6);
}

TEST(Map2Step, FirstStartPointAndItsImage) {
  const OrbitPoint start = Map2Start(kMap2FirstS);
  EXPECT_EQ(start.x, -0.4f);
  EXPECT_EQ(start.y, -0.4f);
  const Map2Params m = MakeMap2Params(2.5f, 1.05f);
  OrbitPoint p = start;
  StepMap2(p, m);
  const double x = -0.4, y = -0.4, a = 2.5, f = 1.05f;
  EXPECT_NEAR(p.x, x * std::cos(a) - (y - x * x) * std::sin(a), 1e-6);
  EXPECT_NEAR(p.y, x * std::sin(a) + (f * y - x * x) * std::cos(a), 1e-6);
}

TEST(Map2Step, KeepsSineAndCosineOfTheSingleAUnrounded) {
  const Map2Params m = MakeMap2Params(1.0f, 0.9f);
  EXPECT_EQ(m.sinA, std::sin(1.0L));
  EXPECT_EQ(m.cosA, std::cos(1.0L));
}

TEST(Map3Step, SecondPointIsMinusRootOfCosAAndA) {
  for (float a : {-3.0f, -1.25f, 0.0f, 0.5f, 2.999f}) {
    const Map3Params m = MakeMap3Params(a);
    OrbitPoint p{0.0f, 0.0f};
    StepMap3(p, m);
    EXPECT_EQ(p.x, static_cast<float>(-std::sqrt(std::fabs(static_cast<long double>(m.cosA)))))
        << a;
    EXPECT_NEAR(p.x, -std::sqrt(std::fabs(std::cos(a))), 1e-6) << a;
    EXPECT_EQ(p.y, a);
  }
}

TEST(Map3Step, SignOfXChoosesTheBranch) {
  const Map3Params m = MakeMap3Params(1.0f);
  OrbitPoint plus_zero{0.0f, 2.0f}, minus_zero{-0.0f, 2.0f}, negative{-1e-30f, 2.0f};
  StepMap3(plus_zero, m);
  StepMap3(minus_zero, m);
  StepMap3(negative, m);
  EXPECT_EQ(minus_zero.x, plus_zero.x);  // -0 counts as non-negative
  EXPECT_LT(plus_zero.x, 2.0f);
  EXPECT_GT(negative.x, 2.0f);
  EXPECT_NEAR(negative.x - 2.0f, 2.0f - plus_zero.x, 1e-6);
}

TEST(Map3Step, ZeroBaseGivesXNewEqualY) {
  Map3Params m;
  m.a = 1.0f;
  m.sinA = 0.5f;
  m.cosA = 0.25f;
  OrbitPoint p{0.5f, -1.75f};
  StepMap3(p, m);
  EXPECT_EQ(p.x, -1.75f);
  EXPECT_EQ(p.y, 0.5f);
}

TEST(Map4Step, TermIsTheNestedSineUnrounded) {
  EXPECT_EQ(Map4Term(0.0f), 0.0L);
  for (float t : {0.1f, -0.7f, 1.0f, 2.5f, -9.75f}) {
    // The x87 sine may differ from the library's in the last bits only.
    const long double want = std::sin(std::sin(3.0L * t) + t);
    EXPECT_LE(std::fabs(Map4Term(t) - want), 0x1p-60L) << t;
    EXPECT_EQ(Map4Term(t), X87Sin(X87Sin(3.0L * t) + t)) << t;
  }
  // Handed back in extended precision: the caller does the rounding.
  EXPECT_NE(Map4Term(1.0f), static_cast<long double>(static_cast<float>(Map4Term(1.0f))));
}

TEST(Map4Step, FollowsTheMapWithItsDrift) {
  const Map4Params m{0.8f, 0.1f};
  const float x = -1.0f, y = 0.5f, w = 3.5f;
  OrbitPoint p{x, y};
  StepMap4(p, m, w);
  const auto S = [](double t) { return std::sin(std::sin(3 * t) + t); };
  EXPECT_NEAR(p.x, 0.1 * w + 0.9 * x - 0.8 * S(0.7 * y), 1e-6);
  EXPECT_NEAR(p.y, 0.1 * w + 0.8 * y - 0.8 * S(0.6 * x), 1e-6);

  // Without drift the map is the plain one.
  OrbitPoint q{x, y};
  StepMap4(q, Map4Params{0.8f, 0.0f}, w);
  EXPECT_NEAR(q.x, 0.9 * x - 0.8 * S(0.7 * y), 1e-6);
  EXPECT_NEAR(q.y, 0.8 * y - 0.8 * S(0.6 * x), 1e-6);
}

TEST(Map4Step, PlotsTheStartPointShiftedByMinusTwo) {
  const OrbitPoint s = Map4Shifted({-1.0f, 0.9000002f});
  EXPECT_EQ(s.x, -3.0f);
  EXPECT_EQ(s.y, static_cast<float>(0.9000002f - 2.0L));
}

// Long runs fix the roundings: each value below is what extended-precision
// intermediates rounded to single at every assignment give. A change of
// evaluation order, a rounding moved, or a build with contracted or fast
// floating point shows here as a different point.
TEST(StepGolden, LongRunsLandOnTheirRecordedPoints) {
  Map1Point p1;
  const Map1Params m1 = MakeMap1Params(0.3f);
  for (int i = 0; i < 5000; ++i) StepMap1(p1, m1);

  OrbitPoint p2 = Map2Start(0.3f);
  const Map2Params m2 = MakeMap2Params(37.25f, 1.01f);
  for (int i = 0; i < 150; ++i) StepMap2(p2, m2);

  OrbitPoint p3{0.0f, 0.0f};
  const Map3Params m3 = MakeMap3Params(1.7f);
  for (int i = 0; i < 5000; ++i) StepMap3(p3, m3);

  OrbitPoint p4{0.5f, -0.5f};
  const Map4Params m4{0.9f, 0.05f};
  for (float w = 1.0f; w <= 30.0f; w = Advance(w, 0.5f)) StepMap4(p4, m4, w);

  const uint32_t got[] = {std::bit_cast<uint32_t>(p1.x), std::bit_cast<uint32_t>(p1.y),
                          std::bit_cast<uint32_t>(p2.x), std::bit_cast<uint32_t>(p2.y),
                          std::bit_cast<uint32_t>(p3.x), std::bit_cast<uint32_t>(p3.y),
                          std::bit_cast<uint32_t>(p4.x), std::bit_cast<uint32_t>(p4.y)};
  const uint32_t want[] = {0x417b67ea, 0x40fcf0da, 0xbead5a9b, 0xbcd7b7ca,
                           0xc014b1f5, 0x3d91b390, 0x416e3454, 0x40b4890c};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(got[i], want[i]) << "map " << i / 2 + 1 << (i % 2 ? " y" : " x") << std::hex
                               << " got 0x" << got[i];
  }
}

}  // namespace
}  // namespace orbit
