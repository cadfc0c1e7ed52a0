// The window of the SDL backend: shows the console's 640 x 480 screen
// scaled by a whole factor with nearest-neighbour zoom and centred on black
// (also when resized or in full screen). On X11 the server zooms
// (x11_presenter.h) and the program holds no picture of the window;
// elsewhere the screen is zoomed into the window's own surface. No renderer
// and no OpenGL: under a software GL driver those cost milliseconds of CPU,
// dozens of threads and tens of megabytes for what is a plain copy. Only the
// parts of the screen that changed since the last present are converted and
// sent. Presenting never waits for the display's refresh.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/screen.h"

namespace orbit::sdl {

// The default zoom: the largest whole factor at which the window, with room
// for its frame and title bar, fits the usable desktop; at least 1.
int ChooseScale(int usable_width, int usable_height);

// Where the screen lies in a surface: the largest whole factor at which it
// fits (at least 1) and the top-left corner that centres it. In a surface
// smaller than the screen the corner is negative and the edges are cut off.
struct Placement {
  int scale;
  int x;
  int y;
};
Placement PlaceScreen(int surface_width, int surface_height);

// A rectangle in screen pixels.
struct ScreenRect {
  int x;
  int y;
  int width;
  int height;
};

using ScreenPixels = std::array<uint8_t, Screen::kWidth * Screen::kHeight>;

// The parts of now that differ from before, as bands of rows each with the
// columns from its first to its last change. Rows a few apart share a band;
// beyond a handful of bands one rectangle around all changes is cheaper to
// send. Replaces what changes held.
void FindChanges(const ScreenPixels& before, const ScreenPixels& now,
                 std::vector<ScreenRect>& changes);

// The 16 pixel values the screen's colour indices stand for in format: the
// palette in graphics mode, black everywhere in text mode.
std::array<uint32_t, 16> ScreenColours(const Screen& screen, const SDL_PixelFormat& format);

// Pixels of a surface as the zoom writes them.
struct PixelTarget {
  uint8_t* pixels;
  int pitch_bytes;
  int width;
  int height;
  int bytes_per_pixel;  // 1 to 4
};

// Writes rect of the screen into target, every pixel as a scale x scale block
// of colours[index & 15] at its place, cut to the target's edges.
void ZoomScreen(const ScreenPixels& pixels, const std::array<uint32_t, 16>& colours,
                const ScreenRect& rect, const Placement& placement, const PixelTarget& target);

// The largest window: 16 times the screen each way.
inline constexpr int kMaxWindowWidth = 16 * Screen::kWidth;
inline constexpr int kMaxWindowHeight = 16 * Screen::kHeight;

class X11Presenter;

class Display {
 public:
  // Opens the window under title (UTF-8); throws std::runtime_error when it
  // cannot. SDL's video subsystem must be initialised.
  Display(int scale, bool fullscreen, const std::string& title = "orbit-music");
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Shows what changed of the screen since the last present (its change
  // count has moved on), or all of it when the window needs repainting.
  // False when there was nothing to do.
  bool Present(const Screen* screen);

  // True when Present would have something to do.
  bool NeedsPresent(const Screen* screen) const {
    return !oversized_ &&
           (repaint_ || (screen != nullptr && screen->change_count != shown_change_count_));
  }

  // Window events: exposure and resizing need a repaint.
  void HandleEvent(const SDL_Event& event);
  void ToggleFullscreen();

  Uint32 window_id() const { return window_id_; }
  SDL_Window* window() const { return window_; }

 private:
  // Redraws the whole surface: black around the zoomed screen.
  void PaintAll(SDL_Surface& surface, const Screen& screen, const Placement& placement);
  // Draws and sends the parts that differ from what is shown.
  void PaintChanges(SDL_Surface& surface, const Screen& screen, const Placement& placement);
  // The same with the X server zooming: only the changed screen pixels are sent.
  void PresentOnServer(const Screen* screen, const Placement& placement, int width, int height);
  // Whether the next present must draw the whole window, not only the changed
  // pixels: something besides the screen's pixels moved since the last
  // (surface null: the server shows the window).
  bool MustRedrawAll(const Screen* screen, const SDL_Surface* surface, int width, int height) const;
  // Notes that rect of the screen's pixels is what the window shows now.
  void RememberShownPixels(const Screen& screen, const ScreenRect& rect);
  // Notes what the window shows now (surface null: the server shows it), so
  // that the next present sends only what differs.
  void RememberShown(const Screen* screen, SDL_Surface* surface, int width, int height);

  SDL_Window* window_ = nullptr;
  Uint32 window_id_ = 0;
  std::unique_ptr<X11Presenter> server_;  // null where the window's surface is drawn on
  bool repaint_ = true;
  bool oversized_ = false;           // made larger than its largest size by another client
  uint64_t shown_change_count_ = 0;  // the screen's change count when last shown

  // What the window shows, to find what changed: the screen it was drawn
  // from, its pixels, mode and palette, and the surface it went to.
  const Screen* shown_screen_ = nullptr;
  ScreenPixels shown_pixels_{};
  int16_t shown_mode_ = -1;
  std::array<Rgb, 16> shown_palette_{};
  SDL_Surface* shown_surface_ = nullptr;
  int shown_width_ = 0;
  int shown_height_ = 0;
  std::vector<ScreenRect> changes_;
  std::vector<SDL_Rect> update_rects_;
};

}  // namespace orbit::sdl
