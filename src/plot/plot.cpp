// Placeholder until the plotter lands.
#include "plot/plot.h"

namespace orbit {
void PlotPoint(System& sys, float x, float y, int16_t colour, float) {
  sys.console.SetPixel(x, y, colour);
}
void PlotRotations(System&, float, float, const int16_t&, int16_t) {}
float ArcAngle(float, float) { return 0.0f; }
}  // namespace orbit
