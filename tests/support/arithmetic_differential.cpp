#include "tests/support/arithmetic_differential.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <utility>

#include "console/console_error.h"
#include "console/point_arithmetic.h"
#include "controls/draw_screen.h"
#include "maps/map1.h"
#include "maps/map2.h"
#include "maps/map3.h"
#include "maps/map4.h"
#include "plot/plot.h"
#include "tests/support/headless_system.h"

namespace orbit::testing {
namespace {

// SureArithmetic's decisions, with a count of those handed on to long
// double (how rare they are is the whole point of the arithmetic).
struct CountingSure {
  static inline long handed_on = 0;
  template <class Fn>
  static float Single(Fn&& fn) {
    float result;
    if (SureSingle(fn.template operator()<SureDouble>(), result)) return result;
    ++handed_on;
    return WideArithmetic::Single(fn);
  }
  template <class Fn>
  static int64_t Pixel(Fn&& fn) {
    int64_t result;
    if (SurePixel(fn.template operator()<SureDouble>(), result)) return result;
    ++handed_on;
    return WideArithmetic::Pixel(fn);
  }
};

// A plain double, rounded as it comes: what the sure arithmetic must beat.
struct PlainDouble {
  template <class Fn>
  static float Single(Fn&& fn) {
    return static_cast<float>(fn.template operator()<double>());
  }
  template <class Fn>
  static int64_t Pixel(Fn&& fn) {
    return std::llrint(fn.template operator()<double>());
  }
};

uint32_t Bits(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

class Tally {
 public:
  explicit Tally(std::string what) { count_.what = std::move(what); }

  // One comparison of values that must be the same bit for bit.
  template <class T>
  void Same(const T& wide, const T& sure, const T& counted, const char* name, float x, float y) {
    ++count_.compared;
    if (wide == sure && sure == counted) return;
    if (count_.differing++ == 0) {
      std::ostringstream text;
      text.precision(9);
      text << name << " at (" << x << ", " << y << ")";
      count_.first_difference = text.str();
    }
  }
  void Same(float wide, float sure, float counted, const char* name, float x, float y) {
    Same(Bits(wide), Bits(sure), Bits(counted), name, x, y);
  }

  DifferentialCount Done(long handed_on) {
    count_.handed_on = handed_on;
    return count_;
  }

 private:
  DifferentialCount count_;
};

// The pixel of a point (or an Overflow, as -2), by each arithmetic.
template <class Arith>
long PixelOf(const Console& con, float x, float y) {
  try {
    return con.Locate<Arith>(x, y).offset;
  } catch (const ConsoleError&) {
    return -2;
  }
}

void SamePixel(Tally& tally, const Console& con, float x, float y) {
  tally.Same(PixelOf<WideArithmetic>(con, x, y), PixelOf<SureArithmetic>(con, x, y),
             PixelOf<CountingSure>(con, x, y), "pixel", x, y);
}

struct ImageRecorder : ShowObserver {
  void OnShow(float x, float y, int16_t) override { shown.push_back({x, y}); }
  std::vector<OrbitPoint> shown;
};

// The symmetry codes the keys choose: rotations of order 2..10, then the
// mirrors, scalings, edge images, jitter and folds.
constexpr int16_t kSymmetries[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                   20, 30, 40, 50, 60, 70, 80, 90, 100};

// The pixel of every image that each symmetry adds to the point (x, y).
void SameImagePixels(Tally& tally, HeadlessSystem& h, float x, float y, float r) {
  System& sys = *h.sys;
  ImageRecorder recorder;
  sys.showObserver = &recorder;
  sys.settings.musicOn = 0.0f;
  for (const int16_t symmetry : kSymmetries) {
    sys.settings.symmetry = symmetry;
    recorder.shown.clear();
    PlotPoint(sys, x, y, 3, r);
    for (const OrbitPoint& image : recorder.shown) SamePixel(tally, sys.console, image.x, image.y);
  }
  sys.showObserver = nullptr;
  sys.settings.symmetry = 1;
}

// A single in [low, high) from 24 random bits.
float Draw(std::mt19937& random, float low, float high) {
  const float unit = static_cast<float>(random() >> 8) * 0x1p-24f;
  return static_cast<float>(low + static_cast<long double>(unit) * (high - low));
}

constexpr int kImageEvery = 97;  // points whose images are followed too

DifferentialCount Counters() {
  Tally tally("counters");
  CountingSure::handed_on = 0;
  const std::pair<float, float> steps[] = {{0.0f, 1.0f},
                                           {kMap2FirstS, kMap2StepS},
                                           {kMap4FirstU, kMap4StepU},
                                           {kMap4FirstV, kMap4StepV},
                                           {kMap4FirstW, kMap4StepW}};
  for (const auto& [first, step] : steps) {
    float c = first;
    for (int i = 0; i < 20000; ++i) {
      const float wide = Advance<WideArithmetic>(c, step);
      tally.Same(wide, Advance<SureArithmetic>(c, step), Advance<CountingSure>(c, step), "counter",
                 c, step);
      c = wide;
    }
  }
  return tally.Done(CountingSure::handed_on);
}

DifferentialCount Map1(std::mt19937& random, int orbits) {
  Tally tally("map 1 steps, pixels and images");
  CountingSure::handed_on = 0;
  HeadlessSystem h;
  const float r = 22.0f;
  DrawScreen(*h.sys, r);
  for (int orbit = 0; orbit < orbits; ++orbit) {
    const Map1Params m = MakeMap1Params(Draw(random, orbit % 5 == 0 ? -1.0f : 0.0f, 1.0f));
    Map1Point p;
    for (int n = 0; n < 20000 && !Escapes(p.x, p.y, r); ++n) {
      Map1Point wide = p, sure = p, counted = p;
      StepMap1<WideArithmetic>(wide, m);
      StepMap1<SureArithmetic>(sure, m);
      StepMap1<CountingSure>(counted, m);
      tally.Same(wide.x, sure.x, counted.x, "map 1 x", p.x, p.y);
      tally.Same(wide.y, sure.y, counted.y, "map 1 y", p.x, p.y);
      tally.Same(wide.w, sure.w, counted.w, "map 1 w", p.x, p.y);
      SamePixel(tally, h.sys->console, p.x, p.y);
      if (n % kImageEvery == 0) SameImagePixels(tally, h, p.x, p.y, r);
      p = wide;
    }
  }
  return tally.Done(CountingSure::handed_on);
}

DifferentialCount Map2(std::mt19937& random, int orbits) {
  Tally tally("map 2 steps, pixels and images");
  CountingSure::handed_on = 0;
  HeadlessSystem h;
  const float r = 1.0f;
  DrawScreen(*h.sys, r);
  long shown = 0;
  for (int sweep = 0; sweep < orbits; ++sweep) {
    const float a = Draw(random, 1.0f, 101.0f);
    const float f = Draw(random, 0.9f, 1.1f);
    const Map2Params m = MakeMap2Params(a, f);
    // Every eighth start point of the sweep, from a random one of the first eight.
    const int skip = static_cast<int>(random() % 8);
    int index = 0;
    for (float s = kMap2FirstS; s <= kMap2LastS; s = Advance<WideArithmetic>(s, kMap2StepS)) {
      if (index++ % 8 != skip) continue;
      const OrbitPoint start = Map2Start<WideArithmetic>(s);
      const OrbitPoint sure_start = Map2Start<SureArithmetic>(s);
      const OrbitPoint counted_start = Map2Start<CountingSure>(s);
      tally.Same(start.x, sure_start.x, counted_start.x, "map 2 start", s, s);
      OrbitPoint p = start;
      for (int n = 0; n <= 150; ++n) {
        OrbitPoint wide = p, sure = p, counted = p;
        StepMap2<WideArithmetic>(wide, m);
        StepMap2<SureArithmetic>(sure, m);
        StepMap2<CountingSure>(counted, m);
        tally.Same(wide.x, sure.x, counted.x, "map 2 x", p.x, p.y);
        tally.Same(wide.y, sure.y, counted.y, "map 2 y", p.x, p.y);
        p = wide;
        if (Escapes(p.x, p.y, r)) break;
        SamePixel(tally, h.sys->console, p.x, p.y);
        if (shown++ % kImageEvery == 0) SameImagePixels(tally, h, p.x, p.y, r);
      }
    }
  }
  return tally.Done(CountingSure::handed_on);
}

DifferentialCount Map3(std::mt19937& random, int orbits) {
  Tally tally("map 3 steps, pixels and images");
  CountingSure::handed_on = 0;
  HeadlessSystem h;
  const float r = 5.0f;
  DrawScreen(*h.sys, r);
  for (int orbit = 0; orbit < orbits; ++orbit) {
    const Map3Params m = MakeMap3Params(Draw(random, -3.0f, 3.0f));
    OrbitPoint p{0.0f, 0.0f};
    for (int n = 0; n <= 20000 && !Escapes(p.x, p.y, r); ++n) {
      SamePixel(tally, h.sys->console, p.x, p.y);
      if (n % kImageEvery == 0) SameImagePixels(tally, h, p.x, p.y, r);
      OrbitPoint wide = p, sure = p, counted = p;
      StepMap3<WideArithmetic>(wide, m);
      StepMap3<SureArithmetic>(sure, m);
      StepMap3<CountingSure>(counted, m);
      tally.Same(wide.x, sure.x, counted.x, "map 3 x", p.x, p.y);
      tally.Same(wide.y, sure.y, counted.y, "map 3 y", p.x, p.y);
      p = wide;
    }
  }
  return tally.Done(CountingSure::handed_on);
}

DifferentialCount Map4(std::mt19937& random, int orbits) {
  Tally tally("map 4 steps, pixels and images");
  CountingSure::handed_on = 0;
  HeadlessSystem h;
  const float r = 6.0f;
  DrawScreen(*h.sys, r);
  long shown = 0;
  for (int call = 0; call < orbits; ++call) {
    const Map4Params m{Draw(random, 0.2f, 1.2f), Draw(random, 0.0f, 0.2f)};
    for (float u = kMap4FirstU; u <= kMap4LastU; u = Advance<WideArithmetic>(u, kMap4StepU)) {
      for (float v = kMap4FirstV; v <= kMap4LastV; v = Advance<WideArithmetic>(v, kMap4StepV)) {
        OrbitPoint p{u, v};
        for (float w = kMap4FirstW; w <= kMap4LastW; w = Advance<WideArithmetic>(w, kMap4StepW)) {
          const OrbitPoint shifted = Map4Shifted<WideArithmetic>(p);
          const OrbitPoint sure_shifted = Map4Shifted<SureArithmetic>(p);
          const OrbitPoint counted_shifted = Map4Shifted<CountingSure>(p);
          tally.Same(shifted.x, sure_shifted.x, counted_shifted.x, "map 4 shifted x", p.x, p.y);
          tally.Same(shifted.y, sure_shifted.y, counted_shifted.y, "map 4 shifted y", p.x, p.y);
          if (Escapes(shifted.x, shifted.y, r)) break;
          SamePixel(tally, h.sys->console, shifted.x, shifted.y);
          if (shown++ % kImageEvery == 0) SameImagePixels(tally, h, shifted.x, shifted.y, r);
          OrbitPoint wide = p, sure = p, counted = p;
          StepMap4<WideArithmetic>(wide, m, w);
          StepMap4<SureArithmetic>(sure, m, w);
          StepMap4<CountingSure>(counted, m, w);
          tally.Same(wide.x, sure.x, counted.x, "map 4 x", p.x, p.y);
          tally.Same(wide.y, sure.y, counted.y, "map 4 y", p.x, p.y);
          p = wide;
        }
      }
    }
  }
  return tally.Done(CountingSure::handed_on);
}

}  // namespace

DifferentialCount CompareMidpointSteps(uint32_t seed) {
  Tally tally("map 2 steps on and beside midpoints");
  long plain_wrong = 0;
  CountingSure::handed_on = 0;
  std::mt19937 random(seed);
  using L = long double;
  // Off a midpoint by less than a double resolves, by more than the long
  // double does (2^-64 on the x87, 2^-113 in binary128), or on it.
  const L offsets[] = {0x1p-58L, -0x1p-58L, 0x1p-61L, -0x1p-61L, 0.0L};
  for (int i = 0; i < 4000; ++i) {
    const float x = Draw(random, 0.25f, 1.0f);
    const float y = Draw(random, -1.0f, 1.0f);
    const float f = Draw(random, 0.9f, 1.1f);
    const L sinA = static_cast<L>(Draw(random, -1.0f, 1.0f)) * (1 + 0x1p-40L / 3);
    // A midpoint between two singles near a random value in [0.25, 1).
    const float near = Draw(random, 0.25f, 1.0f);
    const L midpoint =
        static_cast<L>(near) + (static_cast<L>(std::nextafter(near, 2.0f)) - near) / 2;
    for (const L offset : offsets) {
      // cos a chosen so that x' = cos a x + (x^2 - y) sin a lands there.
      const L target = midpoint * (1 + offset);
      const L cosA = (target - (static_cast<L>(x) * x - y) * sinA) / x;
      const Map2Params m{1.0f, f, sinA, cosA};
      OrbitPoint wide{x, y}, sure{x, y}, counted{x, y}, plain{x, y};
      StepMap2<WideArithmetic>(wide, m);
      StepMap2<SureArithmetic>(sure, m);
      StepMap2<CountingSure>(counted, m);
      StepMap2<PlainDouble>(plain, m);
      tally.Same(wide.x, sure.x, counted.x, "map 2 x beside a midpoint", x, y);
      tally.Same(wide.y, sure.y, counted.y, "map 2 y beside a midpoint", x, y);
      if (Bits(plain.x) != Bits(wide.x)) ++plain_wrong;
    }
  }
  DifferentialCount count = tally.Done(CountingSure::handed_on);
  count.handed_on = plain_wrong;
  return count;
}

std::vector<DifferentialCount> CompareSureWithWide(uint32_t seed, int orbits) {
  std::mt19937 random(seed);
  std::vector<DifferentialCount> counts;
  counts.push_back(Counters());
  counts.push_back(Map1(random, orbits));
  counts.push_back(Map2(random, orbits));
  counts.push_back(Map3(random, orbits));
  counts.push_back(Map4(random, orbits));
  return counts;
}

DifferentialCount ComparePixelHalves() {
  Tally tally("pixel halves");
  long plain_wrong = 0;
  CountingSure::handed_on = 0;
  for (const float r : {22.0f, 1.0f, 5.0f, 6.0f}) {
    HeadlessSystem h;
    DrawScreen(*h.sys, r);
    const Console& con = h.sys->console;
    const auto check = [&](float x, float y) {
      SamePixel(tally, con, x, y);
      if (PixelOf<PlainDouble>(con, x, y) != PixelOf<WideArithmetic>(con, x, y)) ++plain_wrong;
    };
    // Around every half between two rows and two columns (the window spans
    // 480 rows and 501 columns over 2r), a few singles either way.
    for (int k = 0; k <= 480; ++k) {
      const float y = static_cast<float>(r - (k + 0.5) * (2.0 * r / 479.0));
      const float x = static_cast<float>(-r + (k + 0.5) * (2.0 * r / 500.0));
      for (int i = -8; i <= 8; ++i) {
        float yi = y, xi = x;
        for (int j = 0; j < (i < 0 ? -i : i); ++j) {
          yi = std::nextafter(yi, i < 0 ? -1e9f : 1e9f);
          xi = std::nextafter(xi, i < 0 ? -1e9f : 1e9f);
        }
        check(0.0f, yi);
        check(xi, 0.0f);
      }
    }
    // The window's centre row is a half on the nose: y = 0 and the powers
    // of two around it, where the long double sees the tiny offset and a
    // double does not.
    for (int e = 0; e <= 149; ++e) {
      for (const float sign : {1.0f, -1.0f}) {
        const float t = sign * std::ldexp(1.0f, -e);
        check(t, t);
        check(0.0f, t);
        check(t, 0.0f);
      }
    }
    check(0.0f, 0.0f);
  }
  DifferentialCount count = tally.Done(CountingSure::handed_on);
  count.handed_on = plain_wrong;
  return count;
}

}  // namespace orbit::testing
