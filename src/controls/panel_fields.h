// The side panel's status fields, each rewritten in place by whoever changed
// its setting.
#pragma once

#include <cstdint>

#include "system/system.h"

namespace orbit {

// The side panel's text starts in this column of every row it uses; the
// plotting area ends left of it.
inline constexpr int16_t kPanelColumn = 65;

void ShowOffsetField(System& sys, bool line_end);  // row 20
void ShowModeField(System& sys);                   // row 21
void ShowSymmetryField(System& sys);               // row 22
void ShowTempoField(System& sys);                  // row 23
void ShowScaleField(System& sys);                  // row 24
void ShowStyleField(System& sys);                  // row 25

}  // namespace orbit
