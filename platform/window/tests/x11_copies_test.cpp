#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

// Xlib's macros clash with GoogleTest's names: after it.
#include "platform/window/x11.h"

namespace {

int TrapBadWindow(Display* dpy) {
  platform::x11::ErrorTrap trap(dpy);
  XMapWindow(dpy, 0x1);
  return trap.Finish();
}

}  // namespace

// Xlib keeps one error handler per process; each copy of the layer must still see the errors
// of its own display, whichever copy set its handler last.
TEST(X11Copies, EachCopyTrapsItsOwnErrors) {
  Display* dpy = platform::x11::OpenDisplay();
  ASSERT_NE(dpy, nullptr) << "needs DISPLAY";
  EXPECT_EQ(TrapBadWindow(dpy), BadWindow);

  std::string lib = std::string(getenv("ORV_TEST_DIR") ? getenv("ORV_TEST_DIR") : ".") + "/liborv_test_x11copy.so";
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto probe = reinterpret_cast<int (*)()>(dlsym(h, "ProbeTrapBadWindow"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), BadWindow);           // the library's copy, whose handler came last
  EXPECT_EQ(TrapBadWindow(dpy), BadWindow);  // ours still sees its own
  EXPECT_EQ(probe(), BadWindow);
  // An error nobody traps does not end the process.
  XMapWindow(dpy, 0x1);
  XSync(dpy, False);
  SUCCEED();
}

// A trap syncs only when something sent may still bring an error: each error lands in the trap
// whose request caused it, and a trap around requests with replies costs no extra round trip.
TEST(X11Trap, ErrorsLandInTheirOwnTrapAndAnsweredRequestsNeedNoSync) {
  Display* dpy = platform::x11::OpenDisplay();
  ASSERT_NE(dpy, nullptr) << "needs DISPLAY";
  const Window root = DefaultRootWindow(dpy);
  XSync(dpy, False);
  auto geometry = [&](Window w) {
    Window r;
    int x, y;
    unsigned int width, height, border, depth;
    return XGetGeometry(dpy, w, &r, &x, &y, &width, &height, &border, &depth);
  };
  struct Case {
    const char* name;
    bool earlierFailure;  // an untrapped request that fails is still unanswered when the trap starts
    bool replyRequest;    // the trapped request has a reply (else: XMapWindow, none)
    Window target;
    int error;             // what the trap must report
    unsigned long requests;  // requests the trap and its request send in all
  } cases[] = {
      {"good reply, nothing outstanding", false, true, root, 0, 1},
      {"bad reply, nothing outstanding", false, true, 0x1, BadDrawable, 1},
      {"no reply: synced after", false, false, 0x1, BadWindow, 2},
      {"earlier failure is not this trap's", true, true, root, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlierFailure) XMapWindow(dpy, 0x1);
    const unsigned long before = XNextRequest(dpy);
    platform::x11::ErrorTrap trap(dpy);
    if (c.replyRequest)
      geometry(c.target);
    else
      XMapWindow(dpy, c.target);
    EXPECT_EQ(trap.Finish(), c.error);
    // An earlier request counts itself out: it was sent before `before`.
    EXPECT_EQ(XNextRequest(dpy) - before, c.requests);
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
}
