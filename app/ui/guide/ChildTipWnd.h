// Small hint windows that live as children of the main window, placed from an anchor element
// and shown without taking the focus: the three guide tips and the network tip. The main window
// keeps one pointer per tip (its slot); a tip clears its slot when it closes or is destroyed.
#pragma once
#include <vector>

#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class IMainWndHost;

class CChildTipWnd : public CYxEventListenerHelper<CChildTipWnd> {
 public:
  CChildTipWnd(const CChildTipWnd&) = delete;
  CChildTipWnd& operator=(const CChildTipWnd&) = delete;
  virtual ~CChildTipWnd();

  // The owner's pointer to this tip; cleared (when it still points here) on close and destruction.
  void SetOwnerSlot(CChildTipWnd** slot) { m_ppSlot = slot; }
  // The element the tip is placed from.
  void SetAnchor(IYxElement* anchor) { m_pAnchor = anchor; }
  // Builds the tip under the main framework window, as a child of it; FALSE on failure.
  BOOL Create();
  // Places the tip from its anchor (main-window client coordinates, layout pixels).
  virtual void Reposition();
  // 1: placed, on top of its siblings and shown without activation.
  virtual void Show(BOOL bShow);
  // Closes the window and clears the owner's slot; the object is deleted once the current
  // event has been handled.
  void CloseTip();
  IYxWin* GetWnd() const { return m_pWnd.Get(); }
  // The anchor's rectangle in the main window's client coordinates (layout pixels); FALSE when
  // unknown.
  BOOL AnchorClientRect(RECT* out);

  // Placement formulas (integer division), public for the tests.
  static POINT PlaceRightMiddle(const RECT& anchor, LONG cx, LONG cy);              // −8 from the right
  static POINT PlaceAbove(const RECT& anchor, LONG cx, LONG cy, LONG dx, LONG gap);  // centred − dx, gap above

 protected:
  struct Info {
    const WCHAR* layoutId;
    const WCHAR* assertSource;
    int assertLine;
    const WCHAR* closeButtons[2];
  };
  CChildTipWnd(IMainWndHost* host, const Info& info) : m_pHost(host), m_info(info) {}
  virtual POINT Place(const RECT& anchor, LONG cx, LONG cy) = 0;
  IMainWndHost* m_pHost;
  ComPtr<IYxWin> m_pWnd;

 private:
  void OnCloseClick(IYxElement*, YxEventArgs&);
  void ClearSlot();

  Info m_info;
  HWND m_hWnd = 0;
  ComPtr<IYxElement> m_pAnchor;
  std::vector<ComPtr<IYxButton>> m_buttons;
  CChildTipWnd** m_ppSlot = nullptr;
  bool m_bClosing = false;
};

// Guide tips: shown once each by the main window, closed by `know` or `exit`.
class CWndTipsGuideWnd : public CChildTipWnd {
 public:
  explicit CWndTipsGuideWnd(IMainWndHost* host);

 protected:
  POINT Place(const RECT& anchor, LONG cx, LONG cy) override { return PlaceRightMiddle(anchor, cx, cy); }
};

class CRecordTipsGuideWnd : public CChildTipWnd {
 public:
  explicit CRecordTipsGuideWnd(IMainWndHost* host);

 protected:
  POINT Place(const RECT& anchor, LONG cx, LONG cy) override { return PlaceAbove(anchor, cx, cy, 95, 5); }
};

class CLiveTipsGuideWnd : public CChildTipWnd {
 public:
  explicit CLiveTipsGuideWnd(IMainWndHost* host);

 protected:
  POINT Place(const RECT& anchor, LONG cx, LONG cy) override { return PlaceAbove(anchor, cx, cy, 110, 5); }
};

// The network tip above the `network` button: hidden until a poor upload; never shown while the
// scene window is minimised; `close` makes the main window forget it for the rest of the run.
class CNetworkTipsWnd : public CChildTipWnd {
 public:
  explicit CNetworkTipsWnd(IMainWndHost* host);
  // 1: repositions and shows without activation, unless the scene window is minimised.
  void Show(BOOL bShow) override;

 protected:
  POINT Place(const RECT& anchor, LONG cx, LONG cy) override { return PlaceAbove(anchor, cx, cy, 0, 0); }
};
