#include "app/ui/insert/InsertTextDlg.h"

#include <QString>
#include <limits>

#include "app/core/AppSettings.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "base/log/AppLog.h"
#include "platform/gdi/text.h"
#include "platform/win/debug.h"
#include "platform/win/text.h"

const char16_t* const CInsertTextDlg::kFonts[9] = {u"宋体", u"黑体", u"楷体", u"隶书", u"微软雅黑",
                                                   u"Arial", u"Tahoma", u"Verdana", u"Times New Roman"};
const char16_t* const CInsertTextDlg::kSizes[12] = {u"10", u"12", u"14", u"16", u"18", u"20",
                                                    u"22", u"24", u"26", u"28", u"36", u"48"};

CInsertTextDlg::CInsertTextDlg(IMainWndHost& host)
    : CInsertDlgBase(host, u"platformxtml:Insert.xml|InsertText", u"InsertTextDlg", 52) {}

int CInsertTextDlg::FontIndex(const std::u16string& face) {
  const QString f = QString::fromStdU16String(face);
  for (int i = 0; i < 9; ++i)
    if (f.compare(QString::fromStdU16String(kFonts[i]), Qt::CaseInsensitive) == 0) return i;
  return 0;
}

int CInsertTextDlg::SizeIndex(DWORD size) {
  for (int i = 0; i < 12; ++i)
    if (QString::fromStdU16String(kSizes[i]).toUInt() == size) return i;
  return 2;
}

DWORD CInsertTextDlg::ParseStayTime(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  if (i < text.size() && text[i] == u'+') ++i;
  unsigned long long v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + (text[i] - u'0');
    if (v > std::numeric_limits<DWORD>::max()) return std::numeric_limits<DWORD>::max();
  }
  return static_cast<DWORD>(v);
}

void CInsertTextDlg::Bind() {
  m_pText = Element<IYxEdit>(u"text");
  m_pError = Element<IYxText>(u"errorInfo");
  m_pColor = Element<IYxButton>(u"ColorSelect");
  m_pBold = Element<IYxButton>(u"BroadButton");
  m_pItalic = Element<IYxButton>(u"ItalicsButton");
  m_pUnderline = Element<IYxButton>(u"UnderlineButton");
  m_pStay = Element<IYxCheckBox>(u"stay");
  m_pStayTime = Element<IYxEdit>(u"staytime");
  m_pSize = Element<IYxComboBox>(u"ComTextSize");
  m_pStyle = Element<IYxComboBox>(u"ComTextStyle");
  OnClick(Element<IYxButton>(u"ok"), [this] { OnBtnOkClick(); });
  OnClick(Element<IYxButton>(u"cancel"), [this] { Finish(2); });
  OnClick(m_pColor, [this] { ChooseColor(m_pColor, &m_color); });
  OnClick(m_pBold, [this] { Toggle(m_pBold, &m_info.bBold); });
  OnClick(m_pItalic, [this] { Toggle(m_pItalic, &m_info.bItalic); });
  OnClick(m_pUnderline, [this] { Toggle(m_pUnderline, &m_info.bUnderline); });
  OnEvent(m_pStay, YxEvent::CheckToggled, [this](YxEventArgs&) {
    if (m_pStayTime) m_pStayTime->Enable(m_pStay->GetCheck());
  });

  ReadFontInfo(&m_info);
  m_color = m_info.dwTextColor;
  PaintSwatch(m_pColor, m_color);
  if (m_pBold) m_pBold->SetCheck(m_info.bBold ? TRUE : FALSE);
  if (m_pItalic) m_pItalic->SetCheck(m_info.bItalic ? TRUE : FALSE);
  if (m_pUnderline) m_pUnderline->SetCheck(m_info.bUnderline ? TRUE : FALSE);
  if (m_pStyle) {
    for (const char16_t* f : kFonts) m_pStyle->AddString(f);
    m_pStyle->SetCurSel(FontIndex(platform::Utf8ToUtf16(platform::FixedWStr(m_info.szTextStyle))));
  }
  if (m_pSize) {
    for (const char16_t* s : kSizes) m_pSize->AddString(s);
    m_pSize->SetCurSel(SizeIndex(m_info.dwTextSize));
  }
  if (m_pStay) m_pStay->SetCheck(FALSE);
  if (m_pStayTime) m_pStayTime->Enable(FALSE);
}

void CInsertTextDlg::Toggle(IYxButton* button, BOOL* flag) {
  *flag = *flag ? FALSE : TRUE;
  if (button) button->SetCheck(*flag);
}

void CInsertTextDlg::OnBtnOkClick() {
  const std::u16string text = m_pText ? m_pText->GetText() : std::u16string();
  auto error = [this](const char16_t* msg) {
    if (m_pError) m_pError->SetText(msg);
  };
  if (text.empty()) return error(u"错误：请输入要插入的文字！");
  if (text.size() > 100) return error(u"错误：输入的文字不能超过100个字符！");
  const std::u16string size = m_pSize && m_pSize->GetCurSel() >= 0 ? m_pSize->GetItemText(m_pSize->GetCurSel()) : std::u16string(u"14");
  const std::u16string face = m_pStyle && m_pStyle->GetCurSel() >= 0 ? m_pStyle->GetItemText(m_pStyle->GetCurSel()) : std::u16string(kFonts[0]);
  const BOOL stay = m_pStay && m_pStay->GetCheck();
  const DWORD stayTime = m_pStayTime ? ParseStayTime(m_pStayTime->GetText()) : 0;
  if (stay && stayTime < 3) return error(u"错误：最小停留时间不能小于3！");

  platform::WStrCopy(m_info.szText, std::size(m_info.szText), text);
  platform::WStrCopy(m_info.szTextStyle, std::size(m_info.szTextStyle), face);
  m_info.dwTextSize = QString::fromStdU16String(size).toUInt();
  m_info.dwTextColor = m_color;
  m_info.bStay = stay;
  m_info.dwStayTime = stayTime;
  WriteFontInfo(m_info);

  int style = platform::gdi::FontStyleRegular;
  if (m_info.bBold) style |= platform::gdi::FontStyleBold;
  if (m_info.bItalic) style |= platform::gdi::FontStyleItalic;
  const platform::gdi::CFont font(face, static_cast<float>(m_info.dwTextSize), style);
  const platform::gdi::RectF box = font.MeasureString(text);
  const std::string text8 = platform::Utf16ToUtf8(text);
  platform::DebugOutput("CalcWndSize+++ %s, %d, %f, %f\n", text8.c_str(), static_cast<int>(text.size()),
                        box.Width, box.Height);
  const int w = static_cast<int>(box.Width) + 1;
  const int h = static_cast<int>(box.Height) + 1;

  if (CDisplayChildWnd* child = NewLayer(w, h)) {
    const int ret = child->SetTextInfo(m_info);
    if (ret != 0) {
      g_AppLog.Write(LOG_TRACE, "%s:Add text Wnd[name=%s] failed!, ret=%d", "CInsertTextDlg::OnBtnOkClick",
                     text8.c_str(), ret);
      delete child;
    } else {
      m_host.AddChildWnd(child);
    }
  }
  Finish(1);
}
