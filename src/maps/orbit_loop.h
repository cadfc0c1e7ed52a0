// What the four orbit loops share: the colour rule, the escape test, the
// counted loops with their single-precision counters, and the sink through
// which a loop hands its points to the plotter. The offset line is the panel's
// own field (controls/panel_fields.h).
//
// Internal to src/maps (and its tests and benchmark); the program calls only
// maps.h.
#pragma once

#include <cmath>
#include <cstdint>

#include "console/point_arithmetic.h"
#include "controls/handle_key.h"
#include "controls/panel_fields.h"
#include "plot/plot.h"
#include "system/system.h"

namespace orbit {

// One point as an orbit loop hands it to the plotter.
struct OrbitPoint {
  float x;
  float y;
};

// The production sink: every accepted point goes to PlotPoint. Tests swap in
// a recording sink, which is why the loops are templates over it.
// It is given the pixel where the loop found the point's colour.
struct PlotPointSink {
  void operator()(System& sys, float x, float y, int16_t colour, float r, PixelSpot spot) const {
    PlotPoint(sys, x, y, colour, r, spot);
  }
};

// Adds one counter step and rounds to single. The steps 0.1 and 0.005 are not
// exact in binary, so the rounding at every step decides how many values a
// counter takes; this must never be done in a wider type across steps.
template <class Arith = PointArithmetic>
inline float Advance(float counter, float step) {
  return Arith::Single([&]<class W>() { return W(counter) + step; });
}

// The window test is not strict: a point on the edge is still drawn.
inline bool Escapes(float x, float y, float r) {
  return std::fabs(x) > r || std::fabs(y) > r;
}

// The colour a pixel gets is the one it shows advanced by the orbit's step,
// so the picture records how often each place was visited. The remainder is
// that of a signed 16-bit division; the sum is 1..29 for any pixel inside.
inline int16_t PointColour(int16_t pixel, int16_t colourOffset) {
  return static_cast<int16_t>(static_cast<int16_t>(pixel + colourOffset) % 16);
}

// 1 + floor(Random * 14): a step of 1..14, never 0 or 16, so a revisited
// pixel always changes colour.
inline int16_t DrawColourOffset(Console& con) {
  const long double scaled = static_cast<long double>(con.Random()) * 14;
  return static_cast<int16_t>(1 + std::floor(scaled));
}

// Entry of every loop: both flags cleared, and the random source seeded from
// the time of day so that every call draws new parameters.
inline void EnterOrbitLoop(System& sys) {
  sys.settings.nextOrbit = 0.0f;
  sys.settings.restartOrbit = 0.0f;
  sys.console.SeedRandom(sys.console.ClockSeconds());
}

// Hands a polled key on; the loop then reads the flags it may have set. A
// key is rare: the call is cold, so that the loop's registers are saved
// around it, not given up for the whole pass.
[[gnu::cold, gnu::noinline]] inline void ServeKeyNow(System& sys, Key key) {
  HandleKey(sys, key);
}
inline void ServeKey(System& sys, Key key) {
  if (!key.empty()) ServeKeyNow(sys, key);
}

// Restart is tested before next and clears its flag; when it fires, the loop
// goes back to its start with the same parameters.
inline bool TakeRestart(Settings& s) {
  if (s.restartOrbit != 1.0f) return false;
  s.restartOrbit = 0.0f;
  return true;
}

inline bool NextRequested(const Settings& s) {
  return s.nextOrbit == 1.0f;
}

}  // namespace orbit
