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
