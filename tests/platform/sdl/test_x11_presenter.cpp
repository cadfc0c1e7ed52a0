// The window on a real X server (a private Xvfb, see x11_window_tests.sh),
// where the server zooms the screen: what the window itself holds, read back
// from the server, after full and partial presents at scales 1 to 3, after a
// resize and in text mode; and the server's zoom by the factor the presenter
// gives it, at both ends of the widest zoomed screen of every scale.
#include <gtest/gtest.h>

// After gtest: Xlib, which SDL_syswm.h includes too, defines macros (None,
// Bool, Status) that clash with it.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <cstdint>
#include <cstdlib>

#include "platform/sdl/sdl_display.h"
#include "platform/sdl/x11_presenter.h"

namespace orbit::sdl {
namespace {

TEST(ServerZoom, TheFactorIsOneOverTheScaleRoundedAndExactUpToTheLargestWindow) {
  const struct {
    int scale;
    int32_t factor;
  } cases[] = {{1, 65536}, {2, 32768}, {3, 21845}, {6, 10923}, {7, 9362}, {16, 4096}};
  for (const auto& c : cases) EXPECT_EQ(ServerZoomFactor(c.scale), c.factor) << c.scale;
  for (int scale = 1; scale <= 16; ++scale) EXPECT_TRUE(ServerZoomsExactly(scale)) << scale;
  // Far past the largest window the rounding error adds up beyond a block.
  EXPECT_FALSE(ServerZoomsExactly(0));
  EXPECT_FALSE(ServerZoomsExactly(100));
}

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

class X11WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("ORBIT_TEST_X11") == nullptr) {
      GTEST_SKIP() << "needs the X server of x11_window_tests.sh";
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    video_ = true;
  }
  void TearDown() override {
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  static void Pump(Display& display) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) display.HandleEvent(event);
  }

  static SDL_SysWMinfo Info(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info));
    return info;
  }

  // What the server holds in the window, against the screen placed in it on
  // black; no picture of the window is kept on the program's side.
  static void ExpectShows(const Display& display, const Screen& screen) {
    ExpectWindowShows(display.window(), screen);
  }
  static void ExpectWindowShows(SDL_Window* window, const Screen& screen) {
    const SDL_SysWMinfo info = Info(window);
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes), 0);
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0,
                              static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    SDL_PixelFormat* format = SDL_AllocFormat(SDL_GetWindowPixelFormat(window));
    const Placement p = PlaceScreen(attributes.width, attributes.height);
    const auto colours = ScreenColours(screen, *format);
    const uint32_t black = SDL_MapRGB(format, 0, 0, 0);
    SDL_FreeFormat(format);
    int wrong = 0;
    for (int y = 0; y < attributes.height && wrong < 5; ++y) {
      for (int x = 0; x < attributes.width && wrong < 5; ++x) {
        const int sx = x - p.x >= 0 ? (x - p.x) / p.scale : -1;
        const int sy = y - p.y >= 0 ? (y - p.y) / p.scale : -1;
        const bool inside = sx >= 0 && sx < Screen::kWidth && sy >= 0 && sy < Screen::kHeight;
        const uint32_t want = inside ? colours[screen.Pixel(sx, sy) & 15] : black;
        const auto got = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        if (got != (want & 0xFFFFFF)) {
          ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << got << " not " << want;
          ++wrong;
        }
      }
    }
    XDestroyImage(image);
  }

  bool video_ = false;
};

TEST_F(X11WindowTest, ShowsTheScreenThenWhatChangedAtEveryScale) {
  for (int scale = 1; scale <= 3; ++scale) {
    SCOPED_TRACE(scale);
    Display display(scale, false);
    Pump(display);
    Screen screen = PatternScreen();
    EXPECT_TRUE(display.Present(&screen));
    EXPECT_FALSE(display.NeedsPresent(&screen));
    ExpectShows(display, screen);

    // A point, a text field and the corners change; every one must reach the window.
    screen.Pixel(250, 240) = 15;
    for (int y = 320; y < 336; ++y) {
      for (int x = 520; x < 600; ++x) screen.Pixel(x, y) = static_cast<uint8_t>((x + y) % 7);
    }
    screen.Pixel(639, 0) = 4;
    screen.Pixel(0, 479) = 9;
    ++screen.change_count;
    EXPECT_TRUE(display.Present(&screen));
    ExpectShows(display, screen);

    // Scattered changes all over, sent as one rectangle around them.
    for (int y = 3; y < Screen::kHeight; y += 29) screen.Pixel((y * 7) % 640, y) = 1;
    ++screen.change_count;
    EXPECT_TRUE(display.Present(&screen));
    ExpectShows(display, screen);

    screen.palette[5] = Rgb{9, 8, 7};
    ++screen.change_count;
    EXPECT_TRUE(display.Present(&screen));
    ExpectShows(display, screen);

    screen.mode = Screen::kTextMode;
    ++screen.change_count;
    EXPECT_TRUE(display.Present(&screen));
    ExpectShows(display, screen);  // all black
  }
}

TEST_F(X11WindowTest, AfterAResizeTheWindowIsLetterboxedAtTheLargestWholeFactor) {
  Display display(1, false);
  Screen screen = PatternScreen();
  display.Present(&screen);
  // Wholly on the server's screen, whose pixels alone it keeps and gives back.
  SDL_SetWindowPosition(display.window(), 0, 0);
  SDL_SetWindowSize(display.window(), 1400, 1000);
  const SDL_SysWMinfo info = Info(display.window());
  XSync(info.info.x11.display, False);
  Pump(display);
  EXPECT_TRUE(display.NeedsPresent(&screen));
  EXPECT_TRUE(display.Present(&screen));
  ExpectShows(display, screen);  // scale 2 at (60, 20), black around

  screen.Pixel(0, 0) = 11;
  screen.Pixel(639, 479) = 2;
  ++screen.change_count;
  EXPECT_TRUE(display.Present(&screen));
  ExpectShows(display, screen);

  // Back to a plain scale 3 window: the black of the letterbox is gone.
  SDL_SetWindowSize(display.window(), 1920, 1440);
  XSync(info.info.x11.display, False);
  Pump(display);
  EXPECT_TRUE(display.Present(&screen));
  ExpectShows(display, screen);
}

// The pixels reach the server through a shared image where it can attach
// one, else through the socket in strips: the window shows the same.
TEST_F(X11WindowTest, ThePresenterSendsTheSameThroughSharedMemoryOrTheSocket) {
  for (const bool through_socket : {false, true}) {
    SCOPED_TRACE(through_socket ? "socket" : "shared");
    SDL_Window* window = SDL_CreateWindow("presenter", 0, 0, 1400, 1000, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
      auto presenter = X11Presenter::Create(window, through_socket);
      ASSERT_NE(presenter, nullptr);
      const Placement placement = PlaceScreen(1400, 1000);
      Screen screen = PatternScreen();
      const auto colours = ScreenColours(screen, presenter->format());
      const ScreenRect whole{0, 0, Screen::kWidth, Screen::kHeight};
      presenter->FillBlackAround(placement, 1400, 1000);
      presenter->Send(screen.pixels, colours, whole);
      presenter->Show(whole, placement);
      presenter->Finish();
      ExpectWindowShows(window, screen);

      // Two parts, one of them more than a strip of the socket's way.
      const ScreenRect parts[] = {{5, 7, 3, 2}, {600, 10, 40, 460}};
      for (const ScreenRect& part : parts) {
        for (int y = part.y; y < part.y + part.height; ++y) {
          for (int x = part.x; x < part.x + part.width; ++x) screen.Pixel(x, y) = 14;
        }
        presenter->Send(screen.pixels, colours, part);
        presenter->Show(part, placement);
      }
      presenter->Finish();
      ExpectWindowShows(window, screen);
    }
    SDL_DestroyWindow(window);
  }
}

// The server's nearest-neighbour zoom by ServerZoomFactor, without a window:
// a picture whose every pixel value names its own place, zoomed into a small
// target at the start, the middle and the far corner of the zoomed screen.
// Every target pixel must come from the screen pixel whose block it lies in.
TEST_F(X11WindowTest, TheServersZoomPutsEveryPixelInItsOwnBlockAtEveryScale) {
  SDL_Window* window = SDL_CreateWindow("zoom", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  const SDL_SysWMinfo info = Info(window);
  ::Display* x = info.info.x11.display;
  const ::Window root = DefaultRootWindow(x);
  XRenderPictFormat* format = XRenderFindStandardFormat(x, PictStandardRGB24);
  ASSERT_NE(format, nullptr);

  const Pixmap source = XCreatePixmap(x, root, Screen::kWidth, Screen::kHeight, 24);
  GC gc = XCreateGC(x, source, 0, nullptr);
  XImage* named = XCreateImage(x, DefaultVisual(x, DefaultScreen(x)), 24, ZPixmap, 0, nullptr,
                               Screen::kWidth, Screen::kHeight, 32, 0);
  ASSERT_NE(named, nullptr);
  named->data =
      static_cast<char*>(std::malloc(static_cast<size_t>(named->bytes_per_line) * Screen::kHeight));
  for (int y = 0; y < Screen::kHeight; ++y) {
    for (int sx = 0; sx < Screen::kWidth; ++sx) {
      XPutPixel(named, sx, y, static_cast<unsigned long>(y * Screen::kWidth + sx));
    }
  }
  XPutImage(x, source, gc, named, 0, 0, 0, 0, Screen::kWidth, Screen::kHeight);
  XDestroyImage(named);
  const Picture source_picture = XRenderCreatePicture(x, source, format, 0, nullptr);
  char nearest[] = FilterNearest;
  XRenderSetPictureFilter(x, source_picture, nearest, nullptr, 0);

  constexpr int kSide = 64;
  const Pixmap target = XCreatePixmap(x, root, kSide, kSide, 24);
  const Picture target_picture = XRenderCreatePicture(x, target, format, 0, nullptr);
  for (int scale = 1; scale <= 16; ++scale) {
    SCOPED_TRACE(scale);
    const XFixed factor = ServerZoomFactor(scale);
    XTransform transform{{{factor, 0, 0}, {0, factor, 0}, {0, 0, 65536}}};
    XRenderSetPictureTransform(x, source_picture, &transform);
    const int far_x = Screen::kWidth * scale - kSide, far_y = Screen::kHeight * scale - kSide;
    const int corners[][2] = {{0, 0}, {far_x / 2, far_y / 2}, {far_x, far_y}};
    for (const auto& corner : corners) {
      XRenderComposite(x, PictOpSrc, source_picture, 0, target_picture, corner[0], corner[1], 0, 0,
                       0, 0, kSide, kSide);
      XImage* got = XGetImage(x, target, 0, 0, kSide, kSide, AllPlanes, ZPixmap);
      ASSERT_NE(got, nullptr);
      int wrong = 0;
      for (int ty = 0; ty < kSide && wrong < 3; ++ty) {
        for (int tx = 0; tx < kSide && wrong < 3; ++tx) {
          const int zx = corner[0] + tx, zy = corner[1] + ty;
          const unsigned long want =
              static_cast<unsigned long>((zy / scale) * Screen::kWidth + zx / scale);
          const unsigned long value = XGetPixel(got, tx, ty) & 0xFFFFFF;
          if (value != want) {
            ADD_FAILURE() << "zoomed pixel " << zx << ", " << zy << " came from "
                          << value % Screen::kWidth << ", " << value / Screen::kWidth;
            ++wrong;
          }
        }
      }
      XDestroyImage(got);
    }
  }
  XRenderFreePicture(x, target_picture);
  XFreePixmap(x, target);
  XRenderFreePicture(x, source_picture);
  XFreeGC(x, gc);
  XFreePixmap(x, source);
  SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace orbit::sdl
