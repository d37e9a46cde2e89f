// The tips popup offscreen: placement on the work area, plain texts, empty texts hidden, a
// click (never a hover) opening the link with report 602, the close box with 603.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "app/core/ServiceQuery.h"
#include "app/core/WebOpener.h"
#include "app/ui/guide/TipsWnd.h"

namespace {

struct RecordingOpener : IWebOpener {
  RecordingOpener() { previous = SetWebOpener(this); }
  ~RecordingOpener() { SetWebOpener(previous); }
  bool OpenUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  IWebOpener* previous = nullptr;
  std::vector<std::string> opened;
};

struct RecordingReports : IUsageReport {
  RecordingReports() { previous = SetUsageReport(this); }
  ~RecordingReports() { SetUsageReport(previous); }
  void Send(int code, const std::string& text) override { sent.push_back(std::to_string(code) + " " + text); }
  IUsageReport* previous = nullptr;
  std::vector<std::string> sent;
};

class TipsWnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("ORV_BIN_DIR");
    Util::Yx::SetDefaultResPath(QString::fromUtf8(bin ? bin : ".").toStdU16String() + u"/res/");
  }
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  static QLabel* Label(CTipsWnd& w, const char* name) { return w.GetWnd()->Widget()->findChild<QLabel*>(name); }
  static TipInfo Tip(const std::string& title, const std::string& content, const std::string& link = "https://tips.test/7") {
    TipInfo t;
    t.tipId = 7;
    t.title = title;
    t.content = content;
    t.link = link;
    return t;
  }
  RecordingOpener opener;
  RecordingReports reports;
};

TEST_F(TipsWnd, PlacedBottomRightWithPlainTexts) {
  CTipsWnd wnd;
  wnd.ShowTip(Tip("<b>x</b>", "第二行 & <i>y</i>"));
  ASSERT_TRUE(wnd.GetWnd());
  EXPECT_EQ(GetOpenTipsWnd(), &wnd);
  EXPECT_TRUE(wnd.GetWnd()->IsVisible());
  RECT rc;
  ASSERT_TRUE(wnd.GetWnd()->GetRect(&rc));
  QScreen* s = QGuiApplication::primaryScreen();
  const QRect area = s->availableGeometry();
  const double r = s->devicePixelRatio();
  EXPECT_EQ(rc.right, std::lround((area.x() + area.width()) * r));
  EXPECT_EQ(rc.bottom, std::lround((area.y() + area.height()) * r));
  EXPECT_EQ(Label(wnd, "caption")->text(), QString::fromUtf8("<b>x</b>"));
  EXPECT_EQ(Label(wnd, "caption")->textFormat(), Qt::PlainText);
  EXPECT_EQ(Label(wnd, "content")->text(), QString::fromUtf8("第二行 & <i>y</i>"));
  EXPECT_TRUE(Label(wnd, "caption")->isVisible());
}

TEST_F(TipsWnd, EmptyTextsHideTheirElements) {
  CTipsWnd wnd;
  wnd.ShowTip(Tip("", "text"));
  EXPECT_FALSE(Label(wnd, "caption")->isVisible());
  EXPECT_TRUE(Label(wnd, "content")->isVisible());
  wnd.SetContent("");
  EXPECT_FALSE(Label(wnd, "content")->isVisible());
  wnd.SetCaption("t");
  EXPECT_TRUE(Label(wnd, "caption")->isVisible());
}

TEST_F(TipsWnd, HandlersOpenReportAndRetire) {
  struct Case {
    const char* name;
    const char* element;  // clicked
    bool hoverFirst;
    const char* link;
    std::vector<std::string> opened;
    std::string report;
  } cases[] = {
      {"detail", "detail", false, "https://tips.test/7", {"https://tips.test/7"}, "602 tips id:7"},
      {"content, after a hover", "content", true, "http://tips.test/8", {"http://tips.test/8"}, "602 tips id:7"},
      {"caption", "caption", false, "https://tips.test/9", {"https://tips.test/9"}, "602 tips id:7"},
      {"not http", "detail", false, "file:///etc/passwd", {}, "602 tips id:7"},
      {"close", "close", false, "https://tips.test/7", {}, "603 tips id:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opener.opened.clear();
    reports.sent.clear();
    CTipsWnd wnd;
    wnd.ShowTip(Tip("title", "text", c.link));
    QWidget* e = wnd.GetWnd()->Widget()->findChild<QWidget*>(c.element);
    ASSERT_NE(e, nullptr);
    if (c.hoverFirst) {
      QEvent enter(QEvent::Enter);
      QApplication::sendEvent(e, &enter);
      QTest::mouseMove(e);
      EXPECT_TRUE(opener.opened.empty());
      EXPECT_TRUE(reports.sent.empty());
    }
    QTest::mouseClick(e, Qt::LeftButton);
    EXPECT_EQ(opener.opened, c.opened);
    EXPECT_EQ(reports.sent, std::vector<std::string>{c.report});
    EXPECT_FALSE(wnd.GetWnd()->IsVisible());
    EXPECT_EQ(GetOpenTipsWnd(), nullptr);
  }
}

TEST_F(TipsWnd, PointerClearedWhenTheWindowGoes) {
  {
    CTipsWnd wnd;
    wnd.ShowTip(Tip("a", "b"));
    EXPECT_EQ(GetOpenTipsWnd(), &wnd);
  }
  EXPECT_EQ(GetOpenTipsWnd(), nullptr);
}

}  // namespace
