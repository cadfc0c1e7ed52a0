// The screen layout after start-up: frames, banner, dividers, help texts and
// the six status fields with their exact blanks.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/headless_system.h"

namespace orbit {
namespace {

using testing::HeadlessSystem;

const std::string kDivider(15, static_cast<char>(220));

// The first screen, as the first pass of the main loop draws it.
HeadlessSystem& FirstScreen() {
  static HeadlessSystem* h = [] {
    auto* system = new HeadlessSystem("");
    StartUp(*system->sys);
    EXPECT_THROW(MainLoop(*system->sys), QuitRequest);
    return system;
  }();
  return *h;
}

TEST(Panel, RowsShowTheirTextsAtColumn65) {
  struct Row {
    int row;
    std::string text;
  };
  const Row rows[] = {
      {6, kDivider},           {7, "M: Music toggle"},  {8, "S: Staccato"},
      {9, "N: Normal"},        {10, "L: Legato"},       {11, "I: Improvise"},
      {12, "Q: Quit"},         {13, "Space: Next"},     {14, "Enter: Again"},
      {15, "Home/End: Tempo"}, {16, "U/D: Offset"},     {17, "L/R: Scale"},
      {18, "PgU/PgD: Octave"}, {19, kDivider},          {20, "offset =  0 "},
      {21, "Normal Mode"},     {22, "Symmetry: 1    "}, {23, "Tempo = 120 "},
      {24, "1 Major      "},   {25, "Style: Normal  "},
  };
  HeadlessSystem& h = FirstScreen();
  for (const Row& r : rows) {
    EXPECT_EQ(h.Text(r.row, 65, static_cast<int>(r.text.size())), r.text) << "row " << r.row;
    // Nothing stands left of the panel's column on these rows, inside the panel.
    EXPECT_EQ(h.Text(r.row, 64, 1), " ") << "row " << r.row;
  }
  // One blank separates the colon from the number of the symmetry field.
  EXPECT_EQ(h.Text(22, 74, 3), " 1 ");
}

TEST(Panel, BannerFillsRowsTwoToFiveAndOtherRowsStayEmpty) {
  HeadlessSystem& h = FirstScreen();
  const Settings& s = h.sys->settings;
  for (int line = 1; line <= 4; ++line) {
    std::string expected;
    for (int position = 1; position <= 15; ++position) {
      expected.push_back(static_cast<char>(s.banner[line][position]));
    }
    EXPECT_EQ(h.Text(line + 1, 65, 15), expected);
  }
  for (int row : {1, 26, 27, 28, 29, 30}) {
    EXPECT_EQ(h.Text(row, 1, 80), std::string(80, ' ')) << "row " << row;
  }
}

TEST(Panel, DividersAreBlueAndTextsWhite) {
  HeadlessSystem& h = FirstScreen();
  // The lower half block: top half background, bottom half in the text colour.
  const int x = 8 * 64 + 3;
  const int divider_y = 16 * 5;
  EXPECT_EQ(h.Pixel(x, divider_y + 15), 1);
  EXPECT_EQ(h.Pixel(x, divider_y + 1), 0);
  bool white_found = false;
  for (int y = 16 * 6; y < 16 * 7; ++y) {
    for (int dx = 0; dx < 8; ++dx) white_found |= h.Pixel(8 * 64 + dx, y) == 15;
  }
  EXPECT_TRUE(white_found) << "the 'M' of row 7 is white";
}

TEST(Panel, FramesLieOnTheirPixels) {
  HeadlessSystem& h = FirstScreen();
  struct Box {
    int x1, y1, x2, y2;
    uint8_t colour;
  };
  const Box boxes[] = {
      {0, 0, 500, 479, 9}, {1, 1, 499, 478, 8}, {502, 0, 639, 479, 9}, {503, 1, 638, 478, 8}};
  for (const Box& b : boxes) {
    for (int x = b.x1; x <= b.x2; ++x) {
      ASSERT_EQ(h.Pixel(x, b.y1), b.colour) << x << "," << b.y1;
      ASSERT_EQ(h.Pixel(x, b.y2), b.colour) << x << "," << b.y2;
    }
    for (int y = b.y1; y <= b.y2; ++y) {
      ASSERT_EQ(h.Pixel(b.x1, y), b.colour) << b.x1 << "," << y;
      ASSERT_EQ(h.Pixel(b.x2, y), b.colour) << b.x2 << "," << y;
    }
  }
  for (int y = 0; y < Screen::kHeight; ++y) ASSERT_EQ(h.Pixel(501, y), 0) << "the gap, row " << y;
  // Inside the inner frame nothing is drawn yet but the orbit's parameter rows.
  for (int y = 48; y <= 477; ++y) {
    for (int x = 2; x <= 498; ++x) ASSERT_EQ(h.Pixel(x, y), 0) << x << "," << y;
  }
}

TEST(Panel, PlottingWindowMapsCornersForEveryRange) {
  for (float range : {22.0f, 1.0f, 5.0f, 6.0f}) {
    HeadlessSystem h;
    StartUp(*h.sys);
    DrawScreen(*h.sys, range);
    Console& con = h.sys->console;
    con.SetPixel(-range, -range, 14);
    con.SetPixel(range, range, 13);
    EXPECT_EQ(h.Pixel(0, 479), 14) << range;
    EXPECT_EQ(h.Pixel(500, 0), 13) << range;
    EXPECT_EQ(con.ReadPixel(0, 0), 0) << range;
  }
}

TEST(Panel, StatusFieldsShowTheirValuesWithExactBlanks) {
  struct Case {
    const char* what;
    int16_t symmetry, offset, scale;
    int row, column;
    std::string text;
  };
  const Case cases[] = {
      {"symmetry 10", 10, 0, 1, 22, 74, " 10 "},
      {"symmetry 20", 20, 0, 1, 22, 74, "< 2 >"},
      {"symmetry 100", 100, 0, 1, 22, 74, "< 10 >"},
      {"offset -12", 1, -12, 1, 20, 65, "offset = -12 "},
      {"offset 24", 1, 24, 1, 20, 65, "offset =  24 "},
      {"scale 15", 1, 0, 15, 24, 65, "15 HarmonicII "},
      {"scale 21", 1, 0, 21, 24, 65, "21 13 #11     "},
  };
  for (const Case& c : cases) {
    HeadlessSystem h;
    StartUp(*h.sys);
    h.sys->settings.symmetry = c.symmetry;
    h.sys->settings.noteOffset = c.offset;
    h.sys->settings.scaleIndex = c.scale;
    DrawScreen(*h.sys, 22.0f);
    EXPECT_EQ(h.Text(c.row, c.column, static_cast<int>(c.text.size())), c.text) << c.what;
  }
}

TEST(Panel, LaterRedrawsKeepTheCoordinateRowsAndEraseThePlottingArea) {
  HeadlessSystem h;
  StartUp(*h.sys);
  DrawScreen(*h.sys, 22.0f);
  Console& con = h.sys->console;
  con.MoveCursor(27, 65);
  con.PrintText("x = coordinates", true);
  con.MoveCursor(2, 2);
  con.PrintText("a = .5", true);
  con.SetPixel(0, 0, 12);
  DrawScreen(*h.sys, 22.0f);
  EXPECT_EQ(h.Text(27, 65, 15), "x = coordinates");
  EXPECT_EQ(h.Text(2, 2, 6), "      ");
  EXPECT_EQ(con.ReadPixel(0, 0), 0);
}

}  // namespace
}  // namespace orbit
