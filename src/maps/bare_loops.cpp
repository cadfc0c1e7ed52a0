// The orbit loops stripped of the console: the same steps, counters and
// escape tests, with every point that would be plotted written to an array.
// They set the ceiling against which the real loops are measured, and give
// tests the points of an orbit without a screen.
#include <cstddef>
#include <span>

#include "maps/map1.h"
#include "maps/map2.h"
#include "maps/map3.h"
#include "maps/map4.h"

namespace orbit {

std::size_t BareMap1(const Map1Params& m, float r, std::span<OrbitPoint> out) {
  std::size_t count = 0;
  Map1Point p;
  for (float n = 0.0f; n <= kMap1LastN; n = Advance(n, 1.0f)) {
    if (Escapes(p.x, p.y, r)) {
      n = kMap1LastN;
    } else {
      out[count++] = {p.x, p.y};
    }
    StepMap1(p, m);
  }
  return count;
}

std::size_t BareMap2(const Map2Params& m, float r, std::span<OrbitPoint> out) {
  std::size_t count = 0;
  for (float s = kMap2FirstS; s <= kMap2LastS; s = Advance(s, kMap2StepS)) {
    OrbitPoint p = Map2Start(s);
    for (float n = 0.0f; n <= kMap2LastN; n = Advance(n, 1.0f)) {
      StepMap2(p, m);
      if (Escapes(p.x, p.y, r)) {
        n = kMap2LastN;
        s = kMap2LastS;
      } else {
        out[count++] = p;
      }
    }
  }
  return count;
}

std::size_t BareMap3(const Map3Params& m, float r, std::span<OrbitPoint> out) {
  std::size_t count = 0;
  OrbitPoint p{0.0f, 0.0f};
  for (float n = 0.0f; n <= kMap3LastN; n = Advance(n, 1.0f)) {
    if (Escapes(p.x, p.y, r)) {
      n = kMap3LastN;
    } else {
      out[count++] = p;
    }
    StepMap3(p, m);
  }
  return count;
}

std::size_t BareMap4(const Map4Params& m, float r, std::span<OrbitPoint> out) {
  std::size_t count = 0;
  for (float u = kMap4FirstU; u <= kMap4LastU; u = Advance(u, kMap4StepU)) {
    for (float v = kMap4FirstV; v <= kMap4LastV; v = Advance(v, kMap4StepV)) {
      OrbitPoint p{u, v};
      for (float w = kMap4FirstW; w <= kMap4LastW; w = Advance(w, kMap4StepW)) {
        const OrbitPoint shifted = Map4Shifted(p);
        if (Escapes(shifted.x, shifted.y, r)) {
          w = kMap4LastW;
          u = kMap4LastU;
          v = kMap4LastV;
        } else if (w != kMap4FirstW) {
          out[count++] = shifted;
        }
        StepMap4(p, m, w);
      }
    }
  }
  return count;
}

}  // namespace orbit
