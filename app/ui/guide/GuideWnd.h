// The first-run guide: five modal pages under the main window; `next` closes the page and runs
// the following one from its handler, `exit` and `finish` end the chain.
#pragma once
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class CGuidePageWnd : public CYxEventListenerHelper<CGuidePageWnd> {
 public:
  enum Page { kTab, kPreview, kGame, kInsert, kStart, kPageCount };
  explicit CGuidePageWnd(Page page) : m_page(page) {}
  ~CGuidePageWnd();
  // Builds the page under the main framework window and runs it modally.
  void Create();
  // The page's window while it is built (tests).
  IYxWin* GetWnd() const { return m_pWnd.Get(); }

 private:
  void OnNext(IYxElement*, YxEventArgs&);
  void OnEnd(IYxElement*, YxEventArgs&);
  void Close();

  Page m_page;
  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pNext;
  ComPtr<IYxButton> m_pExit;
};

class CTabGuideWnd : public CGuidePageWnd {
 public:
  CTabGuideWnd() : CGuidePageWnd(kTab) {}
};
class CPreviewGuideWnd : public CGuidePageWnd {
 public:
  CPreviewGuideWnd() : CGuidePageWnd(kPreview) {}
};
class CGameGuideWnd : public CGuidePageWnd {
 public:
  CGameGuideWnd() : CGuidePageWnd(kGame) {}
};
class CInsertGuideWnd : public CGuidePageWnd {
 public:
  CInsertGuideWnd() : CGuidePageWnd(kInsert) {}
};
class CStartGuideWnd : public CGuidePageWnd {
 public:
  CStartGuideWnd() : CGuidePageWnd(kStart) {}
};
