// Cost of the console calls on the per-point path: reading and setting pixels
// through the plotting window, and rewriting a status field of the panel.
#include <benchmark/benchmark.h>

#include <array>

#include "console/console.h"
#include "platform/headless/headless_platform.h"

namespace orbit {
namespace {

constexpr float kRange = 22.0f;
constexpr size_t kPointCount = 4096;

// The console as the orbit loops find it: the plotting area under a
// Cartesian window of half-width kRange.
struct PlottingConsole {
  PlottingConsole() {
    console.SetGraphicsMode(Screen::kGraphicsMode);
    console.SetViewport(0, 0, 500, 479);
    console.SetWorldWindow(-kRange, -kRange, kRange, kRange, Orientation::kCartesian);
  }
  HeadlessPlatform platform{{}, 0};
  Console console{platform};
};

// Points spread over the window (and a little beyond, as images may lie).
std::array<std::array<float, 2>, kPointCount> SpreadPoints() {
  std::array<std::array<float, 2>, kPointCount> points{};
  uint32_t state = 12345;
  for (auto& point : points) {
    for (float& coordinate : point) {
      state = state * 1664525u + 1013904223u;
      coordinate = (static_cast<float>(state >> 8) / 16777216.0f * 2.2f - 1.1f) * kRange;
    }
  }
  return points;
}

void BM_SetPixel(benchmark::State& state) {
  PlottingConsole p;
  const auto points = SpreadPoints();
  size_t i = 0;
  for (auto _ : state) {
    const auto& point = points[i++ % kPointCount];
    p.console.SetPixel(point[0], point[1], static_cast<int16_t>(i & 15));
  }
  benchmark::DoNotOptimize(p.console.screen().pixels.data());
}
BENCHMARK(BM_SetPixel);

void BM_ReadPixel(benchmark::State& state) {
  PlottingConsole p;
  const auto points = SpreadPoints();
  size_t i = 0;
  for (auto _ : state) {
    const auto& point = points[i++ % kPointCount];
    benchmark::DoNotOptimize(p.console.ReadPixel(point[0], point[1]));
  }
}
BENCHMARK(BM_ReadPixel);

// One plotted point with the music off: read the colour, show it white, set
// the new colour.
void BM_PlotPointPixels(benchmark::State& state) {
  PlottingConsole p;
  const auto points = SpreadPoints();
  size_t i = 0;
  for (auto _ : state) {
    const auto& point = points[i++ % kPointCount];
    const int16_t colour = p.console.ReadPixel(point[0], point[1]);
    p.console.SetPixel(point[0], point[1], 15);
    p.console.SetPixel(point[0], point[1], static_cast<int16_t>((colour + 3) & 15));
  }
  benchmark::DoNotOptimize(p.console.screen().pixels.data());
}
BENCHMARK(BM_PlotPointPixels);

// The x display of the note output: cursor, then a picture-formatted value.
void BM_PrintFormattedStatusField(benchmark::State& state) {
  PlottingConsole p;
  const auto points = SpreadPoints();
  size_t i = 0;
  for (auto _ : state) {
    p.console.MoveCursor(27, 65);
    p.console.PrintFormatted("x = ###.######", points[i++ % kPointCount][0], false);
  }
  benchmark::DoNotOptimize(p.console.screen().pixels.data());
}
BENCHMARK(BM_PrintFormattedStatusField);

// A fixed-width text field of the panel.
void BM_PrintTextStatusField(benchmark::State& state) {
  PlottingConsole p;
  for (auto _ : state) {
    p.console.MoveCursor(25, 65);
    p.console.PrintText("Style: Normal  ", false);
  }
  benchmark::DoNotOptimize(p.console.screen().pixels.data());
}
BENCHMARK(BM_PrintTextStatusField);

}  // namespace
}  // namespace orbit

BENCHMARK_MAIN();
