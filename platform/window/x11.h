// Internal X11 helpers of the window layer: connections, atoms, error traps, window lookups.
#pragma once
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform::x11 {

// Opens a new connection (XInitThreads and the error handler are set up once per process);
// a dropped connection attempt is retried a few times, bounded.
Display* OpenDisplay();

// The process-wide connection for queries and window changes; lock it while using it.
struct Shared {
  Display* dpy = nullptr;
  std::recursive_mutex mu;
};
// nullptr when no display can be opened.
Shared* GetShared();

// A reply of XCB (asked on an Xlib connection through XGetXCBConnection), freed with it.
struct FreeXcbReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeXcbReply>;

// Catches X errors of the calling thread between construction and Finish. Both sync unless
// every request sent so far has been answered (then no error can be on its way).
// repliesOnly: every request in between waits for its reply on a connection that has nothing
// else outstanding, so each error arrives with its own reply: never a sync.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy, bool repliesOnly = false);
  ~ErrorTrap();
  // X error code caught (0 = none); syncs first unless replies only.
  int Finish();

 private:
  Display* m_dpy;
  int m_saved;
  Display* m_savedDpy;
  bool m_repliesOnly;
  bool m_done = false;
};

Atom GetAtom(Display* dpy, const char* name);

// Reads a 32-bit property (format 32) as a list of values.
bool GetCardinals(Display* dpy, Window w, Atom prop, Atom type, std::vector<unsigned long>* out);
bool GetCardinal(Display* dpy, Window w, const char* prop, unsigned long* out);
bool HasProperty(Display* dpy, Window w, Atom prop);

// True when a window manager announces itself on the root window.
bool HasWindowManager(Display* dpy);
// The managed client window inside a top-level window (itself when there is no frame).
Window ClientWindow(Display* dpy, Window w);
// The child of the root window that holds w (the window manager's frame, or w itself).
Window TopAncestor(Display* dpy, Window w, Window* parentOut = nullptr);
// Screen geometry of a window's origin and size.
bool WindowScreenRect(Display* dpy, Window w, RECT* rect);
bool WindowExists(Display* dpy, Window w);

}  // namespace platform::x11
