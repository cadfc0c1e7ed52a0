// The scale catalogue and the two note grids that are built from it once at
// start-up.
#include "music/scales.h"

#include <array>
#include <cstdint>

namespace orbit {

// The names keep their trailing blanks: the scale field of the side panel is
// rewritten in place, and the blanks erase the tail of a longer name.
const std::array<ScaleEntry, kScaleCount + 1> kScaleCatalogue = {{
    {"", {}},
    {"Major      ", {0, 2, 4, 5, 7, 9, 11, 12}},
    {"Aeolean    ", {0, 2, 3, 5, 7, 8, 10, 12}},
    {"Dorian     ", {0, 2, 3, 5, 7, 9, 10, 12}},
    {"Japanese   ", {0, 1, 5, 7, 8, 10, 12, 13}},
    {"HarmonicI  ", {0, 7, 12, 16, 19, 22, 24, 26}},
    {"Minor 11   ", {0, 7, 15, 17, 19, 22, 24, 26}},
    {"Thirteenth ", {0, 4, 7, 9, 10, 14, 16, 19}},
    {"Mid Eastern", {0, 1, 4, 5, 7, 8, 10, 12}},
    {"Indian     ", {0, 2, 4, 6, 7, 9, 11, 12}},
    {"Arabian    ", {0, 1, 4, 5, 7, 8, 11, 12}},
    {"Whole Tone ", {0, 2, 4, 6, 8, 10, 12, 14}},
    {"Diminished ", {0, 2, 3, 5, 6, 8, 9, 12}},
    {"Chinese    ", {0, 2, 4, 7, 9, 12, 14, 16}},
    {"Fourths    ", {0, 2, 5, 7, 10, 12, 14, 17}},
    {"HarmonicII", {0, 4, 7, 10, 12, 14, 16, 18}},  // the one name without a trailing blank
    {"Phrygian   ", {0, 1, 3, 5, 7, 8, 10, 12}},
    {"Blues      ", {0, 3, 5, 6, 7, 10, 12, 14}},
    {"Mixolydian ", {0, 2, 4, 5, 7, 9, 10, 12}},
    {"Lydian     ", {0, 2, 4, 6, 7, 9, 11, 12}},
    {"Locrian    ", {0, 1, 3, 5, 6, 8, 10, 12}},
    {"13 #11     ", {0, 2, 4, 6, 7, 9, 10, 12}},
}};

namespace {

// The scale's values extended by octaves on both sides, at positions -15..25.
class DegreeTable {
 public:
  explicit DegreeTable(const std::array<int16_t, 8>& intervals) {
    for (int k = 0; k <= 7; ++k) At(k) = intervals[k];
    // The period is seven positions, not eight: the eighth value is followed
    // by the second one an octave up, so a scale wider than an octave repeats
    // itself with a step back down (entry 5: D(7) = 26, D(8) = 19).
    for (int k = -1; k >= kLowest; --k) At(k) = static_cast<int16_t>(At(k + 7) - 12);
    for (int k = 8; k <= kHighest; ++k) At(k) = static_cast<int16_t>(At(k - 7) + 12);
  }

  int16_t operator()(int k) const { return values_[k - kLowest]; }

 private:
  static constexpr int kLowest = -15;
  static constexpr int kHighest = 25;

  int16_t& At(int k) { return values_[k - kLowest]; }

  std::array<int16_t, kHighest - kLowest + 1> values_{};
};

void BuildLayer(const DegreeTable& degree, int16_t base,
                std::array<std::array<int16_t, 16>, 16>& first,
                std::array<std::array<int16_t, 16>, 16>& second) {
  std::array<int16_t, 8> rowNote{};
  for (int j = 0; j <= 7; ++j) rowNote[j] = static_cast<int16_t>(base + degree(j));

  // The four quadrants in this order: each reads only cells filled before it.
  for (int row = 0; row <= 7; ++row) {
    for (int column = 0; column <= 7; ++column) {
      first[row][column] = rowNote[row];
      second[row][column] = static_cast<int16_t>(rowNote[0] + degree(row + column));
    }
  }
  // Every row's right half mirrors its left half with the two notes swapped.
  for (int row = 0; row <= 7; ++row) {
    for (int column = 8; column <= 15; ++column) {
      first[row][column] = second[row][15 - column];
      second[row][column] = first[row][15 - column];
    }
  }
  // The lower rows come back down the scale: row 15 - k has the first note of
  // row k, and the second note falls with the column.
  for (int row = 8; row <= 15; ++row) {
    for (int column = 0; column <= 7; ++column) {
      first[row][column] = first[15 - row][column];
      second[row][column] = static_cast<int16_t>(rowNote[0] + degree(15 - row - column));
    }
  }
  for (int row = 8; row <= 15; ++row) {
    for (int column = 8; column <= 15; ++column) {
      first[row][column] = second[row][15 - column];
      second[row][column] = first[row][15 - column];
    }
  }
}

}  // namespace

void BuildNoteGrids(System& sys, int16_t baseOctave) {
  for (int scale = 1; scale <= kScaleCount; ++scale) {
    const int16_t base = static_cast<int16_t>(12 * baseOctave);
    const DegreeTable degree(kScaleCatalogue[scale].intervals);
    BuildLayer(degree, base, sys.firstNoteGrid[scale], sys.secondNoteGrid[scale]);
  }
}

}  // namespace orbit
