// The orbit loops stripped of the console (bare_loops.h).
#include "tests/support/bare_loops.h"

#include <cmath>
#include <cstddef>
#include <span>

#include "console/x87_math.h"
#include "plot/plot.h"

namespace orbit {
namespace {

constexpr uint8_t kWhite = 15;
// The rotations' full turn, a little short of 2 pi, as the plotter has it.
constexpr float kFullTurn = 6.283184f;

}  // namespace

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

// The console's scale: pixels across the viewport over the window's width,
// in extended precision, kept as a double.
BareCanvas::BareCanvas(float r)
    : x_min_(-r),
      y_max_(r),
      x_pixels_per_unit_(
          static_cast<double>(kRight / (static_cast<long double>(r) - static_cast<float>(-r)))),
      y_pixels_per_unit_(
          static_cast<double>(kBottom / (static_cast<long double>(r) - static_cast<float>(-r)))) {}

void BareCanvas::Clear() {
  for (int y = 0; y <= kBottom; ++y) {
    std::fill_n(&pixels_[static_cast<std::size_t>(y) * Screen::kWidth], kRight + 1, uint8_t{0});
  }
}

long BareCanvas::PixelIndex(float x, float y) const {
  const int64_t px = X87RoundToInt64((x - x_min_) * x_pixels_per_unit_);
  const int64_t py = X87RoundToInt64((y_max_ - y) * y_pixels_per_unit_);
  if (px < 0 || px > kRight || py < 0 || py > kBottom) return -1;
  return static_cast<long>(py * Screen::kWidth + px);
}

int16_t BareCanvas::PlotPoint(float x, float y, int16_t colourOffset, int16_t zero_colour) {
  const long i = PixelIndex(x, y);
  const int16_t shown = i < 0 ? int16_t{-1} : int16_t{pixels_[static_cast<std::size_t>(i)]};
  int16_t colour = PointColour(shown, colourOffset);
  if (colour == 0) colour = zero_colour;
  if (i >= 0) {
    uint8_t* pixel = &pixels_[static_cast<std::size_t>(i)];
    *pixel = kWhite;
    // The white is what shows while the point sounds: it must be stored.
    asm volatile("" : : "r"(pixel) : "memory");
    *pixel = static_cast<uint8_t>(colour & 15);
  }
  return colour;
}

void BareCanvas::ShowImage(float x, float y, int16_t colour) {
  const long i = PixelIndex(x, y);
  if (i < 0) return;
  uint8_t* pixel = &pixels_[static_cast<std::size_t>(i)];
  *pixel = kWhite;
  asm volatile("" : : "r"(pixel) : "memory");
  *pixel = static_cast<uint8_t>(colour & 15);
}

namespace {

// Map 1's orbit, each plotted point handed to show(x, y, colour) after its
// own pixel is done.
template <class Images>
std::size_t PlotMap1(const Map1Params& m, float r, int16_t colourOffset, BareCanvas& canvas,
                     Images images) {
  std::size_t count = 0;
  Map1Point p;
  for (float n = 0.0f; n <= kMap1LastN; n = Advance(n, 1.0f)) {
    if (Escapes(p.x, p.y, r)) {
      n = kMap1LastN;
    } else {
      const int16_t colour = canvas.PlotPoint(p.x, p.y, colourOffset, 0);
      images(p.x, p.y, colour);
      ++count;
    }
    StepMap1(p, m);
  }
  return count;
}

}  // namespace

std::size_t BarePlotMap1(const Map1Params& m, float r, int16_t colourOffset, BareCanvas& canvas) {
  return PlotMap1(m, r, colourOffset, canvas, [](float, float, int16_t) {});
}

std::size_t BarePlotMap2(const Map2Params& m, float r, int16_t colourOffset, BareCanvas& canvas) {
  std::size_t count = 0;
  for (float s = kMap2FirstS; s <= kMap2LastS; s = Advance(s, kMap2StepS)) {
    OrbitPoint p = Map2Start(s);
    for (float n = 0.0f; n <= kMap2LastN; n = Advance(n, 1.0f)) {
      StepMap2(p, m);
      if (Escapes(p.x, p.y, r)) {
        n = kMap2LastN;
        s = kMap2LastS;
      } else {
        canvas.PlotPoint(p.x, p.y, colourOffset, 1);
        ++count;
      }
    }
  }
  return count;
}

std::size_t BarePlotMap3(const Map3Params& m, float r, int16_t colourOffset, BareCanvas& canvas) {
  std::size_t count = 0;
  OrbitPoint p{0.0f, 0.0f};
  for (float n = 0.0f; n <= kMap3LastN; n = Advance(n, 1.0f)) {
    if (Escapes(p.x, p.y, r)) {
      n = kMap3LastN;
    } else {
      canvas.PlotPoint(p.x, p.y, colourOffset, 0);
      ++count;
    }
    StepMap3(p, m);
  }
  return count;
}

std::size_t BarePlotMap4(const Map4Params& m, float r, int16_t colourOffset, BareCanvas& canvas) {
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
          canvas.PlotPoint(shifted.x, shifted.y, colourOffset, 0);
          ++count;
        }
        StepMap4(p, m, w);
      }
    }
  }
  return count;
}

std::size_t BarePlotRotations(const Map1Params& m, float r, int16_t colourOffset, int16_t order,
                              BareCanvas& canvas) {
  const auto images = [&](float x, float y, int16_t colour) {
    const float radius = static_cast<float>(
        std::sqrt(static_cast<long double>(x) * x + static_cast<long double>(y) * y));
    float angle = ArcAngle(x, y);
    for (int k = 2; k <= order; ++k) {
      angle = static_cast<float>(angle + static_cast<long double>(kFullTurn) / order);
      if (angle >= kFullTurn)
        angle = static_cast<float>(static_cast<long double>(angle) - kFullTurn);
      const SinCos turn = X87SinCos(angle);
      canvas.ShowImage(static_cast<float>(turn.cos * radius), static_cast<float>(turn.sin * radius),
                       colour);
    }
  };
  return PlotMap1(m, r, colourOffset, canvas, images);
}

}  // namespace orbit
