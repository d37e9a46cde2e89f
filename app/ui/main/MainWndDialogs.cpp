// The real windows behind IMainWndDialogs.
#include "app/ui/main/MainWndDialogs.h"

#include "app/ui/MainWndHost.h"
#include "app/ui/chat/ChatWnd.h"
#include "app/ui/common/AboutDlg.h"
#include "app/ui/config/LiveConfigWnd.h"
#include "app/ui/config/MainConfigDlg.h"
#include "app/ui/config/VolumeSetDlg.h"
#include "app/ui/guide/ChildTipWnd.h"
#include "app/ui/guide/GuideWnd.h"
#include "app/ui/guide/TipsWnd.h"
#include "app/ui/insert/DeskPictureShotWnd.h"
#include "app/ui/insert/InsertCameraDlg.h"
#include "app/ui/insert/InsertFileDlgs.h"
#include "app/ui/insert/InsertTextDlg.h"
#include "app/ui/login/LoginDlg.h"
#include "app/ui/scene/AddGameDlg.h"
#include "app/ui/scene/DisplayWnd.h"
#include "app/ui/scene/SkinSelectDlg.h"
#include "app/core/ServicesSettings.h"
#include "app/core/UsageReport.h"
#include "outside/yx/yx.h"

namespace {

// A popup and its driver; the driver's timer (101/102) watches the mouse.
class CVolumePopup : public IVolumePopup {
 public:
  CVolumePopup(IMainWndHost& host, BOOL bMicrophone, IYxButton* anchor) {
    if (bMicrophone)
      m_popup = std::make_unique<CMicrophoneSetDlg>(&host);
    else
      m_popup = std::make_unique<CVolumeSetDlg>(&host);
    m_popup->SetAnchor(anchor);
    m_driver = std::make_unique<CVolumePopupDriver>(&host, m_popup.get(), bMicrophone ? 101u : 102u,
                                                    bMicrophone ? REPORT_MICROPHONE : REPORT_BG_VOLUME);
  }
  BOOL Create() { return m_popup->Create(); }
  void Open() override { m_driver->Open(); }
  void OnMouseLeave() override { m_driver->OnMouseLeave(); }
  BOOL IsShown() override { return m_popup->IsShown(); }

 private:
  std::unique_ptr<CVolumePopupBase> m_popup;
  std::unique_ptr<CVolumePopupDriver> m_driver;  // goes first
};

// A child tip through its owner slot: the tip clears the slot when it closes for good.
class CTipHandle : public IMainWndTip {
 public:
  explicit CTipHandle(CChildTipWnd* tip) : m_tip(tip) { m_tip->SetOwnerSlot(&m_tip); }
  ~CTipHandle() override {
    if (m_tip) m_tip->CloseTip();
  }
  void Show(BOOL bShow) override {
    if (m_tip) m_tip->Show(bShow);
  }
  BOOL IsShown() override {
    IYxWin* w = m_tip ? m_tip->GetWnd() : nullptr;
    return w && w->IsVisible();
  }
  BOOL IsOpen() override { return m_tip != nullptr; }
  void Reposition() override {
    if (m_tip) m_tip->Reposition();
  }
  HWND Handle() override {
    IYxWin* w = m_tip ? m_tip->GetWnd() : nullptr;
    return w ? w->GetHWND() : 0;
  }

 private:
  CChildTipWnd* m_tip;
};

class CChatHandle : public IRoomChatWnd {
 public:
  explicit CChatHandle(std::unique_ptr<CChatWnd> wnd) : m_wnd(std::move(wnd)) {}
  void ToggleLock() override { m_wnd->ToggleLock(); }

 private:
  std::unique_ptr<CChatWnd> m_wnd;
};

class CMainWndDialogs : public IMainWndDialogs {
 public:
  explicit CMainWndDialogs(IMainWndHost& host) : m_host(host) {}

  void RunUserGuide() override {
    CTabGuideWnd guide;
    guide.Create();
  }
  ILoginView* LoginView() override { return &m_loginView; }
  int RunMainConfig() override {
    CMainConfigDlg dlg(&m_host);
    return dlg.Create();
  }
  int RunAddGame() override {
    CAddGameDlg dlg(m_host);
    return dlg.Create();
  }
  int RunDeskPictureShot() override {
    m_host.CloseInsertDialogs();
    CDeskPictureShotWnd picker(m_host);
    return picker.Create();
  }
  BOOL OpenInsertDlg(InsertKind kind, int x, int y) override {
    switch (kind) {
      case InsertKind::Text:
        return CInsertDlgBase::Open<CInsertTextDlg>(m_host, x, y) != nullptr;
      case InsertKind::Picture:
        return CInsertDlgBase::Open<CInsertPictureDlg>(m_host, x, y) != nullptr;
      case InsertKind::Video:
        return CInsertDlgBase::Open<CInsertVideoDlg>(m_host, x, y) != nullptr;
      case InsertKind::Camera:
        return CInsertDlgBase::Open<CInsertCameraDlg>(m_host, x, y) != nullptr;
    }
    return FALSE;
  }
  std::unique_ptr<IVolumePopup> CreateVolumePopup(BOOL bMicrophone, IYxButton* pAnchor) override {
    auto popup = std::make_unique<CVolumePopup>(m_host, bMicrophone, pAnchor);
    if (!popup->Create()) return nullptr;
    return popup;
  }
  std::unique_ptr<IMainWndTip> CreateNetworkTip() override {
    return MakeTip(new CNetworkTipsWnd(&m_host), u"network", FALSE);
  }
  std::unique_ptr<IMainWndTip> ShowGuideTip(GuideTipKind kind) override {
    switch (kind) {
      case GuideTipKind::Wnd: {
        IDisplayWnd* display = m_host.DisplayWnd();
        return MakeTip(new CWndTipsGuideWnd(&m_host), display ? display->GetPreviewElement() : nullptr, TRUE);
      }
      case GuideTipKind::Record:
        return MakeTip(new CRecordTipsGuideWnd(&m_host), u"folder", TRUE);
      case GuideTipKind::Live:
        return MakeTip(new CLiveTipsGuideWnd(&m_host), u"home", TRUE);
    }
    return nullptr;
  }
  void RunSkinSelect() override {
    OnSkinButtonClick(m_host, SkinSettings::Load(CServicesSettings::Instance().Path()));
  }
  ITipsPresenter* TipsPresenter() override { return &m_tipsWnd; }
  void RunLiveConfig(int nMode, LIVE_CONFIG_RESULT* pOut) override {
    CLiveConfigWnd dlg(&m_host);
    dlg.Create(nMode);
    if (!pOut) return;
    pOut->nResult = dlg.GetResult();
    pOut->nLiveType = dlg.GetLiveType();
    pOut->nGameId = dlg.GetSelectGameId();
    pOut->strTitle = dlg.GetLiveTitle();
  }
  std::unique_ptr<IRoomChatWnd> CreateChatWnd(const std::u16string& roomId) override {
    auto wnd = std::make_unique<CChatWnd>(m_host.Admin());
    wnd->SetRoomID(roomId);
    if (!wnd->Create()) return nullptr;
    return std::make_unique<CChatHandle>(std::move(wnd));
  }
  void RunAbout() override {
    CAboutDlg dlg;
    dlg.Create();
  }

 private:
  std::unique_ptr<IMainWndTip> MakeTip(CChildTipWnd* tip, const char16_t* anchorName, BOOL bShow) {
    ComPtr<IYxElement> anchor;
    if (IYxWin* main = m_host.MainYxWin()) anchor = ComPtr<IYxElement>::Attach(main->FindChild(anchorName));
    return MakeTip(tip, anchor.Get(), bShow);
  }
  std::unique_ptr<IMainWndTip> MakeTip(CChildTipWnd* tip, IYxElement* anchor, BOOL bShow) {
    tip->SetAnchor(anchor);
    if (!tip->Create()) {
      delete tip;
      return nullptr;
    }
    auto handle = std::make_unique<CTipHandle>(tip);
    if (bShow) handle->Show(TRUE);
    return handle;
  }

  IMainWndHost& m_host;
  CLoginView m_loginView;
  CTipsWnd m_tipsWnd;
};

}  // namespace

std::unique_ptr<IMainWndDialogs> CreateMainWndDialogs(IMainWndHost& host) {
  return std::make_unique<CMainWndDialogs>(host);
}
