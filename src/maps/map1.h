// Map 1, the Gumowski-Mira map x' = b y + F(x), y' = F(x') - x with
// F(u) = a u + 2 (1 - a) u^2 / (1 + u^2), from (0, 12), up to 500001 points.
#pragma once

#include <cstddef>

#include "maps/orbit_loop.h"

namespace orbit {

// 0.999937 as a single: bit pattern 0x3F7FFBDF, exactly 16776159 / 2^24.
inline constexpr float kMap1B = 0.999937f;
inline constexpr float kMap1StartX = 0.0f;
inline constexpr float kMap1StartY = 12.0f;
inline constexpr float kMap1LastN = 500000.0f;
inline constexpr std::size_t kMap1MaxPoints = 500001;

struct Map1Params {
  float a = 0.0f;
  float c = 0.0f;  // 2 - 2a, the factor of the rational part of F
};

inline Map1Params MakeMap1Params(float a) {
  return {a, static_cast<float>(2 - 2 * static_cast<long double>(a))};
}

inline Map1Params DrawMap1Params(Console& con) {
  return MakeMap1Params(con.Random());
}

// x, y and w = F(x) for the current x; F(0) = 0, so the start needs no F call.
struct Map1Point {
  float x = kMap1StartX;
  float y = kMap1StartY;
  float w = 0.0f;
};

// The five assignments in their order, each rounded to single. The quotient
// c / (t + 1) is formed before its product with t; the orbit depends on it.
template <class Arith = PointArithmetic>
inline void StepMap1(Map1Point& p, const Map1Params& m) {
  const float xPrev = p.x;
  p.x = Arith::Single([&]<class W>() { return W(kMap1B) * p.y + p.w; });
  const float t = Arith::Single([&]<class W>() { return W(p.x) * p.x; });
  p.w = Arith::Single([&]<class W>() { return W(m.a) * p.x + (m.c / (W(t) + 1)) * t; });
  p.y = Arith::Single([&]<class W>() { return W(p.w) - xPrev; });
}

// The orbit loop, over a sink that receives every accepted point.
template <class Sink>
void RunMap1With(System& sys, const float& r, Sink&& sink) {
  Settings& s = sys.settings;
  Console& con = sys.console;
  EnterOrbitLoop(sys);
  const Map1Params m = DrawMap1Params(con);

  for (;;) {  // start, also the target of a restart
    ShowOffsetField(sys, true);
    const int16_t colourOffset = DrawColourOffset(con);
    con.MoveCursor(2, 2);
    con.PrintFormatted("a = #.######", m.a, true);
    Map1Point p;
    bool restart = false;
    for (float n = 0.0f; n <= kMap1LastN; n = Advance(n, 1.0f)) {
      // The next point is worked out first: it needs nothing that the poll or
      // the plotting can change, and so its arithmetic overlaps with theirs.
      const Map1Point point = p;
      StepMap1(p, m);
      const Key key = con.PollKey();
      if (Escapes(point.x, point.y, r)) {
        n = kMap1LastN;
      } else {
        const PixelSpot spot = con.Locate(point.x, point.y);
        const int16_t colour = PointColour(con.ReadPixel(spot), colourOffset);
        sink(sys, point.x, point.y, colour, r, spot);
      }
      ServeKey(sys, key);
      if (TakeRestart(s)) {
        restart = true;
        break;
      }
      if (NextRequested(s)) n = kMap1LastN;
    }
    if (!restart) return;
  }
}

}  // namespace orbit
