// The four orbit loops. Each runs one orbit (or one sweep of orbits) of its
// map in the window -r..r and returns when it is done, when a point escapes,
// or when the user asks for the next orbit.
#pragma once

#include "system/system.h"

namespace orbit {

void RunMap1(System& sys, const float& r);  // Gumowski-Mira, r = 22
void RunMap2(System& sys, const float& r);  // quadratic sine/cosine map, r = 1
void RunMap3(System& sys, const float& r);  // hopalong, r = 5
void RunMap4(System& sys, const float& r);  // nested-sine map, r = 6

}  // namespace orbit
