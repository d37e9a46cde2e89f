// The tray seam on Qt on the test display, where no notification area runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <chrono>

#include "installer/program/QtTrayIcon.h"
#include "testbed/common/TempDir.h"

namespace {

struct Sink : jex::ITrayIconSink {
  void OnTrayNotify(UINT m) override { events.push_back("notify " + std::to_string(m)); }
  void OnTrayCommand(UINT id) override { events.push_back("command " + std::to_string(id)); }
  void OnTrayTimer(UINT id) override { events.push_back("timer " + std::to_string(id)); }
  std::vector<std::string> events;
};

class QtTray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "qt_tray_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  static int LiveMenus() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMenu*>(w)) ++n;
    return n;
  }
  // Runs the event loop for ms.
  static void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
};

QRgb CentrePixel(const QIcon& icon) {
  QImage img = icon.pixmap(32, 32).toImage();
  return img.pixel(img.width() / 2, img.height() / 2);
}
QRgb EdgePixel(const QIcon& icon) { return icon.pixmap(32, 32).toImage().pixel(1, 1); }

TEST_F(QtTray, IconsTipAndBalloonWithoutANotificationArea) {
  jex::QtTrayIcon tray;
  Sink sink;
  tray.SetSink(&sink);
  tray.AddIcon({jex::IDI_FALLBACK_ICON, {}}, u"Halvern视频");
  EXPECT_EQ(tray.Icon().toolTip(), QString::fromUtf8("Halvern视频"));
  ASSERT_FALSE(tray.Icon().icon().isNull()) << "icon resource 5 is in the program";
  const QRgb fallback = EdgePixel(tray.Icon().icon());
  tray.ModifyIcon({jex::IDI_DEFAULT_ICON, {}}, u"Halvern视频:正在下载 45%");
  EXPECT_EQ(tray.Icon().toolTip(), QString::fromUtf8("Halvern视频:正在下载 45%"));
  ASSERT_FALSE(tray.Icon().icon().isNull()) << "icon resource 202 is in the program";
  EXPECT_NE(EdgePixel(tray.Icon().icon()), fallback) << "202 and 5 are different icons";

  testbed::TempDir dir;
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(dir.file("red.png"))));
  ASSERT_TRUE(tray.CanLoadIconFile(dir.file("red.png")));
  tray.ModifyIcon({0, dir.file("red.png")}, u"x");
  EXPECT_EQ(qRed(CentrePixel(tray.Icon().icon())), 255);

  // No notification area here: the balloon has nowhere to go, and nothing breaks.
  tray.ShowBalloon(u"Halvern视频下载器", u"正在下载Halvern视频", 3000);
  Spin(50);
  tray.DeleteIcon();
  EXPECT_FALSE(tray.Icon().isVisible());
}

TEST_F(QtTray, IconFilesThatCannotBeUsed) {
  jex::QtTrayIcon tray;
  testbed::TempDir dir;
  dir.write("text.png", "not an image");
  ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  for (const std::string& f : {dir.file("missing.png"), dir.file("text.png"), dir.file("fifo.png"), dir.path()})
    EXPECT_FALSE(tray.CanLoadIconFile(f)) << f;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "a FIFO is never opened";
}

TEST_F(QtTray, MenuTimersAndQuit) {
  jex::QtTrayIcon tray;
  Sink sink;
  tray.SetSink(&sink);
  tray.AddIcon({jex::IDI_FALLBACK_ICON, {}}, u"t");
  const int before = LiveMenus();
  tray.ShowMenu({{11250, u"关闭  "}});
  tray.ShowMenu({{11250, u"关闭  "}});
  EXPECT_EQ(LiveMenus(), before + 1) << "the first menu is gone";
  ASSERT_NE(tray.Menu(), nullptr);
  ASSERT_EQ(tray.Menu()->actions().size(), 1);
  QAction* close = tray.Menu()->actions()[0];
  EXPECT_EQ(close->text(), QString::fromUtf8("关闭  "));
  close->trigger();
  EXPECT_EQ(sink.events, (std::vector<std::string>{"command 11250"}));
  tray.DestroyMenu();
  EXPECT_EQ(LiveMenus(), before);

  sink.events.clear();
  tray.SetTimer(2, 100);
  tray.SetTimer(3, 100);
  tray.KillTimer(3);
  Spin(350);
  ASSERT_GE(sink.events.size(), 2u) << "a timer repeats until killed";
  for (const auto& e : sink.events) EXPECT_EQ(e, "timer 2");
  tray.KillTimer(2);
  sink.events.clear();
  Spin(250);
  EXPECT_TRUE(sink.events.empty());

  // The quit message ends the main loop with its code.
  QTimer::singleShot(50, [&] { tray.PostQuit(3); });
  EXPECT_EQ(QApplication::exec(), 3);
}

}  // namespace
