// The four orbit loops as the program runs them: each hands its points to
// PlotPoint. The loops themselves live in map1.h .. map4.h, as templates over
// the point sink, so that tests can watch every point handed on.
#include "maps/maps.h"

#include "maps/map1.h"
#include "maps/map2.h"
#include "maps/map3.h"
#include "maps/map4.h"

namespace orbit {

void RunMap1(System& sys, const float& r) {
  RunMap1With(sys, r, PlotPointSink{});
}
void RunMap2(System& sys, const float& r) {
  RunMap2With(sys, r, PlotPointSink{});
}
void RunMap3(System& sys, const float& r) {
  RunMap3With(sys, r, PlotPointSink{});
}
void RunMap4(System& sys, const float& r) {
  RunMap4With(sys, r, PlotPointSink{});
}

}  // namespace orbit
