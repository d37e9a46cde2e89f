// Queries about windows of any process (X11) and about surfaces.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xfixes.h>

#include <cstring>

#include "platform/win/text.h"
#include "platform/window/surface.h"
#include "platform/window/window.h"
#include "platform/window/x11.h"

namespace platform {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::string ReadTextProperty(Display* dpy, Window w, Atom prop, Atom type) {
  Atom actualType = None;
  int actualFormat;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  x11::ErrorTrap trap(dpy);
  int rc = XGetWindowProperty(dpy, w, prop, 0, 4096, False, type, &actualType, &actualFormat, &n, &after, &data);
  std::string out;
  if (rc == Success && trap.Finish() == 0 && data && actualFormat == 8) out.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  return out;
}

bool IsIconicX(Display* dpy, Window w) {
  std::vector<unsigned long> v;
  Atom wmState = x11::GetAtom(dpy, "WM_STATE");
  if (x11::GetCardinals(dpy, w, wmState, wmState, &v) && !v.empty() && v[0] == IconicState) return true;
  if (x11::GetCardinals(dpy, w, x11::GetAtom(dpy, "_NET_WM_STATE"), XA_ATOM, &v)) {
    Atom hidden = x11::GetAtom(dpy, "_NET_WM_STATE_HIDDEN");
    for (unsigned long a : v)
      if (a == hidden) return true;
  }
  return false;
}

}  // namespace

HWND GetDesktopWindow() {
  x11::Shared* sh = x11::GetShared();
  return sh ? static_cast<HWND>(DefaultRootWindow(sh->dpy)) : 0;
}

BOOL IsWindow(HWND hwnd) {
  if (IsSurfaceHandle(hwnd)) return GetSurfaceInfo(hwnd, nullptr);
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return FALSE;
  Lock lock(sh->mu);
  return x11::WindowExists(sh->dpy, hwnd);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo s;
    if (!GetSurfaceInfo(hwnd, &s)) return FALSE;
    *rect = s.screenRect;
    return TRUE;
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return FALSE;
  Lock lock(sh->mu);
  Display* dpy = sh->dpy;
  const Window root = DefaultRootWindow(dpy);
  if (hwnd == root) return x11::WindowScreenRect(dpy, root, rect);
  // Its place in the tree, whether it is managed and its own rectangle, asked together (one
  // round trip). A managed top-level window is measured again with its frame (its parent); a
  // child window or one without a manager as it is.
  xcb_connection_t* c = XGetXCBConnection(dpy);
  const xcb_window_t w = static_cast<xcb_window_t>(hwnd);
  const xcb_query_tree_cookie_t treeAsk = xcb_query_tree(c, w);
  const xcb_get_property_cookie_t stateAsk =
      xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(x11::GetAtom(dpy, "WM_STATE")), XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
  const xcb_get_geometry_cookie_t sizeAsk = xcb_get_geometry(c, w);
  const xcb_translate_coordinates_cookie_t placeAsk = xcb_translate_coordinates(c, w, static_cast<xcb_window_t>(root), 0, 0);
  x11::XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeAsk, nullptr));
  x11::XcbReply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, stateAsk, nullptr));
  x11::XcbReply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, sizeAsk, nullptr));
  x11::XcbReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(c, placeAsk, nullptr));
  if (!tree) return FALSE;
  if (tree->parent != tree->root && tree->parent != XCB_NONE && state && state->type != XCB_NONE) {
    const Window frame = x11::TopAncestor(dpy, tree->parent);
    return frame && x11::WindowScreenRect(dpy, frame, rect);
  }
  if (!size || !place) return FALSE;
  *rect = RECT{place->dst_x, place->dst_y, place->dst_x + size->width, place->dst_y + size->height};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo s;
    if (!GetSurfaceInfo(hwnd, &s)) return FALSE;
    *rect = RECT{0, 0, s.clientRect.right - s.clientRect.left, s.clientRect.bottom - s.clientRect.top};
    return TRUE;
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return FALSE;
  Lock lock(sh->mu);
  XWindowAttributes wa;
  x11::ErrorTrap trap(sh->dpy);
  if (!XGetWindowAttributes(sh->dpy, hwnd, &wa) || trap.Finish()) return FALSE;
  *rect = RECT{0, 0, wa.width, wa.height};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  if (!pt) return FALSE;
  RECT r;
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo s;
    if (!GetSurfaceInfo(hwnd, &s)) return FALSE;
    r = s.clientRect;
  } else {
    x11::Shared* sh = x11::GetShared();
    if (!sh || !hwnd) return FALSE;
    Lock lock(sh->mu);
    if (!x11::WindowScreenRect(sh->dpy, hwnd, &r)) return FALSE;
  }
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  if (!pt) return FALSE;
  POINT o{0, 0};
  if (!ClientToScreen(hwnd, &o)) return FALSE;
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

BOOL IsIconic(HWND hwnd) {
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo s;
    return GetSurfaceInfo(hwnd, &s) && s.iconic;
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return FALSE;
  Lock lock(sh->mu);
  return IsIconicX(sh->dpy, x11::ClientWindow(sh->dpy, hwnd)) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo s;
    return GetSurfaceInfo(hwnd, &s) && s.visible;
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return FALSE;
  Lock lock(sh->mu);
  XWindowAttributes wa;
  x11::ErrorTrap trap(sh->dpy);
  if (!XGetWindowAttributes(sh->dpy, hwnd, &wa) || trap.Finish()) return FALSE;
  if (wa.map_state == IsViewable) return TRUE;
  // A minimised window still counts as visible, as a window with the visible style does.
  return IsIconicX(sh->dpy, x11::ClientWindow(sh->dpy, hwnd)) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  if (processId) *processId = 0;
  if (IsSurfaceHandle(hwnd)) {
    if (!GetSurfaceInfo(hwnd, nullptr)) return 0;
    if (processId) *processId = GetCurrentProcessId();
    return 0;
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return 0;
  Lock lock(sh->mu);
  Window w = x11::ClientWindow(sh->dpy, hwnd);
  unsigned long pid = 0, tid = 0;
  if (!x11::GetCardinal(sh->dpy, w, "_NET_WM_PID", &pid)) return 0;
  if (processId) *processId = static_cast<DWORD>(pid);
  if (!x11::GetCardinal(sh->dpy, w, "_ORV_THREAD_ID", &tid)) tid = pid;
  return static_cast<DWORD>(tid);
}

std::string GetClassName(HWND hwnd) {
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo s;
    return GetSurfaceInfo(hwnd, &s) ? s.className : std::string();
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return {};
  Lock lock(sh->mu);
  Window w = x11::ClientWindow(sh->dpy, hwnd);
  XClassHint hint{};
  x11::ErrorTrap trap(sh->dpy);
  std::string out;
  if (XGetClassHint(sh->dpy, w, &hint) && trap.Finish() == 0) out = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

std::string GetWindowText(HWND hwnd) {
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo s;
    return GetSurfaceInfo(hwnd, &s) ? s.title : std::string();
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return {};
  Lock lock(sh->mu);
  Display* dpy = sh->dpy;
  Window w = x11::ClientWindow(dpy, hwnd);
  std::string t = ReadTextProperty(dpy, w, x11::GetAtom(dpy, "_NET_WM_NAME"), x11::GetAtom(dpy, "UTF8_STRING"));
  if (!t.empty()) return t;
  return ReadTextProperty(dpy, w, XA_WM_NAME, AnyPropertyType);
}

std::u16string GetWindowTextW(HWND hwnd) { return Utf8ToUtf16(GetWindowText(hwnd)); }

HWND GetParent(HWND hwnd) {
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo s;
    return GetSurfaceInfo(hwnd, &s) ? s.parent : 0;
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return 0;
  Lock lock(sh->mu);
  Display* dpy = sh->dpy;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  x11::ErrorTrap trap(dpy);
  Status st = XQueryTree(dpy, hwnd, &root, &parent, &children, &n);
  if (children) XFree(children);
  if (!st || trap.Finish()) return 0;
  if (parent == root || parent == None) return 0;
  if (x11::HasProperty(dpy, hwnd, x11::GetAtom(dpy, "WM_STATE"))) return 0;  // managed: its parent is a frame
  return static_cast<HWND>(parent);
}

HWND GetWindow(HWND hwnd, UINT relation) {
  if (relation != GW_OWNER || IsSurfaceHandle(hwnd)) return 0;
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd) return 0;
  Lock lock(sh->mu);
  Window owner = None;
  x11::ErrorTrap trap(sh->dpy);
  Status st = XGetTransientForHint(sh->dpy, x11::ClientWindow(sh->dpy, hwnd), &owner);
  if (!st || trap.Finish()) return 0;
  return static_cast<HWND>(owner);
}

std::vector<HWND> GetTopLevelWindows() {
  std::vector<HWND> out;
  x11::Shared* sh = x11::GetShared();
  if (!sh) return out;
  Lock lock(sh->mu);
  Display* dpy = sh->dpy;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  x11::ErrorTrap trap(dpy);
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return out;
  trap.Finish();
  bool wm = x11::HasWindowManager(dpy);
  // XQueryTree lists bottom to top.
  for (unsigned int i = n; i-- > 0;) {
    Window w = wm ? x11::ClientWindow(dpy, children[i]) : children[i];
    out.push_back(static_cast<HWND>(w));
  }
  if (children) XFree(children);
  return out;
}

BOOL EnumWindows(const std::function<BOOL(HWND)>& callback) {
  for (HWND h : GetTopLevelWindows())
    if (!callback(h)) return FALSE;
  return TRUE;
}

HWND FindWindow(const std::string& className, const std::string& title) {
  for (HWND h : GetTopLevelWindows()) {
    if (!className.empty() && GetClassName(h) != className) continue;
    if (!title.empty() && GetWindowText(h) != title) continue;
    return h;
  }
  return 0;
}

HWND GetForegroundWindow() {
  x11::Shared* sh = x11::GetShared();
  if (!sh) return 0;
  Lock lock(sh->mu);
  Display* dpy = sh->dpy;
  unsigned long active = 0;
  if (x11::HasWindowManager(dpy) && x11::GetCardinal(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", &active) && active)
    return static_cast<HWND>(active);
  Window focus = None;
  int revert;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(dpy)) return 0;
  Window top = x11::TopAncestor(dpy, focus);
  return top ? static_cast<HWND>(x11::ClientWindow(dpy, top)) : 0;
}

BOOL SetForegroundWindow(HWND hwnd) {
  x11::Shared* sh = x11::GetShared();
  if (!sh || !hwnd || IsSurfaceHandle(hwnd)) return FALSE;
  Lock lock(sh->mu);
  Display* dpy = sh->dpy;
  x11::ErrorTrap trap(dpy);
  if (x11::HasWindowManager(dpy)) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = hwnd;
    ev.xclient.message_type = x11::GetAtom(dpy, "_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    XRaiseWindow(dpy, hwnd);
    XSetInputFocus(dpy, hwnd, RevertToPointerRoot, CurrentTime);
  }
  return trap.Finish() == 0;
}

BOOL GetCursorPos(POINT* pt) {
  x11::Shared* sh = x11::GetShared();
  if (!sh || !pt) return FALSE;
  Lock lock(sh->mu);
  Window root, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(sh->dpy, DefaultRootWindow(sh->dpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) return FALSE;
  *pt = POINT{rx, ry};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  x11::Shared* sh = x11::GetShared();
  if (!sh) return FALSE;
  Lock lock(sh->mu);
  XWarpPointer(sh->dpy, None, DefaultRootWindow(sh->dpy), 0, 0, 0, 0, x, y);
  XSync(sh->dpy, False);
  return TRUE;
}

int GetScreenWidth() {
  x11::Shared* sh = x11::GetShared();
  return sh ? DisplayWidth(sh->dpy, DefaultScreen(sh->dpy)) : 0;
}

int GetScreenHeight() {
  x11::Shared* sh = x11::GetShared();
  return sh ? DisplayHeight(sh->dpy, DefaultScreen(sh->dpy)) : 0;
}

BOOL GetCursorImage(CursorImage* image) {
  x11::Shared* sh = x11::GetShared();
  if (!sh || !image) return FALSE;
  Lock lock(sh->mu);
  int ev, err;
  if (!XFixesQueryExtension(sh->dpy, &ev, &err)) return FALSE;
  XFixesCursorImage* ci = XFixesGetCursorImage(sh->dpy);
  if (!ci) return FALSE;
  image->width = ci->width;
  image->height = ci->height;
  image->xHot = ci->xhot;
  image->yHot = ci->yhot;
  image->x = ci->x;
  image->y = ci->y;
  image->serial = ci->cursor_serial;
  image->argb.resize(static_cast<size_t>(ci->width) * ci->height);
  for (size_t i = 0; i < image->argb.size(); ++i) image->argb[i] = static_cast<uint32_t>(ci->pixels[i]);
  XFree(ci);
  return TRUE;
}

}  // namespace platform
