// Placeholder orbit loops: they only serve the keyboard until an orbit-ending
// key arrives, so that the program starts, draws its screen and quits.
#include "maps/maps.h"

#include <cmath>

#include "main/program.h"

namespace orbit {
namespace {
void ServeKeys(System& sys) {
  sys.settings.nextOrbit = 0.0f;
  sys.settings.restartOrbit = 0.0f;
  while (sys.settings.nextOrbit != 1.0f) {
    std::string key = sys.console.PollKey();
    if (!key.empty()) HandleKey(sys, key);
    sys.settings.restartOrbit = 0.0f;
  }
}
}  // namespace
void RunMap1(System& sys, const float&) { ServeKeys(sys); }
void RunMap2(System& sys, const float&) { ServeKeys(sys); }
void RunMap3(System& sys, const float&) { ServeKeys(sys); }
void RunMap4(System& sys, const float&) { ServeKeys(sys); }
long double Map4Term(float t) { return std::sin(std::sin(3.0L * t) + t); }
}  // namespace orbit
