// Watches the X display for the program's window and reports how long after
// a given moment its first picture appeared: the first time the top row of
// the window, where the plotting area's frame lies, is not all black.
//
// usage: window_probe START_UNIX_NS TIMEOUT_S   (prints first_frame_ms=N)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int64_t NowUnixNanos() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A viewable top-level window named orbit-music, or 0.
Window FindWindow(Display* display) {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) ==
      0) {
    return 0;
  }
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, "orbit-music") == 0 &&
          XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// True when any pixel of the window's top row is not black.
bool TopRowShows(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  XImage* row = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width), 1,
                          AllPlanes, ZPixmap);
  if (row == nullptr) return false;
  bool shows = false;
  for (int x = 0; x < attributes.width && !shows; ++x)
    shows = (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
  XDestroyImage(row);
  return shows;
}

// Window errors while the window comes and goes are expected: ignored.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s START_UNIX_NS TIMEOUT_S\n", argv[0]);
    return 2;
  }
  const int64_t start = std::strtoll(argv[1], nullptr, 10);
  const int64_t deadline = NowUnixNanos() + std::strtoll(argv[2], nullptr, 10) * 1000000000;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  const timespec pause{0, 500000};  // 0.5 ms between looks
  while (NowUnixNanos() < deadline) {
    // Looked up every time: SDL may replace the window it first opened (for
    // OpenGL, say) by another of the same name.
    const Window window = FindWindow(display);
    if (window != 0 && TopRowShows(display, window)) {
      std::printf("first_frame_ms=%.1f\n", static_cast<double>(NowUnixNanos() - start) / 1e6);
      XCloseDisplay(display);
      return 0;
    }
    nanosleep(&pause, nullptr);
  }
  std::fprintf(stderr, "window_probe: no picture within the time\n");
  XCloseDisplay(display);
  return 1;
}
