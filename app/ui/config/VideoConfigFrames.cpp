// The basic and the custom video page.
#include "app/core/ServicesSettings.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/config/ConfigPages.h"
#include "app/ui/config/MainConfigDlg.h"
#include "platform/win/text.h"

std::u16string ForumPageUrl(const char* path) {
  const std::string host = CServicesSettings::Instance().Host("Web", "ForumHost").HostAsWritten();
  return platform::Utf8ToUtf16("http://" + host + path);
}

using ConfigBoxes::CheckOnly;
using ConfigBoxes::FirstChecked;

namespace {

// The page button of the shown page: checked and orange; the other unchecked.
void MarkPageButton(IYxButton* selected, IYxButton* other) {
  if (selected) {
    selected->SetCheck(TRUE);
    selected->SetTextColor(CMainConfigDlg::kTabSelectedColor);
  }
  if (other) other->SetCheck(FALSE);
}

// Index of the first checked box, -1 when none is.
template <size_t N>
void FindBoxes(IYxFrame* frame, ComPtr<IYxCheckBox> (&boxes)[N], const WCHAR* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (!UtilYx::GetChildElement(frame, names[i], &boxes[i])) KrAssert(names[i], u"VideoConfigFrame", __LINE__);
}

}  // namespace

// ---- basic page ----

BOOL CVideoBaseConfigFrame::Create(IYxFrame* pParent, const CAppSettings& settings) {
  UtilYx::CreateFrameFromXtml(u"platformxtml:config.xml|VideoBaseConfig", &m_pFrame, pParent);
  if (!m_pFrame) {
    KrAssert(u"m_pFrame", u"VideoBaseConfigFrame", __LINE__);
    return FALSE;
  }
  UtilYx::GetChildElement(m_pFrame.Get(), u"btn_basecfg", &m_pBaseCfg);
  if (UtilYx::GetChildElement(m_pFrame.Get(), u"btn_customcfg", &m_pCustomCfg))
    Listen(m_pCustomCfg.Get(), YxEvent::Click, &CVideoBaseConfigFrame::OnCustomCfg, u"VideoBaseConfigFrame", __LINE__);
  static const WCHAR* const kNames[3] = {u"sd", u"hd", u"shd"};
  FindBoxes(m_pFrame.Get(), m_pBox, kNames);
  LoadParameter(settings.m_nDefnType);
  return TRUE;
}

void CVideoBaseConfigFrame::ShowWindow(BOOL bShow) {
  if (!m_pFrame) return;
  m_pFrame->Show(bShow);
  if (bShow) MarkPageButton(m_pBaseCfg.Get(), m_pCustomCfg.Get());
}

void CVideoBaseConfigFrame::LoadParameter(int nDefnType) { CheckOnly(m_pBox, nDefnType == 0 ? 0 : nDefnType == 1 ? 1 : 2); }

void CVideoBaseConfigFrame::SetCurrentParameter(CAppSettings& opts) {
  opts.m_nVideoCfgType = 1;
  int i = FirstChecked(m_pBox);
  if (i >= 0) opts.m_nDefnType = i;
}

void CVideoBaseConfigFrame::OnCustomCfg(IYxElement*, YxEventArgs&) {
  if (m_pOwner) m_pOwner->SetVideoCfgType(2);
}

// ---- custom page ----

BOOL CVideoCustomConfigFrame::Create(IYxFrame* pParent, IMainWndHost* pHost) {
  m_pHost = pHost;
  UtilYx::CreateFrameFromXtml(u"platformxtml:config.xml|VideoCustomConfig", &m_pFrame, pParent);
  if (!m_pFrame) {
    KrAssert(u"m_pFrame", u"VideoCustomConfigFrame", __LINE__);
    return FALSE;
  }
  IYxFrame* f = m_pFrame.Get();
  UtilYx::GetChildElement(f, u"btn_customcfg", &m_pCustomCfg);
  if (UtilYx::GetChildElement(f, u"btn_basecfg", &m_pBaseCfg))
    Listen(m_pBaseCfg.Get(), YxEvent::Click, &CVideoCustomConfigFrame::OnBaseCfg, u"VideoCustomConfigFrame", __LINE__);
  static const WCHAR* const kFps[5] = {u"fps10", u"fps15", u"fps20", u"fps25", u"fps30"};
  static const WCHAR* const kDefn[6] = {u"defn270P", u"defn360P", u"defn450P", u"defn540P", u"defn720P", u"defn1080P"};
  static const WCHAR* const kQuality[3] = {u"lowquality", u"midquality", u"highquality"};
  static const WCHAR* const kMode[2] = {u"D3DMode", u"WindowMode"};
  FindBoxes(f, m_pFps, kFps);
  FindBoxes(f, m_pDefn, kDefn);
  FindBoxes(f, m_pQuality, kQuality);
  FindBoxes(f, m_pMode, kMode);
  ComPtr<IYxRadioGroup> group;
  if (UtilYx::GetChildElement(f, u"modegroup", &group))
    Listen(group.Get(), YxEvent::RadioSelect, &CVideoCustomConfigFrame::OnModeGroup, u"VideoCustomConfigFrame", __LINE__);
  struct Link {
    const WCHAR* name;
    void (CVideoCustomConfigFrame::*handler)(IYxElement*, YxEventArgs&);
  } links[] = {{u"ModeInfo", &CVideoCustomConfigFrame::OnModeInfo},
               {u"CustomCfgInfo", &CVideoCustomConfigFrame::OnCustomCfgInfo},
               {u"AVSyncHelp", &CVideoCustomConfigFrame::OnAVSyncHelp}};
  for (const Link& l : links) {
    ComPtr<IYxLink> link;
    if (!UtilYx::GetChildElement(f, l.name, &link)) continue;
    link->SetTextColor(CMainConfigDlg::kTabSelectedColor);  // links are orange
    Listen(link.Get(), YxEvent::LinkClicked, l.handler, u"VideoCustomConfigFrame", __LINE__);
  }
  if (m_pHost) LoadParameter(m_pHost->Settings().Global());
  return TRUE;
}

void CVideoCustomConfigFrame::ShowWindow(BOOL bShow) {
  if (!m_pFrame) return;
  m_pFrame->Show(bShow);
  if (bShow) MarkPageButton(m_pCustomCfg.Get(), m_pBaseCfg.Get());
}

void CVideoCustomConfigFrame::LoadParameter(const GLOBALSETTING& setting) {
  const VIDEOSETTINGINFO& v = setting.VideoSetting;
  CheckOnly(m_pFps, v.FrameRate >= 0 && v.FrameRate <= 3 ? v.FrameRate : 4);
  CheckOnly(m_pDefn, v.Resolution >= 0 && v.Resolution <= 4 ? v.Resolution : 5);
  CheckOnly(m_pQuality, v.Quality == 0 ? 0 : v.Quality == 1 ? 1 : 2);
  CheckOnly(m_pMode, v.CaptureMode == 0 ? 0 : 1);
}

void CVideoCustomConfigFrame::SetCurrentParameter(VIDEOSETTINGINFO& info) {
  int i;
  if ((i = FirstChecked(m_pFps)) >= 0) info.FrameRate = i;
  if ((i = FirstChecked(m_pDefn)) >= 0) info.Resolution = i;
  if ((i = FirstChecked(m_pQuality)) >= 0) info.Quality = i;
  if ((i = FirstChecked(m_pMode)) >= 0) info.CaptureMode = i;
}

void CVideoCustomConfigFrame::OnBaseCfg(IYxElement*, YxEventArgs&) {
  if (m_pOwner) m_pOwner->SetVideoCfgType(1);
}

void CVideoCustomConfigFrame::OnModeGroup(IYxElement*, YxEventArgs&) {
  if (!m_pHost || !m_pHost->HasGameLayer()) return;
  const int current = m_pHost->Settings().Global().VideoSetting.CaptureMode;
  const BOOL d3d = m_pMode[0] && m_pMode[0]->GetCheck();
  const BOOL window = m_pMode[1] && m_pMode[1]->GetCheck();
  if ((d3d && current == 1) || (window && current == 0)) m_bCaptureModeChanged = TRUE;
}

void CVideoCustomConfigFrame::OnModeInfo(IYxElement*, YxEventArgs&) {
  UiShared::OpenWebPage(ForumPageUrl("/thread-1203-1-1.html"));
}
void CVideoCustomConfigFrame::OnCustomCfgInfo(IYxElement*, YxEventArgs&) {
  UiShared::OpenWebPage(ForumPageUrl("/thread-1204-1-1.html"));
}
void CVideoCustomConfigFrame::OnAVSyncHelp(IYxElement*, YxEventArgs&) {
  UiShared::OpenWebPage(ForumPageUrl("/thread-1205-1-1.html"));
}
