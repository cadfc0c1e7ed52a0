// Map 3, Martin's hopalong map x' = y - sgn(x) sqrt|b x - c|, y' = a - x with
// b = sin a and c = cos a: one orbit of up to 20001 points from the origin.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "maps/orbit_loop.h"

namespace orbit {

inline constexpr float kMap3LastN = 20000.0f;
inline constexpr std::size_t kMap3MaxPoints = 20001;

struct Map3Params {
  float a = 0.0f;
  float sinA = 0.0f;  // rounded to single once, unlike map 2's
  float cosA = 0.0f;
};

inline Map3Params MakeMap3Params(float a) {
  const float sinA = static_cast<float>(std::sin(static_cast<long double>(a)));
  const float cosA = static_cast<float>(std::cos(static_cast<long double>(a)));
  return {a, sinA, cosA};
}

// a = Random * 6 - 3.
inline Map3Params DrawMap3Params(Console& con) {
  return MakeMap3Params(static_cast<float>(static_cast<long double>(con.Random()) * 6 - 3));
}

// sg is +1 at x = 0 of either sign. The root stands for the power 0.5; a base
// of 0 gives 0, so xNew = y there.
template <class Arith = PointArithmetic>
inline void StepMap3(OrbitPoint& p, const Map3Params& m) {
  const int16_t sg = p.x < 0.0f ? int16_t{-1} : int16_t{1};
  const float xNew = Arith::Single([&]<class W>() {
    using std::fabs;
    using std::sqrt;
    return p.y - sg * sqrt(fabs(W(m.sinA) * p.x - m.cosA));
  });
  const float yNew = Arith::Single([&]<class W>() { return W(m.a) - p.x; });
  p.x = xNew;
  p.y = yNew;
}

template <class Sink>
void RunMap3With(System& sys, const float& r, Sink&& sink) {
  Settings& s = sys.settings;
  Console& con = sys.console;
  sys.settings.nextOrbit = 0.0f;
  sys.settings.restartOrbit = 0.0f;
  // Shown once per call: after a restart the redraw has put it back already.
  ShowOffsetField(sys, false);
  con.SeedRandom(con.ClockSeconds());
  const Map3Params m = DrawMap3Params(con);

  for (;;) {  // start, also the target of a restart
    OrbitPoint p{0.0f, 0.0f};
    con.MoveCursor(2, 2);
    con.PrintFormatted("a = ##.####", m.a, true);
    const int16_t colourOffset = DrawColourOffset(con);
    bool restart = false;
    for (float n = 0.0f; n <= kMap3LastN; n = Advance(n, 1.0f)) {
      const Key key = con.PollKey();
      if (Escapes(p.x, p.y, r)) {
        n = kMap3LastN;
      } else {
        const PixelSpot spot = con.Locate(p.x, p.y);
        const int16_t colour = PointColour(con.ReadPixel(spot), colourOffset);
        sink(sys, p.x, p.y, colour, r, spot);
      }
      StepMap3(p, m);
      ServeKey(sys, key);
      if (TakeRestart(s)) {
        restart = true;
        break;
      }
      if (NextRequested(s)) n = kMap3LastN;
    }
    if (!restart) return;
  }
}

}  // namespace orbit
