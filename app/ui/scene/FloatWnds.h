// The float windows of the scene: the game-skin button and its tip, and the no-game tip.
#pragma once
#include <functional>

#include "outside/yx/yx.h"

class CDisplayWnd;

// "SelectSkin": an embedded window of the main window at the preview's top-right corner.
class CSkinFloatWnd {
 public:
  ~CSkinFloatWnd();
  BOOL Create(IYxWin* pMain, CDisplayWnd* pScene);
  // Right edge on the preview's right edge, top 3 px below the preview's top; shown.
  void Reposition();
  void Show(BOOL bShow);
  BOOL IsShown();
  void Enable(BOOL bEnable);
  void SetClickHandler(std::function<void()> handler) { m_onClick = std::move(handler); }
  HWND GetHWND() const { return m_hWnd; }
  QWidget* Widget() const { return m_pWnd ? m_pWnd->Widget() : nullptr; }

 private:
  IYxWin* m_pWnd = nullptr;
  HWND m_hWnd = 0;
  IYxButton* m_pSkin = nullptr;
  CDisplayWnd* m_pScene = nullptr;
  std::function<void()> m_onClick;
};

// A hint window inside the preview: "SelectSkin_tip" 15 px in from the right and top, or
// "NoGame_tip" centred.
class CAnchoredTipWnd {
 public:
  enum Place { TopRight15, Centred };
  CAnchoredTipWnd(const char16_t* layoutId, const char16_t* source, Place place)
      : m_layoutId(layoutId), m_source(source), m_place(place) {}
  ~CAnchoredTipWnd();
  // Builds the window inside pAnchor (the preview element) and keeps it hidden.
  BOOL Create(IYxElement* pAnchor);
  void Reposition();
  void Show(BOOL bShow);
  BOOL IsShown();
  void Close();
  HWND GetHWND() const { return m_hWnd; }

 private:
  const char16_t* m_layoutId;
  const char16_t* m_source;
  Place m_place;
  IYxWin* m_pWnd = nullptr;
  IYxElement* m_pAnchor = nullptr;
  HWND m_hWnd = 0;
};

class CSkinTipFloatWnd : public CAnchoredTipWnd {
 public:
  CSkinTipFloatWnd() : CAnchoredTipWnd(u"platformxtml:OrvLiveApp.xml|SelectSkin_tip", u"SkinTipFloatWnd", TopRight15) {}
};

class CNoGameWnd : public CAnchoredTipWnd {
 public:
  CNoGameWnd() : CAnchoredTipWnd(u"platformxtml:OrvLiveApp.xml|NoGame_tip", u"NoGameWnd", Centred) {}
  // Shown centred (Reposition shows it).
};
