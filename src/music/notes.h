// The scale catalogue, the two note grids built from it, and the note output
// of one plotted point.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "main/system.h"

namespace orbit {

inline constexpr int kScaleCount = 21;

struct ScaleEntry {
  std::string_view name;
  std::array<int16_t, 8> intervals;
};

// Index 1..21; entry 0 is unused.
extern const std::array<ScaleEntry, kScaleCount + 1> kScaleCatalogue;

// Fills firstNoteGrid and secondNoteGrid for all 21 scales, base note 12 * baseOctave.
void BuildNoteGrids(System& sys, int16_t baseOctave);

// Shows the point's coordinates, sounds its cell's note pair and serves one key.
void PlayPoint(System& sys, float x, float y, int16_t scale);

}  // namespace orbit
