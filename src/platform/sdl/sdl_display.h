// The window of the SDL backend: shows the console's 640 x 480 screen through
// a streaming texture, scaled by a whole factor with nearest-neighbour
// filtering and centred in the window (also when resized or in full screen).
// Presenting never waits for the display's refresh.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

#include "console/screen.h"

namespace orbit::sdl {

// The default zoom: the largest whole factor at which the window, with room
// for its frame and title bar, fits the usable desktop; at least 1.
int ChooseScale(int usable_width, int usable_height);

// The screen as the window shows it, 0xAARRGGBB per pixel: the palette's
// colours in graphics mode, black in text mode.
void ScreenToArgb(const Screen& screen, uint32_t* argb, int pitch_pixels);

// The largest window: 16 times the screen each way.
inline constexpr int kMaxWindowWidth = 16 * Screen::kWidth;
inline constexpr int kMaxWindowHeight = 16 * Screen::kHeight;

class Display {
 public:
  // Opens the window; throws std::runtime_error when it cannot. SDL's video
  // subsystem must be initialised.
  Display(int scale, bool fullscreen);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Copies the screen into the texture when its change count has moved on
  // since the last copy, then shows the texture if anything is new or the window
  // needs repainting. False when there was nothing to do.
  bool Present(const Screen* screen);

  // True when Present would have something to do.
  bool NeedsPresent(const Screen* screen) const {
    return repaint_ ||
           (screen != nullptr && (screen->change_count != shown_change_count_ || reupload_));
  }

  // Window events: exposure and resizing need a repaint.
  void HandleEvent(const SDL_Event& event);
  void ToggleFullscreen();

  Uint32 window_id() const { return window_id_; }
  int scale() const { return scale_; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 window_id_ = 0;
  int scale_ = 1;
  bool repaint_ = true;
  bool reupload_ = false;            // the texture lost its contents
  bool oversized_ = false;           // made larger than its largest size by another client
  uint64_t shown_change_count_ = 0;  // the screen's change count when last copied
};

}  // namespace orbit::sdl
