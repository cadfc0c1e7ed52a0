// The window's arithmetic (the default zoom, where the screen lies in a
// surface, which parts changed, the palette in a surface's format and the
// whole-factor zoom), and the window itself on SDL's offscreen video driver:
// what its surface holds after full and partial presents, after a resize and
// in text mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

TEST(PlaceScreen, LargestWholeFactorCentredLetterboxedOrCutInASmallSurface) {
  struct PlaceCase {
    int width, height, scale, x, y;
  };
  const PlaceCase cases[] = {
      {640, 480, 1, 0, 0},       {1280, 960, 2, 0, 0},
      {1920, 1440, 3, 0, 0},     {1920, 1080, 2, 320, 60},  // full HD full screen: bars all round
      {1366, 768, 1, 363, 144},  {2560, 1440, 3, 320, 0},
      {3840, 2160, 4, 640, 120}, {1279, 959, 1, 319, 239},  // one short of 2 on both axes
      {2000, 700, 1, 680, 110},                             // the height decides
      {600, 400, 1, -20, -40},  // smaller than the screen: edges cut off
  };
  for (const PlaceCase& c : cases) {
    const Placement p = PlaceScreen(c.width, c.height);
    EXPECT_EQ(p.scale, c.scale) << c.width << " x " << c.height;
    EXPECT_EQ(p.x, c.x) << c.width << " x " << c.height;
    EXPECT_EQ(p.y, c.y) << c.width << " x " << c.height;
  }
}

// ---- changes ----

struct Changes {
  ScreenPixels before{};
  ScreenPixels now{};
  void Set(int x, int y, uint8_t colour) {
    now[static_cast<size_t>(y) * Screen::kWidth + x] = colour;
  }
  std::vector<ScreenRect> Find() {
    std::vector<ScreenRect> found{{1, 2, 3, 4}};  // replaced, not added to
    FindChanges(before, now, found);
    return found;
  }
};

void ExpectRect(const ScreenRect& rect, int x, int y, int width, int height) {
  EXPECT_EQ(rect.x, x);
  EXPECT_EQ(rect.y, y);
  EXPECT_EQ(rect.width, width);
  EXPECT_EQ(rect.height, height);
}

TEST(FindChanges, NothingWhenTheSame) {
  Changes c;
  c.before.fill(3);
  c.now.fill(3);
  EXPECT_TRUE(c.Find().empty());
}

TEST(FindChanges, OnePixelIsOneRectangleToTheScreensEdges) {
  Changes c;
  c.Set(0, 0, 15);
  const auto found = c.Find();
  ASSERT_EQ(found.size(), 1u);
  ExpectRect(found[0], 0, 0, 1, 1);

  Changes corner;
  corner.Set(639, 479, 1);
  const auto at_corner = corner.Find();
  ASSERT_EQ(at_corner.size(), 1u);
  ExpectRect(at_corner[0], 639, 479, 1, 1);
}

TEST(FindChanges, NearRowsShareABandFarRowsDoNot) {
  Changes c;
  c.Set(100, 10, 15);  // a point ...
  c.Set(40, 14, 2);    // ... and another four rows down: one band
  for (int y = 400; y < 416; ++y) c.Set(520 + y % 3, y, 7);  // a text row of the panel, far away
  const auto found = c.Find();
  ASSERT_EQ(found.size(), 2u);
  ExpectRect(found[0], 40, 10, 61, 5);
  ExpectRect(found[1], 520, 400, 3, 16);
}

TEST(FindChanges, ManyScatteredChangesBecomeOneRectangle) {
  Changes c;
  for (int i = 0; i < 40; ++i) c.Set(100 + i * 7, 5 + i * 11, 9);
  const auto found = c.Find();
  ASSERT_EQ(found.size(), 1u);
  ExpectRect(found[0], 100, 5, 274, 430);
}

// ---- colours and zoom ----

// An SDL pixel format of its own, freed at the end.
struct Format {
  explicit Format(Uint32 name) : format(SDL_AllocFormat(name)) {}
  ~Format() { SDL_FreeFormat(format); }
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;
  SDL_PixelFormat* format;
};

Screen PatternScreen() {
  Screen screen;
  screen.mode = Screen::kGraphicsMode;
  for (int y = 0; y < Screen::kHeight; ++y) {
    for (int x = 0; x < Screen::kWidth; ++x) {
      screen.Pixel(x, y) = static_cast<uint8_t>((x * 3 + y * 5) % 16);
    }
  }
  screen.Pixel(639, 479) = 0x1C;  // only the low four bits name a colour
  return screen;
}

TEST(ScreenColours, ThePaletteInTheSurfacesFormatAndBlackInTextMode) {
  Screen screen;
  screen.mode = Screen::kGraphicsMode;
  screen.palette[3] = Rgb{1, 2, 3};
  const Format rgb888(SDL_PIXELFORMAT_RGB888);
  const auto colours = ScreenColours(screen, *rgb888.format);
  EXPECT_EQ(colours[0], 0x000000u);
  EXPECT_EQ(colours[1], 0x0000AAu);  // blue
  EXPECT_EQ(colours[3], 0x010203u);  // changed
  EXPECT_EQ(colours[6], 0xAA5500u);  // brown
  EXPECT_EQ(colours[15], 0xFFFFFFu);

  const Format rgb565(SDL_PIXELFORMAT_RGB565);
  const auto packed = ScreenColours(screen, *rgb565.format);
  EXPECT_EQ(packed[15], 0xFFFFu);
  EXPECT_EQ(packed[12], (0xFFu >> 3 << 11) | (0x55u >> 2 << 5) | (0x55u >> 3));  // light red

  screen.mode = Screen::kTextMode;
  for (const uint32_t c : ScreenColours(screen, *rgb888.format)) EXPECT_EQ(c, 0u);
}

// A target of pixels with room around the placed screen, filled with a
// marker that the zoom must leave wherever the screen does not reach.
struct Canvas {
  Canvas(int width_, int height_, int bytes_per_pixel_)
      : width(width_),
        height(height_),
        bytes_per_pixel(bytes_per_pixel_),
        pitch(width_ * bytes_per_pixel_ + 12),
        bytes(static_cast<size_t>(pitch) * height_, kMarker) {}
  PixelTarget Target() { return {bytes.data(), pitch, width, height, bytes_per_pixel}; }
  uint32_t At(int x, int y) const {
    uint32_t value = 0;
    std::memcpy(&value, &bytes[static_cast<size_t>(y) * pitch + x * bytes_per_pixel],
                static_cast<size_t>(bytes_per_pixel));
    return value;
  }
  static constexpr uint8_t kMarker = 0xA5;
  int width, height, bytes_per_pixel, pitch;
  std::vector<uint8_t> bytes;
};

uint32_t Marker(int bytes_per_pixel) {
  uint32_t value = 0;
  std::memset(&value, Canvas::kMarker, static_cast<size_t>(bytes_per_pixel));
  return value;
}

// Every pixel of the canvas against the block it belongs to, or the marker.
void ExpectZoomed(const Canvas& canvas, const Screen& screen,
                  const std::array<uint32_t, 16>& colours, const Placement& p,
                  const ScreenRect& rect) {
  const uint32_t mask =
      canvas.bytes_per_pixel == 4 ? 0xFFFFFFFFu : (1u << (8 * canvas.bytes_per_pixel)) - 1;
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      const int sx = x - p.x >= 0 ? (x - p.x) / p.scale : -1;
      const int sy = y - p.y >= 0 ? (y - p.y) / p.scale : -1;
      const bool inside =
          sx >= rect.x && sx < rect.x + rect.width && sy >= rect.y && sy < rect.y + rect.height;
      const uint32_t want =
          inside ? colours[screen.Pixel(sx, sy) & 15] & mask : Marker(canvas.bytes_per_pixel);
      ASSERT_EQ(canvas.At(x, y), want) << "at " << x << ", " << y << " scale " << p.scale;
    }
  }
}

TEST(ZoomScreen, EveryPixelABlockOfItsColourAndNothingElseTouched) {
  const Screen screen = PatternScreen();
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = 0x01020304u * (static_cast<uint32_t>(i) + 1);
  struct ZoomCase {
    int bytes_per_pixel, scale, x, y;
  };
  const ZoomCase cases[] = {{4, 1, 0, 0}, {4, 2, 7, 3}, {4, 3, 0, 1}, {2, 2, 5, 0},
                            {3, 2, 1, 2}, {3, 1, 0, 0}, {1, 3, 2, 2}};
  for (const ZoomCase& c : cases) {
    Canvas canvas(Screen::kWidth * c.scale + c.x + 9, Screen::kHeight * c.scale + c.y + 4,
                  c.bytes_per_pixel);
    const Placement p{c.scale, c.x, c.y};
    const ScreenRect all{0, 0, Screen::kWidth, Screen::kHeight};
    ZoomScreen(screen.pixels, colours, all, p, canvas.Target());
    ExpectZoomed(canvas, screen, colours, p, all);
  }
}

TEST(ZoomScreen, APartOnlyAndCutToASmallTarget) {
  const Screen screen = PatternScreen();
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i);

  Canvas part(1300, 970, 4);
  const Placement doubled{2, 10, 5};
  const ScreenRect rect{600, 470, 40, 10};  // reaches the screen's corner
  ZoomScreen(screen.pixels, colours, rect, doubled, part.Target());
  ExpectZoomed(part, screen, colours, doubled, rect);

  // A window smaller than the screen shows its middle.
  Canvas small(600, 400, 4);
  const Placement cut = PlaceScreen(600, 400);
  ZoomScreen(screen.pixels, colours, {0, 0, Screen::kWidth, Screen::kHeight}, cut, small.Target());
  for (int y = 0; y < small.height; y += 7) {
    for (int x = 0; x < small.width; x += 5) {
      ASSERT_EQ(small.At(x, y), colours[screen.Pixel(x + 20, y + 40) & 15]) << x << ", " << y;
    }
  }
}

// ---- the window, on the offscreen driver ----

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    video_ = true;
  }
  void TearDown() override {
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Pumps the window's events into display, as the platform does.
  static void Pump(Display& display) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) display.HandleEvent(event);
  }

  // The window's surface against the screen placed in it, on black.
  static void ExpectShows(const Display& display, const Screen& screen) {
    SDL_Surface* surface = SDL_GetWindowSurface(display.window());
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    const Placement p = PlaceScreen(surface->w, surface->h);
    const auto colours = ScreenColours(screen, *surface->format);
    const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
    for (int y = 0; y < surface->h; ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                            static_cast<ptrdiff_t>(y) * surface->pitch);
      for (int x = 0; x < surface->w; ++x) {
        const int sx = x - p.x >= 0 ? (x - p.x) / p.scale : -1;
        const int sy = y - p.y >= 0 ? (y - p.y) / p.scale : -1;
        const bool inside = sx >= 0 && sx < Screen::kWidth && sy >= 0 && sy < Screen::kHeight;
        ASSERT_EQ(row[x], inside ? colours[screen.Pixel(sx, sy) & 15] : black)
            << "at " << x << ", " << y;
      }
    }
  }

  bool video_ = false;
};

TEST_F(WindowTest, ShowsTheScreenThenOnlyWhatChangedSinceTheLastPresent) {
  Display display(2, false);
  Pump(display);
  Screen screen = PatternScreen();
  EXPECT_TRUE(display.NeedsPresent(&screen));
  EXPECT_TRUE(display.Present(&screen));
  EXPECT_FALSE(display.NeedsPresent(&screen));
  EXPECT_FALSE(display.Present(&screen));
  ExpectShows(display, screen);

  // A point, a text field and a corner change; every one must reach the window.
  screen.Pixel(250, 240) = 15;
  for (int y = 320; y < 336; ++y) {
    for (int x = 520; x < 600; ++x) screen.Pixel(x, y) = static_cast<uint8_t>((x + y) % 7);
  }
  screen.Pixel(639, 0) = 4;
  ++screen.change_count;
  EXPECT_TRUE(display.Present(&screen));
  ExpectShows(display, screen);

  // A palette change redraws everything that shows the colour.
  screen.palette[5] = Rgb{9, 8, 7};
  ++screen.change_count;
  EXPECT_TRUE(display.Present(&screen));
  ExpectShows(display, screen);

  screen.mode = Screen::kTextMode;
  ++screen.change_count;
  EXPECT_TRUE(display.Present(&screen));
  ExpectShows(display, screen);  // all black
}

TEST_F(WindowTest, AfterAResizeTheNewSurfaceIsLetterboxedAtTheLargestWholeFactor) {
  Display display(1, false);
  Screen screen = PatternScreen();
  display.Present(&screen);
  SDL_SetWindowSize(display.window(), 1400, 1000);
  Pump(display);
  EXPECT_TRUE(display.NeedsPresent(&screen));  // the resize alone asks for a repaint
  EXPECT_TRUE(display.Present(&screen));
  SDL_Surface* surface = SDL_GetWindowSurface(display.window());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->w, 1400);
  EXPECT_EQ(surface->h, 1000);
  ExpectShows(display, screen);  // scale 2 at (60, 20), black around

  screen.Pixel(0, 0) = 11;
  ++screen.change_count;
  display.Present(&screen);
  ExpectShows(display, screen);
}

}  // namespace
}  // namespace orbit::sdl
