// Whether a window manager decorates our windows.  Where one does, its
// caption and frame replace ours, so the user sees one title bar, not two.
#include "state.h"

#include <SDL.h>

#if AMBER_WIN32_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace amber::win32 {

// SDL learns the frame extents only once the manager has taken the window,
// so the first answer comes from the manager's presence: an EWMH manager
// names its check window on the root window, and every one in use frames
// the top-level windows it manages.  A manager that turns out to draw no
// frame is noticed later, when SDL still reports no borders (windows.cpp).
bool ManagerPresent(SDL_Window* sdl) {
#if AMBER_WIN32_X11
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!sdl || !driver || SDL_strcmp(driver, "x11") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  if (!display) return false;
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                  &format, &count, &remaining, &data);
  bool present = status == Success && type == XA_WINDOW && format == 32 && count == 1 && data &&
                 *reinterpret_cast<const unsigned long*>(data) != 0;
  if (data) XFree(data);
  return present;
#else
  (void)sdl;
  return false;
#endif
}

bool ManagerBorders(SDL_Window* sdl, RECT* borders) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!sdl || SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) return false;
  // Extents past any real frame are a confused manager's, not a frame.
  auto sane = [](int v) { return v >= 0 && v <= 1024; };
  if (!sane(top) || !sane(left) || !sane(bottom) || !sane(right)) return false;
  if (top == 0 && left == 0 && bottom == 0 && right == 0) return false;
  *borders = RECT{left, top, right, bottom};
  return true;
}

POINT SdlPositionBias(SDL_Window* sdl) {
  RECT borders{};
  if (!ManagerBorders(sdl, &borders)) return POINT{0, 0};
  return POINT{borders.left, borders.top};
}

}  // namespace amber::win32
