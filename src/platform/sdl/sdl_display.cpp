#include "platform/sdl/sdl_display.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/sdl/x11_presenter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orbit::sdl {
namespace {

// Room left around the window for its frame and title bar.
constexpr int kFrameWidth = 32;
constexpr int kFrameHeight = 48;

// Changed rows up to this many apart go into one band: sending the rows in
// between costs less than another request to the display.
constexpr int kBandGap = 8;
// More bands than this become one rectangle around all of them.
constexpr size_t kMostBands = 16;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + SDL_GetError());
}

bool SamePalette(const std::array<Rgb, 16>& a, const std::array<Rgb, 16>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), [](const Rgb& p, const Rgb& q) {
    return p.r == q.r && p.g == q.g && p.b == q.b;
  });
}

int FloorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int CeilDiv(int a, int b) {
  return -FloorDiv(-a, b);
}

#if defined(__SSE2__)
void StorePast(uint32_t* at, uint32_t value) {
  _mm_stream_si32(reinterpret_cast<int*>(at), static_cast<int>(value));
}
// The streaming stores are seen by the display server only after this.
void FinishStores() {
  _mm_sfence();
}
#else
void StorePast(uint32_t* at, uint32_t value) {
  *at = value;
}
void FinishStores() {}
#endif

// One row of the rect, zoomed across: count source pixels from source into
// scale copies each of the pixel type.
template <class Pixel>
void ZoomRow(const uint8_t* source, int count, int scale, const std::array<uint32_t, 16>& colours,
             uint8_t* target) {
  Pixel* out = reinterpret_cast<Pixel*>(target);
  for (int i = 0; i < count; ++i) {
    const Pixel value = static_cast<Pixel>(colours[source[i] & 15]);
    for (int k = 0; k < scale; ++k) *out++ = value;
  }
}

// The same for 32-bit pixels at a fixed scale, the usual case, which the
// compiler turns into straight stores. A large part of the screen (the
// drawing with the music off changes most of it between two presents) is
// written with streaming stores, which go to memory past the caches: a
// present at scale 2 writes 4 MB that the program never reads again, and
// through the caches they would push out the screen and the code of the
// drawing, which then runs slower for a while after every present. A small
// part (what a note changes) is cheaper through the caches.
template <int kScale, bool kPastCaches>
void ZoomRow32(const uint8_t* source, int count, const std::array<uint32_t, 16>& colours,
               uint8_t* target) {
  uint32_t* out = reinterpret_cast<uint32_t*>(target);
  for (int i = 0; i < count; ++i) {
    const uint32_t value = colours[source[i] & 15];
    for (int k = 0; k < kScale; ++k) {
      if constexpr (kPastCaches) {
        StorePast(out + k, value);
      } else {
        out[k] = value;
      }
    }
    out += kScale;
  }
}

// From this many bytes written on, a zoom goes past the caches (half of a
// core's second-level cache, where the drawing's working set lives).
constexpr size_t kBytesPastCaches = 256 * 1024;

template <bool kPastCaches>
void ZoomLine32(const uint8_t* source, int count, int scale,
                const std::array<uint32_t, 16>& colours, uint8_t* target) {
  if (scale == 1) {
    ZoomRow32<1, kPastCaches>(source, count, colours, target);
  } else if (scale == 2) {
    ZoomRow32<2, kPastCaches>(source, count, colours, target);
  } else {
    ZoomRow32<3, kPastCaches>(source, count, colours, target);
  }
}

// Three bytes a pixel, in the order of the value's bytes in memory.
void ZoomRow24(const uint8_t* source, int count, int scale, const std::array<uint32_t, 16>& colours,
               uint8_t* target) {
  // The value's three low-order bytes, wherever this machine keeps them.
  constexpr int first = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0 : 1;
  for (int i = 0; i < count; ++i) {
    uint8_t bytes[4];
    std::memcpy(bytes, &colours[source[i] & 15], sizeof bytes);
    for (int k = 0; k < scale; ++k) {
      std::memcpy(target, bytes + first, 3);
      target += 3;
    }
  }
}

// Locks a surface that needs it for as long as the object lives.
class SurfaceLock {
 public:
  explicit SurfaceLock(SDL_Surface& surface) : surface_(surface) {
    locked_ = SDL_MUSTLOCK(&surface_) && SDL_LockSurface(&surface_) == 0;
    usable_ = !SDL_MUSTLOCK(&surface_) || locked_;
  }
  ~SurfaceLock() {
    if (locked_) SDL_UnlockSurface(&surface_);
  }
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;
  bool usable() const { return usable_; }

 private:
  SDL_Surface& surface_;
  bool locked_ = false;
  bool usable_ = false;
};

PixelTarget TargetOf(SDL_Surface& surface) {
  return {static_cast<uint8_t*>(surface.pixels), surface.pitch, surface.w, surface.h,
          surface.format->BytesPerPixel};
}

}  // namespace

int ChooseScale(int usable_width, int usable_height) {
  const int across = (usable_width - kFrameWidth) / Screen::kWidth;
  const int down = (usable_height - kFrameHeight) / Screen::kHeight;
  return std::max(1, std::min(across, down));
}

Placement PlaceScreen(int surface_width, int surface_height) {
  const int scale =
      std::max(1, std::min(surface_width / Screen::kWidth, surface_height / Screen::kHeight));
  return {scale, (surface_width - Screen::kWidth * scale) / 2,
          (surface_height - Screen::kHeight * scale) / 2};
}

void FindChanges(const ScreenPixels& before, const ScreenPixels& now,
                 std::vector<ScreenRect>& changes) {
  changes.clear();
  int band_first_row = -1, band_last_row = -1, band_left = 0, band_right = 0;
  auto close_band = [&] {
    if (band_first_row < 0) return;
    changes.push_back({band_left, band_first_row, band_right - band_left + 1,
                       band_last_row - band_first_row + 1});
    band_first_row = -1;
  };
  for (int y = 0; y < Screen::kHeight; ++y) {
    const uint8_t* old_row = &before[static_cast<size_t>(y) * Screen::kWidth];
    const uint8_t* new_row = &now[static_cast<size_t>(y) * Screen::kWidth];
    if (std::memcmp(old_row, new_row, Screen::kWidth) == 0) continue;
    int left = 0;
    while (old_row[left] == new_row[left]) ++left;
    int right = Screen::kWidth - 1;
    while (old_row[right] == new_row[right]) --right;
    if (band_first_row >= 0 && y - band_last_row <= kBandGap) {
      band_left = std::min(band_left, left);
      band_right = std::max(band_right, right);
    } else {
      close_band();
      band_first_row = y;
      band_left = left;
      band_right = right;
    }
    band_last_row = y;
  }
  close_band();
  if (changes.size() <= kMostBands) return;
  ScreenRect all = changes.front();
  int right = all.x + all.width, bottom = all.y + all.height;
  for (const ScreenRect& rect : changes) {
    all.x = std::min(all.x, rect.x);
    right = std::max(right, rect.x + rect.width);
    bottom = std::max(bottom, rect.y + rect.height);
  }
  all.width = right - all.x;
  all.height = bottom - all.y;
  changes.assign(1, all);
}

std::array<uint32_t, 16> ScreenColours(const Screen& screen, const SDL_PixelFormat& format) {
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < colours.size(); ++i) {
    const Rgb c = screen.mode == Screen::kGraphicsMode ? screen.palette[i] : Rgb{0, 0, 0};
    colours[i] = SDL_MapRGB(&format, c.r, c.g, c.b);
  }
  return colours;
}

void ZoomScreen(const ScreenPixels& pixels, const std::array<uint32_t, 16>& colours,
                const ScreenRect& rect, const Placement& placement, const PixelTarget& target) {
  const int scale = placement.scale;
  // The source pixels whose blocks lie wholly inside the target. A block is
  // cut only in a target smaller than the screen, where the scale is 1.
  const int first_column = std::max(rect.x, CeilDiv(-placement.x, scale));
  const int end_column = std::min(rect.x + rect.width, FloorDiv(target.width - placement.x, scale));
  const int first_row = std::max(rect.y, CeilDiv(-placement.y, scale));
  const int end_row = std::min(rect.y + rect.height, FloorDiv(target.height - placement.y, scale));
  if (first_column >= end_column || first_row >= end_row) return;
  const int count = end_column - first_column;
  const size_t row_bytes = static_cast<size_t>(count) * scale * target.bytes_per_pixel;
  const bool past_caches =
      row_bytes * static_cast<size_t>(scale) * static_cast<size_t>(end_row - first_row) >=
      kBytesPastCaches;
  for (int y = first_row; y < end_row; ++y) {
    const uint8_t* source = &pixels[static_cast<size_t>(y) * Screen::kWidth + first_column];
    uint8_t* first_line =
        target.pixels + static_cast<ptrdiff_t>(placement.y + y * scale) * target.pitch_bytes +
        static_cast<ptrdiff_t>(placement.x + first_column * scale) * target.bytes_per_pixel;
    if (target.bytes_per_pixel == 4 && scale <= 3) {
      // Every line of the blocks zoomed anew: a copy would read back what
      // the streaming stores have just sent past the caches.
      for (int k = 0; k < scale; ++k) {
        uint8_t* line = first_line + static_cast<ptrdiff_t>(k) * target.pitch_bytes;
        if (past_caches) {
          ZoomLine32<true>(source, count, scale, colours, line);
        } else {
          ZoomLine32<false>(source, count, scale, colours, line);
        }
      }
      continue;
    }
    switch (target.bytes_per_pixel) {
      case 4:
        ZoomRow<uint32_t>(source, count, scale, colours, first_line);
        break;
      case 3:
        ZoomRow24(source, count, scale, colours, first_line);
        break;
      case 2:
        ZoomRow<uint16_t>(source, count, scale, colours, first_line);
        break;
      default:
        ZoomRow<uint8_t>(source, count, scale, colours, first_line);
        break;
    }
    // The other lines of the blocks are copies of the first.
    for (int k = 1; k < scale; ++k) {
      std::memcpy(first_line + static_cast<ptrdiff_t>(k) * target.pitch_bytes, first_line,
                  row_bytes);
    }
  }
  if (past_caches) FinishStores();
}

Display::Display(int scale, bool fullscreen, const std::string& title) {
  // The window's own surface, never one that SDL would put on a renderer
  // (which on Linux means OpenGL, and probing for it loads the driver).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

  if (scale <= 0) {
    SDL_Rect usable{};
    scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? ChooseScale(usable.w, usable.h) : 1;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             Screen::kWidth * scale, Screen::kHeight * scale, flags);
  if (window_ == nullptr) Fail("cannot open the window");
  window_id_ = SDL_GetWindowID(window_);
  SDL_SetWindowMinimumSize(window_, Screen::kWidth, Screen::kHeight);
  // A window manager keeps the window within this; without one, another
  // client can still make it any size, and HandleEvent takes it back.
  SDL_SetWindowMaximumSize(window_, kMaxWindowWidth, kMaxWindowHeight);

  // On X11 the server zooms, and the program keeps no picture of the window.
  server_ = X11Presenter::Create(window_);
  // Show black at once rather than whatever the window held.
  if (server_ != nullptr) {
    server_->FillBlack(Screen::kWidth * scale, Screen::kHeight * scale);
    server_->Finish();
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    const std::string error = SDL_GetError();
    SDL_DestroyWindow(window_);
    throw std::runtime_error("cannot draw in the window: " + error);
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window_);
}

Display::~Display() {
  server_.reset();  // its resources go before the window they draw on
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool Display::Present(const Screen* screen) {
  // Drawing into a window far beyond its largest size can take the X
  // client library down; it is being brought back, so wait for it.
  if (!NeedsPresent(screen)) return false;
  if (server_ != nullptr) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const Placement placement = PlaceScreen(width, height);
    if (ServerZoomsExactly(placement.scale)) {
      PresentOnServer(screen, placement, width, height);
      return true;
    }
  }
  // Asked for every time: SDL makes a new surface after a resize.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return false;  // tried again at the next present
  const bool all = MustRedrawAll(screen, surface, surface->w, surface->h);
  const Placement placement = PlaceScreen(surface->w, surface->h);
  {
    const SurfaceLock lock(*surface);
    if (!lock.usable()) return false;
    if (screen == nullptr) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    } else if (all) {
      PaintAll(*surface, *screen, placement);
    } else {
      PaintChanges(*surface, *screen, placement);
    }
  }
  if (screen == nullptr || all) {
    SDL_UpdateWindowSurface(window_);
  } else if (!update_rects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, update_rects_.data(),
                                 static_cast<int>(update_rects_.size()));
  }
  RememberShown(screen, surface, surface->w, surface->h);
  return true;
}

void Display::PresentOnServer(const Screen* screen, const Placement& placement, int width,
                              int height) {
  // No surface: the server shows the window.
  const bool all = MustRedrawAll(screen, nullptr, width, height);
  if (screen == nullptr) {
    server_->FillBlack(width, height);
  } else if (all) {
    server_->FillBlackAround(placement, width, height);
    const ScreenRect whole{0, 0, Screen::kWidth, Screen::kHeight};
    server_->Send(screen->pixels, ScreenColours(*screen, server_->format()), whole);
    server_->Show(whole, placement);
    shown_pixels_ = screen->pixels;
  } else {
    FindChanges(shown_pixels_, screen->pixels, changes_);
    if (!changes_.empty()) {
      const std::array<uint32_t, 16> colours = ScreenColours(*screen, server_->format());
      for (const ScreenRect& rect : changes_) {
        server_->Send(screen->pixels, colours, rect);
        server_->Show(rect, placement);
        RememberShownPixels(*screen, rect);
      }
    }
  }
  server_->Finish();
  RememberShown(screen, nullptr, width, height);
}

bool Display::MustRedrawAll(const Screen* screen, const SDL_Surface* surface, int width,
                            int height) const {
  return repaint_ || screen == nullptr || screen != shown_screen_ || surface != shown_surface_ ||
         width != shown_width_ || height != shown_height_ || screen->mode != shown_mode_ ||
         !SamePalette(screen->palette, shown_palette_);
}

void Display::RememberShownPixels(const Screen& screen, const ScreenRect& rect) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const size_t first = static_cast<size_t>(y) * Screen::kWidth + rect.x;
    std::memcpy(&shown_pixels_[first], &screen.pixels[first], static_cast<size_t>(rect.width));
  }
}

void Display::RememberShown(const Screen* screen, SDL_Surface* surface, int width, int height) {
  if (screen != nullptr) {
    // The presenter's half of the handshake: the console counts every change,
    // and what is shown now needs nothing until the count moves on.
    shown_change_count_ = screen->change_count;
    shown_screen_ = screen;
    shown_mode_ = screen->mode;
    shown_palette_ = screen->palette;
  }
  shown_surface_ = surface;
  shown_width_ = width;
  shown_height_ = height;
  repaint_ = false;
}

void Display::PaintAll(SDL_Surface& surface, const Screen& screen, const Placement& placement) {
  SDL_FillRect(&surface, nullptr, SDL_MapRGB(surface.format, 0, 0, 0));
  ZoomScreen(screen.pixels, ScreenColours(screen, *surface.format),
             {0, 0, Screen::kWidth, Screen::kHeight}, placement, TargetOf(surface));
  shown_pixels_ = screen.pixels;
}

void Display::PaintChanges(SDL_Surface& surface, const Screen& screen, const Placement& placement) {
  FindChanges(shown_pixels_, screen.pixels, changes_);
  update_rects_.clear();
  if (changes_.empty()) return;
  const std::array<uint32_t, 16> colours = ScreenColours(screen, *surface.format);
  const PixelTarget target = TargetOf(surface);
  const SDL_Rect whole{0, 0, surface.w, surface.h};
  for (const ScreenRect& rect : changes_) {
    ZoomScreen(screen.pixels, colours, rect, placement, target);
    RememberShownPixels(screen, rect);
    const SDL_Rect zoomed{placement.x + rect.x * placement.scale,
                          placement.y + rect.y * placement.scale, rect.width * placement.scale,
                          rect.height * placement.scale};
    SDL_Rect visible{};
    if (SDL_IntersectRect(&zoomed, &whole, &visible) == SDL_TRUE) update_rects_.push_back(visible);
  }
}

void Display::HandleEvent(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT || event.window.windowID != window_id_) return;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      const int width = event.window.data1;
      const int height = event.window.data2;
      oversized_ = width > kMaxWindowWidth || height > kMaxWindowHeight;
      if (oversized_) {
        SDL_SetWindowSize(window_, std::min(width, kMaxWindowWidth),
                          std::min(height, kMaxWindowHeight));
      }
      repaint_ = true;
      break;
    }
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      repaint_ = true;
      break;
    default:
      break;
  }
}

void Display::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  repaint_ = true;
}

}  // namespace orbit::sdl
