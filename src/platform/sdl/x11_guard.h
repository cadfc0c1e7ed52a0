// A lost X display ends the run like a closed window instead of killing the
// program from inside Xlib:
// - the window destroyed by another client (its DestroyNotify, or the errors
//   that requests on it then get) ends the run at the next poll;
// - a connection that is gone (the server ended, the client killed) cannot
//   return to the run at all: Xlib would exit(1), so the guard calls the
//   program's last words instead (write the outputs), then ends the process
//   with the status they give.
// Without X11 (Wayland, another driver) it does nothing.
#pragma once

#include <SDL.h>

#include <functional>

namespace orbit::sdl {

class X11Guard {
 public:
  // last_words runs on the program's thread, inside Xlib, when the
  // connection is lost; it must touch nothing of SDL or X.
  X11Guard(SDL_Window* window, std::function<int()> last_words);
  ~X11Guard();
  X11Guard(const X11Guard&) = delete;
  X11Guard& operator=(const X11Guard&) = delete;

  // Puts the error handlers in place. Called before SDL starts its video, so
  // that SDL keeps them as the ones it goes back to when it shuts down: a
  // window that is gone then still makes no fatal error.
  static void InstallHandlers();

  // Errors with error_code about resource (an X resource id) count as the
  // window being gone too: a picture drawn on the window goes with it. Zero
  // for none.
  static void CountAsTheWindow(unsigned long resource, int error_code);

  // For the event loop: SDL's raw window-system events.
  void HandleSysWmEvent(const SDL_Event& event);

  // True once the window is gone.
  bool window_lost() const;
};

}  // namespace orbit::sdl
