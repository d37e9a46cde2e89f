// Present into a real X11 window (the test command's Xvfb), read back through platform/window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, m, w, l); }

struct Window {
  HWND hwnd = 0;
  Window(int w, int h) {
    static const bool registered = [] {
      platform::WNDCLASS wc;
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = "OrvD3D9PresentTest";
      return platform::RegisterClass(wc) != 0;
    }();
    EXPECT_TRUE(registered);
    hwnd = platform::CreateWindowEx(0, "OrvD3D9PresentTest", "present", platform::WS_POPUP, 1500, 760, w, h);  // away from other tests' windows
    platform::ShowWindow(hwnd, platform::SW_SHOW);
    Pump();
  }
  ~Window() { platform::DestroyWindow(hwnd); }
  static void Pump() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    platform::MSG msg;
    while (std::chrono::steady_clock::now() < until) {
      while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Client area, top row first, as 0xRRGGBB values.
  std::vector<DWORD> Read(int* w, int* h) {
    std::vector<BYTE> bgr;
    EXPECT_TRUE(platform::CaptureOnce(hwnd, platform::CaptureArea::ClientArea, nullptr, &bgr, w, h));
    std::vector<DWORD> out(static_cast<size_t>(*w) * *h);
    for (int y = 0; y < *h; ++y)
      for (int x = 0; x < *w; ++x) {
        const BYTE* p = bgr.data() + (static_cast<size_t>(*h - 1 - y) * *w + x) * 3;
        out[static_cast<size_t>(y) * *w + x] = (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
      }
    return out;
  }
};

class D3D9Present : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
  }
};

TEST_F(D3D9Present, EveryPresentPathShowsTheBackBufferInTheWindow) {
  Window win(320, 240);
  ASSERT_NE(0u, win.hwnd);
  IDirect3D9Ex* d3d = nullptr;
  ASSERT_EQ(D3D_OK, Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d));
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = D3DFMT_R5G6B5;  // converted on the way to the window
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = win.hwnd;
  pp.Windowed = TRUE;  // size 0 x 0: the window's client area
  IDirect3DDevice9Ex* dev = nullptr;
  ASSERT_EQ(D3D_OK, d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, win.hwnd, 0, &pp, nullptr, &dev));
  EXPECT_EQ(320u, pp.BackBufferWidth);
  EXPECT_EQ(240u, pp.BackBufferHeight);

  IDirect3DSwapChain9* sc = nullptr;
  ASSERT_EQ(D3D_OK, dev->GetSwapChain(0, &sc));
  struct Path {
    const char* name;
    DWORD colour;
    HRESULT (*present)(IDirect3DDevice9Ex*, IDirect3DSwapChain9*);
  } paths[] = {
      {"device", 0xFF0000, [](IDirect3DDevice9Ex* d, IDirect3DSwapChain9*) { return d->Present(nullptr, nullptr, 0, nullptr); }},
      {"ex", 0x00FF00, [](IDirect3DDevice9Ex* d, IDirect3DSwapChain9*) { return d->PresentEx(nullptr, nullptr, 0, nullptr, 0); }},
      {"swap chain", 0x0000FF, [](IDirect3DDevice9Ex*, IDirect3DSwapChain9* s) { return s->Present(nullptr, nullptr, 0, nullptr, 0); }},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | p.colour, 1.0f, 0));
    D3DRECT corner{0, 0, 10, 10};
    ASSERT_EQ(D3D_OK, dev->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0));
    ASSERT_EQ(D3D_OK, p.present(dev, sc));
    int w = 0, h = 0;
    std::vector<DWORD> px = win.Read(&w, &h);
    ASSERT_EQ(320, w);
    ASSERT_EQ(240, h);
    EXPECT_EQ(0xFFFFFFu, px[0]);       // top-left corner stays on top
    EXPECT_EQ(p.colour, px[11 * w + 11]);
    EXPECT_EQ(p.colour, px[239 * w + 319]);
  }

  // A source rectangle is stretched over the client area (copy swap effect).
  ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0));
  D3DRECT quarter{0, 0, 160, 120};
  ASSERT_EQ(D3D_OK, dev->Clear(1, &quarter, D3DCLEAR_TARGET, 0xFFFFFF00, 1.0f, 0));
  RECT src{0, 0, 160, 120};
  ASSERT_EQ(D3D_OK, dev->Present(&src, nullptr, 0, nullptr));
  int w = 0, h = 0;
  std::vector<DWORD> px = win.Read(&w, &h);
  EXPECT_EQ(0xFFFF00u, px[239 * w + 319]);
  RECT bad{0, 0, 321, 10};
  EXPECT_EQ(D3DERR_INVALIDCALL, dev->Present(&bad, nullptr, 0, nullptr));
  ASSERT_EQ(D3D_OK, dev->BeginScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, dev->Present(nullptr, nullptr, 0, nullptr));
  ASSERT_EQ(D3D_OK, dev->EndScene());
  sc->Release();

  // After a Reset to another size the new back buffer fills the window.
  D3DPRESENT_PARAMETERS pp2 = pp;
  pp2.BackBufferWidth = 64;
  pp2.BackBufferHeight = 48;
  pp2.BackBufferFormat = D3DFMT_X8R8G8B8;
  ASSERT_EQ(D3D_OK, dev->ResetEx(&pp2, nullptr));
  ASSERT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0));
  ASSERT_EQ(D3D_OK, dev->Present(nullptr, nullptr, 0, nullptr));
  px = win.Read(&w, &h);
  EXPECT_EQ(0x123456u, px[100 * w + 200]);

  EXPECT_EQ(0u, dev->Release());
  d3d->Release();
}

TEST_F(D3D9Present, DestroyedWindowFailsCleanly) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  HWND gone = 0;
  IDirect3DDevice9* dev = nullptr;
  {
    Window win(100, 80);
    gone = win.hwnd;
    D3DPRESENT_PARAMETERS pp{};
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = win.hwnd;
    pp.Windowed = TRUE;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, win.hwnd, 0, &pp, &dev));
    EXPECT_EQ(D3D_OK, dev->Present(nullptr, nullptr, 0, nullptr));
  }
  EXPECT_FALSE(platform::IsWindow(gone));
  EXPECT_EQ(D3DERR_INVALIDCALL, dev->Present(nullptr, nullptr, 0, nullptr));
  dev->Release();
  d3d->Release();
}

}  // namespace
