// The graphics and text console: one 640 x 480 screen that carries both the
// drawing and the text panel, world-to-pixel mapping, the keyboard, the clock
// and the random source. It sits on a Platform (console/platform.h).
//
// Errors are thrown as ConsoleError (console/console_error.h):
// "Illegal function call" for a mode other than 0 or 12, a viewport corner off
// the screen, a world window with equal corners, a cursor outside the 30 x 80
// grid; "Overflow" for a world point whose pixel lies outside -32768..32767.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "console/point_arithmetic.h"
#include "console/screen.h"
#include "console/x87_math.h"

namespace orbit {

// Where a world point's pixel lies in the screen, or nowhere (outside the
// viewport): found once by Console::Locate for the three pixel operations of
// an orbit point.
struct PixelSpot {
  long offset;  // into Screen::pixels; -1 outside the viewport
  bool inside() const { return offset >= 0; }
};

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
  // Colours keep their low four bits, as on a four-plane display. Both run
  // for every orbit point and image, so they are inline here.
  void SetPixel(float x, float y, int16_t colour) { SetPixel(Locate(x, y), colour); }
  int16_t ReadPixel(float x, float y) const { return ReadPixel(Locate(x, y)); }  // -1 outside

  // The same for a pixel found once: plotting a point reads its pixel and
  // sets it twice. A spot holds until the viewport, the window or the mode
  // changes.
  template <class Arith = PointArithmetic>
  PixelSpot Locate(float x, float y) const {
    const int64_t px = Arith::Pixel([&]<class W>() { return ScaledX<W>(x); });
    const int64_t py = Arith::Pixel([&]<class W>() { return ScaledY<W>(y); });
    // One unsigned comparison an axis: negative coordinates wrap to beyond
    // any size, and inside the viewport is inside the 16-bit range, so the
    // overflow test is needed only outside it.
    if (static_cast<uint64_t>(px) <= viewport_width_ &&
        static_cast<uint64_t>(py) <= viewport_height_) [[likely]] {
      return {static_cast<long>(viewport_base_ + py * Screen::kWidth + px)};
    }
    return OutsideViewport(px, py);
  }
  int16_t ReadPixel(PixelSpot spot) const {
    return spot.inside() ? int16_t{screen_.pixels[static_cast<size_t>(spot.offset)]} : int16_t{-1};
  }
  void SetPixel(PixelSpot spot, int16_t colour) {
    if (!spot.inside()) return;
    screen_.pixels[static_cast<size_t>(spot.offset)] = static_cast<uint8_t>(colour & 15);
    ++screen_.change_count;
  }
  // White, then the colour: a point shown with nothing in between, as one
  // change of the screen. (The white is stored all the same.)
  void FlashPixel(PixelSpot spot, int16_t colour) {
    if (!spot.inside()) return;
    uint8_t& pixel = screen_.pixels[static_cast<size_t>(spot.offset)];
    *static_cast<volatile uint8_t*>(&pixel) = kWhite;
    pixel = static_cast<uint8_t>(colour & 15);
    ++screen_.change_count;
  }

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
  Key PollKey() {
    const Key key = platform_.PollKey(unhandled_keys_ > 0);
    if (!key.empty()) [[unlikely]]
      ++unhandled_keys_;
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
  static constexpr uint8_t kWhite = 15;

  struct PixelPoint {
    int x, y;  // relative to the viewport's top-left corner
  };

  // Nearest integer, halves to even, by one x87 store; "Overflow" outside
  // the 16-bit range (NaN and infinities included).
  static int RoundToPixel(long double value) {
    const int64_t rounded = X87RoundToInt64(value);
    if (rounded < -32768 || rounded > 32767) ThrowOverflow();
    return static_cast<int>(rounded);
  }
  [[noreturn]] static void ThrowOverflow();
  // Locate's answer for a pixel outside the viewport: "Overflow" outside the
  // 16-bit range, else no spot.
  [[gnu::cold]] static PixelSpot OutsideViewport(int64_t px, int64_t py);

  // The world point's pixel. One formula serves every mapping: without a
  // window the origin is 0 and the scales 1, which leaves the coordinate
  // itself; a Cartesian window counts y down from its top with a negated
  // scale, which gives the same products as (top - y) * scale.
  PixelPoint ToPixel(float x, float y) const {
    return {RoundToPixel(ScaledX(x)), RoundToPixel(ScaledY(y))};
  }
  // The scales enter as doubles, exact in either type.
  template <class W = long double>
  W ScaledX(float x) const {
    return (W(x) - x_origin_) * x_scale_;
  }
  template <class W = long double>
  W ScaledY(float y) const {
    return (W(y) - y_origin_) * y_scale_;
  }
  void UpdateScale();
  void PutCharacter(uint8_t code);

  // A change of the screen other than a pixel set (SetPixel, FlashPixel),
  // which count themselves.
  void NoteOtherChange() {
    ++screen_.change_count;
    ++other_changes_;
  }
  // Pixels set since the last look may lie in any cell of the viewport, so
  // those cells no longer surely show their glyphs. Looked at before every
  // character and before the viewport changes.
  void CatchUpWithPixelSets();
  // The text cells that overlap the pixels (left, top)-(right, bottom),
  // clipped to the screen, no longer surely show their glyphs.
  void ForgetGlyphsIn(int left, int top, int right, int bottom);

  Platform& platform_;
  Screen screen_;

  int viewport_left_ = 0;
  int viewport_top_ = 0;
  int viewport_right_ = Screen::kWidth - 1;
  int viewport_bottom_ = Screen::kHeight - 1;
  // The same for the per-point path: the last pixel's coordinates relative
  // to the top-left corner, and where that corner lies in screen_.pixels.
  unsigned viewport_width_ = Screen::kWidth - 1;
  unsigned viewport_height_ = Screen::kHeight - 1;
  uint32_t viewport_base_ = 0;  // never negative: Locate's spots inside need no sign test

  bool has_window_ = false;
  Orientation orientation_ = Orientation::kScreen;
  float window_xmin_ = 0, window_xmax_ = 0, window_ymin_ = 0, window_ymax_ = 0;
  // What ToPixel and Locate use, set with the window: the world point at
  // pixel 0 (a single) and the scales (pixels per world unit, rounded to
  // double so that every point maps the same way), negated on y for a
  // Cartesian window. The products are formed in extended precision; kept
  // as a single and doubles, they enter it as memory operands of the x87.
  float x_origin_ = 0, y_origin_ = 0;
  double x_scale_ = 1, y_scale_ = 1;

  int cursor_row_ = 1;     // 1..31; 31 only after a line end on row 30
  int cursor_column_ = 1;  // 1..81; 81 once a row is full
  uint8_t text_colour_ = 15;

  uint32_t random_state_ = 327680;  // 24 bits

  // The colour in which each text cell still shows the glyph of its
  // character (Screen::text), or kGlyphNotShown where that is not sure:
  // printing the same character in the same colour again then changes
  // nothing and is left out. The redraw prints the whole panel again, mostly
  // unchanged, and every sounded point its coordinates.
  static constexpr uint8_t kGlyphNotShown = 0xFF;
  std::array<uint8_t, Screen::kRows * Screen::kColumns> glyph_colour_;
  uint64_t other_changes_ = 0;    // changes of the screen that were not pixel sets
  uint64_t pixel_sets_seen_ = 0;  // change_count - other_changes_ at the last look

  // Keys polled and not yet handled: the orbit loop's key waits while the
  // point's notes sound, which poll again.
  int unhandled_keys_ = 0;
};

}  // namespace orbit
