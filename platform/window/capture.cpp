// Capture of windows and screen rectangles, and presenting pictures into windows.
#include "platform/window/capture.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi/packrow.h"
#include "platform/window/x11.h"

namespace platform {

namespace {

// An XImage of the root's visual in shared memory when the server offers it, else in our
// own memory (filled with XGetSubImage / sent with XPutImage).
struct ShmImage {
  Display* dpy = nullptr;
  XImage* img = nullptr;
  XShmSegmentInfo shm{};
  bool useShm = false;
  int width = 0, height = 0;

  bool Create(Display* d, int w, int h) {
    Destroy();
    dpy = d;
    width = w;
    height = h;
    if (w <= 0 || h <= 0) return true;
    int scr = DefaultScreen(dpy);
    Visual* vis = DefaultVisual(dpy, scr);
    int depth = DefaultDepth(dpy, scr);
    if (XShmQueryExtension(dpy)) {
      img = XShmCreateImage(dpy, vis, depth, ZPixmap, nullptr, &shm, w, h);
      if (img) {
        shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
        if (shm.shmid >= 0) {
          shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
          shm.readOnly = False;
          x11::ErrorTrap trap(dpy);
          Status ok = XShmAttach(dpy, &shm);
          int err = trap.Finish();
          shmctl(shm.shmid, IPC_RMID, nullptr);
          if (ok && !err && img->data != reinterpret_cast<char*>(-1)) {
            useShm = true;
            return true;
          }
          if (img->data != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
        }
        img->data = nullptr;
        XDestroyImage(img);
        img = nullptr;
      }
    }
    int bpp = 32;
    img = XCreateImage(dpy, vis, depth, ZPixmap, 0, nullptr, w, h, 32, 0);
    if (!img) return false;
    (void)bpp;
    img->data = static_cast<char*>(calloc(static_cast<size_t>(img->bytes_per_line), h));
    return img->data != nullptr;
  }

  void Destroy() {
    if (!img) return;
    if (useShm) {
      XShmDetach(dpy, &shm);
      XSync(dpy, False);
      shmdt(shm.shmaddr);
      img->data = nullptr;
    }
    XDestroyImage(img);  // frees our own data too
    img = nullptr;
    useShm = false;
  }

  bool Fast() const {
    return img && img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
           img->blue_mask == 0xFF && img->byte_order == LSBFirst;
  }
};

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Blackens what the visible part (vx, vy, vw x vh, top-down coordinates) of a bottom-up
// picture does not cover; the visible part is written next.
void ClearOutside(BYTE* dst, int rowBytes, int height, int vx, int vy, int vw, int vh) {
  if (vw <= 0 || vh <= 0) {
    std::memset(dst, 0, static_cast<size_t>(rowBytes) * height);
    return;
  }
  for (int y = 0; y < height; ++y) {
    BYTE* row = dst + static_cast<size_t>(height - 1 - y) * rowBytes;
    if (y < vy || y >= vy + vh) {
      std::memset(row, 0, rowBytes);
      continue;
    }
    std::memset(row, 0, static_cast<size_t>(vx) * 3);
    std::memset(row + (vx + vw) * 3, 0, rowBytes - static_cast<size_t>(vx + vw) * 3);
  }
}

int RoundWidth(int w) { return w > 0 ? w - w % 4 : 0; }
int RoundHeight(int h) { return h > 0 ? h - h % 2 : 0; }


}  // namespace

struct WindowCapture::Impl {
  Display* dpy = nullptr;
  Window root = 0;
  // The window whose place each grab asks (whole-window mode: its frame); none for a screen
  // rectangle.
  Window followed = 0;
  ShmImage image;
  bool fixes = false;
  ~Impl() {
    image.Destroy();
    if (dpy) XCloseDisplay(dpy);
  }
};

WindowCapture::WindowCapture() = default;
WindowCapture::~WindowCapture() { Uninit(); }

void WindowCapture::Uninit() {
  m.reset();
  m_width = m_height = 0;
}

bool WindowCapture::UsesShm() const { return m && m->image.useShm; }

BOOL WindowCapture::Init(HWND hwnd, CaptureArea area, const RECT* screenRect) {
  Uninit();
  m_hwnd = hwnd;
  m_area = area;
  auto impl = std::make_unique<Impl>();
  impl->dpy = x11::OpenDisplay();
  if (!impl->dpy) return FALSE;
  Display* dpy = impl->dpy;
  impl->root = DefaultRootWindow(dpy);
  int ev, err;
  impl->fixes = XFixesQueryExtension(dpy, &ev, &err);
  RECT r{};
  switch (area) {
    case CaptureArea::ScreenRect:
      if (!screenRect) return FALSE;
      r = *screenRect;
      break;
    case CaptureArea::ClientArea:
      if (!x11::WindowScreenRect(dpy, hwnd, &r)) return FALSE;
      impl->followed = hwnd;
      break;
    case CaptureArea::WholeWindow: {
      if (!GetWindowRect(hwnd, &r)) return FALSE;
      impl->followed = GetParent(hwnd) == 0 ? x11::TopAncestor(dpy, hwnd) : hwnd;
      if (!impl->followed) return FALSE;
      break;
    }
  }
  m_rect = r;
  m_width = RoundWidth(r.right - r.left);
  m_height = RoundHeight(r.bottom - r.top);
  if (!impl->image.Create(dpy, m_width, m_height)) return FALSE;
  m = std::move(impl);
  return TRUE;
}

namespace {

using CursorReply = x11::XcbReply<xcb_xfixes_get_cursor_image_reply_t>;

CursorReply AskCursor(xcb_connection_t* c) {
  return CursorReply(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
}

// The window's place on the screen (false when it is gone or not shown) and, when asked, the
// pointer's picture: the questions go out together and cost one round trip on the capture's
// own connection (Xlib's attributes call alone takes two).
bool AskAreaAndCursor(Display* dpy, Window w, Window root, bool cursor, int* x, int* y, CursorReply* ci) {
  xcb_connection_t* c = XGetXCBConnection(dpy);
  const xcb_get_window_attributes_cookie_t attrs = xcb_get_window_attributes(c, static_cast<xcb_window_t>(w));
  const xcb_translate_coordinates_cookie_t place =
      xcb_translate_coordinates(c, static_cast<xcb_window_t>(w), static_cast<xcb_window_t>(root), 0, 0);
  xcb_xfixes_get_cursor_image_cookie_t pointer{};
  if (cursor) pointer = xcb_xfixes_get_cursor_image(c);
  x11::XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attrs, nullptr));
  x11::XcbReply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c, place, nullptr));
  if (cursor) ci->reset(xcb_xfixes_get_cursor_image_reply(c, pointer, nullptr));
  if (!a || !t || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  *x = t->dst_x;
  *y = t->dst_y;
  return true;
}

}  // namespace

BOOL WindowCapture::CurrentArea(RECT* area) const {
  if (!m || !area) return FALSE;
  if (m_area == CaptureArea::ScreenRect) {
    *area = RECT{m_rect.left, m_rect.top, m_rect.left + m_width, m_rect.top + m_height};
    return TRUE;
  }
  int x = 0, y = 0;
  if (!AskAreaAndCursor(m->dpy, m->followed, m->root, false, &x, &y, nullptr)) return FALSE;
  *area = RECT{x, y, x + m_width, y + m_height};
  return TRUE;
}

int WindowCapture::Capture(BYTE* dst, const CaptureCursor& cursor) {
  if (!m || !dst || m_width <= 0 || m_height <= 0 || !m->image.img) return -1;
  RECT area;
  Display* dpy = m->dpy;
  const bool drawCursor = cursor.draw && m->fixes;
  CursorReply ci;
  if (m_area == CaptureArea::ScreenRect) {
    CurrentArea(&area);
    if (drawCursor) ci = AskCursor(XGetXCBConnection(dpy));
  } else {
    int x = 0, y = 0;
    if (!AskAreaAndCursor(dpy, m->followed, m->root, drawCursor, &x, &y, &ci)) return -1;  // gone or minimised
    area = RECT{x, y, x + m_width, y + m_height};
  }
  RECT screen{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
  RECT vis = Intersect(area, screen);
  int vw = vis.right - vis.left, vh = vis.bottom - vis.top;
  const int rowBytes = m_width * 3;
  if (vw != m_width || vh != m_height)
    ClearOutside(dst, rowBytes, m_height, vis.left - area.left, vis.top - area.top, vw, vh);
  if (vw > 0 && vh > 0) {
    XImage* img = m->image.img;
    bool ok;
    if (m->image.useShm) {
      int saveW = img->width, saveH = img->height, saveBpl = img->bytes_per_line;
      img->width = vw;
      img->height = vh;
      img->bytes_per_line = ((vw * img->bits_per_pixel + 31) / 32) * 4;
      x11::ErrorTrap trap(dpy, true);
      ok = XShmGetImage(dpy, m->root, img, vis.left, vis.top, AllPlanes) && trap.Finish() == 0;
      int bpl = img->bytes_per_line;
      img->width = saveW;
      img->height = saveH;
      img->bytes_per_line = saveBpl;
      if (ok) {
        // rows are packed at the reduced pitch; convert reading with that pitch
        for (int y = 0; y < vh; ++y) {
          const BYTE* src = reinterpret_cast<const BYTE*>(img->data) + static_cast<size_t>(y) * bpl;
          int ay = vis.top - area.top + y;
          BYTE* out = dst + static_cast<size_t>(m_height - 1 - ay) * rowBytes + (vis.left - area.left) * 3;
          if (m->image.Fast()) {
            gdi::kernels::PackBgrxRow(src, out, vw);
          } else {
            int saveW2 = img->width, saveBpl2 = img->bytes_per_line;
            img->width = vw;
            img->bytes_per_line = bpl;
            for (int x = 0; x < vw; ++x) {
              unsigned long p = XGetPixel(img, x, y);
              out[x * 3 + 0] = static_cast<BYTE>(p & img->blue_mask ? (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask) : 0);
              out[x * 3 + 1] = static_cast<BYTE>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
              out[x * 3 + 2] = static_cast<BYTE>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
            }
            img->width = saveW2;
            img->bytes_per_line = saveBpl2;
          }
        }
      }
    } else {
      x11::ErrorTrap trap(dpy);
      ok = XGetSubImage(dpy, m->root, vis.left, vis.top, vw, vh, AllPlanes, ZPixmap, img, 0, 0) && trap.Finish() == 0;
      if (ok) {
        for (int y = 0; y < vh; ++y) {
          int ay = vis.top - area.top + y;
          BYTE* out = dst + static_cast<size_t>(m_height - 1 - ay) * rowBytes + (vis.left - area.left) * 3;
          if (m->image.Fast()) {
            const BYTE* src = reinterpret_cast<const BYTE*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line;
            gdi::kernels::PackBgrxRow(src, out, vw);
            continue;
          }
          for (int x = 0; x < vw; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            out[x * 3 + 0] = static_cast<BYTE>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
            out[x * 3 + 1] = static_cast<BYTE>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
            out[x * 3 + 2] = static_cast<BYTE>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
          }
        }
      }
    }
    if (!ok) return -1;
  }
  if (drawCursor) {
    if (ci) {
      const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(ci.get());
      int px = ci->x, py = ci->y;
      if (px > area.left && py > area.top && px < area.left + m_width && py < area.top + m_height) {
        int ox = px - area.left + cursor.offset.x - (cursor.atHotSpot ? ci->xhot : 0);
        int oy = py - area.top + cursor.offset.y - (cursor.atHotSpot ? ci->yhot : 0);
        for (int cy = 0; cy < ci->height; ++cy) {
          int y = oy + cy;
          if (y < 0 || y >= m_height) continue;
          BYTE* row = dst + static_cast<size_t>(m_height - 1 - y) * rowBytes;
          for (int cx = 0; cx < ci->width; ++cx) {
            int x = ox + cx;
            if (x < 0 || x >= m_width) continue;
            uint32_t p = pixels[cy * ci->width + cx];
            uint32_t a = p >> 24;
            if (!a) continue;
            BYTE* o = row + x * 3;
            // premultiplied ARGB over BGR
            o[0] = static_cast<BYTE>(std::min<uint32_t>(255, (p & 0xFF) + o[0] * (255 - a) / 255));
            o[1] = static_cast<BYTE>(std::min<uint32_t>(255, ((p >> 8) & 0xFF) + o[1] * (255 - a) / 255));
            o[2] = static_cast<BYTE>(std::min<uint32_t>(255, ((p >> 16) & 0xFF) + o[2] * (255 - a) / 255));
          }
        }
      }
    }
  }
  return 0;
}

BOOL CaptureOnce(HWND hwnd, CaptureArea area, const RECT* screenRect, std::vector<BYTE>* out, int* width,
                 int* height, const CaptureCursor& cursor) {
  if (!out) return FALSE;
  WindowCapture cap;
  if (!cap.Init(hwnd, area, screenRect)) return FALSE;
  out->assign(static_cast<size_t>(cap.ImageSize()), 0);
  if (width) *width = cap.Width();
  if (height) *height = cap.Height();
  if (cap.ImageSize() == 0) return TRUE;
  return cap.Capture(out->data(), cursor) == 0;
}

// ---- presenting ----

struct WindowPresenter::Impl {
  Display* dpy = nullptr;
  GC gc = nullptr;
  ShmImage image;
  ~Impl() {
    image.Destroy();
    if (gc) XFreeGC(dpy, gc);
    if (dpy) XCloseDisplay(dpy);
  }
};

WindowPresenter::WindowPresenter() = default;
WindowPresenter::~WindowPresenter() { Uninit(); }

void WindowPresenter::Uninit() { m.reset(); }

BOOL WindowPresenter::Init(HWND hwnd) {
  Uninit();
  m_hwnd = hwnd;
  if (IsSurfaceHandle(hwnd)) return GetSurfaceInfo(hwnd, nullptr);
  auto impl = std::make_unique<Impl>();
  impl->dpy = x11::OpenDisplay();
  if (!impl->dpy) return FALSE;
  if (!x11::WindowExists(impl->dpy, hwnd)) return FALSE;
  impl->gc = XCreateGC(impl->dpy, hwnd, 0, nullptr);
  m = std::move(impl);
  return TRUE;
}

BOOL WindowPresenter::Present(const ImageView& src, const RECT* dstRect) {
  if (!src.bits || src.width <= 0 || src.height <= 0 || (src.bitCount != 24 && src.bitCount != 32)) return FALSE;
  if (IsSurfaceHandle(m_hwnd)) return PresentToSurface(m_hwnd, src) || GetSurfaceInfo(m_hwnd, nullptr);
  if (!m) return FALSE;
  Display* dpy = m->dpy;
  RECT d;
  if (dstRect) {
    d = *dstRect;
  } else {
    XWindowAttributes wa;
    x11::ErrorTrap trap(dpy);
    if (!XGetWindowAttributes(dpy, m_hwnd, &wa) || trap.Finish()) return FALSE;
    d = RECT{0, 0, wa.width, wa.height};
  }
  int dw = d.right - d.left, dh = d.bottom - d.top;
  if (dw <= 0 || dh <= 0) return TRUE;
  if (!m->image.img || m->image.width != dw || m->image.height != dh) {
    if (!m->image.Create(dpy, dw, dh)) return FALSE;
  }
  XImage* img = m->image.img;
  const int bpp = src.bitCount / 8;
  const bool fast = m->image.Fast();
  for (int y = 0; y < dh; ++y) {
    int sy = static_cast<int>(static_cast<int64_t>(y) * src.height / dh);
    const BYTE* srow = src.Row(sy);
    BYTE* drow = reinterpret_cast<BYTE*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line;
    for (int x = 0; x < dw; ++x) {
      int sx = dw == src.width ? x : static_cast<int>(static_cast<int64_t>(x) * src.width / dw);
      const BYTE* p = srow + sx * bpp;
      if (fast) {
        drow[x * 4 + 0] = p[0];
        drow[x * 4 + 1] = p[1];
        drow[x * 4 + 2] = p[2];
        drow[x * 4 + 3] = 0xFF;
      } else {
        unsigned long v = ((static_cast<unsigned long>(p[2]) << __builtin_ctzl(img->red_mask)) & img->red_mask) |
                          ((static_cast<unsigned long>(p[1]) << __builtin_ctzl(img->green_mask)) & img->green_mask) |
                          ((static_cast<unsigned long>(p[0]) << __builtin_ctzl(img->blue_mask)) & img->blue_mask);
        XPutPixel(img, x, y, v);
      }
    }
  }
  x11::ErrorTrap trap(dpy);
  if (m->image.useShm) XShmPutImage(dpy, m_hwnd, m->gc, img, 0, 0, d.left, d.top, dw, dh, False);
  else XPutImage(dpy, m_hwnd, m->gc, img, 0, 0, d.left, d.top, dw, dh);
  return trap.Finish() == 0;  // synced: the shared image may be rewritten now
}

BOOL PresentImage(HWND hwnd, const ImageView& image, const RECT* dst) {
  WindowPresenter p;
  if (!p.Init(hwnd)) return FALSE;
  return p.Present(image, dst);
}

}  // namespace platform
