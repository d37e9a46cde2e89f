// Windows of our own, their queue, timers, subclassing, sending across threads, surfaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/window/capture.h"
#include "platform/window/surface.h"
#include "platform/window/window.h"

using namespace platform;

namespace {

std::vector<std::string> g_trace;

LRESULT BaseProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1 || m == WM_DESTROY) g_trace.push_back("base " + std::to_string(m) + " " + std::to_string(wp));
  if (m == WM_USER + 2) return static_cast<LRESULT>(wp * 2);
  if (m == WM_USER + 3) return static_cast<LRESULT>(GetCurrentThreadId());
  return DefWindowProc(h, m, wp, lp);
}

WNDPROC g_prev = nullptr;
LRESULT SubProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1 || m == WM_DESTROY) g_trace.push_back("sub " + std::to_string(m) + " " + std::to_string(wp));
  return CallWindowProc(g_prev, h, m, wp, lp);
}

struct Window {
  HWND hwnd = 0;
  explicit Window(const std::string& cls, int w = 120, int h = 90, DWORD style = WS_OVERLAPPEDWINDOW) {
    WNDCLASS wc;
    wc.lpfnWndProc = BaseProc;
    wc.lpszClassName = cls;
    RegisterClass(wc);
    hwnd = CreateWindowEx(0, cls, "test " + cls, style, 10, 10, w, h);
  }
  ~Window() {
    if (hwnd) DestroyWindow(hwnd);
  }
};

// Dispatches messages until pred() holds or the time is up.
template <class F>
bool PumpUntil(F pred, int timeoutMs = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  MSG msg;
  while (!pred()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // short slices: sent messages are delivered inside the fetch without ending it
    if (GetMessageTimeout(&msg, 0, 0, 0, static_cast<DWORD>(std::min<long>(left, 20))) == 1) DispatchMessage(&msg);
  }
  return true;
}

TEST(WindowQueue, SubclassSeesMessagesFirstAndOriginalAfterRestore) {
  Window w("SubclassTest");
  ASSERT_NE(w.hwnd, 0u);
  g_trace.clear();
  g_prev = reinterpret_cast<WNDPROC>(SetWindowLongPtr(w.hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(SubProc)));
  EXPECT_EQ(g_prev, &BaseProc);
  EXPECT_EQ(GetWindowLongPtr(w.hwnd, GWLP_WNDPROC), reinterpret_cast<intptr_t>(SubProc));
  PostMessage(w.hwnd, WM_USER + 1, 1, 0);
  SendMessage(w.hwnd, WM_USER + 1, 2, 0);
  ASSERT_TRUE(PumpUntil([] { return g_trace.size() >= 4; }));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"sub 1025 2", "base 1025 2", "sub 1025 1", "base 1025 1"}));

  g_trace.clear();
  SetWindowLongPtr(w.hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(g_prev));
  PostMessage(w.hwnd, WM_USER + 1, 3, 0);
  ASSERT_TRUE(PumpUntil([] { return !g_trace.empty(); }));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"base 1025 3"}));

  // a subclass in place at destruction sees WM_DESTROY before the original procedure
  g_trace.clear();
  SetWindowLongPtr(w.hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(SubProc));
  EXPECT_TRUE(DestroyWindow(w.hwnd));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"sub 2 0", "base 2 0"}));
  EXPECT_FALSE(PostMessage(w.hwnd, WM_USER + 1, 0, 0));
  w.hwnd = 0;
}

TEST(WindowQueue, TimerFiresAtItsIntervalUntilKilled) {
  Window w("TimerTest", 40, 40);
  ASSERT_NE(w.hwnd, 0u);
  ASSERT_EQ(SetTimer(w.hwnd, 1275, 33), 1275u);
  std::vector<std::chrono::steady_clock::time_point> ticks;
  auto start = std::chrono::steady_clock::now();
  MSG msg;
  while (ticks.size() < 15) {
    ASSERT_EQ(GetMessageTimeout(&msg, 0, 0, 0, 2000), 1);
    if (msg.message == WM_TIMER) {
      EXPECT_EQ(msg.hwnd, w.hwnd);
      EXPECT_EQ(msg.wParam, 1275u);
      ticks.push_back(std::chrono::steady_clock::now());
    }
    DispatchMessage(&msg);
  }
  double ms = std::chrono::duration<double, std::milli>(ticks.back() - start).count();
  // 15 periods of 33 ms; loose bounds for a loaded machine
  EXPECT_GT(ms, 15 * 33 * 0.9);
  EXPECT_LT(ms, 15 * 33 * 2.0);
  EXPECT_TRUE(KillTimer(w.hwnd, 1275));
  EXPECT_FALSE(KillTimer(w.hwnd, 1275));
  EXPECT_EQ(GetMessageTimeout(&msg, w.hwnd, WM_TIMER, WM_TIMER, 150), -2) << "no tick after KillTimer";
}

TEST(WindowQueue, SendMessageFromAnotherThreadRunsOnTheOwnerThread) {
  Window w("SendTest", 40, 40);
  ASSERT_NE(w.hwnd, 0u);
  EXPECT_EQ(SendMessage(w.hwnd, WM_USER + 2, 21, 0), 42);
  std::atomic<LRESULT> doubled{0}, ranOn{0};
  std::thread sender([&] {
    doubled = SendMessage(w.hwnd, WM_USER + 2, 50, 0);
    ranOn = SendMessage(w.hwnd, WM_USER + 3, 0, 0);
  });
  EXPECT_TRUE(PumpUntil([&] { return ranOn != 0; }));
  sender.join();
  EXPECT_EQ(doubled, 100);
  EXPECT_EQ(ranOn, static_cast<LRESULT>(GetCurrentThreadId()));

  // a sender is released when the owner thread ends without answering
  std::atomic<bool> ready{false};
  HWND other = 0;
  std::thread owner([&] {
    WNDCLASS wc;
    wc.lpfnWndProc = BaseProc;
    wc.lpszClassName = "SendOwnerGone";
    RegisterClass(wc);
    other = CreateWindowEx(0, "SendOwnerGone", "x", 0, 0, 0, 20, 20);
    ready = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  while (!ready) std::this_thread::yield();
  EXPECT_EQ(SendMessage(other, WM_USER + 2, 5, 0), 0);
  owner.join();
  EXPECT_FALSE(IsWindow(other));
}

TEST(WindowQueue, ExposeBringsPaintAndQuitEndsTheLoop) {
  Window w("PaintTest", 80, 60);
  ASSERT_NE(w.hwnd, 0u);
  ShowWindow(w.hwnd, SW_SHOW);
  MSG msg;
  // the first map exposes the window
  bool painted = false;
  while (!painted && GetMessageTimeout(&msg, 0, 0, 0, 3000) == 1) {
    if (msg.message == WM_PAINT) {
      PAINTSTRUCT ps;
      ASSERT_TRUE(BeginPaint(msg.hwnd, &ps));
      EXPECT_EQ(ps.rcPaint.right, 80);
      EXPECT_EQ(ps.rcPaint.bottom, 60);
      EndPaint(msg.hwnd, &ps);
      painted = true;
    }
  }
  ASSERT_TRUE(painted);
  EXPECT_FALSE(PeekMessage(&msg, w.hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "validated";
  RECT part{10, 10, 20, 30};
  InvalidateRect(w.hwnd, &part, FALSE);
  ASSERT_TRUE(PeekMessage(&msg, w.hwnd, WM_PAINT, WM_PAINT, PM_REMOVE));
  PAINTSTRUCT ps;
  BeginPaint(w.hwnd, &ps);
  EXPECT_EQ(ps.rcPaint.left, 10);
  EXPECT_EQ(ps.rcPaint.bottom, 30);

  PostMessage(w.hwnd, WM_USER + 9, 0, 0);
  PostQuitMessage(3);
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), TRUE) << "posted messages come before the quit";
  EXPECT_EQ(msg.message, WM_USER + 9);
  EXPECT_EQ(GetMessage(&msg, 0, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(Surfaces, ResolveThroughTheTable) {
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
  int frames = 0, lastWidth = 0;
  SurfaceInfo info;
  info.screenRect = RECT{100, 200, 420, 440};
  info.clientRect = RECT{104, 230, 416, 436};
  info.className = "PreviewSurface";
  info.title = "preview";
  info.messageHandler = [&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    got.emplace_back(m, w, l);
    return 77;
  };
  info.frameSink = [&](const ImageView& v) {
    ++frames;
    lastWidth = v.width;
  };
  HWND s = RegisterSurface(info);
  ASSERT_TRUE(IsSurfaceHandle(s));
  EXPECT_TRUE(IsWindow(s));
  RECT r;
  ASSERT_TRUE(GetWindowRect(s, &r));
  EXPECT_EQ(r.right, 420);
  ASSERT_TRUE(GetClientRect(s, &r));
  EXPECT_EQ(r.right, 312);
  EXPECT_EQ(r.bottom, 206);
  POINT p{1, 2};
  ASSERT_TRUE(ClientToScreen(s, &p));
  EXPECT_EQ(p.x, 105);
  EXPECT_EQ(p.y, 232);
  EXPECT_EQ(GetClassName(s), "PreviewSurface");
  DWORD pid = 0;
  GetWindowThreadProcessId(s, &pid);
  EXPECT_EQ(pid, GetCurrentProcessId());
  EXPECT_TRUE(PostMessage(s, WM_USER + 5, 6, 7));
  EXPECT_EQ(SendMessage(s, WM_USER + 8, 9, 10), 77);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_tuple(WM_USER + 5, WPARAM(6), LPARAM(7)));
  std::vector<BYTE> px(16 * 8 * 3);
  ImageView v;
  v.bits = px.data();
  v.width = 16;
  v.height = 8;
  EXPECT_TRUE(PresentImage(s, v));
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(lastWidth, 16);
  EXPECT_TRUE(PresentToSurface(s, v));
  EXPECT_EQ(frames, 2);
  // Invalidating a surface hands WM_PAINT with the erase flag to its handler.
  EXPECT_TRUE(InvalidateRect(s, nullptr, TRUE));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], std::make_tuple(WM_PAINT, WPARAM(1), LPARAM(0)));
  ASSERT_TRUE(UpdateSurface(s, r, r, true, true));
  EXPECT_TRUE(IsIconic(s));
  ASSERT_TRUE(UnregisterSurface(s));
  EXPECT_FALSE(IsWindow(s));
  EXPECT_FALSE(PostMessage(s, WM_USER, 0, 0));
  EXPECT_FALSE(PresentToSurface(s, v));
  EXPECT_FALSE(GetWindowRect(s, &r));
}

}  // namespace
