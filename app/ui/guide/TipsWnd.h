// CTipsWnd: the popup that shows the run's one tip (title, text, link) in the bottom-right
// corner of the work area. One at a time; the open one is GetOpenTipsWnd().
#pragma once
#include <string>

#include "app/core/TipsQuery.h"
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class CTipsWnd : public CYxEventListenerHelper<CTipsWnd>, public ITipsPresenter {
 public:
  CTipsWnd() = default;
  ~CTipsWnd();
  CTipsWnd(const CTipsWnd&) = delete;
  CTipsWnd& operator=(const CTipsWnd&) = delete;

  // Builds, places and shows the window; FALSE (and a report) when it cannot be built.
  BOOL Create();
  // Plain texts; an empty one hides its element.
  void SetCaption(const std::string& text);
  void SetContent(const std::string& text);

  // ITipsPresenter: creates the window when needed and fills it.
  void ShowTip(const TipInfo& tip) override;

  IYxWin* GetWnd() const { return m_pWnd.Get(); }
  const TipInfo& Tip() const { return m_tip; }

 private:
  void OnClose(IYxElement*, YxEventArgs&);
  void OnDetail(IYxElement*, YxEventArgs&);
  void Retire();
  void PlaceAtWorkArea();

  ComPtr<IYxWin> m_pWnd;
  ComPtr<IYxButton> m_pClose, m_pDetail;
  ComPtr<IYxLink> m_pCaption, m_pContent;
  TipInfo m_tip;  // the link (m_szLink) and the tip id (m_nTipId) with the texts
};

// The open tips window (null when none is open).
CTipsWnd* GetOpenTipsWnd();
