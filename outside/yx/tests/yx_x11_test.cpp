// Yx on a real X server: pointer clicks from outside the program and surface geometry against
// what the X server says.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "outside/yx/yx.h"
#include "platform/window/surface.h"
#include "platform/window/window.h"

namespace {

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

bool RunTool(const QString& program, const QStringList& args, QString* out = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000)) {
    p.kill();
    return false;
  }
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Absolute position and size of an X window as xwininfo reports them.
bool XWinInfo(WId id, RECT* r) {
  QString out;
  if (!RunTool("xwininfo", {"-id", QString::number(id)}, &out)) return false;
  auto field = [&](const char* name) {
    QRegularExpression re(QString("%1:\\s*(-?\\d+)").arg(QRegularExpression::escape(name)));
    auto m = re.match(out);
    return m.hasMatch() ? m.captured(1).toInt() : INT32_MIN;
  };
  int x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
  int w = field("Width"), h = field("Height");
  if (x == INT32_MIN || w == INT32_MIN) return false;
  *r = RECT{x, y, x + w, y + h};
  return true;
}

class YxX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Util::Yx::SetDefaultResPath(QString::fromUtf8(std::getenv("ORV_SOURCE_DIR")).toStdU16String() +
                                u"/outside/yx/tests/res/");
    ComPtr<IYxElement> e;
    ASSERT_EQ(Util::Yx::RawCreateYxElementByXtml(u"platformxtml:kinds.xml|Small", &e, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(e.As(IID_IYxWin, &m_win), S_OK);
    m_win->SetPos(200, 160);
    m_win->Run(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_win->Widget()));
    Pump(100);
  }
  void TearDown() override {
    if (m_win) m_win->Close(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ComPtr<IYxWin> m_win;
};

TEST_F(YxX11Test, PointerClickAtButtonCentreFiresOnce) {
  ComPtr<IYxElement> ok = ComPtr<IYxElement>::Attach(m_win->FindChild(u"ok"));
  ASSERT_TRUE(ok);
  int clicks = 0;
  ok->Subscribe(YxEvent::Click, [&clicks](IYxElement*, YxEventArgs&) { ++clicks; });
  RECT r{};
  ASSERT_TRUE(ok->GetRect(&r));
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  ASSERT_TRUE(RunTool("xdotool", {"mousemove", "--sync", QString::number(cx), QString::number(cy)}));
  ASSERT_TRUE(RunTool("xdotool", {"click", "1"}));
  EXPECT_TRUE(PumpUntil([&] { return clicks > 0; }, 5000));
  Pump(200);
  EXPECT_EQ(clicks, 1);
  // Moving away and back without a button press clicks nothing.
  ASSERT_TRUE(RunTool("xdotool", {"mousemove", "--sync", QString::number(r.right + 40), QString::number(cy)}));
  Pump(100);
  EXPECT_EQ(clicks, 1);
}

TEST_F(YxX11Test, SurfaceGeometryMatchesTheServer) {
  QWidget* top = m_win->Widget();
  HWND topHandle = m_win->GetHWND();
  ComPtr<IYxElement> child = ComPtr<IYxElement>::Attach(m_win->FindChild(u"child"));
  HWND childHandle = child->GetHWND();
  ASSERT_TRUE(platform::IsSurfaceHandle(topHandle));
  ASSERT_TRUE(platform::IsSurfaceHandle(childHandle));

  // The top-level surface is where the X server has the window, in device pixels.
  RECT x{}, s{};
  ASSERT_TRUE(PumpUntil([&] { return XWinInfo(top->winId(), &x) && platform::GetWindowRect(topHandle, &s) &&
                                     s.left == x.left && s.top == x.top; }, 5000));
  EXPECT_EQ(s.left, x.left);
  EXPECT_EQ(s.top, x.top);
  EXPECT_EQ(s.right, x.right);
  EXPECT_EQ(s.bottom, x.bottom);
  double ratio = top->devicePixelRatioF();
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  EXPECT_EQ(ratio, scale ? std::atof(scale) : 1.0);
  EXPECT_EQ(s.right - s.left, static_cast<LONG>(top->width() * ratio));

  // A move of the top-level reaches the child's surface; the child keeps its offset.
  RECT c0{};
  ASSERT_TRUE(platform::GetWindowRect(childHandle, &c0));
  LONG dx = c0.left - s.left, dy = c0.top - s.top;
  EXPECT_EQ(dx, static_cast<LONG>(20 * ratio));
  EXPECT_EQ(dy, static_cast<LONG>(80 * ratio));
  m_win->SetPos(s.left + 120, s.top + 90);
  ASSERT_TRUE(PumpUntil([&] { return XWinInfo(top->winId(), &x) && x.left == s.left + 120; }, 5000));
  RECT c1{};
  ASSERT_TRUE(PumpUntil([&] { return platform::GetWindowRect(childHandle, &c1) && c1.left == x.left + dx; }, 5000));
  EXPECT_EQ(c1.left, x.left + dx);
  EXPECT_EQ(c1.top, x.top + dy);
  EXPECT_EQ(c1.right - c1.left, static_cast<LONG>(60 * ratio));
}

}  // namespace

namespace {

// A drop-down list is the height it is given, or its rows' height when they need less, and
// opens right below its combo.
TEST(YxComboX11, ListIsItsGivenHeightOrLessForFewRows) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  Util::Yx::SetDefaultResPath(QString::fromUtf8(std::getenv("ORV_SOURCE_DIR")).toStdU16String() +
                              u"/outside/yx/tests/res/");
  struct Case {
    int rows;
    bool fits;  // the rows need less than the given height
  } cases[] = {{3, true}, {1, true}, {40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    ComPtr<IYxElement> e;
    ComPtr<IYxWin> win;
    ASSERT_EQ(Util::Yx::RawCreateYxElementByXtml(u"platformxtml:kinds.xml|AllKinds", &e, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(e.As(IID_IYxWin, &win), S_OK);
    win->SetPos(200, 160);
    win->Run(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win->Widget()));
    ComPtr<IYxComboBox> combo;
    ComPtr<IYxElement> el = ComPtr<IYxElement>::Attach(win->FindChild(u"cmb"));
    ASSERT_TRUE(el);
    ASSERT_EQ(el.As(IID_IYxComboBox, &combo), S_OK);
    for (int i = 0; i < c.rows; ++i) combo->AddString(u"game " + QString::number(i).toStdU16String());
    combo->SetListHeight(200);
    auto* box = qobject_cast<QComboBox*>(el->Widget());
    ASSERT_NE(box, nullptr);
    box->showPopup();
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(PumpUntil([&] { return popup->isVisible(); }, 5000));
    Pump(200);
    const QRect p = popup->geometry();
    const QRect cb(box->mapToGlobal(QPoint(0, 0)), box->size());
    int rowsHeight = 0;
    for (int i = 0; i < c.rows; ++i) rowsHeight += box->view()->sizeHintForRow(i);
    if (c.fits) {
      EXPECT_LT(p.height(), 200);
      EXPECT_GE(p.height(), rowsHeight);
      EXPECT_LE(p.height(), rowsHeight + 12) << "rows " << rowsHeight;
    } else {
      EXPECT_EQ(p.height(), 200);
    }
    EXPECT_EQ(p.top(), cb.bottom() + 1);
    box->hidePopup();
    win->Close(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
