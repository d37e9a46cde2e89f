// The insert dialogs offscreen over a recording engine: input checks, records, sizes, settings.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QAbstractItemModel>

#include "app/core/AppSettings.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/insert/InsertCameraDlg.h"
#include "app/ui/insert/InsertFileDlgs.h"
#include "app/ui/insert/InsertTextDlg.h"
#include "app/ui/insert/tests/InsertTestKit.h"
#include "platform/gdi/image.h"
#include "platform/gdi/text.h"
#include "platform/win/text.h"

namespace {

using TextDlgTest = InsertTestBase;

struct TextCase {
  const char* what;
  std::u16string text;
  bool stay;
  const char16_t* stayTime;
  const char16_t* error;  // null: accepted
};

TEST_F(TextDlgTest, InputsRefusedOrAcceptedWithTheirRecord) {
  WriteGameName(CKrStringW(std::u16string(u"x")));  // userinfo.ini exists before
  const std::vector<TextCase> cases = {
      {"empty", u"", false, u"", u"错误：请输入要插入的文字！"},
      {"101 units", std::u16string(101, u'字'), false, u"", u"错误：输入的文字不能超过100个字符！"},
      {"stay 2", u"hello", true, u"2", u"错误：最小停留时间不能小于3！"},
      {"stay abc", u"hello", true, u"abc", u"错误：最小停留时间不能小于3！"},
      {"100 units", std::u16string(100, u'字'), false, u"", nullptr},
      {"stay 3", u"Hello 世界", true, u"3", nullptr},
      {"unchecked stay abc", u"Line", false, u"abc", nullptr},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    host->admin.Clear();
    const std::string before = UserInfo();
    QWidget* w = Open<CInsertTextDlg>();
    ASSERT_TRUE(w);
    Get<QLineEdit>(w, "text")->setText(QString::fromStdU16String(c.text));
    Get<QCheckBox>(w, "stay")->setChecked(c.stay);
    EXPECT_EQ(Get<QLineEdit>(w, "staytime")->isEnabled(), c.stay);
    Get<QLineEdit>(w, "staytime")->setText(QString::fromStdU16String(c.stayTime));
    const int layersBefore = Scene()->GetChildCount();
    uitest::ClickElement(w, "ok");
    Settle();
    if (c.error) {
      EXPECT_EQ(Get<QLabel>(w, "errorInfo")->text(), QString::fromStdU16String(c.error));
      EXPECT_EQ(Adds(), 0u);
      EXPECT_EQ(UserInfo(), before);
      EXPECT_EQ(ended, -1);
      EXPECT_TRUE(host->open);
      host->CloseInsertDialogs();
      Settle();
      EXPECT_EQ(ended, 2);
      continue;
    }
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(host->open);
    ASSERT_EQ(host->admin.OpCount("AddTextSource"), 1u);
    ASSERT_EQ(Scene()->GetChildCount(), layersBefore + 1);
    CDisplayChildWnd* child = Added();
    ASSERT_TRUE(child);
    const TEXTSOURCEINFO& r = child->TextInfo();
    EXPECT_EQ(std::u16string(r.szText), c.text);
    EXPECT_EQ(std::u16string(r.szTextStyle), u"宋体");
    EXPECT_EQ(r.dwTextSize, 14u);
    EXPECT_EQ(r.dwTextColor, 0xFFFFFFu);
    EXPECT_EQ(r.bStay, c.stay ? TRUE : FALSE);
    EXPECT_EQ(r.dwStayTime, CInsertTextDlg::ParseStayTime(c.stayTime));
    // [Font] saved.
    TEXTSOURCEINFO saved{};
    ReadFontInfo(&saved);
    EXPECT_EQ(std::u16string(saved.szTextStyle), u"宋体");
    EXPECT_EQ(saved.dwTextSize, 14u);
    // Layer size: what the engine's font measures, each cut + 1.
    const platform::gdi::RectF box = platform::gdi::CFont(u"宋体", 14.f, 0).MeasureString(c.text);
    RECT rc{};
    child->GetRect(&rc);
    EXPECT_EQ(rc.right - rc.left, static_cast<int>(box.Width) + 1);
    EXPECT_EQ(rc.bottom - rc.top, static_cast<int>(box.Height) + 1);
  }
}

TEST_F(TextDlgTest, SavedFontPreselectsAndToggles) {
  struct Case {
    const char16_t* face;
    DWORD size;
    int font;
    int sizeItem;
  };
  for (Case c : {Case{u"黑体", 16, 1, 3}, Case{u"ARIAL", 48, 5, 11}, Case{u"NoSuchFont", 15, 0, 2}}) {
    SCOPED_TRACE(QString::fromStdU16String(c.face).toStdString());
    TEXTSOURCEINFO f{};
    platform::WStrCopy(f.szTextStyle, std::size(f.szTextStyle), c.face);
    f.dwTextSize = c.size;
    f.dwTextColor = 0x0000FF;
    f.bBold = TRUE;
    f.bUnderline = TRUE;
    WriteFontInfo(f);
    QWidget* w = Open<CInsertTextDlg>();
    ASSERT_TRUE(w);
    EXPECT_EQ(Get<QComboBox>(w, "ComTextStyle")->currentIndex(), c.font);
    EXPECT_EQ(Get<QComboBox>(w, "ComTextSize")->currentIndex(), c.sizeItem);
    EXPECT_EQ(Get<QComboBox>(w, "ComTextStyle")->count(), 9);
    EXPECT_EQ(Get<QComboBox>(w, "ComTextSize")->count(), 12);
    EXPECT_TRUE(Get<QAbstractButton>(w, "BroadButton")->isChecked());
    EXPECT_FALSE(Get<QAbstractButton>(w, "ItalicsButton")->isChecked());
    EXPECT_TRUE(Get<QAbstractButton>(w, "UnderlineButton")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(w, "stay")->isChecked());
    host->CloseInsertDialogs();
    Settle();
  }
  // Toggles and a colour chosen in the colour dialog go into the record.
  QWidget* w = Open<CInsertTextDlg>();
  ASSERT_TRUE(w);
  uitest::ClickElement(w, "BroadButton");    // off
  uitest::ClickElement(w, "ItalicsButton");  // on
  bool disabledMeanwhile = false;
  QColor initial;
  uitest::Later([&] {
    auto* cd = qobject_cast<QColorDialog*>(uitest::FindModalWindow("InsertColorDialog"));
    ASSERT_TRUE(cd);
    disabledMeanwhile = !Get<QAbstractButton>(w, "ColorSelect")->isEnabled();
    initial = cd->currentColor();
    cd->setCurrentColor(QColor(255, 0, 0));
    static_cast<QDialog*>(cd)->done(QDialog::Accepted);
  });
  Get<QAbstractButton>(w, "ColorSelect")->click();
  EXPECT_TRUE(disabledMeanwhile);
  EXPECT_EQ(initial, QColor(0x80, 0x80, 0x80));
  EXPECT_TRUE(Get<QAbstractButton>(w, "ColorSelect")->isEnabled());
  // The swatch shows the colour, also under the program's skin.
  UiShared::LoadLook();
  const QImage swatch = Get<QAbstractButton>(w, "ColorSelect")->grab().toImage();
  qApp->setStyleSheet(QString());
  EXPECT_EQ(swatch.pixelColor(swatch.rect().center()).name().toStdString(), "#ff0000");
  Get<QLineEdit>(w, "text")->setText("abc");
  uitest::ClickElement(w, "ok");
  Settle();
  ASSERT_GE(Scene()->GetChildCount(), 1);
  ASSERT_TRUE(Added());
  const TEXTSOURCEINFO& r = Added()->TextInfo();
  EXPECT_EQ(r.dwTextColor, 255u);  // COLORREF: red in the low byte
  EXPECT_FALSE(r.bBold);
  EXPECT_TRUE(r.bItalic);
  EXPECT_TRUE(r.bUnderline);
}

TEST(InsertStatics, StayTimeParsing) {
  struct Case {
    const char16_t* text;
    DWORD value;
  };
  for (Case c : {Case{u"3", 3}, Case{u"  12", 12}, Case{u"abc", 0}, Case{u"", 0}, Case{u"7x", 7},
                 Case{u"99999999999999", 0xFFFFFFFFu}, Case{u"-5", 0}}) {
    EXPECT_EQ(CInsertTextDlg::ParseStayTime(c.text), c.value) << QString::fromStdU16String(c.text).toStdString();
  }
}

using FileDlgTest = InsertTestBase;

// Writes a picture of that size as PNG.
std::string MakePicture(const std::string& dir, int w, int h) {
  platform::gdi::CImage img;
  img.Create(w, h, 24);
  const std::string path = dir + "/p" + std::to_string(w) + "x" + std::to_string(h) + ".png";
  EXPECT_EQ(img.Save(path), S_OK);
  return path;
}

TEST_F(FileDlgTest, PictureSizesAndBadFiles) {
  struct Case {
    int w, h;
    int layerW, layerH;
  };
  for (Case c : {Case{1920, 1080, 320, 180}, Case{879, 494, 879, 494}, Case{880, 300, 320, 180}, Case{100, 495, 320, 180}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string file = MakePicture(dir.path(), c.w, c.h);
    QWidget* w = Open<CInsertPictureDlg>();
    ASSERT_TRUE(w);
    Get<QLineEdit>(w, "FileName")->setText(QString::fromStdString(file));
    host->admin.Clear();
    uitest::ClickElement(w, "ok");
    Settle();
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(host->admin.OpCount("AddPicSource"), 1u);
    ASSERT_TRUE(Added());
    const PICTURESOURCEINFO& r = Added()->PictureInfo();
    EXPECT_EQ(platform::FixedWStr(r.szPictureFile), file);
    EXPECT_EQ(r.fAlpha, 0.0);
    RECT rc{};
    ASSERT_TRUE(Added());
  Added()->GetRect(&rc);
    EXPECT_EQ(rc.right - rc.left, c.layerW);
    EXPECT_EQ(rc.bottom - rc.top, c.layerH);
  }
  // Not a picture, a path longer than the record, nothing chosen: the dialog stays with its error.
  const std::string text = dir.path() + "/x.png";
  std::ofstream(text) << "not a picture";
  std::string longPath = dir.path() + "/";
  while (longPath.size() < 600) longPath += "d";
  struct Bad {
    std::string path;
    const char16_t* error;
  };
  for (const Bad& b : {Bad{"", u"错误：请选择图片文件！"}, Bad{text, u"错误：无法读取图片文件！"},
                       Bad{longPath, u"错误：文件路径过长！"}}) {
    SCOPED_TRACE(b.path);
    host->admin.Clear();
    QWidget* w = Open<CInsertPictureDlg>();
    ASSERT_TRUE(w);
    Get<QLineEdit>(w, "FileName")->setText(QString::fromStdString(b.path));
    uitest::ClickElement(w, "ok");
    Settle();
    EXPECT_EQ(Get<QLabel>(w, "ErrorInfo")->text(), QString::fromStdU16String(b.error));
    EXPECT_EQ(Adds(), 0u);
    EXPECT_EQ(ended, -1);
    host->CloseInsertDialogs();
    Settle();
  }
  // Refused by the engine: logged, no layer, the dialog closes.
  host->admin.results["AddPicSource"] = -1;
  const int layers = Scene()->GetChildCount();
  QWidget* w = Open<CInsertPictureDlg>();
  Get<QLineEdit>(w, "FileName")->setText(QString::fromStdString(MakePicture(dir.path(), 64, 48)));
  uitest::ClickElement(w, "ok");
  Settle();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Scene()->GetChildCount(), layers);
}

TEST_F(FileDlgTest, VideoRecordSliderAndErrors) {
  QWidget* w = Open<CInsertVideoDlg>();
  ASSERT_TRUE(w);
  uitest::ClickElement(w, "ok");
  Settle();
  EXPECT_EQ(Get<QLabel>(w, "errorInfo")->text(), QString::fromUtf8("错误：请选择视频文件！"));
  // The slider: each change shows "%d%%"; OK sends value / 100.
  auto* slider = qobject_cast<CJexYxSliderBar*>(uitest::FindElement(w, "AlphaSliderBar"));
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->get_TotalProgress(), 100);
  EXPECT_EQ(Get<QLabel>(w, "percent")->text(), "0%");
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, slider->height() / 2));
  Settle();
  const LONG v = slider->get_Progress();
  EXPECT_GT(v, 50);
  EXPECT_EQ(Get<QLabel>(w, "percent")->text(), QString("%1%").arg(v));
  Get<QLineEdit>(w, "FileName")->setText("/tmp/clip.mp4");
  uitest::ClickElement(w, "ok");
  Settle();
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(host->admin.OpCount("AddVideoSource"), 1u);
  ASSERT_TRUE(Added());
  const VIDEOSOURCEINFO& r = Added()->VideoInfo();
  EXPECT_EQ(platform::FixedWStr(r.szFileName), "/tmp/clip.mp4");
  EXPECT_DOUBLE_EQ(r.fAlpha, v / 100.0);
  RECT rc{};
  ASSERT_TRUE(Added());
  Added()->GetRect(&rc);
  EXPECT_EQ(rc.right - rc.left, 320);
  EXPECT_EQ(rc.bottom - rc.top, 180);
}

// The engine's answer to a video file: a file it cannot read (-3) keeps the dialog open with
// the error and leaves no layer; any other refusal is only logged and the dialog closes.
TEST_F(FileDlgTest, VideoFileTheEngineCannotReadKeepsTheDialog) {
  struct Case {
    int result;
    const char* error;  // empty: the dialog closed
  } cases[] = {{-3, "错误：无法读取视频文件！"}, {-35, ""}, {-1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    host->admin.Clear();
    host->admin.results["AddVideoSource"] = c.result;
    const int layers = Scene()->GetChildCount();
    QWidget* w = Open<CInsertVideoDlg>();
    ASSERT_TRUE(w);
    Get<QLineEdit>(w, "FileName")->setText("/tmp/clip.mp4");
    uitest::ClickElement(w, "ok");
    Settle();
    EXPECT_EQ(host->admin.OpCount("AddVideoSource"), 1u);
    EXPECT_EQ(Scene()->GetChildCount(), layers);
    if (*c.error) {
      EXPECT_EQ(ended, -1);
      EXPECT_EQ(Get<QLabel>(w, "errorInfo")->text().toStdString(), c.error);
      EXPECT_EQ(Get<QLineEdit>(w, "FileName")->text(), "/tmp/clip.mp4");
    } else {
      EXPECT_EQ(ended, 1);
    }
    host->CloseInsertDialogs();
    Settle();
  }
}

TEST_F(FileDlgTest, BrowseListsMatchingFilesWithoutCase) {
  const std::string folder = dir.path() + "/pics";
  std::filesystem::create_directory(folder);
  for (const char* n : {"a.JPG", "b.png", "c.txt"}) std::ofstream(folder + "/" + n) << "x";
  QWidget* w = Open<CInsertPictureDlg>();
  ASSERT_TRUE(w);
  QStringList listed;
  QString filter;
  uitest::Later([&] {
    auto* fd = qobject_cast<QFileDialog*>(uitest::FindModalWindow("InsertFileDialog"));
    ASSERT_TRUE(fd);
    filter = fd->selectedNameFilter();
    fd->setDirectory(QString::fromStdString(folder));
    auto* view = fd->findChild<QListView*>("listView");
    ASSERT_TRUE(view);
    for (int i = 0; i < 100 && view->model()->rowCount(view->rootIndex()) < 2; ++i) uitest::Pump(20);
    uitest::Pump(100);
    for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i)
      listed << view->model()->index(i, 0, view->rootIndex()).data().toString();
    // As a user types the name.
    auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText("b.png");
    QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
    QTimer::singleShot(3000, fd, [fd] { fd->reject(); });  // never hangs
  });
  Get<QAbstractButton>(w, "browse")->click();
  listed.sort();
  EXPECT_EQ(listed, QStringList({"a.JPG", "b.png"}));
  EXPECT_EQ(filter.toStdString(), "所有支持的图片文件格式 (*.jpg *.jpeg *.bmp *.png)");
  EXPECT_EQ(Get<QLineEdit>(w, "FileName")->text(), QString::fromStdString(folder + "/b.png"));
}

// A system filter string (description, patterns, ..., each NUL-ended) as Qt's name filters: each
// description once with its patterns once, in the parentheses Qt reads them from.
TEST(FileFilterTest, SystemFilterStringsBecomeQtNameFilters) {
  using namespace std::string_view_literals;
  struct Case {
    const char* what;
    std::u16string_view filter;
    QStringList expect;
  } cases[] = {
      {"the picture dialog's", CInsertPictureDlg::Filters(),
       {"所有支持的图片文件格式 (*.jpg *.jpeg *.bmp *.png)", "JPG文件 (*.jpg *.jpeg)", "BMP文件 (*.bmp)",
        "PNG文件 (*.png)"}},
      {"the video dialog's", CInsertVideoDlg::Filters(),
       {"所有支持的视频文件格式 (*.mpg *.mpeg *.ts *.mts *.wmv *.mp4 *.avi *.flv *.mkv)", "WMV文件 (*.wmv)",
        "AVI文件 (*.avi)", "MPEG文件 (*.mpg *.mpeg)", "TS文件 (*.ts *.mts)", "MP4文件 (*.mp4)", "FLV文件 (*.flv)",
        "MKV文件 (*.mkv)"}},
      {"patterns named in the description with blanks", u"图片 ( *.jpg; *.png )\0*.jpg;*.png\0\0"sv,
       {"图片 (*.jpg *.png)"}},
      {"parentheses that hold no pattern stay", u"视频(高清)\0*.mp4\0\0"sv, {"视频(高清) (*.mp4)"}},
      {"every file", u"所有文件\0*.*\0\0"sv, {"所有文件 (*.*)"}},
      {"empty patterns are left out", u"A\0*.a;;\0B\0;\0\0"sv, {"A (*.a)"}},
      {"a description without patterns ends the list", u"A\0*.a\0B"sv, {"A (*.a)"}},
      {"an empty description ends the list", u"A\0*.a\0\0B\0*.b\0\0"sv, {"A (*.a)"}},
      {"nothing", u""sv, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CInsertDlgBase::QtNameFilters(c.filter).join(" | ").toStdString(), c.expect.join(" | ").toStdString())
        << c.what;
}

using CameraDlgTest = InsertTestBase;

TEST_F(CameraDlgTest, NoCameraSendsNoneAndSavesBorder) {
  QWidget* w = Open<CInsertCameraDlg>();
  ASSERT_TRUE(w);
  auto* size = Get<QComboBox>(w, "BorderSize");
  EXPECT_EQ(size->count(), 5);
  EXPECT_EQ(size->currentIndex(), 4);  // 1 px
  EXPECT_FALSE(size->itemIcon(0).isNull());
  EXPECT_TRUE(Get<QCheckBox>(w, "AddBorder")->isChecked());
  size->setCurrentIndex(1);
  uitest::ClickElement(w, "ok");
  Settle();
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(host->admin.OpCount("AddCameraSource"), 1u);
  ASSERT_TRUE(Added());
  const CAMERASOURCEINFO& r = Added()->CameraInfo();
  EXPECT_EQ(std::u16string(r.Device.szFriendlyName), u"无");
  EXPECT_EQ(std::u16string(r.Device.szDisplayName), u"无");
  EXPECT_EQ(r.Device.bValid, 1);
  EXPECT_EQ(r.nBorderWidth, 6);
  EXPECT_TRUE(r.bBorder);
  CAMERASOURCEINFO saved{};
  ReadCameraBorder(&saved);
  EXPECT_EQ(saved.nBorderWidth, 6);
  // Opened again: the saved width's item.
  w = Open<CInsertCameraDlg>();
  EXPECT_EQ(Get<QComboBox>(w, "BorderSize")->currentIndex(), 1);
}

TEST_F(CameraDlgTest, MissingDeviceShowsThePromptAfterTheDialogClosed) {
  platform::WStrCopy(host->settings.Global().DeviceSetting.Camera.szFriendlyName, 256, u"NoSuchCam");
  host->admin.results["AddCameraSource"] = -4;
  QWidget* w = Open<CInsertCameraDlg>();
  ASSERT_TRUE(w);
  QString title, info;
  bool dialogGone = false;
  uitest::ClickElement(w, "ok");
  EXPECT_EQ(ended, 1);
  uitest::Later([&] {
    QWidget* prompt = uitest::FindModalWindow("ExitPrompt");
    ASSERT_TRUE(prompt);
    dialogGone = !host->open;
    title = prompt->windowTitle();
    info = Get<QLabel>(prompt, "info")->text();
    uitest::ClickElement(prompt, "sure");
  });
  Settle();
  uitest::Pump(200);
  EXPECT_TRUE(dialogGone);
  EXPECT_EQ(title, QString::fromUtf8("提示"));
  EXPECT_EQ(info, QString::fromUtf8("插入失败，请检查设置中的视频设备是否正常。"));
  EXPECT_EQ(Scene()->GetChildCount(), 0);
  EXPECT_EQ(host->admin.SceneCalls().back().text, u"NoSuchCam");
}

TEST_F(CameraDlgTest, CancelCloseBoxAndOwnerLeaveEverythingUnchanged) {
  WriteGameName(CKrStringW(std::u16string(u"x")));
  Scene()->SaveWndToCfg();
  const std::string info = UserInfo(), cfg = WndCfg();
  struct Case {
    const char* what;
    int how;  // 0 cancel, 1 close box, 2 owner opens another
    int result;
  };
  int kind = 0;
  for (Case c : {Case{"cancel", 0, 2}, Case{"close box", 1, 0}, Case{"owner", 2, 2}}) {
    for (kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(kind));
      QWidget* w = kind == 0   ? Open<CInsertTextDlg>()
                   : kind == 1 ? Open<CInsertPictureDlg>()
                   : kind == 2 ? Open<CInsertVideoDlg>()
                               : Open<CInsertCameraDlg>();
      ASSERT_TRUE(w);
      ASSERT_TRUE(host->open);
      if (c.how == 0) uitest::ClickElement(w, "cancel");
      if (c.how == 1) w->close();
      if (c.how == 2) host->CloseInsertDialogs();
      Settle();
      EXPECT_EQ(ended, c.result);
      EXPECT_FALSE(host->open);
    }
  }
  EXPECT_EQ(Adds(), 0u);
  EXPECT_EQ(UserInfo(), info);
  EXPECT_EQ(WndCfg(), cfg);
}

TEST_F(CameraDlgTest, PlacedAboveTheAnchor) {
  QWidget* w = Open<CInsertCameraDlg>(nullptr, 40, 600);
  ASSERT_TRUE(w);
  const QRect g = w->frameGeometry();
  EXPECT_EQ(g.left(), 40);
  EXPECT_EQ(g.bottom() + 1, 600 - 3);
}

}  // namespace
