// Map 2, a quadratic map built from the sine and cosine of an angle a:
// x' = x cos a - (y - x^2) sin a, y' = x sin a + (f y - x^2) cos a. One call
// sweeps 1840 start points along the diagonal and iterates each 151 times.
#pragma once

#include <cstddef>

#include "console/x87_math.h"
#include "maps/orbit_loop.h"

namespace orbit {

inline constexpr float kMap2FirstS = -1.2f;
inline constexpr float kMap2LastS = 8.0f;
inline constexpr float kMap2StepS = 0.005f;
inline constexpr float kMap2LastN = 150.0f;
inline constexpr std::size_t kMap2StartPoints = 1840;
inline constexpr std::size_t kMap2MaxPoints = kMap2StartPoints * 151;

struct Map2Params {
  float a = 0.0f;  // angle in radians
  float f = 0.0f;  // factor on y in the second coordinate
  // sin a and cos a in extended precision, from the x87 as every sine of the
  // maps and the rotations. They are the same value at every use, so taking
  // them once changes nothing and spares two sines a step.
  WideConstant sinA = 0.0L;
  WideConstant cosA = 0.0L;
};

inline Map2Params MakeMap2Params(float a, float f) {
  const SinCos turn = X87SinCos(a);
  return {a, f, turn.sin, turn.cos};
}

// a = Random * 100 + 1, then f = Random * 0.2 + 0.9.
inline Map2Params DrawMap2Params(Console& con) {
  const float a = static_cast<float>(static_cast<long double>(con.Random()) * 100 + 1);
  const float f = static_cast<float>(static_cast<long double>(con.Random()) * 0.2f + 0.9f);
  return MakeMap2Params(a, f);
}

// The start point of sweep value s: (s / 3, s / 3).
template <class Arith = PointArithmetic>
inline OrbitPoint Map2Start(float s) {
  const float third = Arith::Single([&]<class W>() { return W(s) / 3; });
  return {third, third};
}

// Both results from the old x and y, each in the order cos a x, then the
// bracket, then its product, then the sum (or difference). The loop passes
// the parameters as scalars (see RunMap2With).
template <class Arith = PointArithmetic>
inline void StepMap2(OrbitPoint& p, WideConstant sinA, WideConstant cosA, float f) {
  const float xNew =
      Arith::Single([&]<class W>() { return W(cosA) * p.x + (W(p.x) * p.x - p.y) * W(sinA); });
  const float yNew = Arith::Single(
      [&]<class W>() { return W(sinA) * p.x - (W(p.x) * p.x - W(f) * p.y) * W(cosA); });
  p.x = xNew;
  p.y = yNew;
}
template <class Arith = PointArithmetic>
inline void StepMap2(OrbitPoint& p, const Map2Params& m) {
  StepMap2<Arith>(p, m.sinA, m.cosA, m.f);
}

// Colour 0 would hide the point on the black background; map 2 shows it as 1.
inline int16_t Map2Colour(int16_t pixel, int16_t colourOffset) {
  const int16_t colour = PointColour(pixel, colourOffset);
  return colour == 0 ? int16_t{1} : colour;
}

template <class Sink>
void RunMap2With(System& sys, const float& r, Sink&& sink) {
  Settings& st = sys.settings;
  Console& con = sys.console;
  EnterOrbitLoop(sys);
  const Map2Params m = DrawMap2Params(con);
  // Map 2's step is short, so how GCC lays out the loop decides its speed
  // (1.6 times): sin a, cos a and f must stay in the x87's eight registers
  // through every pass, with x and y, and be stored only around the calls of
  // the rare paths (the backend's poll, a key, a point with images or
  // sounded), which are marked cold for that. Read from Map2Params in the
  // loop, they are not: GCC leaves a struct with long double members in
  // memory, and each pass then reloads sin a and cos a with 80-bit loads,
  // which are microcoded. So the loop works on copies in scalar variables;
  // objdump -d shows no fldt between the n loop's head and its latch.
  const WideConstant sinA = m.sinA, cosA = m.cosA;
  const float f = m.f;

  for (;;) {  // start, also the target of a restart
    con.MoveCursor(2, 2);
    con.PrintText("a = ", false);
    con.PrintNumber(m.a, true);
    con.MoveCursor(3, 2);
    con.PrintText("                       ", true);  // clears what row 3 held before
    ShowOffsetField(sys, false);
    con.MoveCursor(2, 20);
    con.PrintText("f =", false);
    con.PrintNumber(m.f, true);
    const int16_t colourOffset = DrawColourOffset(con);
    bool restart = false;
    for (float s = kMap2FirstS; s <= kMap2LastS && !restart; s = Advance(s, kMap2StepS)) {
      OrbitPoint p = Map2Start(s);
      for (float n = 0.0f; n <= kMap2LastN; n = Advance(n, 1.0f)) {
        // The step comes before the poll: it needs nothing that the poll can
        // change, and so its arithmetic overlaps with the poll's.
        StepMap2(p, sinA, cosA, f);
        const Key key = con.PollKey();
        // The new point is tested, so a start point itself is never drawn,
        // and one escape ends the whole sweep.
        if (Escapes(p.x, p.y, r)) {
          n = kMap2LastN;
          s = kMap2LastS;
        } else {
          const PixelSpot spot = con.Locate(p.x, p.y);
          const int16_t colour = Map2Colour(con.ReadPixel(spot), colourOffset);
          sink(sys, p.x, p.y, colour, r, spot);
        }
        ServeKey(sys, key);
        if (TakeRestart(st)) {
          restart = true;
          break;
        }
        if (NextRequested(st)) {
          n = kMap2LastN;
          s = kMap2LastS;
        }
      }
    }
    if (!restart) return;
  }
}

}  // namespace orbit
