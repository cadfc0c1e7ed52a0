// The scale catalogue and the two note grids built from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "system/system.h"

namespace orbit {

struct ScaleEntry {
  std::string_view name;
  std::array<int16_t, 8> intervals;
};

// Index 1..kScaleCount; entry 0 is unused.
extern const std::array<ScaleEntry, kScaleCount + 1> kScaleCatalogue;

// Fills firstNoteGrid and secondNoteGrid for every scale, base note 12 * baseOctave.
void BuildNoteGrids(System& sys, int16_t baseOctave);

}  // namespace orbit
