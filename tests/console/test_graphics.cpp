// Pixels: modes, viewport, world window, clipping, boxes and clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "console/console.h"
#include "console/console_error.h"
#include "platform/headless/headless_platform.h"
#include "tests/support/error_text.h"

namespace orbit {
namespace {

class Graphics : public testing::Test {
 protected:
  Graphics() { console.SetGraphicsMode(Screen::kGraphicsMode); }

  const Screen& screen() const { return console.screen(); }
  int CountColour(int colour) const {
    return static_cast<int>(
        std::count(screen().pixels.begin(), screen().pixels.end(), static_cast<uint8_t>(colour)));
  }
  // The plotting area of the program: 501 x 480 pixels, y growing upward.
  void PlottingWindow(float range) {
    console.SetViewport(0, 0, 500, 479);
    console.SetWorldWindow(-range, -range, range, range, Orientation::kCartesian);
  }

  HeadlessPlatform platform{{}, 0};
  Console console{platform};
};

TEST_F(Graphics, EnteringTheModeGivesABlankScreenAndTheStandardPalette) {
  EXPECT_EQ(screen().mode, Screen::kGraphicsMode);
  EXPECT_EQ(CountColour(0), Screen::kWidth * Screen::kHeight);
  EXPECT_TRUE(std::all_of(screen().text.begin(), screen().text.end(),
                          [](int16_t code) { return code == -1; }));
  EXPECT_EQ(screen().palette[6].r, 170);
  EXPECT_EQ(screen().palette[6].g, 85);
  EXPECT_EQ(screen().palette[6].b, 0);
  EXPECT_EQ(screen().palette[9].b, 255);
  EXPECT_EQ(screen().palette[15].r, 255);
}

TEST_F(Graphics, WorldToPixelInThePlottingWindows) {
  struct Case {
    float range, x, y;
    int px, py;
  };
  const Case cases[] = {
      {22, 0, 0, 250, 240}, {22, 22, 22, 500, 0}, {22, -22, -22, 0, 479}, {22, -22, 22, 0, 0},
      {1, -1, -1, 0, 479},  {1, 1, 1, 500, 0},    {1, 0, 0, 250, 240},  // 239.5 exactly: even
      {5, -5, -5, 0, 479},  {5, 5, 5, 500, 0},    {5, 0, 0, 250, 239},  // 479/10 as double < 47.9
      {6, -6, -6, 0, 479},  {6, 6, 6, 500, 0},    {6, 0, 0, 250, 239},    {22, 11, -11, 375, 359},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << " (" << c.x << ", " << c.y << ")");
    console.ClearViewport();
    PlottingWindow(c.range);
    console.SetPixel(c.x, c.y, 7);
    EXPECT_EQ(screen().Pixel(c.px, c.py), 7);
    EXPECT_EQ(CountColour(7), 1);
    EXPECT_EQ(console.ReadPixel(c.x, c.y), 7);
  }
}

TEST_F(Graphics, WindowCornersMayComeInAnyOrder) {
  console.SetViewport(0, 0, 500, 479);
  console.SetWorldWindow(22, -22, -22, 22, Orientation::kCartesian);
  console.SetPixel(22, 22, 4);
  EXPECT_EQ(screen().Pixel(500, 0), 4);
  console.SetWorldWindow(639, 479, 0, 0, Orientation::kScreen);
  console.SetPixel(639, 479, 5);
  EXPECT_EQ(screen().Pixel(500, 479), 5);
}

TEST_F(Graphics, ExactHalvesRoundToEven) {
  console.SetViewport(0, 0, 10, 10);
  console.SetWorldWindow(0, 0, 20, 20, Orientation::kScreen);  // half a pixel per unit
  struct Case {
    float world;
    int pixel;
  };
  for (const Case& c : {Case{1, 0}, Case{3, 2}, Case{5, 2}, Case{7, 4}, Case{7.5f, 4}}) {
    console.ClearViewport();
    console.SetPixel(c.world, 0, 3);
    EXPECT_EQ(screen().Pixel(c.pixel, 0), 3) << c.world;
  }
}

TEST_F(Graphics, DrawScreenFramesLandOnTheEdgesOfThePlottingArea) {
  console.SetViewport(0, 0, 500, 479);
  console.SetWorldWindow(0, 0, 639, 479, Orientation::kScreen);
  console.DrawBox(0, 0, 639, 479, 9);
  console.DrawBox(1, 1, 638, 478, 8);
  for (int x = 0; x <= 500; ++x) {
    ASSERT_EQ(screen().Pixel(x, 0), 9) << x;
    ASSERT_EQ(screen().Pixel(x, 479), 9) << x;
  }
  for (int y = 0; y <= 479; ++y) {
    ASSERT_EQ(screen().Pixel(0, y), 9) << y;
    ASSERT_EQ(screen().Pixel(500, y), 9) << y;
  }
  EXPECT_EQ(CountColour(9), 2 * 501 + 2 * 478);
  EXPECT_EQ(screen().Pixel(1, 1), 8);
  EXPECT_EQ(screen().Pixel(499, 478), 8);
  EXPECT_EQ(CountColour(8), 2 * 499 + 2 * 476);
  EXPECT_EQ(screen().Pixel(2, 2), 0);
}

TEST_F(Graphics, WithoutAWindowCoordinatesArePixelsRelativeToTheViewport) {
  console.SetViewport(200, 150, 100, 50);  // corners in any order
  console.SetPixel(0, 0, 1);
  console.SetPixel(2.5f, 3.5f, 2);   // halves to even: (2, 4)
  console.SetPixel(-0.5f, 6.5f, 3);  // (0, 6)
  console.SetPixel(-1.5f, 9.0f, 4);  // (-2, 9): outside
  EXPECT_EQ(screen().Pixel(100, 50), 1);
  EXPECT_EQ(screen().Pixel(102, 54), 2);
  EXPECT_EQ(screen().Pixel(100, 56), 3);
  EXPECT_EQ(screen().Pixel(99, 59), 0);
  EXPECT_EQ(console.ReadPixel(2, 4), 2);
}

TEST_F(Graphics, TheSamePointMapsAnewAfterEveryChangeOfMapping) {
  // The same world point, set again after each change, must follow the change.
  PlottingWindow(22.0f);
  console.SetPixel(22.0f, 22.0f, 1);
  EXPECT_EQ(screen().Pixel(500, 0), 1);
  PlottingWindow(44.0f);
  console.SetPixel(22.0f, 22.0f, 2);
  EXPECT_EQ(screen().Pixel(375, 120), 2);
  console.SetViewport(100, 0, 600, 479);
  console.SetPixel(22.0f, 22.0f, 3);
  EXPECT_EQ(screen().Pixel(475, 120), 3);
  console.SetGraphicsMode(Screen::kTextMode);
  console.SetGraphicsMode(Screen::kGraphicsMode);
  console.SetPixel(22.0f, 22.0f, 4);  // no window: pixel coordinates again
  EXPECT_EQ(screen().Pixel(22, 22), 4);
}

TEST_F(Graphics, OutsideTheViewportNothingIsDrawnAndReadPixelIsMinusOne) {
  console.SetViewport(100, 100, 199, 149);
  console.SetWorldWindow(-1, -1, 1, 1, Orientation::kCartesian);
  const auto before = screen().pixels;
  for (auto [x, y] :
       {std::pair{-1.02f, 0.0f}, {1.02f, 0.0f}, {0.0f, 1.03f}, {0.0f, -1.03f}, {-500.0f, 500.0f}}) {
    console.SetPixel(x, y, 15);
    EXPECT_EQ(console.ReadPixel(x, y), -1) << x << ", " << y;
  }
  EXPECT_EQ(screen().pixels, before);

  // The viewport's own edges are inside.
  console.SetPixel(-1, 1, 12);
  console.SetPixel(1, -1, 13);
  EXPECT_EQ(screen().Pixel(100, 100), 12);
  EXPECT_EQ(screen().Pixel(199, 149), 13);
  EXPECT_EQ(console.ReadPixel(-1, 1), 12);
  EXPECT_EQ(console.ReadPixel(1, -1), 13);
}

TEST_F(Graphics, ColoursKeepTheirLowFourBits) {
  console.SetPixel(0, 0, 17);
  EXPECT_EQ(console.ReadPixel(0, 0), 1);
}

TEST_F(Graphics, DrawBoxIsAnOutlineClippedToTheViewport) {
  console.SetViewport(10, 10, 29, 29);
  console.DrawBox(5, 5, -5, -5, 6);  // corners in any order, partly outside
  // Only the right and bottom edges fall inside: (10..15, 15) and (15, 10..15).
  EXPECT_EQ(CountColour(6), 11);
  for (int i = 0; i <= 5; ++i) {
    EXPECT_EQ(screen().Pixel(10 + i, 15), 6);
    EXPECT_EQ(screen().Pixel(15, 10 + i), 6);
  }
  EXPECT_EQ(screen().Pixel(14, 14), 0);

  console.DrawBox(2, 2, 2, 2, 3);  // a degenerate box is one pixel
  EXPECT_EQ(CountColour(3), 1);
  EXPECT_EQ(screen().Pixel(12, 12), 3);
}

TEST_F(Graphics, ClearViewportErasesPixelsAndTextButKeepsTheCursor) {
  console.DrawBox(0, 0, 639, 479, 9);
  console.MoveCursor(2, 62);
  console.PrintText("ABCDEFGH", false);  // columns 62..69
  console.SetViewport(0, 0, 500, 479);   // column 63 lies partly inside (pixels 496..503)
  console.ClearViewport();

  EXPECT_EQ(screen().Pixel(0, 0), 0);
  EXPECT_EQ(screen().Pixel(500, 479), 0);
  EXPECT_EQ(screen().Pixel(501, 0), 9);
  EXPECT_EQ(screen().Pixel(639, 479), 9);
  EXPECT_EQ(screen().Text(2, 62), -1);
  EXPECT_EQ(screen().Text(2, 63), -1);
  EXPECT_EQ(screen().Text(2, 64), 'C');
  EXPECT_EQ(screen().Text(2, 69), 'H');

  console.PrintText("Z", false);  // the cursor is still after "H"
  EXPECT_EQ(screen().Text(2, 70), 'Z');
}

TEST_F(Graphics, SameModeAgainChangesNothing) {
  console.SetViewport(100, 100, 200, 200);
  console.SetPixel(5, 5, 4);
  console.SetTextColour(2);
  console.MoveCursor(10, 10);
  console.PrintText("ab", false);
  const Screen before = screen();

  console.SetGraphicsMode(Screen::kGraphicsMode);

  EXPECT_EQ(screen().change_count, before.change_count);
  EXPECT_EQ(screen().pixels, before.pixels);
  EXPECT_EQ(screen().text, before.text);
  console.SetPixel(5, 5, 7);  // viewport kept
  EXPECT_EQ(screen().Pixel(105, 105), 7);
  console.PrintText("c", false);  // cursor and colour kept
  EXPECT_EQ(screen().Text(10, 12), 'c');
  const int cell_x = 11 * Screen::kCellWidth, cell_y = 9 * Screen::kCellHeight;
  int coloured = 0;
  for (int y = cell_y; y < cell_y + Screen::kCellHeight; ++y) {
    for (int x = cell_x; x < cell_x + Screen::kCellWidth; ++x) {
      const int colour = screen().Pixel(x, y);
      EXPECT_TRUE(colour == 0 || colour == 2);
      coloured += colour == 2;
    }
  }
  EXPECT_GT(coloured, 0);
}

TEST_F(Graphics, SwitchingModeClearsAndResets) {
  console.SetViewport(100, 100, 200, 200);
  console.SetWorldWindow(0, 0, 1, 1, Orientation::kScreen);
  console.SetPixel(0.5f, 0.5f, 4);
  console.SetTextColour(2);
  console.MoveCursor(10, 10);
  console.PrintText("ab", false);

  console.SetGraphicsMode(Screen::kTextMode);
  EXPECT_EQ(screen().mode, Screen::kTextMode);
  EXPECT_EQ(CountColour(0), Screen::kWidth * Screen::kHeight);
  EXPECT_EQ(std::count(screen().text.begin(), screen().text.end(), -1),
            Screen::kRows * Screen::kColumns);

  console.SetGraphicsMode(Screen::kGraphicsMode);
  // Whole-screen viewport, no window, cursor home, text colour 15.
  console.SetPixel(639, 479, 3);
  EXPECT_EQ(screen().Pixel(639, 479), 3);
  console.PrintText(std::string(1, static_cast<char>(219)), false);  // full block
  EXPECT_EQ(screen().Text(1, 1), 219);
  EXPECT_EQ(screen().Pixel(0, 0), 15);
  EXPECT_EQ(screen().Pixel(7, 15), 15);
}

TEST_F(Graphics, EveryChangeIsCounted) {
  struct Case {
    const char* name;
    void (*change)(Console&);
  };
  const Case cases[] = {
      {"SetPixel", [](Console& c) { c.SetPixel(1, 1, 1); }},
      {"DrawBox", [](Console& c) { c.DrawBox(1, 1, 5, 5, 1); }},
      {"ClearViewport", [](Console& c) { c.ClearViewport(); }},
      {"PrintText", [](Console& c) { c.PrintText("x", false); }},
      {"SetGraphicsMode", [](Console& c) { c.SetGraphicsMode(Screen::kTextMode); }},
  };
  for (const Case& c : cases) {
    const uint64_t before = screen().change_count;
    c.change(console);
    EXPECT_GT(screen().change_count, before) << c.name;
  }
  const uint64_t before = screen().change_count;
  console.ReadPixel(1, 1);
  console.SetPixel(-5, -5, 1);  // outside: no change
  EXPECT_EQ(screen().change_count, before);
}

TEST_F(Graphics, IllegalFunctionCalls) {
  EXPECT_EQ(ErrorText([&] { console.SetGraphicsMode(1); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorText([&] { console.SetWorldWindow(1, 0, 1, 5, Orientation::kScreen); }),
            kIllegalFunctionCall);
  EXPECT_EQ(ErrorText([&] { console.SetWorldWindow(0, 2, 5, 2, Orientation::kCartesian); }),
            kIllegalFunctionCall);
  EXPECT_EQ(ErrorText([&] { console.SetViewport(0, 0, 640, 479); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorText([&] { console.SetViewport(-1, 0, 10, 10); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorText([&] { console.SetViewport(0, 0, 639, 480); }), kIllegalFunctionCall);
  for (auto [row, column] : {std::pair<int16_t, int16_t>{0, 1}, {31, 1}, {1, 0}, {1, 81}}) {
    EXPECT_EQ(ErrorText([&] { console.MoveCursor(row, column); }), kIllegalFunctionCall)
        << row << ", " << column;
  }
  EXPECT_EQ(ErrorText([&] { console.MoveCursor(30, 80); }), "no error");
}

TEST_F(Graphics, PixelsBeyondSixteenBitsOverflow) {
  // Without a window the coordinate itself is the pixel: the limits are exact.
  EXPECT_EQ(ErrorText([&] { console.SetPixel(32767.0f, -32768.0f, 1); }), "no error");
  EXPECT_EQ(ErrorText([&] { console.SetPixel(-32768.5f, 0, 1); }), "no error");  // to -32768
  EXPECT_EQ(ErrorText([&] { console.SetPixel(32767.5f, 0, 1); }), kOverflow);    // to 32768
  EXPECT_EQ(ErrorText([&] { console.SetPixel(0, -32769.0f, 1); }), kOverflow);
  EXPECT_EQ(ErrorText([&] { console.SetPixel(std::nanf(""), 0, 1); }), kOverflow);

  console.SetWorldWindow(0, 0, 1, 1, Orientation::kCartesian);  // 639 and 479 pixels a unit
  EXPECT_EQ(ErrorText([&] { console.SetPixel(51.0f, 0, 1); }), "no error");  // 32589
  EXPECT_EQ(ErrorText([&] { console.SetPixel(52.0f, 0, 1); }), kOverflow);   // 33228
  EXPECT_EQ(ErrorText([&] { console.ReadPixel(0, -100.0f); }), kOverflow);   // 48379
  EXPECT_EQ(ErrorText([&] { console.DrawBox(0, 0, 1e6f, 1, 1); }), kOverflow);
  EXPECT_EQ(ErrorText([&] { console.SetPixel(std::numeric_limits<float>::infinity(), 0, 1); }),
            kOverflow);
}

}  // namespace
}  // namespace orbit
