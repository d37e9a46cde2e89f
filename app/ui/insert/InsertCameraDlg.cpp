#include "app/ui/insert/InsertCameraDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QPixmap>

#include "app/core/AppSettings.h"
#include "app/ui/common/CommonPromptDlg.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "base/log/AppLog.h"
#include "platform/win/text.h"

namespace {

// A picture by content ("platformres:" path; the files carry any extension).
QPixmap LoadPixmap(const std::u16string& resPath) {
  QFile f(QString::fromStdU16String(Util::Yx::ResolveResPath(resPath)));
  QPixmap p;
  if (f.open(QIODevice::ReadOnly)) p.loadFromData(f.readAll());
  return p;
}

// The prompt after a camera the engine could not open.
void ShowDevicePrompt(IMainWndHost& host) {
  CCommonPromptDlg prompt;
  prompt.DoModal(host.MainYxWin(), CCommonPromptDlg::kModeSure);
  prompt.SetTitle(u"提示");
  prompt.SetInfo(u"插入失败，请检查设置中的视频设备是否正常。");
  prompt.RunModal();
}

}  // namespace

CInsertCameraDlg::CInsertCameraDlg(IMainWndHost& host)
    : CInsertDlgBase(host, u"platformxtml:Insert.xml|InsertCamera", u"InsertCameraDlg", 48) {}

int CInsertCameraDlg::BorderItem(int width) {
  for (int i = 0; i < 5; ++i)
    if (kBorderWidths[i] == width) return i;
  return 4;
}

int CInsertCameraDlg::BorderWidth(int item) { return item >= 0 && item < 5 ? kBorderWidths[item] : 1; }

void CInsertCameraDlg::Bind() {
  m_pColor = Element<IYxButton>(u"SelectColor");
  m_pBorder = Element<IYxCheckBox>(u"AddBorder");
  m_pBorderSize = Element<IYxComboBox>(u"BorderSize");
  Element<IYxText>(u"staticBorderColor");
  Element<IYxText>(u"staticBorderSize");
  OnClick(Element<IYxButton>(u"ok"), [this] { OnBtnOkClick(); });
  OnClick(Element<IYxButton>(u"cancel"), [this] { Finish(2); });
  OnClick(m_pColor, [this] { ChooseColor(m_pColor, &m_color); });
  SetupSlider();

  ReadCameraBorder(&m_info);
  if (m_pBorder) m_pBorder->SetCheck(m_info.bBorder ? TRUE : FALSE);
  m_color = m_info.dwBorderColor;
  PaintSwatch(m_pColor, m_color);
  if (m_pBorderSize) {
    auto* combo = qobject_cast<QComboBox*>(m_pBorderSize->Widget());
    for (int i = 0; i < 5; ++i) {
      m_pBorderSize->AddString(QString::asprintf("%d px", kBorderWidths[i]).toStdU16String());
      if (!combo) continue;
      const std::u16string base = QString::asprintf("platformres:insert\\line%d", i + 1).toStdU16String();
      QIcon icon;
      icon.addPixmap(LoadPixmap(base + u".gft"), QIcon::Normal);
      icon.addPixmap(LoadPixmap(base + u"-hover.gft"), QIcon::Selected);
      icon.addPixmap(LoadPixmap(base + u"-hover.gft"), QIcon::Active);
      combo->setItemIcon(i, icon);
    }
    m_pBorderSize->SetCurSel(BorderItem(m_info.nBorderWidth));
  }
}

void CInsertCameraDlg::OnBtnOkClick() {
  m_info.nBorderWidth = BorderWidth(m_pBorderSize ? m_pBorderSize->GetCurSel() : -1);
  m_info.bBorder = m_pBorder && m_pBorder->GetCheck();
  int ret = 0;
  if (CDisplayChildWnd* child = NewLayer(320, 180)) {
    m_info.Device = m_host.Settings().Global().DeviceSetting.Camera;
    if (m_info.Device.szFriendlyName[0] == 0) {
      m_info.Device.bValid = CAPTURE_DEVICE_VIDEO;
      platform::WStrCopy(m_info.Device.szFriendlyName, std::size(m_info.Device.szFriendlyName), u"无");
      platform::WStrCopy(m_info.Device.szDisplayName, std::size(m_info.Device.szDisplayName), u"无");
    }
    m_info.fAlpha = SliderAlpha();
    m_info.dwBorderColor = m_color;
    WriteCameraBorder(m_info);
    ret = child->SetCameraInfo(m_info);
    if (ret != 0) {
      g_AppLog.Write(LOG_TRACE, "%s:Add Carmera Wnd[name=%s, display name=%s] failed!, ret=%d",
                     "CInsertCameraDlg::OnBtnOkClick", platform::FixedWStr(m_info.Device.szDisplayName).c_str(),
                     platform::FixedWStr(m_info.Device.szFriendlyName).c_str(), ret);
      delete child;
    } else {
      m_host.AddChildWnd(child);
    }
  }
  IMainWndHost& host = m_host;
  Finish(1);
  // After the dialog has gone (its deletion is queued before this).
  if (ret == -4) QMetaObject::invokeMethod(qApp, [&host] { ShowDevicePrompt(host); }, Qt::QueuedConnection);
}
