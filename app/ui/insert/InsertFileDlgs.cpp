#include "app/ui/insert/InsertFileDlgs.h"

#include <iterator>

#include "app/ui/scene/DisplayChildWnd.h"
#include "base/log/AppLog.h"
#include "engine/AdminRecords.h"
#include "platform/gdi/image.h"
#include "platform/win/text.h"

// ---- picture ----

CInsertPictureDlg::CInsertPictureDlg(IMainWndHost& host)
    : CInsertDlgBase(host, u"platformxtml:Insert.xml|InsertPicture", u"InsertPictureDlg", 44) {}

std::u16string_view CInsertPictureDlg::Filters() {
  static constexpr char16_t kFilter[] =
      u"所有支持的图片文件格式(*.jpg;*.jpeg;*.bmp;*.png)\0*.jpg;*.jpeg;*.bmp;*.png\0"
      u"JPG文件\0*.jpg;*.jpeg\0BMP文件\0*.bmp\0PNG文件\0*.png\0";
  return {kFilter, std::size(kFilter)};
}

SIZE CInsertPictureDlg::LayerSize(int width, int height) {
  if (width > 879 || height > 494) return {320, 180};
  return {width, height};
}

void CInsertPictureDlg::Bind() {
  m_pFileName = Element<IYxEdit>(u"FileName");
  m_pError = Element<IYxText>(u"ErrorInfo");
  OnClick(Element<IYxButton>(u"ok"), [this] { OnBtnOkClick(); });
  OnClick(Element<IYxButton>(u"cancel"), [this] { Finish(2); });
  OnClick(Element<IYxButton>(u"browse"), [this] { Browse(m_pFileName, Filters()); });
  SetupSlider();
}

void CInsertPictureDlg::OnBtnOkClick() {
  const std::u16string path = m_pFileName ? m_pFileName->GetText() : std::u16string();
  auto error = [this](const std::u16string& msg) {
    if (m_pError) m_pError->SetText(msg);
  };
  if (path.empty()) return error(u"错误：请选择图片文件！");
  if (std::u16string e = CheckPathLength(path); !e.empty()) return error(e);
  const std::string path8 = platform::Utf16ToUtf8(path);
  platform::gdi::CImage image;
  int width = 0, height = 0;
  if (SUCCEEDED(image.Load(path8))) {
    width = image.GetWidth();
    height = image.GetHeight();
  }
  g_AppLog.Write(LOG_TRACE, "%s, picture size:(%d, %d)", "CInsertPictureDlg::OnBtnOkClick", width, height);
  // A file that is not a picture would give an empty layer that shows nothing.
  if (width <= 0 || height <= 0) return error(u"错误：无法读取图片文件！");
  const SIZE size = LayerSize(width, height);
  if (CDisplayChildWnd* child = NewLayer(size.cx, size.cy)) {
    PICTURESOURCEINFO info{};
    platform::WStrCopy(info.szPictureFile, std::size(info.szPictureFile), path);
    info.fAlpha = SliderAlpha();
    const int ret = child->SetPictureInfo(info);
    if (ret != 0) {
      g_AppLog.Write(LOG_TRACE, "%s:Add picture Wnd[name=%s] failed!, ret=%d", "CInsertPictureDlg::OnBtnOkClick",
                     path8.c_str(), ret);
      delete child;
    } else {
      m_host.AddChildWnd(child);
    }
  }
  Finish(1);
}

// ---- video ----

namespace {
// The engine's answer for a video file that is missing or not readable as a video.
constexpr int kVideoFileUnreadable = -3;
}  // namespace

CInsertVideoDlg::CInsertVideoDlg(IMainWndHost& host)
    : CInsertDlgBase(host, u"platformxtml:Insert.xml|InsertVideo", u"InsertVideoDlg", 44) {}

std::u16string_view CInsertVideoDlg::Filters() {
  static constexpr char16_t kFilter[] =
      u"所有支持的视频文件格式\0*.mpg;*.mpeg;*.ts;*.mts;*.wmv;*.mp4;*.avi;*.flv;*.mkv\0"
      u"WMV文件\0*.wmv\0AVI文件\0*.avi\0MPEG文件\0*.mpg;*.mpeg\0TS文件\0*.ts;*.mts\0"
      u"MP4文件\0*.mp4\0FLV文件\0*.flv\0MKV文件\0*.mkv\0";
  return {kFilter, std::size(kFilter)};
}

void CInsertVideoDlg::Bind() {
  m_pFileName = Element<IYxEdit>(u"FileName");
  m_pError = Element<IYxText>(u"errorInfo");
  OnClick(Element<IYxButton>(u"ok"), [this] { OnBtnOkClick(); });
  OnClick(Element<IYxButton>(u"cancel"), [this] { Finish(2); });
  OnClick(Element<IYxButton>(u"browse"), [this] { Browse(m_pFileName, Filters()); });
  SetupSlider();
}

void CInsertVideoDlg::OnBtnOkClick() {
  const std::u16string path = m_pFileName ? m_pFileName->GetText() : std::u16string();
  auto error = [this](const std::u16string& msg) {
    if (m_pError) m_pError->SetText(msg);
  };
  if (path.empty()) return error(u"错误：请选择视频文件！");
  if (std::u16string e = CheckPathLength(path); !e.empty()) return error(e);
  if (CDisplayChildWnd* child = NewLayer(320, 180)) {
    VIDEOSOURCEINFO info{};
    platform::WStrCopy(info.szFileName, std::size(info.szFileName), path);
    info.fAlpha = SliderAlpha();
    const int ret = child->SetVideoInfo(info);
    if (ret != 0) {
      g_AppLog.Write(LOG_TRACE, "%s:Add Video Wnd[name=%s] failed!, ret=%d", "CInsertVideoDlg::OnBtnOkClick",
                     platform::Utf16ToUtf8(path).c_str(), ret);
      delete child;
      // A file the engine cannot read: the user may choose another.
      if (ret == kVideoFileUnreadable) return error(u"错误：无法读取视频文件！");
    } else {
      m_host.AddChildWnd(child);
    }
  }
  Finish(1);
}
