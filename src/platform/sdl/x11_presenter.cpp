#include "platform/sdl/x11_presenter.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>

#include "platform/sdl/x11_guard.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace orbit::sdl {

namespace {

constexpr int32_t kFixedOne = 65536;  // 1.0 in the RENDER transform's 16.16 fixed point

}  // namespace

int32_t ServerZoomFactor(int scale) {
  return (kFixedOne + scale / 2) / scale;
}

bool ServerZoomsExactly(int scale) {
  if (scale < 1) return false;
  // The server maps window pixel x to screen pixel floor(f * (x + 1/2)),
  // f = factor / 65536, stepping by f across a row. For a pixel j of a block
  // of the scale the exact value lies (j + 1/2) / scale into its screen
  // pixel, at least half a screen pixel's scale-th from either edge; the
  // factor's error grows with x up to the widest zoomed screen, and the
  // server's own rounding takes a few units of 1/65536 besides.
  const long double error =
      std::abs(static_cast<long double>(ServerZoomFactor(scale)) * scale - kFixedOne) /
      (static_cast<long double>(kFixedOne) * scale);
  const long double widest = static_cast<long double>(Screen::kWidth) * scale;
  const long double margin = 0.5L / scale - 4.0L / kFixedOne;
  return error * widest < margin;
}

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib reports errors to one process-wide function without a context: while
// the presenter's resources are made, it notes here that one came.
bool& SetupFailed() {
  static bool failed = false;
  return failed;
}

int NoteSetupError(::Display*, XErrorEvent*) {
  SetupFailed() = true;
  return 0;
}

bool HasPixmapsOf32Bits(::Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool found = false;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) found = formats[i].bits_per_pixel == 32;
  }
  if (formats != nullptr) XFree(formats);
  return found;
}

int NativeByteOrder() {
  return SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
}

}  // namespace

struct X11Presenter::Resources {
  ::Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  Pixmap pixmap = 0;  // the screen at its own size
  GC gc = nullptr;
  Picture screen_picture = 0;
  Picture window_picture = 0;
  // The screen's converted pixels, shared with a local server: sending them
  // is a copy on the server's side, not a write through the socket.
  XShmSegmentInfo shared{};
  XImage* shared_image = nullptr;
  bool shared_attached = false;

  void DropShared() {
    if (shared_attached) XShmDetach(display, &shared);
    if (shared.shmaddr != nullptr) shmdt(shared.shmaddr);
    if (shared_image != nullptr) {
      shared_image->data = nullptr;  // not Xlib's to free
      XDestroyImage(shared_image);
    }
    shared_image = nullptr;
    shared_attached = false;
    shared.shmaddr = nullptr;
  }

  // The window's picture goes with the window, which is taken down next;
  // freeing it here would fail where another client destroyed the window.
  ~Resources() {
    DropShared();
    if (screen_picture != 0) XRenderFreePicture(display, screen_picture);
    if (gc != nullptr) XFreeGC(display, gc);
    if (pixmap != 0) XFreePixmap(display, pixmap);
  }
};

// A shared image of the screen's size where the server can attach one (a
// server on another machine cannot); without it the pixels go through the
// socket in strips.
void X11Presenter::AttachShared(Resources& x) {
  if (!XShmQueryExtension(x.display)) return;
  x.shared_image = XShmCreateImage(x.display, x.visual, 24, ZPixmap, nullptr, &x.shared,
                                   Screen::kWidth, Screen::kHeight);
  if (x.shared_image == nullptr || x.shared_image->bits_per_pixel != 32) {
    x.DropShared();
    return;
  }
  x.shared.shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(x.shared_image->bytes_per_line) * Screen::kHeight,
             IPC_CREAT | 0600);
  if (x.shared.shmid < 0) {
    x.DropShared();
    return;
  }
  void* address = shmat(x.shared.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(x.shared.shmid, IPC_RMID, nullptr);
    x.DropShared();
    return;
  }
  x.shared.shmaddr = x.shared_image->data = static_cast<char*>(address);
  x.shared.readOnly = True;
  XSync(x.display, False);
  SetupFailed() = false;
  const XErrorHandler previous = XSetErrorHandler(NoteSetupError);
  x.shared_attached = XShmAttach(x.display, &x.shared) != 0;
  XSync(x.display, False);
  if (SetupFailed()) x.shared_attached = false;
  XSetErrorHandler(previous);
  // Gone once both sides let go, however the process ends.
  shmctl(x.shared.shmid, IPC_RMID, nullptr);
  if (!x.shared_attached) x.DropShared();
}

std::unique_ptr<X11Presenter> X11Presenter::Create(SDL_Window* window, bool through_socket) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  ::Display* display = info.info.x11.display;
  int event_base = 0, error_base = 0;
  if (!XRenderQueryExtension(display, &event_base, &error_base)) return nullptr;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return nullptr;
  // A 32-bit visual carries alpha, which would make the window see-through.
  // SDL takes a direct-colour visual where there is one (for gamma ramps)
  // and gives it a colour map that passes every value through unchanged, so
  // a pixel value means the same in either kind.
  Visual* visual = attributes.visual;
  if (attributes.depth != 24 || visual == nullptr ||
      (visual->c_class != TrueColor && visual->c_class != DirectColor) ||
      !HasPixmapsOf32Bits(display, 24)) {
    return nullptr;
  }
  XRenderPictFormat* picture_format = XRenderFindVisualFormat(display, visual);
  if (picture_format == nullptr) return nullptr;
  const Uint32 pixel_format = SDL_MasksToPixelFormatEnum(32, static_cast<Uint32>(visual->red_mask),
                                                         static_cast<Uint32>(visual->green_mask),
                                                         static_cast<Uint32>(visual->blue_mask), 0);
  if (pixel_format == SDL_PIXELFORMAT_UNKNOWN) return nullptr;

  auto x = std::make_unique<Resources>();
  x->display = display;
  x->window = info.info.x11.window;
  x->visual = visual;
  XSync(display, False);
  SetupFailed() = false;
  const XErrorHandler previous = XSetErrorHandler(NoteSetupError);
  x->pixmap = XCreatePixmap(display, x->window, Screen::kWidth, Screen::kHeight, 24);
  x->gc = XCreateGC(display, x->pixmap, 0, nullptr);
  x->screen_picture = XRenderCreatePicture(display, x->pixmap, picture_format, 0, nullptr);
  char nearest[] = FilterNearest;
  XRenderSetPictureFilter(display, x->screen_picture, nearest, nullptr, 0);
  x->window_picture = XRenderCreatePicture(display, x->window, picture_format, 0, nullptr);
  XSync(display, False);
  if (SetupFailed()) {
    // Taken apart while errors are still only noted: some parts were never made.
    if (x->window_picture != 0) XRenderFreePicture(display, x->window_picture);
    x.reset();
    XSync(display, False);
  }
  XSetErrorHandler(previous);
  if (x == nullptr) return nullptr;

  if (!through_socket) AttachShared(*x);

  SDL_PixelFormat* format = SDL_AllocFormat(pixel_format);
  if (format == nullptr) return nullptr;
  // Drawing on a window another client destroyed finds its picture gone.
  X11Guard::CountAsTheWindow(x->window_picture, error_base + BadPicture);
  return std::unique_ptr<X11Presenter>(new X11Presenter(std::move(x), format));
}

X11Presenter::X11Presenter(std::unique_ptr<Resources> resources, SDL_PixelFormat* format)
    : x_(std::move(resources)), format_(format) {}

X11Presenter::~X11Presenter() {
  X11Guard::CountAsTheWindow(0, 0);
  SDL_FreeFormat(format_);
}

void X11Presenter::FillBlack(int window_width, int window_height) {
  const XRenderColor black{0, 0, 0, 0xffff};
  XRenderFillRectangle(x_->display, PictOpSrc, x_->window_picture, &black, 0, 0,
                       static_cast<unsigned>(window_width), static_cast<unsigned>(window_height));
}

void X11Presenter::FillBlackAround(const Placement& placement, int window_width,
                                   int window_height) {
  const int left = std::max(0, placement.x);
  const int top = std::max(0, placement.y);
  const int right = std::min(window_width, placement.x + Screen::kWidth * placement.scale);
  const int bottom = std::min(window_height, placement.y + Screen::kHeight * placement.scale);
  XRectangle around[4];
  int count = 0;
  auto add = [&](int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    around[count++] = {static_cast<short>(x), static_cast<short>(y),
                       static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
  };
  add(0, 0, window_width, top);                          // above
  add(0, bottom, window_width, window_height - bottom);  // below
  add(0, top, left, bottom - top);                       // left
  add(right, top, window_width - right, bottom - top);   // right
  if (count == 0) return;
  const XRenderColor black{0, 0, 0, 0xffff};
  XRenderFillRectangles(x_->display, PictOpSrc, x_->window_picture, &black, around, count);
}

void X11Presenter::Send(const ScreenPixels& pixels, const std::array<uint32_t, 16>& colours,
                        const ScreenRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  if (x_->shared_image != nullptr) {
    // The last present's XSync has seen the server done with the image.
    const PixelTarget target{reinterpret_cast<uint8_t*>(x_->shared_image->data),
                             x_->shared_image->bytes_per_line, Screen::kWidth, Screen::kHeight, 4};
    ZoomScreen(pixels, colours, rect, {1, 0, 0}, target);
    XShmPutImage(x_->display, x_->pixmap, x_->gc, x_->shared_image, rect.x, rect.y, rect.x, rect.y,
                 static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height), False);
    return;
  }
  if (strip_.empty()) strip_.resize(kStripPixels);
  const int rows_per_strip = std::max(1, static_cast<int>(strip_.size()) / rect.width);
  XImage image{};
  image.width = rect.width;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(strip_.data());
  image.byte_order = NativeByteOrder();
  image.bitmap_unit = 32;
  image.bitmap_bit_order = NativeByteOrder();
  image.bitmap_pad = 32;
  image.depth = 24;
  image.bytes_per_line = rect.width * 4;
  image.bits_per_pixel = 32;
  image.red_mask = x_->visual->red_mask;
  image.green_mask = x_->visual->green_mask;
  image.blue_mask = x_->visual->blue_mask;
  for (int y = rect.y; y < rect.y + rect.height; y += rows_per_strip) {
    const int rows = std::min(rows_per_strip, rect.y + rect.height - y);
    // The strip holds these rows of rect alone: the screen placed so that
    // the rect's corner falls on the strip's.
    const PixelTarget target{reinterpret_cast<uint8_t*>(strip_.data()), rect.width * 4, rect.width,
                             rows, 4};
    ZoomScreen(pixels, colours, {rect.x, y, rect.width, rows}, {1, -rect.x, -y}, target);
    image.height = rows;
    if (XInitImage(&image) == 0) return;
    // Xlib has copied or written the pixels when this returns: the strip can
    // be filled again at once.
    XPutImage(x_->display, x_->pixmap, x_->gc, &image, 0, 0, rect.x, y,
              static_cast<unsigned>(rect.width), static_cast<unsigned>(rows));
  }
}

void X11Presenter::UseScale(int scale) {
  if (scale == transform_scale_) return;
  const XFixed factor = ServerZoomFactor(scale);
  XTransform transform{{{factor, 0, 0}, {0, factor, 0}, {0, 0, kFixedOne}}};
  XRenderSetPictureTransform(x_->display, x_->screen_picture, &transform);
  transform_scale_ = scale;
}

void X11Presenter::Show(const ScreenRect& rect, const Placement& placement) {
  const int scale = placement.scale;
  UseScale(scale);
  XRenderComposite(x_->display, PictOpSrc, x_->screen_picture, 0, x_->window_picture,
                   rect.x * scale, rect.y * scale, 0, 0, placement.x + rect.x * scale,
                   placement.y + rect.y * scale, static_cast<unsigned>(rect.width * scale),
                   static_cast<unsigned>(rect.height * scale));
}

void X11Presenter::Finish() {
  XSync(x_->display, False);
}

#else

struct X11Presenter::Resources {};

std::unique_ptr<X11Presenter> X11Presenter::Create(SDL_Window*, bool) {
  return nullptr;
}
X11Presenter::X11Presenter(std::unique_ptr<Resources> resources, SDL_PixelFormat* format)
    : x_(std::move(resources)), format_(format) {}
X11Presenter::~X11Presenter() = default;
void X11Presenter::AttachShared(Resources&) {}
void X11Presenter::FillBlack(int, int) {}
void X11Presenter::FillBlackAround(const Placement&, int, int) {}
void X11Presenter::Send(const ScreenPixels&, const std::array<uint32_t, 16>&, const ScreenRect&) {}
void X11Presenter::UseScale(int) {}
void X11Presenter::Show(const ScreenRect&, const Placement&) {}
void X11Presenter::Finish() {}

#endif

}  // namespace orbit::sdl
