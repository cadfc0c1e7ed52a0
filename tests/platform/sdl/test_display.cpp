// The window's arithmetic: the default zoom and the screen's conversion to
// the texture's pixels.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/sdl_display.h"

namespace orbit::sdl {
namespace {

TEST(ChooseScale, TakesTheLargestWholeFactorThatLeavesRoomForTheFrame) {
  struct ScaleCase {
    int usable_width, usable_height, scale;
  };
  const std::vector<ScaleCase> cases = {
      {1920, 1040, 2},                   // full HD with a panel: 1280 x 960 fits
      {1920, 1080, 2}, {1280, 1024, 1},  // 1280 wide leaves no room for a frame at 2
      {1366, 728, 1},  {2560, 1400, 2}, {3840, 2112, 4}, {3840, 2160, 4},
      {7680, 4320, 8}, {800, 600, 1},   {640, 480, 1},  // never below 1, even where it does not fit
      {320, 200, 1},
  };
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(ChooseScale(c.usable_width, c.usable_height), c.scale)
        << c.usable_width << " x " << c.usable_height;
  }
}

TEST(ScreenToArgb, ShowsEveryPixelInItsPaletteColourAndLeavesThePaddingAlone) {
  Screen screen;
  screen.mode = Screen::kGraphicsMode;
  screen.palette = kDefaultPalette;
  for (int y = 0; y < Screen::kHeight; ++y) {
    for (int x = 0; x < Screen::kWidth; ++x)
      screen.Pixel(x, y) = static_cast<uint8_t>((x + y) % 16);
  }
  screen.Pixel(639, 479) = 0x1C;  // only the low four bits name a colour
  constexpr int kPitch = Screen::kWidth + 7;
  std::vector<uint32_t> argb(static_cast<size_t>(kPitch) * Screen::kHeight, 0x12345678u);
  ScreenToArgb(screen, argb.data(), kPitch);
  auto expected = [&](int index) {
    const Rgb& c = kDefaultPalette[index];
    return 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  };
  EXPECT_EQ(argb[0], 0xFF000000u);             // colour 0, black
  EXPECT_EQ(argb[1], 0xFF0000AAu);             // colour 1, blue
  EXPECT_EQ(argb[6], 0xFFAA5500u);             // colour 6, brown
  EXPECT_EQ(argb[15], 0xFFFFFFFFu);            // colour 15, white
  EXPECT_EQ(argb[kPitch + 14], expected(15));  // (14, 1)
  EXPECT_EQ(argb[static_cast<size_t>(kPitch) * 479 + 639], expected(12));
  for (int y = 0; y < Screen::kHeight; y += 37) {
    for (int x = 0; x < Screen::kWidth; x += 13) {
      ASSERT_EQ(argb[static_cast<size_t>(y) * kPitch + x], expected((x + y) % 16)) << x << "," << y;
    }
    for (int x = Screen::kWidth; x < kPitch; ++x) {
      ASSERT_EQ(argb[static_cast<size_t>(y) * kPitch + x], 0x12345678u) << "padding of row " << y;
    }
  }
}

TEST(ScreenToArgb, FollowsAChangedPaletteAndShowsTextModeBlack) {
  Screen screen;
  screen.mode = Screen::kGraphicsMode;
  screen.palette = kDefaultPalette;
  screen.palette[3] = Rgb{1, 2, 3};
  screen.pixels.fill(3);
  std::vector<uint32_t> argb(static_cast<size_t>(Screen::kWidth) * Screen::kHeight);
  ScreenToArgb(screen, argb.data(), Screen::kWidth);
  EXPECT_EQ(argb[12345], 0xFF010203u);

  screen.mode = Screen::kTextMode;
  ScreenToArgb(screen, argb.data(), Screen::kWidth);
  for (const uint32_t pixel : argb) ASSERT_EQ(pixel, 0xFF000000u);
}

}  // namespace
}  // namespace orbit::sdl
