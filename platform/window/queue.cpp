// Classes, windows of our own programs, per-thread message queues, timers, posting and sending.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/window/queue_internal.h"
#include "platform/window/surface.h"
#include "platform/window/x11.h"

namespace platform {
namespace detail {

namespace {

uint64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + ts.tv_nsec;
}

struct WindowRec {
  HWND hwnd = 0;
  std::shared_ptr<ThreadQueue> queue;
  std::string className;
  WNDPROC proc = nullptr;
  intptr_t userData = 0;
  DWORD style = 0;
  HWND parent = 0;
  bool invalid = false;
  RECT invalidRect{};
  bool erase = false;
  int width = 0, height = 0;  // under g_mu once the window is listed
};

std::mutex g_mu;
std::map<std::string, WNDCLASS> g_classes;
std::map<HWND, std::shared_ptr<WindowRec>> g_windows;
std::atomic<uintptr_t> g_nextThreadTimerId{0x7F00};

std::shared_ptr<WindowRec> FindRec(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : it->second;
}

void UnionRect(RECT* a, const RECT& b) {
  a->left = std::min(a->left, b.left);
  a->top = std::min(a->top, b.top);
  a->right = std::max(a->right, b.right);
  a->bottom = std::max(a->bottom, b.bottom);
}

void DestroyQueueWindows(ThreadQueue* q);

struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (!q) return;
    DestroyQueueWindows(q.get());
    UnregisterQueueThread();
    std::deque<std::shared_ptr<SentMessage>> sent;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      q->alive = false;
      sent.swap(q->sent);
    }
    for (auto& s : sent) s->Complete(0);
    q->depth = 1;
    for (auto& h : q->hooks) q->pendingUnload.push_back(h.handle);
    q->hooks.clear();
    ReleaseUnloadedHooks(q.get());
    if (q->dpy) XCloseDisplay(q->dpy);
    if (q->wakeFd >= 0) close(q->wakeFd);
    q->dpy = nullptr;
    q->wakeFd = -1;
  }
};

thread_local QueueHolder t_queue;

}  // namespace

void ThreadQueue::Wake() {
  uint64_t one = 1;
  if (wakeFd >= 0) (void)!write(wakeFd, &one, sizeof(one));
}

void SentMessage::Complete(LRESULT r) {
  // The sender is woken under the lock: it cannot have left (and closed its queue) meanwhile.
  std::lock_guard<std::mutex> lock(mu);
  result = r;
  done = true;
  cv.notify_all();
  if (sender) sender->Wake();
  sender.reset();
}

ThreadQueue* CurrentQueue() {
  if (t_queue.q) return t_queue.q.get();
  Display* dpy = x11::OpenDisplay();
  if (!dpy) return nullptr;
  auto q = std::make_shared<ThreadQueue>();
  q->tid = static_cast<DWORD>(syscall(SYS_gettid));
  q->dpy = dpy;
  q->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  t_queue.q = q;
  RegisterQueueThread();
  return q.get();
}

namespace {

void DestroyQueueWindows(ThreadQueue* q) {
  std::vector<HWND> mine;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto& [h, rec] : g_windows)
      if (rec->queue.get() == q && rec->parent == 0) mine.push_back(h);
  }
  for (HWND h : mine) DestroyWindow(h);
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

void StampMessage(MSG* m) {
  m->time = static_cast<DWORD>(NowNs() / 1000000ull);
  m->pt = POINT{0, 0};
}

void DeliverSent(ThreadQueue* q) {
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      if (q->sent.empty()) return;
      s = q->sent.front();
      q->sent.pop_front();
    }
    LRESULT r = 0;
    if (auto rec = FindRec(s->hwnd)) r = CallWindowProc(rec->proc, s->hwnd, s->msg, s->wParam, s->lParam);
    s->Complete(r);
  }
}

void PushPosted(ThreadQueue* q, const MSG& m) {
  std::lock_guard<std::mutex> lock(q->mu);
  q->posted.push_back(m);
}

// Reads every pending X event of this thread's connection into the queue.
void PumpX(ThreadQueue* q) {
  Display* dpy = q->dpy;
  Atom orvMsg = x11::GetAtom(dpy, "_ORV_MESSAGE");
  Atom protocols = x11::GetAtom(dpy, "WM_PROTOCOLS");
  Atom deleteWin = x11::GetAtom(dpy, "WM_DELETE_WINDOW");
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    HWND hwnd = static_cast<HWND>(ev.xany.window);
    auto rec = FindRec(hwnd);
    if (!rec) continue;
    MSG m{};
    m.hwnd = hwnd;
    StampMessage(&m);
    switch (ev.type) {
      case ClientMessage:
        if (ev.xclient.message_type == orvMsg && ev.xclient.format == 32) {
          const long* l = ev.xclient.data.l;
          m.message = static_cast<UINT>(l[0]);
          m.wParam = (static_cast<uint64_t>(static_cast<uint32_t>(l[2])) << 32) | static_cast<uint32_t>(l[1]);
          m.lParam = static_cast<LPARAM>((static_cast<uint64_t>(static_cast<uint32_t>(l[4])) << 32) |
                                         static_cast<uint32_t>(l[3]));
          PushPosted(q, m);
        } else if (ev.xclient.message_type == protocols && static_cast<Atom>(ev.xclient.data.l[0]) == deleteWin) {
          m.message = WM_CLOSE;
          PushPosted(q, m);
        }
        break;
      case Expose: {
        RECT r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
        std::lock_guard<std::mutex> lock(g_mu);
        if (rec->invalid) UnionRect(&rec->invalidRect, r);
        else rec->invalidRect = r;
        rec->invalid = true;
        break;
      }
      case ConfigureNotify: {
        bool resized = false;
        {
          // width and height are read by InvalidateRect on other threads
          std::lock_guard<std::mutex> lock(g_mu);
          if (ev.xconfigure.width != rec->width || ev.xconfigure.height != rec->height) {
            rec->width = ev.xconfigure.width;
            rec->height = ev.xconfigure.height;
            resized = true;
          }
        }
        if (resized) {
          m.message = WM_SIZE;
          m.wParam = SIZE_RESTORED;
          m.lParam = (static_cast<LPARAM>(ev.xconfigure.height & 0xFFFF) << 16) | (ev.xconfigure.width & 0xFFFF);
          PushPosted(q, m);
        }
        break;
      }
      default:
        break;
    }
  }
}

// One pass over the queue: sent, posted, quit, paint, timers. True with *out filled.
bool TakeMessage(ThreadQueue* q, MSG* out, HWND hwnd, UINT lo, UINT hi, UINT remove, uint64_t* nextDue) {
  DeliverSent(q);
  std::lock_guard<std::mutex> lock(q->mu);
  for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
    if (!Matches(*it, hwnd, lo, hi)) continue;
    *out = *it;
    if (remove & PM_REMOVE) q->posted.erase(it);
    return true;
  }
  if (q->quit) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(q->quitCode);
    StampMessage(out);
    if (remove & PM_REMOVE) q->quit = false;
    return true;
  }
  {
    std::lock_guard<std::mutex> wl(g_mu);
    for (auto& [h, rec] : g_windows) {
      if (rec->queue.get() != q || !rec->invalid) continue;
      MSG m{};
      m.hwnd = h;
      m.message = WM_PAINT;
      if (!Matches(m, hwnd, lo, hi)) continue;
      StampMessage(&m);
      *out = m;
      return true;
    }
  }
  uint64_t now = NowNs();
  *nextDue = UINT64_MAX;
  for (auto& t : q->timers) {
    MSG m{};
    m.hwnd = t.hwnd;
    m.message = WM_TIMER;
    m.wParam = t.id;
    m.lParam = static_cast<LPARAM>(reinterpret_cast<intptr_t>(t.proc));
    if (t.dueNs <= now && Matches(m, hwnd, lo, hi)) {
      if (remove & PM_REMOVE) {
        t.dueNs += static_cast<uint64_t>(t.elapse) * 1000000ull;
        if (t.dueNs <= now) t.dueNs = now + static_cast<uint64_t>(t.elapse) * 1000000ull;
      }
      StampMessage(&m);
      *out = m;
      return true;
    }
    *nextDue = std::min(*nextDue, t.dueNs);
  }
  return false;
}

struct DepthGuard {
  ThreadQueue* q;
  explicit DepthGuard(ThreadQueue* queue) : q(queue) { ++q->depth; }
  ~DepthGuard() {
    if (q->depth == 1) ReleaseUnloadedHooks(q);
    --q->depth;
  }
};

// timeoutNs: 0 = do not wait, UINT64_MAX = no bound. 1 message, 0 quit, -1 error, -2 time-out.
int Fetch(MSG* out, HWND hwnd, UINT lo, UINT hi, UINT remove, uint64_t timeoutNs) {
  if (!out) return -1;
  ThreadQueue* q = CurrentQueue();
  if (!q) return -1;
  DepthGuard guard(q);
  uint64_t start = NowNs();
  for (;;) {
    UpdateHooks(q);
    PumpX(q);
    uint64_t nextDue = UINT64_MAX;
    if (TakeMessage(q, out, hwnd, lo, hi, remove, &nextDue)) {
      // A hook set before the message was posted sees it, even when it was set while this
      // thread waited.
      if (out->message != WM_QUIT) {
        UpdateHooks(q);
        CallHooks(q, out, remove);
      }
      if (q->depth == 1) ReleaseUnloadedHooks(q);
      return out->message == WM_QUIT ? 0 : 1;
    }
    if (q->depth == 1) ReleaseUnloadedHooks(q);
    uint64_t now = NowNs();
    if (timeoutNs == 0) return -2;
    uint64_t deadline = timeoutNs == UINT64_MAX ? UINT64_MAX : start + timeoutNs;
    if (now >= deadline) return -2;
    uint64_t until = std::min(deadline, nextDue);
    if (XEventsQueued(q->dpy, QueuedAfterFlush) > 0) continue;
    int waitMs = until == UINT64_MAX ? 1000 : static_cast<int>(std::min<uint64_t>((until - now + 999999) / 1000000, 1000));
    pollfd fds[2] = {{ConnectionNumber(q->dpy), POLLIN, 0}, {q->wakeFd, POLLIN, 0}};
    poll(fds, 2, waitMs);
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      (void)!read(q->wakeFd, &v, sizeof(v));
    }
  }
}

}  // namespace
}  // namespace detail

using namespace detail;

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL EnsureMessageQueue() { return CurrentQueue() != nullptr; }

BOOL RegisterClass(const WNDCLASS& wc) {
  if (wc.lpszClassName.empty() || !wc.lpfnWndProc) return FALSE;
  std::lock_guard<std::mutex> lock(g_mu);
  return g_classes.emplace(wc.lpszClassName, wc).second ? TRUE : FALSE;
}

BOOL UnregisterClass(const std::string& className) {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_classes.erase(className) ? TRUE : FALSE;
}

HWND CreateWindowEx(DWORD, const std::string& className, const std::string& title, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* createParam) {
  WNDCLASS wc;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_classes.find(className);
    if (it == g_classes.end()) return 0;
    wc = it->second;
  }
  ThreadQueue* q = CurrentQueue();
  if (!q) return 0;
  Display* dpy = q->dpy;
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (width == CW_USEDEFAULT || width <= 0) width = width == CW_USEDEFAULT ? 640 : 1;
  if (height == CW_USEDEFAULT || height <= 0) height = height == CW_USEDEFAULT ? 480 : 1;
  Window parentWin = DefaultRootWindow(dpy);
  if ((style & WS_CHILD) && parent) parentWin = parent;
  x11::ErrorTrap trap(dpy);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
  attrs.event_mask = ExposureMask | StructureNotifyMask;
  attrs.bit_gravity = NorthWestGravity;
  Window w = XCreateWindow(dpy, parentWin, x, y, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWEventMask | CWBitGravity, &attrs);
  if (trap.Finish() || !w) return 0;
  HWND hwnd = static_cast<HWND>(w);
  if (parentWin == DefaultRootWindow(dpy)) {
    XClassHint hint;
    hint.res_name = const_cast<char*>(className.c_str());
    hint.res_class = const_cast<char*>(className.c_str());
    XSetClassHint(dpy, w, &hint);
    XSizeHints sh{};
    sh.flags = USPosition | USSize;
    sh.x = x;
    sh.y = y;
    sh.width = width;
    sh.height = height;
    XSetWMNormalHints(dpy, w, &sh);
    Atom del = x11::GetAtom(dpy, "WM_DELETE_WINDOW");
    XSetWMProtocols(dpy, w, &del, 1);
    if (parent) XSetTransientForHint(dpy, w, parent);
  }
  unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(dpy, w, x11::GetAtom(dpy, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  unsigned long tid = q->tid;
  XChangeProperty(dpy, w, x11::GetAtom(dpy, "_ORV_THREAD_ID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&tid), 1);
  XStoreName(dpy, w, title.c_str());
  XChangeProperty(dpy, w, x11::GetAtom(dpy, "_NET_WM_NAME"), x11::GetAtom(dpy, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XSync(dpy, False);

  auto rec = std::make_shared<WindowRec>();
  rec->hwnd = hwnd;
  rec->queue = t_queue.q;
  rec->className = className;
  rec->proc = wc.lpfnWndProc;
  rec->style = style;
  rec->parent = (style & WS_CHILD) ? parent : 0;
  rec->width = width;
  rec->height = height;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_windows[hwnd] = rec;
  }
  LRESULT r = CallWindowProc(rec->proc, hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(createParam));
  if (r == -1) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  auto rec = FindRec(hwnd);
  if (!rec || rec->queue.get() != t_queue.q.get()) return FALSE;
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto& [h, r] : g_windows)
      if (r->parent == hwnd) children.push_back(h);
  }
  CallWindowProc(rec->proc, hwnd, WM_DESTROY, 0, 0);
  for (HWND c : children) DestroyWindow(c);
  CallWindowProc(rec->proc, hwnd, WM_NCDESTROY, 0, 0);
  ThreadQueue* q = rec->queue.get();
  {
    std::lock_guard<std::mutex> lock(q->mu);
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                    q->timers.end());
    q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                    q->posted.end());
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_windows.erase(hwnd);
  }
  x11::ErrorTrap trap(q->dpy);
  XDestroyWindow(q->dpy, static_cast<Window>(hwnd));
  trap.Finish();
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  if (IsSurfaceHandle(hwnd)) return FALSE;
  x11::Shared* sh = x11::GetShared();
  if (!sh) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(sh->mu);
  Display* dpy = sh->dpy;
  Window w = hwnd;
  BOOL wasVisible = IsWindowVisible(hwnd);
  x11::ErrorTrap trap(dpy);
  Atom wmState = x11::GetAtom(dpy, "WM_STATE");
  bool wm = x11::HasWindowManager(dpy);
  auto setState = [&](long state) {
    long data[2] = {state, static_cast<long>(None)};
    XChangeProperty(dpy, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
  };
  switch (cmd) {
    case SW_HIDE:
      XUnmapWindow(dpy, w);
      if (!wm) XDeleteProperty(dpy, w, wmState);
      break;
    case SW_MINIMIZE:
      if (wm) {
        XIconifyWindow(dpy, w, DefaultScreen(dpy));
      } else {
        XUnmapWindow(dpy, w);
        setState(IconicState);
      }
      break;
    default:
      XMapWindow(dpy, w);
      if (!wm && GetParent(hwnd) == 0) setState(NormalState);
      break;
  }
  trap.Finish();
  return wasVisible;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  if (IsSurfaceHandle(hwnd) || width <= 0 || height <= 0) return FALSE;
  x11::Shared* sh = x11::GetShared();
  if (!sh) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(sh->mu);
  x11::ErrorTrap trap(sh->dpy);
  XMoveResizeWindow(sh->dpy, hwnd, x, y, width, height);
  return trap.Finish() == 0;
}

BOOL SetWindowText(HWND hwnd, const std::string& title) {
  if (IsSurfaceHandle(hwnd)) return FALSE;
  x11::Shared* sh = x11::GetShared();
  if (!sh) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(sh->mu);
  Display* dpy = sh->dpy;
  x11::ErrorTrap trap(dpy);
  XStoreName(dpy, hwnd, title.c_str());
  XChangeProperty(dpy, hwnd, x11::GetAtom(dpy, "_NET_WM_NAME"), x11::GetAtom(dpy, "UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  return trap.Finish() == 0;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  auto rec = FindRec(hwnd);
  if (!rec) {
    if (IsSurfaceHandle(hwnd)) return PostMessage(hwnd, WM_PAINT, static_cast<WPARAM>(erase), 0);
    x11::Shared* sh = x11::GetShared();
    if (!sh) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(sh->mu);
    x11::ErrorTrap trap(sh->dpy);
    if (rect) XClearArea(sh->dpy, hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, True);
    else XClearArea(sh->dpy, hwnd, 0, 0, 0, 0, True);
    return trap.Finish() == 0;
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    RECT r = rect ? *rect : RECT{0, 0, rec->width, rec->height};
    if (rec->invalid) UnionRect(&rec->invalidRect, r);
    else rec->invalidRect = r;
    rec->invalid = true;
    rec->erase = rec->erase || erase;
  }
  rec->queue->Wake();
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  auto rec = FindRec(hwnd);
  if (!rec) return FALSE;
  std::lock_guard<std::mutex> lock(g_mu);
  rec->invalid = false;
  rec->erase = false;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  auto rec = FindRec(hwnd);
  if (!rec) return FALSE;
  bool invalid;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    invalid = rec->invalid;
  }
  if (invalid && rec->queue.get() == t_queue.q.get()) CallWindowProc(rec->proc, hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  auto rec = FindRec(hwnd);
  if (!rec || !ps) return FALSE;
  std::lock_guard<std::mutex> lock(g_mu);
  ps->fErase = rec->erase;
  ps->rcPaint = rec->invalid ? rec->invalidRect : RECT{0, 0, 0, 0};
  rec->invalid = false;
  rec->erase = false;
  return TRUE;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

intptr_t GetWindowLongPtr(HWND hwnd, int index) {
  auto rec = FindRec(hwnd);
  if (!rec) return 0;
  std::lock_guard<std::mutex> lock(g_mu);
  if (index == GWLP_WNDPROC) return reinterpret_cast<intptr_t>(rec->proc);
  if (index == GWLP_USERDATA) return rec->userData;
  return 0;
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
  auto rec = FindRec(hwnd);
  if (!rec) return 0;
  std::lock_guard<std::mutex> lock(g_mu);
  intptr_t old = 0;
  if (index == GWLP_WNDPROC) {
    if (!value) return 0;
    old = reinterpret_cast<intptr_t>(rec->proc);
    rec->proc = reinterpret_cast<WNDPROC>(value);
  } else if (index == GWLP_USERDATA) {
    old = rec->userData;
    rec->userData = value;
  }
  return old;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT:
      ValidateRect(hwnd, nullptr);
      return 0;
    default:
      return 0;
  }
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi) {
  return Fetch(msg, hwnd, lo, hi, PM_REMOVE, UINT64_MAX);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT removeFlags) {
  int r = Fetch(msg, hwnd, lo, hi, removeFlags, 0);
  return r == 1 || r == 0 ? TRUE : FALSE;
}

int GetMessageTimeout(MSG* msg, HWND hwnd, UINT lo, UINT hi, DWORD timeoutMs) {
  return Fetch(msg, hwnd, lo, hi, PM_REMOVE,
               timeoutMs == INFINITE ? UINT64_MAX : std::max<uint64_t>(1, static_cast<uint64_t>(timeoutMs) * 1000000ull));
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(static_cast<intptr_t>(msg->lParam))(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  auto rec = FindRec(msg->hwnd);
  if (!rec) return 0;
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    proc = rec->proc;
  }
  LRESULT r = CallWindowProc(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
  return r;
}

void PostQuitMessage(int exitCode) {
  ThreadQueue* q = CurrentQueue();
  if (!q) return;
  std::lock_guard<std::mutex> lock(q->mu);
  q->quit = true;
  q->quitCode = exitCode;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo info;
    if (!GetSurfaceInfo(hwnd, &info)) return FALSE;
    if (info.postHandler) return info.postHandler(msg, wParam, lParam);
    if (info.messageHandler) info.messageHandler(msg, wParam, lParam);
    return TRUE;
  }
  if (hwnd == 0) {
    ThreadQueue* q = CurrentQueue();
    if (!q) return FALSE;
    MSG m{0, msg, wParam, lParam, 0, {0, 0}};
    StampMessage(&m);
    PushPosted(q, m);
    return TRUE;
  }
  if (auto rec = FindRec(hwnd)) {
    MSG m{hwnd, msg, wParam, lParam, 0, {0, 0}};
    StampMessage(&m);
    {
      std::lock_guard<std::mutex> lock(rec->queue->mu);
      if (!rec->queue->alive) return FALSE;
      rec->queue->posted.push_back(m);
    }
    rec->queue->Wake();
    return TRUE;
  }
  x11::Shared* sh = x11::GetShared();
  if (!sh) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(sh->mu);
  Display* dpy = sh->dpy;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = hwnd;
  ev.xclient.message_type = x11::GetAtom(dpy, "_ORV_MESSAGE");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(msg);
  ev.xclient.data.l[1] = static_cast<long>(wParam & 0xFFFFFFFFu);
  ev.xclient.data.l[2] = static_cast<long>(wParam >> 32);
  ev.xclient.data.l[3] = static_cast<long>(static_cast<uint64_t>(lParam) & 0xFFFFFFFFu);
  ev.xclient.data.l[4] = static_cast<long>(static_cast<uint64_t>(lParam) >> 32);
  x11::ErrorTrap trap(dpy);
  Status st = XSendEvent(dpy, hwnd, False, NoEventMask, &ev);
  return st && trap.Finish() == 0 ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (IsSurfaceHandle(hwnd)) {
    SurfaceInfo info;
    if (!GetSurfaceInfo(hwnd, &info) || !info.messageHandler) return 0;
    return info.messageHandler(msg, wParam, lParam);
  }
  auto rec = FindRec(hwnd);
  if (!rec) return 0;
  if (rec->queue.get() == t_queue.q.get()) {
    WNDPROC proc;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      proc = rec->proc;
    }
    return CallWindowProc(proc, hwnd, msg, wParam, lParam);
  }
  auto s = std::make_shared<SentMessage>();
  s->hwnd = hwnd;
  s->msg = msg;
  s->wParam = wParam;
  s->lParam = lParam;
  ThreadQueue* own = t_queue.q.get();
  s->sender = t_queue.q;
  {
    std::lock_guard<std::mutex> lock(rec->queue->mu);
    if (!rec->queue->alive) return 0;
    rec->queue->sent.push_back(s);
  }
  rec->queue->Wake();
  // Woken by the completion (through our queue's wake-up, or the message's condition without
  // a queue) and by messages sent to us meanwhile, which we deliver (no deadlock between two
  // senders). A window destroyed before its thread took the message is noticed within
  // kWindowGoneCheckMs.
  constexpr int kWindowGoneCheckMs = 100;
  for (;;) {
    if (own) {
      DeliverSent(own);
      {
        std::lock_guard<std::mutex> lock(s->mu);
        if (s->done) return s->result;
      }
    } else {
      std::unique_lock<std::mutex> lock(s->mu);
      if (s->cv.wait_for(lock, std::chrono::milliseconds(kWindowGoneCheckMs), [&] { return s->done; }))
        return s->result;
    }
    if (!FindRec(hwnd)) {
      std::lock_guard<std::mutex> lock(s->mu);
      s->sender.reset();
      return s->done ? s->result : 0;
    }
    if (own) {
      pollfd fd{own->wakeFd, POLLIN, 0};
      if (poll(&fd, 1, kWindowGoneCheckMs) > 0 && (fd.revents & POLLIN)) {
        uint64_t v;
        (void)!read(own->wakeFd, &v, sizeof(v));  // the fetch loop looks at everything again anyway
      }
    }
  }
}

uintptr_t SetTimer(HWND hwnd, uintptr_t idEvent, UINT elapseMs, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    auto rec = FindRec(hwnd);
    if (!rec) return 0;
    q = rec->queue;
  } else {
    if (!CurrentQueue()) return 0;
    q = t_queue.q;
    if (idEvent == 0) idEvent = ++g_nextThreadTimerId;
  }
  elapseMs = std::clamp<UINT>(elapseMs, 10, 0x7FFFFFFF);
  {
    std::lock_guard<std::mutex> lock(q->mu);
    Timer t{hwnd, idEvent, elapseMs, proc, NowNs() + static_cast<uint64_t>(elapseMs) * 1000000ull};
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& x) { return x.hwnd == hwnd && x.id == idEvent; });
    if (it != q->timers.end()) *it = t;
    else q->timers.push_back(t);
  }
  q->Wake();
  return hwnd && idEvent == 0 ? 1 : idEvent;
}

BOOL KillTimer(HWND hwnd, uintptr_t idEvent) {
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    auto rec = FindRec(hwnd);
    if (!rec) return FALSE;
    q = rec->queue;
  } else {
    q = t_queue.q;
    if (!q) return FALSE;
  }
  std::lock_guard<std::mutex> lock(q->mu);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& x) { return x.hwnd == hwnd && x.id == idEvent; });
  if (it == q->timers.end()) return FALSE;
  q->timers.erase(it);
  return TRUE;
}

}  // namespace platform
