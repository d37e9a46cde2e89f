#include "app/ui/scene/SkinSelectDlg.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QWidget>
#include <iterator>

#include "app/ui/MainWndHost.h"
#include "app/ui/common/CommonPromptDlg.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/config/ConfigPages.h"
#include "app/ui/scene/DisplayWnd.h"
#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

constexpr size_t kMaxSkinNameChars = 511;
constexpr int kMaxExeChars = 127;

template <class I>
ComPtr<I> Child(IYxElement* parent, const WCHAR* name) {
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(parent ? parent->FindChild(name) : nullptr);
  ComPtr<I> out;
  if (e) e.As(I::kIID, &out);
  if (!out) KrAssert(u"FALSE", u"SkinSelectDlg", 0);
  return out;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A folder name as the game table gives it: no separators, not "." or "..".
bool IsPlainName(const std::u16string& s) {
  return !s.empty() && s != u"." && s != u".." && s.find(u'/') == std::u16string::npos &&
         s.find(u'\\') == std::u16string::npos;
}

}  // namespace

SkinSettings SkinSettings::Load(const std::string& servicesIni) {
  SkinSettings s;
  auto read = [&](const char* key, std::u16string& value) {
    const std::string v = platform::ProfileString(servicesIni, "Skin", key, platform::Utf16ToUtf8(value));
    if (!v.empty()) value = platform::Utf8ToUtf16(v);
  };
  read("DefaultShortName", s.defaultShortName);
  read("InstantExe", s.instantExe);
  read("AppliedText", s.appliedText);
  return s;
}

BOOL DrawImageFile(const std::u16string& path, IYxElement* target, int width, int height) {
  QWidget* w = target ? target->Widget() : nullptr;
  if (!w || width <= 0 || height <= 0) return FALSE;
  QImage image = QImageReader(QString::fromStdU16String(path)).read();
  if (image.isNull()) return FALSE;
  const qreal ratio = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
  QImage scaled = image.scaled(static_cast<int>(width * ratio), static_cast<int>(height * ratio), Qt::IgnoreAspectRatio,
                               Qt::FastTransformation);
  scaled.setDevicePixelRatio(ratio);
  QPainter p(w);
  p.drawImage(QPointF(0, 0), scaled);
  return TRUE;
}

CSkinSelectDlg::CSkinSelectDlg(IMainWndHost& host, SkinSettings settings, std::string skinRoot)
    : m_host(host),
      m_settings(std::move(settings)),
      m_szSkinRoot(skinRoot.empty() ? platform::GetProgramFolder() : std::move(skinRoot)),
      m_szShortName(m_settings.defaultShortName) {
  if (!m_szSkinRoot.empty() && m_szSkinRoot.back() != '/') m_szSkinRoot += '/';
}

CSkinSelectDlg::~CSkinSelectDlg() {
  UnlistenAll();
  if (m_hWnd && UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(m_nResult);
}

int CSkinSelectDlg::DoModal() {
  // 1. The dialog over the main window, its elements and handlers, the preview.
  ComPtr<IYxElement> root;
  if (SUCCEEDED(Util::Yx::RawCreateYxElementByXtml(u"platformxtml:Insert.xml|SelectSkin", &root, m_host.MainYxWin(),
                                                   nullptr, 0)) &&
      root)
    root.As(IID_IYxWin, &m_pWnd);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"SkinSelectDlg", 68);
    return 0;
  }
  m_hWnd = m_pWnd->GetHWND();
  m_pOk = Child<IYxButton>(m_pWnd.Get(), u"ok");
  m_pClose = Child<IYxButton>(m_pWnd.Get(), u"close");
  m_pUsing = Child<IYxButton>(m_pWnd.Get(), u"using");
  m_pStopUse = Child<IYxButton>(m_pWnd.Get(), u"stopuse");
  m_pPre = Child<IYxButton>(m_pWnd.Get(), u"pre");
  m_pNext = Child<IYxButton>(m_pWnd.Get(), u"next");
  m_pPreviewFrame = Child<IYxFrame>(m_pWnd.Get(), u"preview");
  m_pSkinName = ComPtr<IYxElement>::Attach(m_pWnd->FindChild(u"skinname"));
  if (m_pOk) Listen(m_pOk.Get(), YxEvent::Click, &CSkinSelectDlg::OnUse, u"SkinSelectDlg", __LINE__);
  if (m_pClose) Listen(m_pClose.Get(), YxEvent::Click, &CSkinSelectDlg::OnClose, u"SkinSelectDlg", __LINE__);
  if (m_pPre) Listen(m_pPre.Get(), YxEvent::Click, &CSkinSelectDlg::OnPre, u"SkinSelectDlg", __LINE__);
  if (m_pNext) Listen(m_pNext.Get(), YxEvent::Click, &CSkinSelectDlg::OnNext, u"SkinSelectDlg", __LINE__);
  if (m_pStopUse) Listen(m_pStopUse.Get(), YxEvent::Click, &CSkinSelectDlg::OnStopUse, u"SkinSelectDlg", __LINE__);
  // The preview picture is drawn into the skin preview window inside the preview frame
  // (the frame itself when that window cannot be made) whenever it paints.
  m_pPreview = m_pPreviewFrame;
  if (m_pPreviewFrame) {
    m_pSkinPreview = std::make_unique<CSkinPreviewWnd>();
    if (m_pSkinPreview->Create(m_pPreviewFrame.Get()))
      m_pPreview = ComPtr<IYxElement>(m_pSkinPreview->GetWnd());
    else
      m_pSkinPreview.reset();
  }
  if (m_pPreview)
    for (UINT id : {YxEvent::Paint, 922u, 929u, 933u})
      Listen(m_pPreview.Get(), id, &CSkinSelectDlg::OnPreviewPaint, u"SkinSelectDlg", __LINE__);

  // 2.-6. The skin in use (else the first), its badge, the game's folder, name and picture.
  const int inUse = m_host.SkinInUse();
  m_nIndex = inUse >= 0 ? inUse : 0;
  UpdateBadge();
  const int game = m_host.GetGameIndex();
  const GAMELIST& list = m_host.GameList();
  if (game >= 0 && game < list.nCount && game < static_cast<int>(std::size(list.GameInfo))) {
    const GAMEINFO& g = list.GameInfo[game];
    std::u16string shortName(g.szShortName, platform::WStrLen(g.szShortName, std::size(g.szShortName)));
    if (IsPlainName(shortName)) m_szShortName = shortName;
  }
  ShowSkin();
  UpdateNavigation();

  // 7. Modal, as the dialog open over the main window.
  if (m_onShown) m_onShown(*this);
  if (!m_bEnded && m_pWnd->Widget()) UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);

  if (m_nResult == 1) {
    // The skin shows at once only in one game; elsewhere the user is told when it takes effect.
    WCHAR exe[kMaxExeChars + 1] = {};
    if (m_host.Admin()->GetCurGameExeName(exe, kMaxExeChars) != 0) exe[0] = 0;
    exe[kMaxExeChars] = 0;
    const std::u16string name(exe, platform::WStrLen(exe, kMaxExeChars));
    if (!EqualsNoCase(name, m_settings.instantExe)) {
      CCommonPromptDlg prompt;
      prompt.DoModal(m_host.MainYxWin(), CCommonPromptDlg::kModeSure);
      prompt.SetTitle(u"提示");
      prompt.SetInfo(m_settings.appliedText.c_str());
      prompt.RunModal();
    }
  }
  return m_nResult;
}

std::string CSkinSelectDlg::SkinFolder() const {
  return m_szSkinRoot + "GameSkin/" + platform::Utf16ToUtf8(m_szShortName) + "/";
}

void CSkinSelectDlg::UpdateBadge() {
  const bool inUse = m_nIndex == m_host.SkinInUse();
  if (m_pUsing) m_pUsing->Show(inUse ? TRUE : FALSE);
  if (m_pStopUse) m_pStopUse->Show(inUse ? TRUE : FALSE);
  if (m_pOk) m_pOk->Show(inUse ? FALSE : TRUE);
}

void CSkinSelectDlg::UpdateNavigation() {
  if (m_pPre) m_pPre->SetCheck(m_nIndex <= 0 ? TRUE : FALSE);
  if (m_pNext) m_pNext->SetCheck(m_nIndex >= m_nCount - 1 ? TRUE : FALSE);
}

int CSkinSelectDlg::GetSkinTotalCnt() {
  const std::string file = SkinFolder() + "config.ini";
  m_nCount = platform::ProfileInt(file, "Skin", "Count", m_nCount);
  g_AppLog.Write(LOG_TRACE, "%s, file name:%s, cnt=%d", "CSkinSelectDlg::GetSkinTotalCnt", file.c_str(), m_nCount);
  return m_nCount;
}

std::u16string CSkinSelectDlg::GetGameSkinFileInfo() {
  const std::string file = SkinFolder() + std::to_string(m_nIndex) + "/feature.jpg";
  g_AppLog.Write(LOG_TRACE, "%s, preview file name:%s", "CSkinSelectDlg::GetGameSkinFileInfo", file.c_str());
  return platform::Utf8ToUtf16(file);
}

std::u16string CSkinSelectDlg::GetSkinName() {
  const std::string file = SkinFolder() + std::to_string(m_nIndex) + "/info.ini";
  std::u16string name = platform::Utf8ToUtf16(platform::ProfileString(file, "Title", "Name", ""));
  if (name.size() > kMaxSkinNameChars) name.resize(platform::Utf16CutLength(name, kMaxSkinNameChars));
  g_AppLog.Write(LOG_TRACE, "%s, file name:%s, skin name=%s", "CSkinSelectDlg::GetSkinName", file.c_str(),
                 platform::Utf16ToUtf8(name).c_str());
  return name;
}

void CSkinSelectDlg::ShowSkin() {
  GetSkinTotalCnt();
  m_szPreviewPath = GetGameSkinFileInfo();
  const std::u16string name = GetSkinName();
  if (m_pSkinName) m_pSkinName->SetText(name);
  if (QWidget* w = m_pPreview ? m_pPreview->Widget() : nullptr) w->update();
}

void CSkinSelectDlg::OnPreviewPaint(IYxElement* sender, YxEventArgs&) {
  DrawImageFile(m_szPreviewPath, sender, kPreviewWidth, kPreviewHeight);
}

void CSkinSelectDlg::End(int result) {
  m_nResult = result;
  m_bEnded = true;
  if (UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
  if (m_pWnd) m_pWnd->Close(result);
}

void CSkinSelectDlg::OnUse(IYxElement*, YxEventArgs&) {
  m_host.Admin()->UpdateGameSkin(TRUE, m_szShortName.c_str(), m_nIndex);
  m_host.SetSkinInUse(m_nIndex);
  End(1);
}

void CSkinSelectDlg::OnStopUse(IYxElement*, YxEventArgs&) {
  m_host.Admin()->UpdateGameSkin(FALSE, m_szShortName.c_str(), m_nIndex);
  m_host.SetSkinInUse(-1);
  UpdateBadge();
}

void CSkinSelectDlg::OnClose(IYxElement*, YxEventArgs&) { End(0); }

void CSkinSelectDlg::OnPre(IYxElement*, YxEventArgs&) {
  if (m_nIndex <= 0) {
    UpdateNavigation();  // a click must not leave the end's mark
    return;
  }
  --m_nIndex;
  UpdateNavigation();
  UpdateBadge();
  ShowSkin();
}

void CSkinSelectDlg::OnNext(IYxElement*, YxEventArgs&) {
  if (m_nIndex >= m_nCount - 1) {
    UpdateNavigation();
    return;
  }
  ++m_nIndex;
  UpdateNavigation();
  UpdateBadge();
  ShowSkin();
}

void OnSkinButtonClick(IMainWndHost& host, const SkinSettings& settings) {
  if (UiShared::GetOpenDlg()) return;
  IDisplayWnd* display = host.DisplayWnd();
  if (display) {
    display->SetSkinTipShown();
    display->HideSkinTip();
    display->EnableSkinButton(FALSE);
  }
  CSkinSelectDlg dlg(host, settings);
  dlg.DoModal();
  if (display) display->EnableSkinButton(TRUE);
}
