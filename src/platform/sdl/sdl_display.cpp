#include "platform/sdl/sdl_display.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orbit::sdl {
namespace {

// Room left around the window for its frame and title bar.
constexpr int kFrameWidth = 32;
constexpr int kFrameHeight = 48;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + SDL_GetError());
}

SDL_Texture* CreateScreenTexture(SDL_Renderer* renderer) {
  return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                           Screen::kWidth, Screen::kHeight);
}

}  // namespace

int ChooseScale(int usable_width, int usable_height) {
  const int across = (usable_width - kFrameWidth) / Screen::kWidth;
  const int down = (usable_height - kFrameHeight) / Screen::kHeight;
  return std::max(1, std::min(across, down));
}

void ScreenToArgb(const Screen& screen, uint32_t* argb, int pitch_pixels) {
  if (screen.mode != Screen::kGraphicsMode) {
    for (int y = 0; y < Screen::kHeight; ++y) {
      std::fill_n(argb + static_cast<size_t>(y) * pitch_pixels, Screen::kWidth, 0xFF000000u);
    }
    return;
  }
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < colours.size(); ++i) {
    const Rgb& c = screen.palette[i];
    colours[i] = 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | uint32_t{c.b};
  }
  const uint8_t* source = screen.pixels.data();
  for (int y = 0; y < Screen::kHeight; ++y) {
    uint32_t* row = argb + static_cast<size_t>(y) * pitch_pixels;
    for (int x = 0; x < Screen::kWidth; ++x) row[x] = colours[*source++ & 15];
  }
}

Display::Display(int scale, bool fullscreen) {
  // Whole-pixel zoom, and presenting must never wait for the refresh: the
  // drawing loop presents from inside PollKey.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");

  scale_ = scale;
  if (scale_ <= 0) {
    SDL_Rect usable{};
    scale_ = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? ChooseScale(usable.w, usable.h) : 1;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("orbit-music", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             Screen::kWidth * scale_, Screen::kHeight * scale_, flags);
  if (window_ == nullptr) Fail("cannot open the window");
  window_id_ = SDL_GetWindowID(window_);
  SDL_SetWindowMinimumSize(window_, Screen::kWidth, Screen::kHeight);
  // A window manager keeps the window within this; without one, another
  // client can still make it any size, and HandleEvent takes it back.
  SDL_SetWindowMaximumSize(window_, kMaxWindowWidth, kMaxWindowHeight);

  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) Fail("cannot draw in the window");
  // The renderer scales the 640 x 480 picture by the largest whole factor
  // that fits and centres it, whatever the window's size.
  SDL_RenderSetLogicalSize(renderer_, Screen::kWidth, Screen::kHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);

  texture_ = CreateScreenTexture(renderer_);
  if (texture_ == nullptr) Fail("cannot make the screen texture");
  // Show black at once rather than whatever the window held.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
}

Display::~Display() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool Display::Present(const Screen* screen) {
  // Drawing into a window far beyond its largest size can take the X
  // client library down; it is being brought back, so wait for it.
  if (oversized_) return false;
  const bool changed =
      screen != nullptr && (screen->change_count != shown_change_count_ || reupload_);
  if (!changed && !repaint_) return false;
  if (changed && texture_ != nullptr) {
    void* pixels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch_bytes) == 0) {
      ScreenToArgb(*screen, static_cast<uint32_t*>(pixels),
                   pitch_bytes / static_cast<int>(sizeof(uint32_t)));
      SDL_UnlockTexture(texture_);
      // What is shown now needs no copy until the console counts another change.
      shown_change_count_ = screen->change_count;
      reupload_ = false;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ != nullptr) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  repaint_ = false;
  return true;
}

void Display::HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_RENDER_DEVICE_RESET) {
    // The textures went with the device: make the screen's anew and fill it.
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = CreateScreenTexture(renderer_);
    reupload_ = true;
    repaint_ = true;
    return;
  }
  if (event.type == SDL_RENDER_TARGETS_RESET) {
    repaint_ = true;
    return;
  }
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
