// The save page: formats, folders, the upload bit-rate mode, the game fill switch.
#include <QFileDialog>
#include <QWidget>

#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/config/ConfigPages.h"
#include "base/log/AppLog.h"
#include "platform/win/text.h"

using ConfigBoxes::CheckOnly;
using ConfigBoxes::FirstChecked;

namespace {

constexpr const char* kPageName = "CSaveConfigFrame";

template <size_t N>
std::u16string FieldText(const WCHAR (&field)[N]) {
  return std::u16string(field, platform::WStrLen(field, N));
}

}  // namespace

BOOL CSaveConfigFrame::Create(IYxFrame* pParent, const CAppSettings& settings) {
  UtilYx::CreateFrameFromXtml(u"platformxtml:config.xml|SaveConfig", &m_pFrame, pParent);
  if (!m_pFrame) {
    KrAssert(u"m_pFrame", u"SaveConfigFrame", __LINE__);
    return FALSE;
  }
  IYxFrame* f = m_pFrame.Get();
  if (UtilYx::GetChildElement(f, u"videobrowse", &m_pVideoBrowse))
    Listen(m_pVideoBrowse.Get(), YxEvent::Click, &CSaveConfigFrame::OnVideoBrowse, u"SaveConfigFrame", __LINE__);
  if (UtilYx::GetChildElement(f, u"picturebrowse", &m_pPictureBrowse))
    Listen(m_pPictureBrowse.Get(), YxEvent::Click, &CSaveConfigFrame::OnPictureBrowse, u"SaveConfigFrame", __LINE__);
  if (UtilYx::GetChildElement(f, u"effectinfo", &m_pEffectInfo)) {
    Listen(m_pEffectInfo.Get(), YxEvent::Click, &CSaveConfigFrame::OnEffectInfo, u"SaveConfigFrame", __LINE__);
    m_pEffectInfo->Show(FALSE);  // no composition switch on this system
  }
  UtilYx::GetChildElement(f, u"videosavepath", &m_pVideoPath);
  UtilYx::GetChildElement(f, u"picturesavepath", &m_pPicturePath);
  // A folder is taken whole or not at all: never more than a settings field holds.
  for (IYxEdit* e : {m_pVideoPath.Get(), m_pPicturePath.Get()})
    if (e) e->SetLimitText(static_cast<int>(kMaxFolderUnits));
  if (UtilYx::GetChildElement(f, u"checkAero", &m_pAero)) m_pAero->Show(FALSE);
  UtilYx::GetChildElement(f, u"checkGameFillAll", &m_pGameFillAll);
  const WCHAR* const video[2] = {u"checkflv", u"checkmp4"};
  const WCHAR* const image[3] = {u"checkjpg", u"checkpng", u"checkbmp"};
  const WCHAR* const bitrate[3] = {u"bitratedefault", u"bitratemiddle", u"bitratehigh"};
  for (int i = 0; i < 2; ++i) UtilYx::GetChildElement(f, video[i], &m_pVideoFormat[i]);
  for (int i = 0; i < 3; ++i) UtilYx::GetChildElement(f, image[i], &m_pImageFormat[i]);
  for (int i = 0; i < 3; ++i) UtilYx::GetChildElement(f, bitrate[i], &m_pBitrate[i]);
  LoadParameter(settings.Global(), settings);
  return TRUE;
}

void CSaveConfigFrame::ShowWindow(BOOL bShow) {
  if (m_pFrame) m_pFrame->Show(bShow);
}

void CSaveConfigFrame::LoadParameter(const GLOBALSETTING& g, const CAppSettings& opts) {
  const SAVESETTING& s = g.SaveSetting;
  CheckOnly(m_pVideoFormat, s.VideoSaveFormat == 0 ? 0 : 1);
  CheckOnly(m_pImageFormat, s.ImageSaveFormat == 0 ? 0 : s.ImageSaveFormat == 1 ? 1 : 2);
  if (m_pVideoPath) m_pVideoPath->SetText(FieldText(s.VideoSavePath));
  if (m_pPicturePath) m_pPicturePath->SetText(FieldText(s.ImageSavePath));
  if (m_pAero) m_pAero->SetCheck(opts.m_nAreoDisable != 0);
  if (m_pGameFillAll) m_pGameFillAll->SetCheck(s.GameFullFill != 0);
  const int b = g.VideoSetting.BitrateUpType;
  CheckOnly(m_pBitrate, b == 1 ? 1 : b == 2 ? 2 : 0);
}

void CSaveConfigFrame::SetCurrentParameter(GLOBALSETTING& g, CAppSettings& opts) {
  SAVESETTING& s = g.SaveSetting;
  int i;
  if ((i = FirstChecked(m_pVideoFormat)) >= 0) s.VideoSaveFormat = i;
  if ((i = FirstChecked(m_pImageFormat)) >= 0) s.ImageSaveFormat = i;
  if ((i = FirstChecked(m_pBitrate)) >= 0) g.VideoSetting.BitrateUpType = i;
  struct Folder {
    IYxEdit* edit;
    WCHAR* field;
  } folders[] = {{m_pVideoPath.Get(), s.VideoSavePath}, {m_pPicturePath.Get(), s.ImageSavePath}};
  for (const Folder& f : folders) {
    if (!f.edit) continue;
    std::u16string text = f.edit->GetText();
    if (text.empty()) continue;
    if (text.size() > kMaxFolderUnits) {
      ORV_LOG(LOG_WARNING, "%s::SetCurrentParameter, folder of %zu characters not taken.", kPageName, text.size());
      continue;
    }
    platform::WStrCopy(f.field, kMaxFolderUnits + 1, text);
  }
  // The composition switch is accepted and does nothing here.
  if (m_pAero && (m_pAero->GetCheck() ? 1 : 0) != (opts.m_nAreoDisable ? 1 : 0))
    opts.m_nAreoDisable = m_pAero->GetCheck() ? 1 : 0;
  if (m_pGameFillAll) s.GameFullFill = m_pGameFillAll->GetCheck() ? 1 : 0;
}

std::u16string CSaveConfigFrame::FolderText(const std::u16string& picked) {
  if (picked.empty()) return {};
  std::u16string text = picked;
  if (text.back() != u'/') text += u'/';
  if (text.size() > kMaxFolderUnits) {
    ORV_LOG(LOG_WARNING, "%s::Browse, folder of %zu characters not taken.", kPageName, text.size());
    return {};
  }
  return text;
}

void CSaveConfigFrame::Browse(IYxEdit* pEdit) {
  if (!pEdit) return;
  QWidget* owner = m_pDlg ? m_pDlg->Widget() : nullptr;
  QFileDialog dlg(owner, QStringLiteral("文件浏览对话框"), QString::fromStdU16String(pEdit->GetText()));
  dlg.setObjectName(QStringLiteral("FolderBrowser"));
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  std::u16string text = FolderText(dlg.selectedFiles().first().toStdU16String());
  if (!text.empty()) pEdit->SetText(text);
}

void CSaveConfigFrame::OnVideoBrowse(IYxElement*, YxEventArgs&) { Browse(m_pVideoPath.Get()); }
void CSaveConfigFrame::OnPictureBrowse(IYxElement*, YxEventArgs&) { Browse(m_pPicturePath.Get()); }
void CSaveConfigFrame::OnEffectInfo(IYxElement*, YxEventArgs&) {
  UiShared::OpenWebPage(ForumPageUrl("/thread-1206-1-1.html"));
}
