#include "hook/GDICapture.h"

#include <unistd.h>

#include "hook/GameSide.h"
#include "hook/SharedBlock.h"
#include "platform/win/debug.h"

namespace glint {

using namespace platform;

CGDICapture::~CGDICapture() { Detach(); }

bool CGDICapture::RoundedClientSize(int* width, int* height) const {
  RECT rc{};
  if (!m_host || !m_hWnd || !m_host->GetClientRect(m_hWnd, &rc)) return false;
  *width = (rc.right - rc.left) & ~3;
  *height = (rc.bottom - rc.top) & ~1;
  return true;
}

int CGDICapture::Attach(const HostWindowLayer* host) {
  if (m_bAttached) return 1;
  m_host = host;
  if (!host) {
    platform::DebugOutput("Find gdi module failed!\r\n");  // no window layer in this process
    return 0;
  }
  HWND hwnd = FindGameWindow(m_host);
  if (!hwnd) return 0;
  platform::DebugOutput("Enter %s\r\n", "CGDICapture::Attach");
  m_hWnd = hwnd;
  auto prev = reinterpret_cast<WNDPROC>(host->GetWindowLongPtr(hwnd, GWLP_WNDPROC));
  if (!prev) {
    platform::DebugOutput("Get window process failed!\r\n");
    m_hWnd = 0;
    return 0;
  }
  m_prevProc = prev;
  if (!host->SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&CGDICapture::WndProc))) {
    platform::DebugOutput("Set window process failed, hr = 0x%08x\r\n", 0u);
    m_prevProc = nullptr;
    m_hWnd = 0;
    return 0;
  }
  InitGDI();  // a window without a size yet is initialised again at its first paint or tick
  if (GLINT_SHARED_BLOCK* b = SharedBlock()) {
    AutoLock lock(FrameLock());
    Store(b->state.nGameHookType, GAME_HOOK_GDI);
    Store(b->nCaptureOwnerPid, static_cast<int32_t>(getpid()));  // this process's capture now
  }
  m_timer = host->SetTimer(hwnd, kTimerId, kTimerPeriodMs, nullptr);
  m_bAttached = true;
  platform::DebugOutput("Exit %s\r\n", "CGDICapture::Attach");
  return 1;
}

void CGDICapture::ReleaseBitmap() {
  if (m_capture && m_host) m_host->DeleteCapture(m_capture);
  m_capture = nullptr;
  m_header = GDI_BITMAP_HEADER{};
  m_bits.clear();
  m_bitmapSize = 0;
}

HRESULT CGDICapture::InitGDI() {
  ReleaseBitmap();
  int width = 0, height = 0;
  if (!RoundedClientSize(&width, &height)) return E_FAIL;
  m_header.biSize = sizeof(GDI_BITMAP_HEADER);
  m_header.biWidth = width;
  m_header.biHeight = height;
  m_header.biPlanes = 1;
  m_header.biBitCount = 24;
  m_bitmapSize = static_cast<uint32_t>(((width * 24 + 31) & ~31) / 8 * height);
  if (width > 0 && height > 0) {
    m_capture = m_host->NewCapture();
    // The capture reads the size again: a resize in between must not let it write past the bitmap.
    int capWidth = 0, capHeight = 0;
    if (!m_capture || !m_host->CaptureInit(m_capture, m_hWnd, CaptureArea::ClientArea, nullptr) ||
        !m_host->CaptureSize(m_capture, &capWidth, &capHeight) || capWidth != width || capHeight != height) {
      ReleaseBitmap();
      return E_FAIL;
    }
    m_bits.assign(m_bitmapSize, 0);
  }
  platform::DebugOutput("InitGDI::GetBitmapSize = %d\r\n", static_cast<int>(m_bitmapSize));
  platform::DebugOutput("InitGDI::width = %d, height = %d\r\n", width, height);
  if (m_frame.Recreate(m_bitmapSize, false, true) != 0) return E_FAIL;
  Republish();
  return 0;
}

void CGDICapture::Republish() {
  if (!m_frame.Held() || m_bitmapSize == 0) return;
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return;
  // Only the capture of the installed game window describes frames: a game whose hook was
  // removed (its unload still pending) must not take the description of the next one.
  if (Load(b->state.hHook) == 0 || Load(b->state.hGameWnd) != m_hWnd) return;
  {
    AutoLock lock(FrameLock());
    Store(b->state.nShareMemoryUse, m_frame.Index());
    Store(b->state.bD3DFullScreen, 0);
  }
  GAME_BACKBUF_INFO info{m_header.biWidth, m_header.biHeight, m_header.biWidth, m_header.biHeight, 24, 20};
  PublishFrameDescription(info, GAME_HOOK_GDI);
}

int CGDICapture::CheckGameResolutionChange() {
  if (!m_host || !m_hWnd || !m_host->IsWindow(m_hWnd) || m_host->IsIconic(m_hWnd)) return 0;
  int width = 0, height = 0;
  if (!RoundedClientSize(&width, &height) || width <= 0 || height <= 0) return 0;
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return 0;
  // Against our own bitmap as well: after another process cleared the shared description,
  // only a real change of this window's size makes a new frame memory.
  if (width == Load(b->state.BackBufInfo.nSrcWidth) && height == Load(b->state.BackBufInfo.nSrcHeight)) return 0;
  if (width == m_header.biWidth && height == m_header.biHeight && m_frame.Held()) return 0;
  platform::DebugOutput("%s Game resolution changge. nWidth = %d, nHeight = %d\r\n", "CheckGameResolutionChange", width, height);
  return 1;
}

bool CGDICapture::TakeFrame() {
  if (!m_host || !m_hWnd || !m_capture || m_bits.empty() || m_header.biWidth <= 0 || m_header.biHeight <= 0)
    return false;
  // The client area with the cursor drawn at its position (hot spot not subtracted) when it
  // lies strictly inside; fails for a window that is gone or minimised.
  CaptureCursor cursor;
  cursor.draw = true;
  if (m_host->CaptureFrame(m_capture, m_bits.data(), cursor) != 0) return false;
  if (m_frame.Held() && m_bitmapSize != 0) m_frame.Write(m_bits.data(), m_bitmapSize);
  return true;
}

void CGDICapture::ServeRequest() {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b || !Load(b->state.bCaptureFrame)) return;
  TakeFrame();
  Store(b->state.bCaptureFrame, 0);
}

LRESULT CGDICapture::CallPrevious(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return m_prevProc ? CallWindowProc(m_prevProc, hwnd, msg, wParam, lParam) : 1;
}

LRESULT CGDICapture::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return GdiCapture().OnMessage(hwnd, msg, wParam, lParam);
}

LRESULT CGDICapture::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY: {
      WNDPROC prev = m_prevProc;
      if (m_timer) m_host->KillTimer(m_hWnd, kTimerId);
      m_timer = 0;
      if (m_host->GetWindowLongPtr(hwnd, GWLP_WNDPROC) == reinterpret_cast<intptr_t>(&CGDICapture::WndProc) && prev)
        m_host->SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(prev));
      LRESULT r = prev ? CallWindowProc(prev, hwnd, msg, wParam, lParam) : 1;
      Release(false);
      return r;
    }
    case WM_PAINT:
    case WM_TIMER: {
      if (CheckGameResolutionChange()) {
        InitGDI();
        return CallPrevious(hwnd, msg, wParam, lParam);
      }
      if (InstallGenerationChanged()) Republish();
      if (msg == WM_PAINT) {
        LRESULT r = CallPrevious(hwnd, msg, wParam, lParam);
        ServeRequest();
        return r;
      }
      ServeRequest();
      return CallPrevious(hwnd, msg, wParam, lParam);
    }
    default:
      return CallPrevious(hwnd, msg, wParam, lParam);
  }
}

void CGDICapture::Release(bool restoreProc) {
  if (m_timer && m_host && m_hWnd) m_host->KillTimer(m_hWnd, kTimerId);
  m_timer = 0;
  if (restoreProc && m_host && m_hWnd && m_prevProc &&
      m_host->GetWindowLongPtr(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<intptr_t>(&CGDICapture::WndProc))
    m_host->SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(m_prevProc));
  ReleaseBitmap();
  m_frame.Free();
  ClearFrameDescriptionIfOwner();
  m_prevProc = nullptr;
  m_hWnd = 0;
  m_bAttached = false;
}

int CGDICapture::Detach() {
  platform::DebugOutput("Enter %s\r\n", "CGDICapture::Detach");
  Release(true);
  platform::DebugOutput("Exit %s\r\n", "CGDICapture::Detach");
  return 0;
}

}  // namespace glint
