// Map 4: x' = k w + 0.9 x - L S(0.7 y), y' = k w + 0.8 y - L S(0.6 x) with the
// nested sine S = Map4Term and a drift k w that grows along each orbit. One
// call runs 5 x 20 start points of [-1, 1]^2, 59 steps each, drawn at
// (x - 2, y - 2).
#pragma once

#include <cstddef>

#include "console/x87_math.h"
#include "maps/orbit_loop.h"

namespace orbit {

inline constexpr float kMap4FirstU = -1.0f, kMap4LastU = 1.0f, kMap4StepU = 0.5f;
inline constexpr float kMap4FirstV = -1.0f, kMap4LastV = 1.0f, kMap4StepV = 0.1f;
inline constexpr float kMap4FirstW = 1.0f, kMap4LastW = 30.0f, kMap4StepW = 0.5f;
// The picture is drawn shifted so that the start points lie in [-3, -1]^2.
inline constexpr float kMap4Shift = 2.0f;
inline constexpr std::size_t kMap4MaxPoints = 5 * 20 * 58;

struct Map4Params {
  float lambda = 0.0f;
  float k = 0.0f;  // drift factor
};

// Lambda = Random + 0.2, then k = Random * 0.2.
inline Map4Params DrawMap4Params(Console& con) {
  const float lambda = static_cast<float>(static_cast<long double>(con.Random()) + 0.2f);
  const float k = static_cast<float>(static_cast<long double>(con.Random()) * 0.2f);
  return {lambda, k};
}

// sin(sin(3 t) + t), in extended precision, unrounded. The x87's own sine:
// two of them are the whole cost of a step.
template <class W = long double>
inline W Map4Term(float t) {
  return X87Sin(X87Sin(3 * W(t)) + t);
}

// One step with drift multiplier w. The arguments 0.7 yOld and 0.6 xOld are
// rounded to single before the call, the terms when they are stored.
template <class Arith = PointArithmetic>
inline void StepMap4(OrbitPoint& p, const Map4Params& m, float w) {
  const float xOld = p.x;
  const float yOld = p.y;
  const float s1 = Arith::Single([&]<class W>() { return 0.7f * W(yOld); });
  const float t1 = Arith::Single([&]<class W>() { return Map4Term<W>(s1); });
  p.x = Arith::Single([&]<class W>() { return W(m.k) * w + (0.9f * W(xOld) - W(m.lambda) * t1); });
  const float s2 = Arith::Single([&]<class W>() { return 0.6f * W(xOld); });
  const float t2 = Arith::Single([&]<class W>() { return Map4Term<W>(s2); });
  p.y = Arith::Single([&]<class W>() { return W(m.k) * w + (0.8f * W(yOld) - W(m.lambda) * t2); });
}

// The point as tested and drawn.
template <class Arith = PointArithmetic>
inline OrbitPoint Map4Shifted(const OrbitPoint& p) {
  const float ys = Arith::Single([&]<class W>() { return W(p.y) - kMap4Shift; });
  const float xs = Arith::Single([&]<class W>() { return W(p.x) - kMap4Shift; });
  return {xs, ys};
}

template <class Sink>
void RunMap4With(System& sys, const float& r, Sink&& sink) {
  Settings& s = sys.settings;
  Console& con = sys.console;
  s.nextOrbit = 0.0f;
  s.restartOrbit = 0.0f;
  // Shown once per call: after a restart the redraw has put it back already.
  ShowOffsetField(sys, false);
  con.SeedRandom(con.ClockSeconds());
  const Map4Params m = DrawMap4Params(con);

  for (;;) {  // start, also the target of a restart
    con.MoveCursor(2, 2);
    con.PrintText("Lambda =", false);
    con.PrintNumber(m.lambda, true);
    const int16_t colourOffset = DrawColourOffset(con);
    bool restart = false;
    for (float u = kMap4FirstU; u <= kMap4LastU && !restart; u = Advance(u, kMap4StepU)) {
      for (float v = kMap4FirstV; v <= kMap4LastV && !restart; v = Advance(v, kMap4StepV)) {
        OrbitPoint p{u, v};
        for (float w = kMap4FirstW; w <= kMap4LastW; w = Advance(w, kMap4StepW)) {
          const OrbitPoint shifted = Map4Shifted(p);
          const Key key = con.PollKey();
          if (Escapes(shifted.x, shifted.y, r)) {
            w = kMap4LastW;
            u = kMap4LastU;
            v = kMap4LastV;
          } else if (w != kMap4FirstW) {  // a start point itself is never drawn
            const PixelSpot spot = con.Locate(shifted.x, shifted.y);
            const int16_t colour = PointColour(con.ReadPixel(spot), colourOffset);
            sink(sys, shifted.x, shifted.y, colour, r, spot);
          }
          StepMap4(p, m, w);
          ServeKey(sys, key);
          if (TakeRestart(s)) {
            restart = true;
            break;
          }
          if (NextRequested(s)) {
            w = kMap4LastW;
            u = kMap4LastU;
            v = kMap4LastV;
          }
        }
      }
    }
    if (!restart) return;
  }
}

}  // namespace orbit
