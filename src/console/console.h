// The graphics and text console: one 640 x 480 screen that carries both the
// drawing and the text panel, world-to-pixel mapping, the keyboard, the clock
// and the random source. It sits on a Platform (platform/platform.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "platform/platform.h"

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

  // Graphics (12) or text (0). Switching clears the screen and text cells and
  // resets palette and text colour; asking for the current mode does nothing.
  void SetGraphicsMode(int16_t mode);
  void SetViewport(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
  void SetWorldWindow(float x1, float y1, float x2, float y2, Orientation orientation);
  void SetPixel(float x, float y, int16_t colour);
  int16_t ReadPixel(float x, float y);  // -1 outside the viewport
  void DrawBox(float x1, float y1, float x2, float y2, int16_t colour);
  void ClearViewport();

  void MoveCursor(int16_t row, int16_t column);
  void SetTextColour(int16_t colour);
  void PrintText(std::string_view text, bool line_end);
  void PrintNumber(int16_t value, bool line_end);
  void PrintNumber(float value, bool line_end);
  void PrintFormatted(std::string_view picture, double value, bool line_end);

  std::string PollKey() { return platform_.PollKey(); }
  float Random();
  void SeedRandom(double value);
  float ClockSeconds();

  const Screen& screen() const { return screen_; }
  Platform& platform() { return platform_; }

 private:
  Platform& platform_;
  Screen screen_;
  // (implementation state: viewport, world window, cursor, colours, random seed)
};

}  // namespace orbit
