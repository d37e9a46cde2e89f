// CDeskPictureShotWnd: the desktop region picker ("OrvLiveApp.xml|desktop"). A full-screen
// window over a frozen picture of the screen highlights the top-level window under the cursor;
// a click takes that window (the layer follows it), a drag takes a fixed rectangle. Runs modally.
#pragma once
#include <QImage>
#include <QPointer>
#include <vector>

#include "app/ui/MainWndHost.h"
#include "outside/yx/yx.h"

class QTimer;
class QWidget;

class CDeskPictureShotWnd {
 public:
  // Selection states.
  enum { kNothing = 0, kWindow = 1, kDrag = 2 };
  struct DesktopWnd {
    HWND hwnd;
    RECT rect;
  };
  // What a release selects: the region, the followed window and the layer's size.
  struct Selection {
    bool valid = false;
    RECT region{};
    HWND follow = 0;
    SIZE layer{};
  };

  explicit CDeskPictureShotWnd(IMainWndHost& host);
  ~CDeskPictureShotWnd();
  CDeskPictureShotWnd(const CDeskPictureShotWnd&) = delete;
  CDeskPictureShotWnd& operator=(const CDeskPictureShotWnd&) = delete;

  // Freezes the screen, shows the picker and runs it until it closes: 1 when a layer was
  // added, 0 otherwise, -1 when the window cannot be built.
  int Create();

  // The candidate windows, topmost first: visible, not minimised.
  void EnumDesktopWnd();
  const std::vector<DesktopWnd>& Windows() const { return m_wnds; }

  // The release's choice from the state, the drag's corners or the highlighted window.
  static Selection Select(int state, POINT press, POINT dragEnd, HWND hwnd, const RECT& wndRect, SIZE screen);

  // One mouse move at (x, y) in screen coordinates (public for the benchmark).
  void OnMouseMove(int x, int y);
  IYxWin* GetWin() const { return m_pWnd.Get(); }
  // TRUE once both grabs are held.
  BOOL IsGrabbed() const { return m_bGrabbed; }

 private:
  void OnLButtonDown(int x, int y);
  void OnLButtonUp();
  void Repaint();
  void TryGrab();
  void Close();
  void OnWindowEnded();

  IMainWndHost& m_host;
  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  int m_nScreenWidth = 0;
  int m_nScreenHeight = 0;
  std::vector<DesktopWnd> m_wnds;
  QImage m_frozen;
  QImage m_canvas;
  QPointer<QWidget> m_view;
  QPointer<QTimer> m_grabTimer;
  int m_nGrabTries = 0;
  BOOL m_bGrabbed = FALSE;
  BOOL m_bPressed = FALSE;
  POINT m_ptPress{};
  POINT m_ptDragEnd{};
  POINT m_ptLast{};
  int m_nState = kNothing;
  HWND m_hSelected = 0;
  RECT m_rcSelected{};
  BOOL m_bEnded = FALSE;
  int m_nResult = 0;
};
