#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "music/scales.h"
#include "tests/support/traced_system.h"

namespace orbit {
namespace {

using Notes = std::vector<int16_t>;

class PlayPointTest : public testing::SystemTest {
 protected:
  Notes Play(float x, float y, int16_t scale = 1) {
    trace_.Clear();
    PlayPoint(sys_, x, y, scale);
    return trace_.NoteNumbers();
  }

  // The pair a cell sounds with the current offset.
  Notes CellNotes(int scale, int row, int column) const {
    const int16_t offset = sys_.settings.noteOffset;
    return {static_cast<int16_t>(sys_.firstNoteGrid[scale][row][column] + offset),
            static_cast<int16_t>(sys_.secondNoteGrid[scale][row][column] + offset)};
  }

  // A world coordinate well inside cell `index` of the current grid.
  float Inside(int index) const {
    return static_cast<float>(sys_.settings.gridOrigin +
                              static_cast<long double>(index) * sys_.settings.gridCell);
  }
};

struct ShownCase {
  float x, y;
  const char* xText;
  const char* yText;
};

TEST_F(PlayPointTest, ShowsTheCoordinatesCutDownToSixDecimals) {
  constexpr ShownCase kCases[] = {
      {-0.25f, 0.5f, "x =  -0.250000", "y =   0.500000"},
      // floor takes a tiny negative value down to the next millionth
      {-0.0000001f, 0.0000001f, "x =  -0.000001", "y =   0.000000"},
      // 1.2345678f is 1.23456776..., shown cut, not rounded up
      {1.2345678f, -1.2345678f, "x =   1.234567", "y =  -1.234568"},
      {-22.0f, 22.0f, "x = -22.000000", "y =  22.000000"},
  };
  for (const ShownCase& c : kCases) {
    SCOPED_TRACE(c.xText);
    Play(c.x, c.y);
    EXPECT_EQ(Text(27, 65, 14), c.xText);
    EXPECT_EQ(Text(28, 65, 14), c.yText);
  }
}

struct EdgeCase {
  const char* where;
  bool alongX;   // which coordinate is probed; the other sits inside cell 3
  float factor;  // the probed coordinate is factor * range
  int cell;
  int neighbour;  // the cell a slip would pick instead
};

// For each of the four windows the edges give cells 0 and 15, and the centre
// gives 7: the stored cell width is a little above 2 range / 15.
TEST_F(PlayPointTest, FindsTheCellAtTheEdgesAndTheCentreOfEveryWindow) {
  constexpr EdgeCase kCases[] = {
      {"x = -range", true, -1.0f, 0, 1}, {"x = 0", true, 0.0f, 7, 8},
      {"x = range", true, 1.0f, 15, 14}, {"y = -range", false, -1.0f, 0, 1},
      {"y = 0", false, 0.0f, 7, 8},      {"y = range", false, 1.0f, 15, 14},
  };
  for (const float range : {22.0f, 1.0f, 5.0f, 6.0f}) {
    UseRange(range);
    for (const EdgeCase& c : kCases) {
      SCOPED_TRACE(::testing::Message() << "range " << range << ", " << c.where);
      const float probe = c.factor * range;
      const float x = c.alongX ? probe : Inside(3);
      const float y = c.alongX ? Inside(3) : probe;
      const int row = c.alongX ? 3 : c.cell;
      const int column = c.alongX ? c.cell : 3;
      const int otherRow = c.alongX ? 3 : c.neighbour;
      const int otherColumn = c.alongX ? c.neighbour : 3;
      ASSERT_NE(CellNotes(1, row, column), CellNotes(1, otherRow, otherColumn));
      EXPECT_EQ(Play(x, y), CellNotes(1, row, column));
    }
  }
}

TEST_F(PlayPointTest, PlaysTheCellOfTheGivenScaleTransposedByTheOffset) {
  struct Case {
    int16_t scale, offset;
    int row, column;
    Notes notes;
  };
  const Case kCases[] = {
      {1, 0, 3, 5, {29, 38}},   {1, 7, 3, 5, {36, 45}},   {17, 0, 12, 10, {22, 30}},
      {17, 24, 4, 3, {55, 62}}, {1, -12, 15, 7, {12, 0}},  // 0 is a rest
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " offset " << c.offset);
    sys_.settings.noteOffset = c.offset;
    EXPECT_EQ(Play(Inside(c.column), Inside(c.row), c.scale), c.notes);
  }
}

// The player takes notes up to 84 only; the 62 of scales 5 and 6 next to the
// centre goes above that with an offset of 23 or 24 and sounds an octave lower.
TEST_F(PlayPointTest, FoldsNotesAboveTheTopOctaveDown) {
  struct Case {
    int16_t scale, offset;
    Notes notes;  // cell (7, 7): first 50, second 62 before the offset
  };
  const Case kCases[] = {
      {5, 22, {72, 84}}, {5, 23, {73, 73}}, {5, 24, {74, 74}}, {6, 24, {74, 74}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " offset " << c.offset);
    sys_.settings.noteOffset = c.offset;
    EXPECT_EQ(Play(0.0f, 0.0f, c.scale), c.notes);
    // Cell (7, 8) holds the same pair the other way round.
    EXPECT_EQ(Play(Inside(8), Inside(7), c.scale), (Notes{c.notes[1], c.notes[0]}));
  }
}

// Images can lie up to three cells outside the window; they sound the
// nearest cell of the grid.
TEST_F(PlayPointTest, PointsOutsideTheGridSoundTheNearestCell) {
  struct Case {
    float x, y;
    int row, column;
  };
  const float inside = Inside(3);
  const Case kCases[] = {
      {26.4f, inside, 3, 15}, {-26.4f, inside, 3, 0}, {inside, 31.1f, 15, 3},
      {inside, -31.1f, 0, 3}, {31.1f, -31.1f, 0, 15}, {-31.1f, 31.1f, 15, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(Play(c.x, c.y), CellNotes(1, c.row, c.column));
  }
}

TEST_F(PlayPointTest, PollsOnceAndDrawsOneRandomValuePerCallInEitherMode) {
  const std::vector<float> fresh = FreshRandoms(3);
  const uint64_t polls = platform_.poll_count();
  sys_.settings.improvMode = 0;
  Play(1.0f, 1.0f);
  sys_.settings.improvMode = 1;
  Play(1.0f, 1.0f);
  EXPECT_EQ(platform_.poll_count(), polls + 2);
  EXPECT_EQ(sys_.console.Random(), fresh[2]);
}

// Each call's figure is chosen by the random value it draws; the reference
// console draws the same sequence alongside.
TEST_F(PlayPointTest, ImprovisedFiguresFollowTheRandomValue) {
  enum Figure { kPlain, kThirtySeconds, kPairs, kRepeatedFirst, kFigureCount };
  const Notes plain = {29, 38};  // scale 1, cell (3, 5)
  const Notes expected[kFigureCount] = {
      plain, {29, 38, 29, 38}, {29, 38, 29, 38, 29, 38}, {29, 29, 29, 29, 29, 29}};
  // Sounding and silent units of one normal note at tempo 120: sixteenths,
  // thirty-seconds and forty-eighths.
  const std::pair<uint32_t, uint32_t> units[kFigureCount] = {{43, 6}, {21, 3}, {14, 2}, {14, 2}};

  sys_.settings.improvMode = 1;
  constexpr int kCalls = 20000;
  const std::vector<float> r = FreshRandoms(kCalls);
  std::array<int, kFigureCount> seen{};
  for (int call = 0; call < kCalls; ++call) {
    const Figure figure = r[call] > 0.1f      ? kPlain
                          : r[call] > 0.05f   ? kThirtySeconds
                          : r[call] > 0.025f  ? kPairs
                          : r[call] > 0.0125f ? kRepeatedFirst
                                              : kPairs;
    const Notes notes = Play(Inside(5), Inside(3));
    ASSERT_EQ(notes, expected[figure]) << "call " << call << ", r = " << r[call];
    for (const NoteEvent& note : trace_.notes) {
      ASSERT_EQ(std::make_pair(note.sound_units, note.silence_units), units[figure])
          << "call " << call;
    }
    // Every figure ends back on sixteenths.
    ASSERT_EQ(sys_.player.default_length(), 16) << "call " << call;
    ++seen[figure];
  }
  // About 90 %, 5 %, 2.5 % + 1.25 % (the same figure twice) and 1.25 %.
  EXPECT_NEAR(seen[kPlain] / double(kCalls), 0.90, 0.01);
  EXPECT_NEAR(seen[kThirtySeconds] / double(kCalls), 0.05, 0.005);
  EXPECT_NEAR(seen[kPairs] / double(kCalls), 0.0375, 0.004);
  EXPECT_NEAR(seen[kRepeatedFirst] / double(kCalls), 0.0125, 0.003);
}

TEST_F(PlayPointTest, NormalModePlaysThePlainPairWhateverTheRandomValue) {
  sys_.settings.improvMode = 0;
  for (int call = 0; call < 2000; ++call) {
    ASSERT_EQ(Play(Inside(5), Inside(3)), (Notes{29, 38})) << "call " << call;
    ASSERT_EQ(trace_.notes[0].sound_units, 43u);  // a normal sixteenth at tempo 120
  }
}

// The key is taken before the notes and handled after the last one, so its
// change applies from the next call on.
TEST_F(PlayPointTest, HandlesAWaitingKeyAfterTheLastNote) {
  platform_.AddKeys("Up");
  EXPECT_EQ(Play(Inside(5), Inside(3)), (Notes{29, 38}));
  EXPECT_EQ(trace_.offsetsDuringNotes, (std::vector<int16_t>{0, 0}));
  EXPECT_EQ(sys_.settings.noteOffset, 1);
  EXPECT_EQ(Play(Inside(5), Inside(3)), (Notes{30, 39}));
  EXPECT_EQ(sys_.settings.noteOffset, 1);  // no second key, nothing handled
}

}  // namespace
}  // namespace orbit
