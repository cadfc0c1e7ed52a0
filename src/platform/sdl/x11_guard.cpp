#include "platform/sdl/x11_guard.h"

#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace orbit::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib's handlers are plain functions without a context, and they stay in
// place for the rest of the process: SDL still makes requests on the window
// while it shuts down, after the guard has gone.
struct GuardState {
  ::Window window = 0;
  bool window_lost = false;
  std::function<int()> last_words;
  XErrorHandler previous_error_handler = nullptr;
  unsigned long also_the_window = 0;
  int also_the_window_error = 0;
};
GuardState* guard_state = nullptr;

GuardState& TheGuardState() {
  static GuardState state;
  return state;
}

int OnXError(::Display* display, XErrorEvent* error) {
  const GuardState& state = TheGuardState();
  const bool about_drawing =
      error->error_code == BadWindow || error->error_code == BadDrawable ||
      (state.also_the_window != 0 && error->resourceid == state.also_the_window &&
       error->error_code == state.also_the_window_error);
  if (about_drawing) {
    // A request on a window that is no more: the run ends at the next poll.
    TheGuardState().window_lost = true;
    return 0;
  }
  if (TheGuardState().previous_error_handler != nullptr) {
    return TheGuardState().previous_error_handler(display, error);
  }
  return 0;
}

[[noreturn]] void OnConnectionLost() {
  std::fputs("orbit-music: the display went away; the run ends here\n", stderr);
  const int status =
      guard_state != nullptr && guard_state->last_words ? guard_state->last_words() : 0;
  std::fflush(nullptr);
  // Nothing of SDL or X may run after this: their state is tied to the dead connection.
  std::_Exit(status);
}

// Any of SDL's connections to the server may be the first to find it gone.
int OnIoError(::Display*) {
  OnConnectionLost();
}

void OnIoErrorExit(::Display*, void*) {
  OnConnectionLost();
}

}  // namespace

X11Guard::X11Guard(SDL_Window* window, std::function<int()> last_words) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  InstallHandlers();
  guard_state = &TheGuardState();
  guard_state->window = info.info.x11.window;
  guard_state->window_lost = false;
  guard_state->last_words = std::move(last_words);
  XSetIOErrorExitHandler(info.info.x11.display, OnIoErrorExit, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void X11Guard::InstallHandlers() {
  static const bool installed = [] {
    TheGuardState().previous_error_handler = XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnIoError);
    return true;
  }();
  (void)installed;
}

void X11Guard::CountAsTheWindow(unsigned long resource, int error_code) {
  TheGuardState().also_the_window = resource;
  TheGuardState().also_the_window_error = error_code;
}

X11Guard::~X11Guard() {
  // The handlers stay; only the program's last words go, since what they
  // write is being taken apart.
  if (guard_state != nullptr) guard_state->last_words = nullptr;
}

void X11Guard::HandleSysWmEvent(const SDL_Event& event) {
  if (guard_state == nullptr || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return;
  }
  const XEvent& xevent = event.syswm.msg->msg.x11.event;
  if (xevent.type == DestroyNotify && xevent.xdestroywindow.window == guard_state->window) {
    guard_state->window_lost = true;
  }
}

bool X11Guard::window_lost() const {
  return guard_state != nullptr && guard_state->window_lost;
}

#else

void X11Guard::InstallHandlers() {}
X11Guard::X11Guard(SDL_Window*, std::function<int()>) {}
X11Guard::~X11Guard() = default;
void X11Guard::HandleSysWmEvent(const SDL_Event&) {}
void X11Guard::CountAsTheWindow(unsigned long, int) {}
bool X11Guard::window_lost() const {
  return false;
}

#endif

}  // namespace orbit::sdl
