// Speed of the four orbit loops with the music off: whole orbits through the
// program's RunMapN on a headless System, next to the bare loop of the same
// map, which does the same arithmetic into an array and so is the ceiling.
// Both report orbit points per second (points handed to the plotter; with
// symmetry 100 each of them is shown five times). The Journal cases run the
// same loops with the journal of the run (platform/journal.h) between the
// program and the backend, as --journal does: their ratio to RunMap is its cost.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "controls/draw_screen.h"
#include "main/program.h"
#include "maps/map1.h"
#include "maps/map2.h"
#include "maps/map3.h"
#include "maps/map4.h"
#include "maps/maps.h"
#include "platform/headless/headless_platform.h"
#include "platform/journal.h"

namespace orbit {
namespace {

constexpr int64_t kNoon = 12LL * 3600 * 1000000;
constexpr int64_t kMinute = 60LL * 1000000;

// One orbit to measure: the time of day that draws its parameters, and how
// many points it plots.
template <class Params>
struct Orbit {
  int64_t clock = kNoon;
  Params params{};
  std::size_t points = 0;
};

// The first orbit, a minute apart from noon on, that runs to its end; failing
// that, the longest one seen. Map 2 never runs its whole sweep in its window
// (the start points far up the diagonal escape at once), so it takes the
// longest.
template <class Params, class Draw, class Bare>
Orbit<Params> PickOrbit(Draw draw, Bare bare, float r, std::size_t full) {
  std::vector<OrbitPoint> out(full);
  Orbit<Params> best;
  for (int i = 0; i < 300; ++i) {
    const int64_t clock = kNoon + i * kMinute;
    HeadlessPlatform platform({}, clock);
    Console con(platform);
    con.SeedRandom(con.ClockSeconds());  // as the loop does at its entry
    const Params params = draw(con);
    const std::size_t points = bare(params, r, std::span<OrbitPoint>(out));
    if (points > best.points) best = {clock, params, points};
    if (points == full) break;
  }
  return best;
}

const auto& Map1Orbit() {
  static const auto orbit = PickOrbit<Map1Params>(DrawMap1Params, BareMap1, 22.0f, kMap1MaxPoints);
  return orbit;
}
const auto& Map2Orbit() {
  static const auto orbit = PickOrbit<Map2Params>(DrawMap2Params, BareMap2, 1.0f, kMap2MaxPoints);
  return orbit;
}
const auto& Map3Orbit() {
  static const auto orbit = PickOrbit<Map3Params>(DrawMap3Params, BareMap3, 5.0f, kMap3MaxPoints);
  return orbit;
}
const auto& Map4Orbit() {
  static const auto orbit = PickOrbit<Map4Params>(DrawMap4Params, BareMap4, 6.0f, kMap4MaxPoints);
  return orbit;
}

// A fresh System for every run, so that every run draws the same orbit on a
// cleared screen: the headless clock moves on with every poll.
struct Bench {
  Bench(int64_t clock, float range, int16_t symmetry, bool with_journal)
      : platform(std::make_unique<HeadlessPlatform>(std::vector<ScriptStep>{}, clock)),
        journal(std::make_unique<JournalingPlatform>(*platform, *platform)),
        sys(with_journal ? std::make_unique<System>(*this->journal, *this->journal)
                         : std::make_unique<System>(*platform, *platform)) {
    platform->set_quit_when_done(false);  // no keys: the orbit runs to its end
    StartUp(*sys);
    sys->settings.plotRange = range;
    SetGridScale(*sys, range);
    sys->settings.symmetry = symmetry;
    DrawScreen(*sys, range);
  }
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<JournalingPlatform> journal;
  std::unique_ptr<System> sys;
};

template <class OrbitT>
void RealLoop(benchmark::State& state, const OrbitT& orbit, float range,
              void (*run)(System&, const float&), bool journal = false) {
  const auto symmetry = static_cast<int16_t>(state.range(0));
  std::size_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Bench bench(orbit.clock, range, symmetry, journal);
    state.ResumeTiming();
    run(*bench.sys, range);
    points += orbit.points;
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  state.counters["points"] = static_cast<double>(orbit.points);
}

template <class OrbitT, class Bare>
void BareLoop(benchmark::State& state, const OrbitT& orbit, float range, std::size_t capacity,
              Bare bare) {
  std::vector<OrbitPoint> out(capacity);
  std::size_t points = 0;
  for (auto _ : state) {
    points += bare(orbit.params, range, std::span<OrbitPoint>(out));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  state.counters["points"] = static_cast<double>(orbit.points);
}

void BM_RunMap1(benchmark::State& state) {
  RealLoop(state, Map1Orbit(), 22.0f, RunMap1);
}
void BM_RunMap2(benchmark::State& state) {
  RealLoop(state, Map2Orbit(), 1.0f, RunMap2);
}
void BM_RunMap3(benchmark::State& state) {
  RealLoop(state, Map3Orbit(), 5.0f, RunMap3);
}
void BM_RunMap4(benchmark::State& state) {
  RealLoop(state, Map4Orbit(), 6.0f, RunMap4);
}

void BM_JournalMap1(benchmark::State& state) {
  RealLoop(state, Map1Orbit(), 22.0f, RunMap1, true);
}
void BM_JournalMap2(benchmark::State& state) {
  RealLoop(state, Map2Orbit(), 1.0f, RunMap2, true);
}
void BM_JournalMap3(benchmark::State& state) {
  RealLoop(state, Map3Orbit(), 5.0f, RunMap3, true);
}
void BM_JournalMap4(benchmark::State& state) {
  RealLoop(state, Map4Orbit(), 6.0f, RunMap4, true);
}

void BM_BareMap1(benchmark::State& state) {
  BareLoop(state, Map1Orbit(), 22.0f, kMap1MaxPoints, BareMap1);
}
void BM_BareMap2(benchmark::State& state) {
  BareLoop(state, Map2Orbit(), 1.0f, kMap2MaxPoints, BareMap2);
}
void BM_BareMap3(benchmark::State& state) {
  BareLoop(state, Map3Orbit(), 5.0f, kMap3MaxPoints, BareMap3);
}
void BM_BareMap4(benchmark::State& state) {
  BareLoop(state, Map4Orbit(), 6.0f, kMap4MaxPoints, BareMap4);
}

// The argument is the symmetry code: 1 shows each point once, 100 five times.
BENCHMARK(BM_RunMap1)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalMap1)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMap1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunMap2)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalMap2)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMap2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunMap3)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalMap3)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMap3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunMap4)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalMap4)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMap4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbit

BENCHMARK_MAIN();
