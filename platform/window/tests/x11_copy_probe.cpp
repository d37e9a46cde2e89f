// A library with its own copy of the window layer, as the hook library is beside the engine.
#include "platform/win/types.h"
#include "platform/window/x11.h"

// X error code that this copy's trap catches for a request on a window that does not exist.
extern "C" ORV_EXPORT int ProbeTrapBadWindow() {
  static Display* dpy = platform::x11::OpenDisplay();
  if (!dpy) return -1;
  platform::x11::ErrorTrap trap(dpy);
  XMapWindow(dpy, 0x1);  // no such window
  return trap.Finish();
}
