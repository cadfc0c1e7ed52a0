// The graphics and text console: one 640 x 480 screen that carries both the
// drawing and the text panel, world-to-pixel mapping, the keyboard, the clock
// and the random source. It sits on a Platform (console/platform.h).
//
// Errors are thrown as ConsoleError (console/console_error.h):
// "Illegal function call" for a mode other than 0 or 12, a viewport corner off
// the screen, a world window with equal corners, a cursor outside the 30 x 80
// grid; "Overflow" for a world point whose pixel lies outside -32768..32767.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "console/screen.h"

namespace orbit {

enum class Orientation {
  kScreen,     // y grows downward
  kCartesian,  // y grows upward
};

class Console {
 public:
  explicit Console(Platform& platform);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Graphics (12) or text (0). Switching clears the pixels and text cells,
  // sets the standard palette and text colour 15, puts the cursor at (1, 1),
  // the viewport on the whole screen and removes the world window. Asking for
  // the current mode does nothing at all.
  void SetGraphicsMode(int16_t mode);
  // Inclusive pixel rectangle, corners in any order, on the screen. Pixel
  // coordinates become relative to its top-left corner; a world window that
  // is set is rescaled to span the new viewport.
  void SetViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
  // Without a window, world coordinates are pixel coordinates (nearest
  // integer, halves to even).
  void SetWorldWindow(float x1, float y1, float x2, float y2, Orientation orientation);
  // Colours keep their low four bits, as on a four-plane display.
  void SetPixel(float x, float y, int16_t colour);
  int16_t ReadPixel(float x, float y);  // -1 outside the viewport
  void DrawBox(float x1, float y1, float x2, float y2, int16_t colour);
  // The viewport becomes colour 0; every text cell that overlaps it loses its
  // character (-1 in Screen::text), even where only part of the cell lies
  // inside. The cursor stays.
  void ClearViewport();

  // Text is clipped to the screen, not to the viewport. The cursor may stand
  // past column 80 (after a long text) or below row 30 (after a line end on
  // row 30); characters printed there are dropped, so nothing wraps or scrolls.
  void MoveCursor(int16_t row, int16_t column);
  void SetTextColour(int16_t colour);  // low four bits kept
  // Each byte is a CP437 code.
  void PrintText(std::string_view text, bool line_end);
  void PrintNumber(int16_t value, bool line_end);
  void PrintNumber(float value, bool line_end);
  void PrintFormatted(std::string_view picture, double value, bool line_end);

  // A key returned here is waiting until KeyHandled is called for it.
  std::string PollKey() {
    std::string key = platform_.PollKey(unhandled_keys_ > 0);
    if (!key.empty()) ++unhandled_keys_;
    return key;
  }
  void KeyHandled() {
    if (unhandled_keys_ > 0) --unhandled_keys_;
  }
  float Random();
  void SeedRandom(double value);
  float ClockSeconds();

  const Screen& screen() const { return screen_; }
  Platform& platform() { return platform_; }

 private:
  struct PixelPoint {
    int x, y;  // relative to the viewport's top-left corner
  };

  PixelPoint ToPixel(float x, float y) const;
  bool InViewport(PixelPoint p) const {
    return p.x >= 0 && p.y >= 0 && p.x <= viewport_right_ - viewport_left_ &&
           p.y <= viewport_bottom_ - viewport_top_;
  }
  void UpdateScale();
  void PutCharacter(uint8_t code);

  Platform& platform_;
  Screen screen_;

  int viewport_left_ = 0;
  int viewport_top_ = 0;
  int viewport_right_ = Screen::kWidth - 1;
  int viewport_bottom_ = Screen::kHeight - 1;

  bool has_window_ = false;
  Orientation orientation_ = Orientation::kScreen;
  float window_xmin_ = 0, window_xmax_ = 0, window_ymin_ = 0, window_ymax_ = 0;
  // Pixels per world unit, kept as double so that every point maps the same way.
  double x_pixels_per_unit_ = 1;
  double y_pixels_per_unit_ = 1;

  int cursor_row_ = 1;     // 1..31; 31 only after a line end on row 30
  int cursor_column_ = 1;  // 1..81; 81 once a row is full
  uint8_t text_colour_ = 15;

  uint32_t random_state_ = 327680;  // 24 bits

  // Keys polled and not yet handled: the orbit loop's key waits while the
  // point's notes sound, which poll again.
  int unhandled_keys_ = 0;

  // Every orbit point is read and then set twice (white, then its colour) at
  // the same world coordinates: the last mapping is kept so the three calls
  // convert once. Any change of viewport, window or mode forgets it.
  mutable bool cached_valid_ = false;
  mutable float cached_x_ = 0, cached_y_ = 0;
  mutable PixelPoint cached_point_{0, 0};
};

}  // namespace orbit
