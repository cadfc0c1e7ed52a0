// Shows the 640 x 480 screen in an X11 window with the zoom done by the X
// server: the screen is kept at its own size in a pixmap on the server, and
// the RENDER extension draws it into the window scaled with nearest-neighbour
// sampling. The program's side holds no picture of the window, only one of
// the screen at its own size: at scale 3 SDL's window surface is a
// 1920 x 1440 shared image of 10.8 MB, where this shares a 640 x 480 one of
// 1.2 MB with a local server (a server elsewhere gets the pixels through the
// socket, 64 kB at a time). Each present sends only the changed pixels, once
// each, at the screen's own size (a ninth of the bytes at scale 3).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sdl/sdl_display.h"

namespace orbit::sdl {

// The scale factor as the RENDER transform takes it: 1 / scale in 16.16
// fixed point, rounded to nearest.
int32_t ServerZoomFactor(int scale);

// True when the server's nearest-neighbour zoom by ServerZoomFactor(scale)
// puts every window pixel of a screen drawn at that scale in the block of
// its own screen pixel: the factor's rounding error, summed over the widest
// zoomed screen, stays inside half a screen pixel's margin.
bool ServerZoomsExactly(int scale);

class X11Presenter {
 public:
  // Null when window is not on X11, the server has no RENDER, or its
  // visual is not a plain 24-bit true- or direct-colour one with 32-bit pixels: the
  // window's surface is used then.
  // With through_socket, never a shared image (as for a server elsewhere).
  static std::unique_ptr<X11Presenter> Create(SDL_Window* window, bool through_socket = false);
  ~X11Presenter();
  X11Presenter(const X11Presenter&) = delete;
  X11Presenter& operator=(const X11Presenter&) = delete;

  // The window's pixel format, for the screen's colours.
  const SDL_PixelFormat& format() const { return *format_; }

  // Paints the whole window black.
  void FillBlack(int window_width, int window_height);
  // Paints black what lies outside the placed screen.
  void FillBlackAround(const Placement& placement, int window_width, int window_height);
  // Sends rect of the screen, through colours, to the server's copy.
  void Send(const ScreenPixels& pixels, const std::array<uint32_t, 16>& colours,
            const ScreenRect& rect);
  // Draws rect of the server's copy into the window, zoomed and placed.
  // The scale must be one ServerZoomsExactly accepts.
  void Show(const ScreenRect& rect, const Placement& placement);
  // Waits until the server has drawn everything asked of it, so that a
  // present's time includes the server's work, as the window surface's does.
  void Finish();

 private:
  struct Resources;
  X11Presenter(std::unique_ptr<Resources> resources, SDL_PixelFormat* format);
  static void AttachShared(Resources& x);
  void UseScale(int scale);

  static constexpr size_t kStripPixels = 16 * 1024;

  std::unique_ptr<Resources> x_;
  SDL_PixelFormat* format_;
  int transform_scale_ = 0;
  // Without a shared image: 64 kB of pixels at a time on their way to the server.
  std::vector<uint32_t> strip_;
};

}  // namespace orbit::sdl
