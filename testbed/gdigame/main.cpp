// GDI-style demo game: one window on the window layer whose picture carries its frame number.
//   GdiGame [--width W] [--height H] [--x X] [--y Y] [--title T] [--class C] [--fps N]
//           [--color RRGGBB] [--resize WxH@FRAME] [--frames N] [--log FILE] [--raw]
// Posted commands: WM_USER+1 move (x, y), +2 size (w, h), +3 minimise, +4 restore,
// +5 colour (0xRRGGBB, or -1 for the pattern), +6 quit. Every command and every message from
// WM_USER+100 on is logged ("msg ID WPARAM LPARAM", after a command "done ID").
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/capture.h"
#include "platform/window/window.h"
#include "testbed/gdigame/FrameStamp.h"

using namespace platform;

namespace {

struct Options {
  int width = 640, height = 480, x = 0, y = 0, fps = 30;
  std::string title = "GdiGame", className = "OrvGdiGame", logPath;
  long color = -1;
  int resizeW = 0, resizeH = 0;
  long resizeAt = -1, frames = -1;
  bool raw = false;
};

Options g_opt;
FILE* g_log = nullptr;
uint32_t g_frame = 0;
long g_color = -1;
std::vector<BYTE> g_pixels;
WindowPresenter g_presenter;
constexpr uintptr_t kFrameTimer = 1;

void Log(const char* fmt, unsigned long long a = 0, unsigned long long b = 0, long long c = 0) {
  if (!g_log) return;
  fprintf(g_log, fmt, a, b, c);
  fputc('\n', g_log);
  fflush(g_log);
}

void Render(HWND hwnd) {
  RECT rc;
  if (!GetClientRect(hwnd, &rc)) return;
  int w = rc.right, h = rc.bottom;
  if (w <= 0 || h <= 0) return;
  int stride = w * 4;
  g_pixels.resize(static_cast<size_t>(stride) * h);
  for (int y = 0; y < h; ++y) {
    BYTE* row = g_pixels.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      BYTE* p = row + x * 4;
      if (g_color >= 0) {
        p[0] = g_color & 0xFF;
        p[1] = (g_color >> 8) & 0xFF;
        p[2] = (g_color >> 16) & 0xFF;
      } else {
        p[0] = static_cast<BYTE>(x + g_frame);
        p[1] = static_cast<BYTE>(y + g_frame * 2);
        p[2] = static_cast<BYTE>((x ^ y) + g_frame);
      }
      p[3] = 0xFF;
    }
  }
  if (g_color < 0) testbed::WriteFrameStamp(g_pixels.data(), stride, 4, w, h, g_frame);
  ImageView view;
  view.bits = g_pixels.data();
  view.width = w;
  view.height = h;
  view.bitCount = 32;
  view.bottomUp = false;
  g_presenter.Present(view);
}

LRESULT CALLBACK_WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      Render(hwnd);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wp == kFrameTimer) {
        ++g_frame;
        if (g_opt.resizeAt >= 0 && g_frame == static_cast<uint32_t>(g_opt.resizeAt)) {
          RECT r;
          GetWindowRect(hwnd, &r);
          MoveWindow(hwnd, r.left, r.top, g_opt.resizeW, g_opt.resizeH);
        }
        Render(hwnd);
        if (g_opt.frames >= 0 && g_frame >= static_cast<uint32_t>(g_opt.frames)) DestroyWindow(hwnd);
      }
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kFrameTimer);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  if (msg >= WM_USER + 1 && msg <= WM_USER + 6) {
    Log("msg %llu %llu %lld", msg - WM_USER, wp, lp);
    RECT r;
    GetWindowRect(hwnd, &r);
    switch (msg - WM_USER) {
      case 1: MoveWindow(hwnd, static_cast<int>(wp), static_cast<int>(lp), r.right - r.left, r.bottom - r.top); break;
      case 2: MoveWindow(hwnd, r.left, r.top, static_cast<int>(wp), static_cast<int>(lp)); break;
      case 3: ShowWindow(hwnd, SW_MINIMIZE); break;
      case 4: ShowWindow(hwnd, SW_RESTORE); break;
      case 5:
        g_color = static_cast<long>(static_cast<int64_t>(wp) == -1 ? -1 : static_cast<long>(wp & 0xFFFFFF));
        Render(hwnd);
        break;
      case 6: DestroyWindow(hwnd); break;
    }
    Log("done %llu", msg - WM_USER);
    return 0;
  }
  if (msg >= WM_USER + 100) {
    Log("msg %llu %llu %lld", msg - WM_USER, wp, lp);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// A plain X11 window that does not run our message queue (for tests of refusals).
int RunRaw() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), g_opt.x, g_opt.y, g_opt.width, g_opt.height, 0, 0, 0);
  XStoreName(dpy, w, g_opt.title.c_str());
  XClassHint hint{const_cast<char*>(g_opt.className.c_str()), const_cast<char*>(g_opt.className.c_str())};
  XSetClassHint(dpy, w, &hint);
  unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(dpy, w);
  XSync(dpy, False);
  Log("ready %llu %llu", w, getpid());
  for (int i = 0; i < 1200; ++i) usleep(100000);  // at most two minutes
  XCloseDisplay(dpy);
  return 0;
}

bool Arg(int& i, int argc, char** argv, const char* name, std::string* out) {
  if (strcmp(argv[i], name) != 0 || i + 1 >= argc) return false;
  *out = argv[++i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (Arg(i, argc, argv, "--width", &v)) g_opt.width = atoi(v.c_str());
    else if (Arg(i, argc, argv, "--height", &v)) g_opt.height = atoi(v.c_str());
    else if (Arg(i, argc, argv, "--x", &v)) g_opt.x = atoi(v.c_str());
    else if (Arg(i, argc, argv, "--y", &v)) g_opt.y = atoi(v.c_str());
    else if (Arg(i, argc, argv, "--fps", &v)) g_opt.fps = atoi(v.c_str());
    else if (Arg(i, argc, argv, "--title", &v)) g_opt.title = v;
    else if (Arg(i, argc, argv, "--class", &v)) g_opt.className = v;
    else if (Arg(i, argc, argv, "--log", &v)) g_opt.logPath = v;
    else if (Arg(i, argc, argv, "--frames", &v)) g_opt.frames = atol(v.c_str());
    else if (Arg(i, argc, argv, "--color", &v)) g_opt.color = strtol(v.c_str(), nullptr, 16);
    else if (Arg(i, argc, argv, "--resize", &v)) {
      if (sscanf(v.c_str(), "%dx%d@%ld", &g_opt.resizeW, &g_opt.resizeH, &g_opt.resizeAt) != 3) g_opt.resizeAt = -1;
    } else if (strcmp(argv[i], "--raw") == 0) g_opt.raw = true;
    else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (g_opt.width <= 0 || g_opt.height <= 0 || g_opt.fps <= 0 || g_opt.fps > 1000) {
    fprintf(stderr, "bad size or frame rate\n");
    return 2;
  }
  if (!g_opt.logPath.empty()) g_log = fopen(g_opt.logPath.c_str(), "a");
  g_color = g_opt.color;
  if (g_opt.raw) return RunRaw();

  WNDCLASS wc;
  wc.lpfnWndProc = CALLBACK_WndProc;
  wc.lpszClassName = g_opt.className;
  RegisterClass(wc);
  HWND hwnd = CreateWindowEx(0, g_opt.className, g_opt.title, WS_OVERLAPPEDWINDOW, g_opt.x, g_opt.y, g_opt.width,
                             g_opt.height);
  if (!hwnd) {
    fprintf(stderr, "no window (is DISPLAY set?)\n");
    return 1;
  }
  g_presenter.Init(hwnd);
  ShowWindow(hwnd, SW_SHOW);
  SetTimer(hwnd, kFrameTimer, 1000 / g_opt.fps);
  Render(hwnd);
  Log("ready %llu %llu", hwnd, GetCurrentThreadId());
  MSG msg;
  int rc;
  while ((rc = GetMessage(&msg, 0, 0, 0)) > 0) DispatchMessage(&msg);
  Log("exit %llu", static_cast<unsigned long long>(g_frame));
  return rc < 0 ? 1 : 0;
}
