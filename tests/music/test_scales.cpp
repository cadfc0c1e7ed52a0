#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "main/program.h"
#include "music/scales.h"
#include "platform/headless/headless_platform.h"

namespace orbit {
namespace {

struct CatalogueRow {
  int index;
  const char* name;
  std::array<int16_t, 8> intervals;
};

// Typed out again from the published catalogue, so a slip in either copy shows.
constexpr CatalogueRow kExpectedCatalogue[] = {
    {1, "Major      ", {0, 2, 4, 5, 7, 9, 11, 12}},
    {2, "Aeolean    ", {0, 2, 3, 5, 7, 8, 10, 12}},
    {3, "Dorian     ", {0, 2, 3, 5, 7, 9, 10, 12}},
    {4, "Japanese   ", {0, 1, 5, 7, 8, 10, 12, 13}},
    {5, "HarmonicI  ", {0, 7, 12, 16, 19, 22, 24, 26}},
    {6, "Minor 11   ", {0, 7, 15, 17, 19, 22, 24, 26}},
    {7, "Thirteenth ", {0, 4, 7, 9, 10, 14, 16, 19}},
    {8, "Mid Eastern", {0, 1, 4, 5, 7, 8, 10, 12}},
    {9, "Indian     ", {0, 2, 4, 6, 7, 9, 11, 12}},
    {10, "Arabian    ", {0, 1, 4, 5, 7, 8, 11, 12}},
    {11, "Whole Tone ", {0, 2, 4, 6, 8, 10, 12, 14}},
    {12, "Diminished ", {0, 2, 3, 5, 6, 8, 9, 12}},
    {13, "Chinese    ", {0, 2, 4, 7, 9, 12, 14, 16}},
    {14, "Fourths    ", {0, 2, 5, 7, 10, 12, 14, 17}},
    {15, "HarmonicII", {0, 4, 7, 10, 12, 14, 16, 18}},
    {16, "Phrygian   ", {0, 1, 3, 5, 7, 8, 10, 12}},
    {17, "Blues      ", {0, 3, 5, 6, 7, 10, 12, 14}},
    {18, "Mixolydian ", {0, 2, 4, 5, 7, 9, 10, 12}},
    {19, "Lydian     ", {0, 2, 4, 6, 7, 9, 11, 12}},
    {20, "Locrian    ", {0, 1, 3, 5, 6, 8, 10, 12}},
    {21, "13 #11     ", {0, 2, 4, 6, 7, 9, 10, 12}},
};

TEST(ScaleCatalogue, HoldsTheTwentyOneScalesWithTheirExactNames) {
  for (const CatalogueRow& row : kExpectedCatalogue) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(kScaleCatalogue[row.index].name, row.name);
    EXPECT_EQ(kScaleCatalogue[row.index].intervals, row.intervals);
    // Eleven characters wide, so the panel's scale field is overwritten
    // completely; only "HarmonicII" is one shorter.
    EXPECT_EQ(kScaleCatalogue[row.index].name.size(), row.index == 15 ? 10u : 11u);
  }
}

TEST(ScaleCatalogue, StartUpShowsTheCatalogueNames) {
  HeadlessPlatform platform({}, 0);
  System sys(platform, platform);
  StartUp(sys);
  for (int k = 1; k <= kScaleCount; ++k)
    EXPECT_EQ(sys.settings.scaleNames[k], kScaleCatalogue[k].name);
}

class NoteGridsTest : public ::testing::Test {
 protected:
  NoteGridsTest() : platform_({}, 0), sys_(platform_, platform_) { BuildNoteGrids(sys_, 2); }

  int16_t First(int scale, int row, int column) const {
    return sys_.firstNoteGrid[scale][row][column];
  }
  int16_t Second(int scale, int row, int column) const {
    return sys_.secondNoteGrid[scale][row][column];
  }

  // The scale's values continued by octaves with a period of seven positions.
  static int Degree(int scale, int k) {
    if (k < 0) return Degree(scale, k + 7) - 12;
    if (k > 7) return Degree(scale, k - 7) + 12;
    return kScaleCatalogue[scale].intervals[k];
  }

  HeadlessPlatform platform_;
  System sys_;
};

struct WorkedCell {
  int scale, row, column;
  int16_t first, second;
};

TEST_F(NoteGridsTest, WorkedCellsOnBaseNote24) {
  constexpr WorkedCell kCells[] = {
      {1, 0, 0, 24, 24},    {1, 3, 5, 29, 38},  {1, 7, 7, 36, 48},  {1, 2, 12, 33, 28},
      {1, 8, 0, 36, 36},    {1, 10, 4, 33, 26}, {1, 15, 8, 12, 24}, {1, 15, 15, 24, 24},
      {5, 1, 7, 31, 43},    {5, 7, 7, 50, 62},  {5, 0, 8, 50, 24},  {17, 4, 3, 31, 38},
      {17, 12, 10, 22, 30},
  };
  for (const WorkedCell& cell : kCells) {
    SCOPED_TRACE(::testing::Message()
                 << "scale " << cell.scale << " row " << cell.row << " column " << cell.column);
    EXPECT_EQ(First(cell.scale, cell.row, cell.column), cell.first);
    EXPECT_EQ(Second(cell.scale, cell.row, cell.column), cell.second);
  }
}

// Every cell of every layer against the closed form of the four quadrants.
TEST_F(NoteGridsTest, EveryCellFollowsItsQuadrantsFormula) {
  const int base = 24;
  for (int s = 1; s <= kScaleCount; ++s) {
    for (int row = 0; row < 16; ++row) {
      for (int column = 0; column < 16; ++column) {
        const int r = 15 - row, c = 15 - column;
        int first, second;
        if (row <= 7 && column <= 7) {
          first = Degree(s, row), second = Degree(s, row + column);
        } else if (row <= 7) {
          first = Degree(s, row + c), second = Degree(s, row);
        } else if (column <= 7) {
          first = Degree(s, r), second = Degree(s, r - column);
        } else {
          first = Degree(s, column - row), second = Degree(s, r);
        }
        ASSERT_EQ(First(s, row, column), base + first) << s << " " << row << " " << column;
        ASSERT_EQ(Second(s, row, column), base + second) << s << " " << row << " " << column;
      }
    }
  }
}

TEST_F(NoteGridsTest, RightHalfMirrorsTheLeftWithTheNotesSwapped) {
  for (int s = 1; s <= kScaleCount; ++s) {
    for (int row = 0; row < 16; ++row) {
      for (int column = 0; column < 16; ++column) {
        ASSERT_EQ(First(s, row, column), Second(s, row, 15 - column))
            << s << " " << row << " " << column;
        ASSERT_EQ(Second(s, row, column), First(s, row, 15 - column))
            << s << " " << row << " " << column;
      }
    }
  }
}

TEST_F(NoteGridsTest, LeftHalfFirstNoteClimbsAndComesBackDown) {
  for (int s = 1; s <= kScaleCount; ++s) {
    SCOPED_TRACE(s);
    for (int column = 0; column <= 7; ++column) {
      EXPECT_EQ(First(s, 0, column), 24);
      EXPECT_EQ(First(s, 15, column), 24);
      EXPECT_EQ(First(s, 7, column), First(s, 8, column));
      EXPECT_EQ(First(s, 7, column), 24 + kScaleCatalogue[s].intervals[7]);
    }
  }
}

TEST_F(NoteGridsTest, StoredNotesLieBetween12And62) {
  int16_t highest = 0;
  for (int s = 1; s <= kScaleCount; ++s) {
    SCOPED_TRACE(s);
    const auto& first = sys_.firstNoteGrid[s];
    const auto& second = sys_.secondNoteGrid[s];
    int16_t lowest = 1000;
    int16_t layerHighest = 0;
    for (int row = 0; row < 16; ++row) {
      for (int column = 0; column < 16; ++column) {
        lowest = std::min({lowest, first[row][column], second[row][column]});
        layerHighest = std::max({layerHighest, first[row][column], second[row][column]});
      }
    }
    EXPECT_EQ(lowest, 12);
    EXPECT_EQ(Second(s, 15, 7), 12);
    EXPECT_EQ(First(s, 15, 8), 12);
    if (s == 5 || s == 6) {
      EXPECT_EQ(layerHighest, 62);
      EXPECT_EQ(Second(s, 7, 7), 62);
      EXPECT_EQ(First(s, 7, 8), 62);
    } else {
      EXPECT_LT(layerHighest, 62);
    }
    highest = std::max(highest, layerHighest);
  }
  EXPECT_EQ(highest, 62);
}

TEST_F(NoteGridsTest, IndianAndLydianLayersAreIdentical) {
  EXPECT_EQ(sys_.firstNoteGrid[9], sys_.firstNoteGrid[19]);
  EXPECT_EQ(sys_.secondNoteGrid[9], sys_.secondNoteGrid[19]);
}

TEST_F(NoteGridsTest, FirstRowsOfLocrianAnd13Sharp11) {
  constexpr std::array<int16_t, 8> kLocrian = {24, 25, 27, 29, 30, 32, 34, 36};
  constexpr std::array<int16_t, 8> k13Sharp11 = {24, 26, 28, 30, 31, 33, 34, 36};
  for (int column = 0; column <= 7; ++column) {
    EXPECT_EQ(Second(20, 0, column), kLocrian[column]) << column;
    EXPECT_EQ(Second(21, 0, column), k13Sharp11[column]) << column;
  }
}

TEST_F(NoteGridsTest, BaseOctaveMovesEveryNote) {
  HeadlessPlatform platform({}, 0);
  System higher(platform, platform);
  BuildNoteGrids(higher, 3);
  for (int s = 1; s <= kScaleCount; ++s) {
    for (int row = 0; row < 16; ++row) {
      for (int column = 0; column < 16; ++column) {
        ASSERT_EQ(higher.firstNoteGrid[s][row][column], First(s, row, column) + 12);
        ASSERT_EQ(higher.secondNoteGrid[s][row][column], Second(s, row, column) + 12);
      }
    }
  }
}

}  // namespace
}  // namespace orbit
