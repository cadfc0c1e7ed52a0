// The screen layout: the plotting area on the left and the side panel (banner,
// key help, status fields) on the right.
#pragma once

#include "system/system.h"

namespace orbit {

// Lays out the whole screen and sets the plotting window to -half_width..half_width.
void DrawScreen(System& sys, float half_width);

}  // namespace orbit
