// What each orbit loop does of its own: start points, sweeps, the window's
// edge and the parameter displays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "console/number_format.h"
#include "maps/maps.h"
#include "tests/maps/maps_harness.h"

namespace orbit {
namespace {

const MapCase& Case(int map) {
  return kMapCases[map - 1];
}

// Runs one map's loop over a recording sink.
struct LoopRun {
  LoopRun(int map, std::string_view script, int64_t clock, float r)
      : h(script, clock, Case(map).range) {
    Case(map).run(h.sys, r, sink);
  }
  Harness h;
  RecordingSink sink;
};

// ---- map 1 ----

TEST(Map1Loop, UninterruptedOrbitPlots500001PointsFromTheStart) {
  const int64_t clock = ClockWithAtLeast(Case(1), kMap1MaxPoints);
  LoopRun run(1, "", clock, 22.0f);
  EXPECT_EQ(run.h.platform.poll_count(), 500001u);
  ASSERT_EQ(run.sink.points.size(), 500001u);
  EXPECT_EQ(run.sink.points[0].x, 0.0f);
  EXPECT_EQ(run.sink.points[0].y, 12.0f);
  const Map1Params m = Map1ParamsAt(clock);
  Map1Point p;
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(run.sink.points[i].x, p.x) << i;
    ASSERT_EQ(run.sink.points[i].y, p.y) << i;
    StepMap1(p, m);
  }
}

TEST(Map1Loop, StartOnTheEdgeIsPlottedJustInsideItEscapes) {
  const int64_t clock = ClockWithAtLeast(Case(1), 10);
  // The start point (0, 12) lies on the edge of a window of 12.
  LoopRun edge(1, "", clock, 12.0f);
  ASSERT_FALSE(edge.sink.points.empty());
  EXPECT_EQ(edge.sink.points[0].y, 12.0f);
  // The orbit runs until its first point beyond 12, whose pass still ends.
  const Map1Params m = Map1ParamsAt(clock);
  Map1Point p;
  std::size_t inside = 0;
  while (inside < kMap1MaxPoints && !Escapes(p.x, p.y, 12.0f)) {
    StepMap1(p, m);
    ++inside;
  }
  EXPECT_EQ(edge.sink.points.size(), inside);
  EXPECT_EQ(edge.h.platform.poll_count(), std::min(inside + 1, kMap1MaxPoints));

  LoopRun beyond(1, "", clock, std::nextafter(12.0f, 0.0f));
  EXPECT_TRUE(beyond.sink.points.empty());
  EXPECT_EQ(beyond.h.platform.poll_count(), 1u);
}

TEST(Map1Loop, EscapingPassStillHandlesItsKeyAndRestartWins) {
  // Enter arrives in the pass whose point escapes: the loop restarts, the
  // start escapes again, and then it returns.
  LoopRun run(1, "Enter", kNoon, std::nextafter(12.0f, 0.0f));
  EXPECT_EQ(run.h.platform.poll_count(), 2u);
  EXPECT_TRUE(run.sink.points.empty());
}

TEST(Map1Loop, ShowsOffsetAndParameter) {
  Harness h("Space", kNoon, 22.0f);
  h.sys.settings.noteOffset = -7;
  RunMap1(h.sys, 22.0f);
  const std::string a = FormatPicture("a = #.######", Map1ParamsAt(kNoon).a);
  EXPECT_EQ(h.TextAt(2, 2, static_cast<int>(a.size())), a);
  EXPECT_EQ(h.TextAt(20, 65, 12), "offset = -7 ");
}

// ---- map 2 ----

TEST(Map2Loop, UninterruptedSweepRuns1840StartPointsOf151Passes) {
  // Start points far up the diagonal escape a window of 1 at once; in a
  // window of 100 some sweeps run to their end.
  const float r = 100.0f;
  const int64_t clock = ClockWithAtLeast(Case(2), kMap2MaxPoints, r);
  Harness h("", clock, r);
  RecordingSink sink;
  RunMap2With(h.sys, r, sink);
  EXPECT_EQ(h.platform.poll_count(), 277840u);
  ASSERT_EQ(sink.points.size(), 277840u);
  // Each run starts on the diagonal at s / 3, which is never plotted itself:
  // the first point of a run is the image of its start point.
  const Map2Params m = Map2ParamsAt(clock);
  float s = kMap2FirstS;
  EXPECT_EQ(Map2Start(s).x, -0.4f);
  for (std::size_t run_index = 0; run_index < kMap2StartPoints; ++run_index) {
    OrbitPoint p = Map2Start(s);
    StepMap2(p, m);
    const Plotted& got = sink.points[run_index * 151];
    ASSERT_EQ(got.x, p.x) << "start point " << run_index;
    ASSERT_EQ(got.y, p.y) << "start point " << run_index;
    if (run_index + 1 < kMap2StartPoints) s = Advance(s, kMap2StepS);
  }
  EXPECT_NEAR(s, 7.995134, 5e-7);
}

TEST(Map2Loop, ImageOnTheEdgeIsPlottedJustInsideItEndsTheSweep) {
  const int64_t clock = ClockWithAtLeast(Case(2), 10);
  OrbitPoint first = Map2Start(kMap2FirstS);
  StepMap2(first, Map2ParamsAt(clock));
  const float edge = std::max(std::fabs(first.x), std::fabs(first.y));

  LoopRun on_edge(2, "+5 Space", clock, edge);
  ASSERT_FALSE(on_edge.sink.points.empty());
  EXPECT_EQ(on_edge.sink.points[0].x, first.x);
  EXPECT_EQ(on_edge.sink.points[0].y, first.y);

  LoopRun beyond(2, "", clock, std::nextafter(edge, 0.0f));
  EXPECT_TRUE(beyond.sink.points.empty());
  EXPECT_EQ(beyond.h.platform.poll_count(), 1u);  // the whole sweep, not one start point
}

TEST(Map2Loop, ShowsParametersClearsRowThreeAndShowsOffset) {
  Harness h("Space", kNoon, 1.0f);
  h.sys.console.MoveCursor(3, 2);
  h.sys.console.PrintText("left over from before....", false);
  h.sys.settings.noteOffset = 12;
  RunMap2(h.sys, 1.0f);
  const Map2Params m = Map2ParamsAt(kNoon);
  const std::string a = "a = " + FormatNumber(m.a);
  const std::string f = "f =" + FormatNumber(m.f);
  EXPECT_EQ(h.TextAt(2, 2, static_cast<int>(a.size())), a);
  EXPECT_EQ(h.TextAt(2, 20, static_cast<int>(f.size())), f);
  EXPECT_EQ(h.TextAt(3, 2, 23), std::string(23, ' '));
  EXPECT_EQ(h.TextAt(20, 65, 12), "offset =  12");
}

// ---- map 3 ----

TEST(Map3Loop, UninterruptedOrbitPlotsOriginThenMinusRootOfCosA) {
  const int64_t clock = ClockWithAtLeast(Case(3), kMap3MaxPoints);
  LoopRun run(3, "", clock, 5.0f);
  EXPECT_EQ(run.h.platform.poll_count(), 20001u);
  ASSERT_EQ(run.sink.points.size(), 20001u);
  const Map3Params m = Map3ParamsAt(clock);
  EXPECT_EQ(run.sink.points[0].x, 0.0f);
  EXPECT_EQ(run.sink.points[0].y, 0.0f);
  EXPECT_NEAR(run.sink.points[1].x, -std::sqrt(std::fabs(std::cos(m.a))), 1e-6);
  EXPECT_EQ(run.sink.points[1].y, m.a);
}

TEST(Map3Loop, SecondPointOnTheEdgeIsPlottedJustInsideItEnds) {
  const int64_t clock = ClockWithAtLeast(Case(3), 10);
  const Map3Params m = Map3ParamsAt(clock);
  OrbitPoint second{0.0f, 0.0f};
  StepMap3(second, m);
  const float edge = std::max(std::fabs(second.x), std::fabs(second.y));

  LoopRun on_edge(3, "+5 Space", clock, edge);
  ASSERT_GE(on_edge.sink.points.size(), 2u);
  EXPECT_EQ(on_edge.sink.points[1].x, second.x);

  LoopRun beyond(3, "", clock, std::nextafter(edge, 0.0f));
  EXPECT_EQ(beyond.sink.points.size(), 1u);
  EXPECT_EQ(beyond.h.platform.poll_count(), 2u);
}

TEST(Map3Loop, ShowsParameterAndOffset) {
  Harness h("Space", kNoon, 5.0f);
  h.sys.settings.noteOffset = 3;
  RunMap3(h.sys, 5.0f);
  const std::string a = FormatPicture("a = ##.####", Map3ParamsAt(kNoon).a);
  EXPECT_EQ(h.TextAt(2, 2, static_cast<int>(a.size())), a);
  EXPECT_EQ(h.TextAt(20, 65, 11), "offset =  3");
}

// ---- map 4 ----

TEST(Map4Loop, UninterruptedSweepPlots58ImagesOfEach100StartPoints) {
  const int64_t clock = ClockWithAtLeast(Case(4), kMap4MaxPoints);
  LoopRun run(4, "", clock, 6.0f);
  EXPECT_EQ(run.h.platform.poll_count(), 5900u);
  ASSERT_EQ(run.sink.points.size(), 5800u);
  const Map4Params m = Map4ParamsAt(clock);
  std::size_t i = 0;
  for (float u = -1.0f; u <= 1.0f; u = Advance(u, 0.5f)) {
    for (float v = -1.0f; v <= 1.0f; v = Advance(v, 0.1f)) {
      OrbitPoint p{u, v};  // never plotted itself
      float w = 1.0f;
      for (int j = 1; j <= 58; ++j, ++i, w = Advance(w, 0.5f)) {
        StepMap4(p, m, w);
        const OrbitPoint shifted = Map4Shifted(p);
        ASSERT_EQ(run.sink.points[i].x, shifted.x) << "u " << u << " v " << v << " image " << j;
        ASSERT_EQ(run.sink.points[i].y, shifted.y) << "u " << u << " v " << v << " image " << j;
      }
    }
  }
  EXPECT_EQ(i, 5800u);
}

TEST(Map4Loop, StartPointOnTheEdgeIsTestedButNotPlotted) {
  // Shifted, the first start point is (-3, -3).
  const int64_t clock = ClockWithAtLeast(Case(4), 10);
  LoopRun on_edge(4, "+1 Space", clock, 3.0f);
  EXPECT_EQ(on_edge.h.platform.poll_count(), 2u);
  const std::vector<OrbitPoint> want =
      BarePoints(Map4ParamsAt(clock), 3.0f, kMap4MaxPoints, BareMap4);
  EXPECT_EQ(on_edge.sink.points.size(), std::min<std::size_t>(want.size(), 1));

  LoopRun beyond(4, "", clock, std::nextafter(3.0f, 0.0f));
  EXPECT_TRUE(beyond.sink.points.empty());
  EXPECT_EQ(beyond.h.platform.poll_count(), 1u);  // the whole family ends
}

TEST(Map4Loop, ShowsLambdaAndOffset) {
  Harness h("Space", kNoon, 6.0f);
  h.sys.settings.noteOffset = 24;
  RunMap4(h.sys, 6.0f);
  const std::string lambda = "Lambda =" + FormatNumber(Map4ParamsAt(kNoon).lambda);
  EXPECT_EQ(h.TextAt(2, 2, static_cast<int>(lambda.size())), lambda);
  EXPECT_EQ(h.TextAt(20, 65, 12), "offset =  24");
}

// ---- parameters ----

TEST(MapParameters, AreDrawnFromTheRandomSourceInOrder) {
  for (int i = 0; i < 5; ++i) {
    const int64_t clock = kNoon + i * 13 * kMinute;
    SeededConsole seeded(clock);
    const long double r1 = seeded.con.Random(), r2 = seeded.con.Random();
    EXPECT_EQ(Map1ParamsAt(clock).a, static_cast<float>(r1));
    EXPECT_EQ(Map1ParamsAt(clock).c, static_cast<float>(2 - 2 * r1));
    EXPECT_EQ(Map2ParamsAt(clock).a, static_cast<float>(r1 * 100 + 1));
    EXPECT_EQ(Map2ParamsAt(clock).f, static_cast<float>(r2 * 0.2f + 0.9f));
    EXPECT_EQ(Map3ParamsAt(clock).a, static_cast<float>(r1 * 6 - 3));
    EXPECT_EQ(Map4ParamsAt(clock).lambda, static_cast<float>(r1 + 0.2f));
    EXPECT_EQ(Map4ParamsAt(clock).k, static_cast<float>(r2 * 0.2f));
  }
}

}  // namespace
}  // namespace orbit
