// The note output of one plotted point.
#pragma once

#include <cstdint>

#include "system/system.h"

namespace orbit {

// Shows the point's coordinates, sounds its cell's note pair and serves one key.
void PlayPoint(System& sys, float x, float y, int16_t scale);

}  // namespace orbit
