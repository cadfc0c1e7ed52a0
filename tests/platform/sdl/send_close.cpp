// What another X client can do to the program's window, for the end-to-end
// tests (their X server runs no window manager):
//   close    ask it to close, as a window manager's close button does (WM_DELETE_WINDOW)
//   destroy  destroy the window under the program
//   kill     cut the program's connection to the server (XKillClient, as xkill does)
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s WINDOW-ID [close|destroy|kill]\n", argv[0]);
    return 2;
  }
  const char* what = argc == 3 ? argv[2] : "close";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "send_close: cannot open the display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  Status done = 1;
  if (std::strcmp(what, "destroy") == 0) {
    XDestroyWindow(display, window);
  } else if (std::strcmp(what, "kill") == 0) {
    XKillClient(display, window);
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    done = XSendEvent(display, window, False, NoEventMask, &event);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return done != 0 ? 0 : 1;
}
