#include "outside/tamkey/tests/HotkeyTestKit.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace hotkeytest {

bool EnableAutoRepeat() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  XAutoRepeatOn(dpy);
  XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, 250, 40);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return true;
}

}  // namespace hotkeytest
