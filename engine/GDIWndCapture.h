// Capture of a window (its client area or the whole window with its frame) or of a desktop
// rectangle, at a frame rate of its own on a thread of its own. The newest picture waits in a
// frame buffer (24-bit bottom-up DIB layout, width a multiple of 4, even height) from which
// the user copies it; the mouse cursor is drawn into pictures where it lies over the area.
// Used by the region layer and the game layer.
#pragma once
#include <atomic>
#include <thread>
#include <vector>

#include "platform/gdi/image.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"
#include "platform/window/capture.h"

class CGDIWndCapture {
 public:
  // How often Init tries to set up the capture (an X connection can fail now and then under load).
  static constexpr int kInitAttempts = 4;

  CGDIWndCapture();
  // Stops the capture thread (waits for it), then Uninit.
  ~CGDIWndCapture();
  CGDIWndCapture(const CGDIWndCapture&) = delete;
  CGDIWndCapture& operator=(const CGDIWndCapture&) = delete;

  // Prepares the capture of hWnd: its client area (bClientArea 1), else the rectangle
  // *pRegion of the desktop (hWnd the desktop window) or, without pRegion, the whole window.
  // Earlier preparation is released first; the frame buffer starts black. 0; -1 when the
  // capture could not be set up after kInitAttempts tries (every CaptureFrame then fails).
  // Call only while the capture thread does not run.
  int Init(HWND hWnd, int nFps, BOOL bClientArea, const RECT* pRegion);
  // Starts the capture thread (CaptureThreadProc). 0; 2 when it runs already; -1 when no
  // thread can be started.
  int Start();
  // Grabs one picture into the frame buffer: 0, or -1 when the window is gone or minimised or
  // nothing is prepared (the buffer keeps the last picture).
  int CaptureFrame();
  // Copies the newest picture to the lowest address of pDst's bitmap, which must be a 24-bit
  // image of the capture's size (made from GetFrameInfo). -7 for a NULL or other target or
  // without a frame buffer; 0.
  int GetFrame(CImage* pDst);
  // Hands the newest picture (24-bit bottom-up, the capture's size) to fn under the frame
  // lock, without copying it; fn must not keep it. -7 without a frame buffer or when the
  // newest picture was taken by SwapFrame; else 0.
  template <class F>
  int ReadFrame(F&& fn) {
    platform::AutoLock lock(m_csFrame);
    if (m_FrameBuffer.IsNull() || m_bFrameTaken) return -7;
    fn(static_cast<const CImage&>(m_FrameBuffer));
    return 0;
  }
  // Takes a grab made since the last swap without copying it: *pDst, a 24-bit bottom-up image
  // of the capture's size, is exchanged with the frame buffer (its old pixels are written over
  // by a later grab). 1 when exchanged; 0 without a new grab (nothing changes); -7 for another
  // target or without a frame buffer.
  int SwapFrame(CImage* pDst);
  // Gives a grab taken by SwapFrame back (exchanged with *pSrc, which must hold it) so that it
  // is the newest picture again, unless a newer grab came meanwhile. 1 when given back; 0 when
  // nothing was taken or a newer grab is there (nothing changes); -7 for another image.
  int ReturnFrame(CImage* pSrc);
  // Capture width, height and bits per pixel (24). -7 when a pointer is NULL (nothing written).
  int GetFrameInfo(int* pWidth, int* pHeight, int* pBitCount);
  // Releases what Init made. 0.
  int Uninit();

  // The paced capture loop (the thread Start runs): m_nFps read on every pass, a change
  // restarts the timing; ends when m_bStop is set or the clock fails.
  static void CaptureThreadProc(CGDIWndCapture* pThis);

  // Frames per second, read again on every pass of the capture thread.
  std::atomic<int> m_nFps{30};
  // Added to the place where the cursor's picture is drawn; set before Start.
  POINT m_ptCursorOffset{0, 0};

 private:
  void StopThread();

  HWND m_hWnd = 0;
  BOOL m_bClientArea = 1;
  RECT m_rcRegion{};
  int m_nWidth = 0;   // capture width (multiple of 4)
  int m_nHeight = 0;  // capture height (even)
  DWORD m_dwSizeImage = 0;

  platform::WindowCapture m_Capture;  // the grab (own X connection)
  bool m_bPrepared = false;
  // The picture being grabbed and the last whole one (under m_csFrame); a grab that succeeds
  // swaps them, so a frame costs no copy beyond the grab itself.
  CImage m_DIBBits;
  CImage m_FrameBuffer;
  bool m_bFrameFresh = false;  // a grab not yet swapped out (under m_csFrame)
  bool m_bFrameTaken = false;  // the newest grab was swapped out (under m_csFrame)
  platform::CriticalSection m_csFrame;

  std::thread m_Thread;
  std::atomic<bool> m_bStop{true};
};
