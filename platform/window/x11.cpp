#include "platform/window/x11.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace platform::x11 {

namespace {

thread_local int t_lastError = 0;
// Display whose errors this thread is trapping through this copy of the layer.
thread_local Display* t_trapDisplay = nullptr;

using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
XErrorHandlerFn g_prevHandler = nullptr;

// Xlib has one error handler per process, but a process may hold several copies of this
// layer (the engine and the hook library each link one): errors of a display that another
// copy is trapping go on to the handler installed before ours.
int OnXError(Display* dpy, XErrorEvent* ev) {
  if (dpy != t_trapDisplay && g_prevHandler) return g_prevHandler(dpy, ev);
  t_lastError = ev->error_code;
  return 0;
}

std::once_flag g_initOnce;

void InitOnce() {
  std::call_once(g_initOnce, [] {
    XInitThreads();
    // Setting none restores Xlib's default and returns what was there; setting ours then
    // returns the default. The default ends the process, so it is never chained to.
    XErrorHandlerFn prev = XSetErrorHandler(nullptr);
    XErrorHandlerFn xlibDefault = XSetErrorHandler(OnXError);
    g_prevHandler = prev == xlibDefault ? nullptr : prev;
  });
}

std::mutex g_atomMu;
std::map<std::string, Atom> g_atoms;

}  // namespace

Display* OpenDisplay() {
  InitOnce();
  // A busy server now and then drops a new connection (EAGAIN, ECONNRESET): tried again a few
  // times, 0.3 s of waits at most; any other failure (no server) ends at once.
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    errno = 0;
    if (Display* dpy = XOpenDisplay(nullptr)) return dpy;
    const int err = errno;
    if (attempt == kAttempts || (err != EAGAIN && err != ECONNRESET && err != EINTR)) return nullptr;
    usleep(static_cast<useconds_t>(20000u << (attempt - 1)));
  }
}

Shared* GetShared() {
  static Shared* shared = [] {
    auto* s = new Shared();
    s->dpy = OpenDisplay();
    return s;
  }();
  return shared->dpy ? shared : nullptr;
}

namespace {
// Every request sent on the connection has been answered (reply, error or a later event read):
// no error can still be on its way, so a sync would only cost a round trip.
bool AllAnswered(Display* dpy) { return XNextRequest(dpy) - 1 == XLastKnownRequestProcessed(dpy); }
}  // namespace

ErrorTrap::ErrorTrap(Display* dpy, bool repliesOnly)
    : m_dpy(dpy), m_saved(t_lastError), m_savedDpy(t_trapDisplay), m_repliesOnly(repliesOnly) {
  t_trapDisplay = dpy;
  if (!m_repliesOnly && !AllAnswered(m_dpy)) XSync(m_dpy, False);
  t_lastError = 0;
}

ErrorTrap::~ErrorTrap() {
  if (!m_done) Finish();
  t_lastError = m_saved;
  t_trapDisplay = m_savedDpy;
}

int ErrorTrap::Finish() {
  if (!m_repliesOnly && !AllAnswered(m_dpy)) XSync(m_dpy, False);
  m_done = true;
  return t_lastError;
}

Atom GetAtom(Display* dpy, const char* name) {
  {
    std::lock_guard<std::mutex> lock(g_atomMu);
    auto it = g_atoms.find(name);
    if (it != g_atoms.end()) return it->second;
  }
  Atom a = XInternAtom(dpy, name, False);
  std::lock_guard<std::mutex> lock(g_atomMu);
  g_atoms[name] = a;
  return a;
}

bool GetCardinals(Display* dpy, Window w, Atom prop, Atom type, std::vector<unsigned long>* out) {
  Atom actualType;
  int actualFormat;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(dpy);
  int rc = XGetWindowProperty(dpy, w, prop, 0, 1024, False, type, &actualType, &actualFormat, &n, &after, &data);
  bool ok = rc == Success && trap.Finish() == 0 && data && actualFormat == 32 && (type == AnyPropertyType || actualType == type);
  if (ok) {
    auto* v = reinterpret_cast<unsigned long*>(data);
    out->assign(v, v + n);
  }
  if (data) XFree(data);
  return ok;
}

bool GetCardinal(Display* dpy, Window w, const char* prop, unsigned long* out) {
  std::vector<unsigned long> v;
  if (!GetCardinals(dpy, w, GetAtom(dpy, prop), AnyPropertyType, &v) || v.empty()) return false;
  *out = v[0];
  return true;
}

bool HasProperty(Display* dpy, Window w, Atom prop) {
  Atom actualType = None;
  int actualFormat;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(dpy);
  XGetWindowProperty(dpy, w, prop, 0, 0, False, AnyPropertyType, &actualType, &actualFormat, &n, &after, &data);
  trap.Finish();
  if (data) XFree(data);
  return actualType != None;
}

bool HasWindowManager(Display* dpy) {
  unsigned long wm = 0;
  if (!GetCardinal(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", &wm) || !wm) return false;
  return WindowExists(dpy, wm);
}

namespace {

Window FindWithState(Display* dpy, Window w, Atom wmState, int depth) {
  if (HasProperty(dpy, w, wmState)) return w;
  if (depth > 4) return None;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  ErrorTrap trap(dpy);
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return None;
  trap.Finish();
  Window found = None;
  for (unsigned int i = 0; i < n && !found; ++i) found = FindWithState(dpy, children[i], wmState, depth + 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

Window ClientWindow(Display* dpy, Window w) {
  Window c = FindWithState(dpy, w, GetAtom(dpy, "WM_STATE"), 0);
  return c ? c : w;
}

Window TopAncestor(Display* dpy, Window w, Window* parentOut) {
  Window rootWin = DefaultRootWindow(dpy);
  Window cur = w;
  for (int i = 0; i < 64; ++i) {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    ErrorTrap trap(dpy);
    Status st = XQueryTree(dpy, cur, &root, &parent, &children, &n);
    int err = trap.Finish();
    if (children) XFree(children);
    if (!st || err) return None;
    if (i == 0 && parentOut) *parentOut = parent;
    if (parent == rootWin || parent == None) return cur;
    cur = parent;
  }
  return cur;
}

bool WindowScreenRect(Display* dpy, Window w, RECT* rect) {
  // The geometry alone: one round trip where the attributes take two.
  Window root;
  int gx, gy;
  unsigned int width, height, border, depth;
  ErrorTrap trap(dpy);
  if (!XGetGeometry(dpy, w, &root, &gx, &gy, &width, &height, &border, &depth)) return false;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child);
  if (trap.Finish()) return false;
  *rect = RECT{x, y, x + static_cast<int>(width), y + static_cast<int>(height)};
  return true;
}

bool WindowExists(Display* dpy, Window w) {
  if (!w) return false;
  XWindowAttributes wa;
  ErrorTrap trap(dpy);
  Status st = XGetWindowAttributes(dpy, w, &wa);
  return st && trap.Finish() == 0;
}

}  // namespace platform::x11
