// Yx on the offscreen platform: kinds, layouts, events, menus, modal runs, messages, text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "outside/yx/surface.h"
#include "outside/yx/yx.h"
#include "outside/yx/yx_internal.h"
#include "platform/window/surface.h"
#include "platform/window/window.h"

namespace {

// A key press and release as the X platform hands them over offscreen: the key symbol alone.
void SendKey(QWidget* w, int qtKey, Qt::KeyboardModifiers mods, unsigned long keysym) {
  QKeyEvent press(QEvent::KeyPress, qtKey, mods, 0, static_cast<quint32>(keysym), 0);
  QKeyEvent release(QEvent::KeyRelease, qtKey, mods, 0, static_cast<quint32>(keysym), 0);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Deletes every window that was closed (deferred deletes are done by the event loop).
void Flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

class YxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* src = std::getenv("ORV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    Util::Yx::SetDefaultResPath(u"" + std::u16string(QString::fromUtf8(src).toStdU16String()) +
                                u"/outside/yx/tests/res/");
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
    Flush();
  }
  ComPtr<IYxWin> Load(const char16_t* id, IYxElement* parent = nullptr) {
    ComPtr<IYxElement> e;
    EXPECT_GE(Util::Yx::RawCreateYxElementByXtml(id, &e, parent, nullptr, 0), 0) << QString::fromUtf16(id).toStdString();
    ComPtr<IYxWin> w;
    if (e) e.As(IID_IYxWin, &w);
    return w;
  }
  template <class W>
  W* Child(IYxElement* root, const char* name) {
    return root->Widget()->findChild<W*>(QString::fromLatin1(name));
  }
};

const GUID* const kAllKinds[] = {&IID_IYxWin,      &IID_IYxButton,     &IID_IYxLabel,      &IID_IYxComboBox,
                                 &IID_IYxText,     &IID_IYxLink,       &IID_IYxFrame,      &IID_IYxScrollView,
                                 &IID_IYxStackPanel, &IID_IYxHotKey,   &IID_IYxCheckBox,   &IID_IYxComboBoxEx,
                                 &IID_IYxEdit,     &IID_IYxRadioGroup};

TEST_F(YxTest, EachElementAnswersItsOwnKindOnly) {
  ComPtr<IYxWin> win = Load(u"platformxtml:kinds.xml|AllKinds");
  ASSERT_TRUE(win);
  struct Row {
    const char16_t* name;
    const GUID* kind;
  } rows[] = {{u"btn", &IID_IYxButton}, {u"chk", &IID_IYxCheckBox},   {u"lbl", &IID_IYxLabel},
              {u"txt", &IID_IYxText},   {u"lnk", &IID_IYxLink},       {u"cmb", &IID_IYxComboBox},
              {u"cmbex", &IID_IYxComboBoxEx}, {u"edt", &IID_IYxEdit}, {u"frm", &IID_IYxFrame},
              {u"scr", &IID_IYxScrollView}, {u"stk", &IID_IYxStackPanel}, {u"hk", &IID_IYxHotKey},
              {u"rad", &IID_IYxRadioGroup}};
  for (const Row& row : rows) {
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(win->FindChild(row.name));
    std::string name = QString::fromUtf16(row.name).toStdString();
    ASSERT_TRUE(e) << name;
    EXPECT_EQ(e->GetName(), row.name);
    for (const GUID* kind : kAllKinds) {
      void* p = nullptr;
      HRESULT hr = e->QueryInterface(*kind, &p);
      if (kind == row.kind) {
        EXPECT_EQ(hr, S_OK) << name << " as its own kind";
        ASSERT_NE(p, nullptr);
        static_cast<IUnknown*>(p)->Release();
      } else {
        EXPECT_EQ(hr, E_NOINTERFACE) << name << " answered " << platform::GuidToString(*kind);
        EXPECT_EQ(p, nullptr);
      }
    }
  }
  // The layout root is a window and nothing else.
  void* p = nullptr;
  EXPECT_EQ(win->QueryInterface(IID_IYxFrame, &p), E_NOINTERFACE);
  EXPECT_EQ(win->FindChild(u"nothing"), nullptr);
  EXPECT_EQ(win->FindChild(u""), nullptr);
}

TEST_F(YxTest, MissingMalformedOrBadLayoutIdsGiveNull) {
  const char16_t* ids[] = {u"platformxtml:kinds.xml|Missing", u"platformxtml:kinds.xml|Malformed",
                           u"platformxtml:nofolder.xml|AllKinds", u"platformxtml:kinds.xml", u"kinds.xml|AllKinds",
                           u"platformxtml:..\\kinds.xml|AllKinds", u"platformxtml:kinds.xml|../kinds/AllKinds",
                           u"platformxtml:kinds.xml|"};
  for (const char16_t* id : ids) {
    IYxElement* e = reinterpret_cast<IYxElement*>(0x1);
    HRESULT hr = Util::Yx::RawCreateYxElementByXtml(id, &e, nullptr, nullptr, 0);
    EXPECT_LT(hr, 0) << QString::fromUtf16(id).toStdString();
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(Util::Yx::RawCreateYxElementByXtml(u"platformxtml:kinds.xml|Missing", nullptr, nullptr, nullptr, 0), E_POINTER);
}

TEST_F(YxTest, EmbeddedLayoutNamesDoNotShadowTheOuterOnes) {
  ComPtr<IYxWin> win = Load(u"platformxtml:kinds.xml|AllKinds");
  ASSERT_TRUE(win);
  ComPtr<IYxElement> host = ComPtr<IYxElement>::Attach(win->FindChild(u"embedHost"));
  ASSERT_TRUE(host);
  ComPtr<IYxElement> page;
  ASSERT_EQ(Util::Yx::RawCreateYxElementByXtml(u"platformxtml:kinds.xml|Embedded", &page, host, nullptr, 0), S_OK);
  void* frame = nullptr;
  ASSERT_EQ(page->QueryInterface(IID_IYxFrame, &frame), S_OK);  // a frame root embedded, not a window
  static_cast<IUnknown*>(frame)->Release();
  EXPECT_EQ(page->Widget()->parentWidget(), host->Widget());

  ComPtr<IYxElement> outerOk = ComPtr<IYxElement>::Attach(win->FindChild(u"ok"));
  ComPtr<IYxElement> innerOk = ComPtr<IYxElement>::Attach(page->FindChild(u"ok"));
  ASSERT_TRUE(outerOk && innerOk);
  EXPECT_EQ(outerOk->GetText(), u"OK");
  EXPECT_EQ(innerOk->GetText(), u"inner ok");
  EXPECT_EQ(win->FindChild(u"inner"), nullptr);  // not part of the window's own layout
  ComPtr<IYxElement> inner = ComPtr<IYxElement>::Attach(page->FindChild(u"inner"));
  EXPECT_TRUE(inner);
}

TEST_F(YxTest, ClickFiresOnceAndLeaveFollows) {
  ComPtr<IYxWin> win = Load(u"platformxtml:kinds.xml|AllKinds");
  ASSERT_TRUE(win);
  win->Run(0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win->Widget()));
  ComPtr<IYxElement> btn = ComPtr<IYxElement>::Attach(win->FindChild(u"btn"));
  std::vector<UINT> seen;
  for (UINT id : {YxEvent::Click, YxEvent::MouseLeave, YxEvent::PointerEnter, YxEvent::PointerLeave})
    btn->Subscribe(id, [&seen](IYxElement* sender, YxEventArgs& a) {
      EXPECT_EQ(sender->GetName(), u"btn");
      seen.push_back(a.id);
    });
  QWidget* b = btn->Widget();
  QTest::mouseMove(b, b->rect().center());
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
  QTest::mouseMove(win->Widget(), QPoint(390, 410));
  Pump(50);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), YxEvent::Click), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), YxEvent::MouseLeave), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), YxEvent::PointerEnter), 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), YxEvent::MouseLeave);

  // A disabled subscriber no longer hears anything.
  seen.clear();
  ComPtr<IYxElement> again = ComPtr<IYxElement>::Attach(win->FindChild(u"btn"));
  UINT cookie = again->Subscribe(YxEvent::Click, [&seen](IYxElement*, YxEventArgs&) { seen.push_back(1); });
  again->Unsubscribe(cookie);
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1u), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), YxEvent::Click), 1);
}

TEST_F(YxTest, EventTable) {
  ComPtr<IYxWin> win = Load(u"platformxtml:kinds.xml|AllKinds");
  ASSERT_TRUE(win);
  win->Run(0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win->Widget()));
  QWidget* root = win->Widget();
  struct Row {
    const char16_t* element;
    UINT id;
    std::function<void()> act;
    std::function<void(const std::vector<YxEventArgs>&)> check;
  };
  auto countIs = [](size_t n) { return [n](const std::vector<YxEventArgs>& v) { EXPECT_EQ(v.size(), n); }; };
  auto* chk = Child<QCheckBox>(win.Get(), "chk");
  auto* cmb = Child<QComboBox>(win.Get(), "cmb");
  auto* cmbex = Child<yx::YxComboBoxEx>(win.Get(), "cmbex");
  auto* edt = Child<QLineEdit>(win.Get(), "edt");
  auto* hk = Child<yx::YxHotKeyBox>(win.Get(), "hk");
  auto* r1 = Child<QRadioButton>(win.Get(), "r1");
  auto* lnk = Child<QLabel>(win.Get(), "lnk");
  auto* frm = Child<QWidget>(win.Get(), "frm");
  auto* scr = Child<QScrollArea>(win.Get(), "scr");
  cmb->addItems({"a", "b", "c"});
  cmbex->addItems({"111", "222"});
  Row rows[] = {
      {u"chk", YxEvent::CheckToggled, [&] { QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(8, chk->height() / 2)); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].data.GetInt("checked"), 1);
       }},
      {u"chk", YxEvent::Click, [&] { QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(8, chk->height() / 2)); }, countIs(1)},
      {u"cmb", YxEvent::ComboSelect, [&] { cmb->setFocus(); QTest::keyClick(cmb, Qt::Key_Down); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].data.GetInt("index"), 1);
       }},
      {u"cmbex", YxEvent::ComboExItemChosen, [&] { cmbex->setFocus(); QTest::keyClick(cmbex, Qt::Key_Down); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].data.GetString("text"), u"222");
       }},
      {u"cmbex", YxEvent::ComboExItemErase, [&] { cmbex->EraseItem(0); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].data.GetString("text"), u"111");
       }},
      {u"cmbex", YxEvent::ComboExTextEdited, [&] { QTest::keyClicks(cmbex->lineEdit(), "9"); }, countIs(1)},
      {u"edt", YxEvent::EditChanged, [&] { QTest::keyClicks(edt, "ab"); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 2u);
         EXPECT_EQ(v[1].data.GetString("text"), u"ab");
       }},
      {u"hk", YxEvent::HotKeyChanged, [&] { SendKey(hk, Qt::Key_F5, Qt::ControlModifier, 0xFFC2 /* F5 */); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v.back().data.GetInt("key"), 0x74);
         EXPECT_EQ(v.back().data.GetInt("modifiers"), 2);
       }},
      // A modifier alone sets nothing; Shift+1 is '1' with Shift, not '!'.
      {u"hk", YxEvent::HotKeyChanged, [&] { SendKey(hk, Qt::Key_Shift, Qt::ShiftModifier, 0xFFE1 /* Shift_L */); },
       countIs(0)},
      {u"hk", YxEvent::HotKeyChanged, [&] { SendKey(hk, Qt::Key_Exclam, Qt::ShiftModifier, '1'); },
       [&](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].data.GetInt("key"), '1');
         EXPECT_EQ(v[0].data.GetInt("modifiers"), 1);
         EXPECT_EQ(hk->text(), "Shift+1");
       }},
      {u"rad", YxEvent::RadioSelect, [&] { QTest::mouseClick(r1, Qt::LeftButton, {}, QPoint(8, r1->height() / 2)); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].data.GetInt("index"), 1);
       }},
      {u"lnk", YxEvent::LinkClicked, [&] { QTest::mouseClick(lnk, Qt::LeftButton, {}, QPoint(5, 5)); }, countIs(1)},
      {u"frm", YxEvent::Click, [&] { QTest::mouseClick(frm, Qt::LeftButton, {}, QPoint(5, 5)); }, countIs(1)},
      {u"frm", YxEvent::RightClick, [&] { QTest::mouseClick(frm, Qt::RightButton, {}, QPoint(5, 6)); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].data.GetInt("x"), 5);
         EXPECT_EQ(v[0].data.GetInt("y"), 6);
       }},
      {u"frm", YxEvent::LButtonDown, [&] { QTest::mousePress(frm, Qt::LeftButton, {}, QPoint(5, 5)); }, countIs(1)},
      {u"frm", YxEvent::LButtonUp, [&] { QTest::mouseRelease(frm, Qt::LeftButton, {}, QPoint(5, 5)); }, countIs(1)},
      {u"frm", YxEvent::MovedOrResized, [&] { frm->move(frm->x() + 1, frm->y()); }, countIs(1)},
      {u"scr", YxEvent::ScrollValue, [&] { scr->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_GT(v[0].data.GetInt("value"), 0);
       }},
      {u"scr", YxEvent::ScrollWheel,
       [&] {
         QWheelEvent we(QPointF(5, 5), scr->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(scr->viewport(), &we);
       },
       [](const auto& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].data.GetInt("delta"), -120);
       }},
  };
  for (Row& row : rows) {
    std::string label = QString::fromUtf16(row.element).toStdString() + " " + std::to_string(row.id);
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(win->FindChild(row.element));
    ASSERT_TRUE(e) << label;
    std::vector<YxEventArgs> got;
    UINT cookie = e->Subscribe(row.id, [&got](IYxElement*, YxEventArgs& a) { got.push_back(a); });
    row.act();
    Pump(20);
    SCOPED_TRACE(label);
    row.check(got);
    e->Unsubscribe(cookie);
  }

  // Window events: key, move, resize, close box refused by a handler.
  std::vector<YxEventArgs> got;
  for (UINT id : {YxEvent::Key, YxEvent::WindowMoved, YxEvent::WindowResized, YxEvent::SysCommand})
    win->Subscribe(id, [&got](IYxElement*, YxEventArgs& a) {
      got.push_back(a);
      if (a.id == YxEvent::SysCommand && a.wParam == SC_CLOSE) a.handled = true;
    });
  SendKey(root, Qt::Key_Escape, {}, 0xFF1B /* Escape */);
  win->SetPos(40, 50);
  win->SetSize(420, 430);
  root->close();
  Pump(20);
  auto count = [&](UINT id) { return std::count_if(got.begin(), got.end(), [id](auto& a) { return a.id == id; }); };
  EXPECT_EQ(count(YxEvent::Key), 1);
  EXPECT_EQ(got.front().data.GetInt("key"), 27);
  EXPECT_GE(count(YxEvent::WindowMoved), 1);
  EXPECT_GE(count(YxEvent::WindowResized), 1);
  EXPECT_EQ(count(YxEvent::SysCommand), 1);
  EXPECT_TRUE(root->isVisible());  // the handler kept it
  POINT pt;
  win->GetPos(&pt);
  EXPECT_EQ(pt.x, 40);
  EXPECT_EQ(pt.y, 50);
}

TEST_F(YxTest, MenuDeliversTheChosenItemsName) {
  ComPtr<IYxMenu> menu;
  ASSERT_EQ(Util::Yx::CreateObject(CLSID_YxMenu, IID_IYxMenu, menu.ReleaseAndGetVoid()), S_OK);
  menu->SetName(u"menuWnd");
  const char16_t* names[] = {u"删除", u"铺满全屏", u"恢复原比例", u"上移一层", u"下移一层"};
  for (const char16_t* n : names) {
    ComPtr<IYxMenuItem> item = ComPtr<IYxMenuItem>::Attach(menu->AddItem());
    ASSERT_TRUE(item);
    item->SetText(n);
    item->SetName(n);
    ComPtr<IYxImage> img;
    ASSERT_EQ(Util::Yx::CreateObject(CLSID_YxImage, IID_IYxImage, img.ReleaseAndGetVoid()), S_OK);
    EXPECT_EQ(img->LoadFromPath(u"platformres:pic\\dot.png"), S_OK);
    item->SetImage(img);
  }
  EXPECT_EQ(menu->GetItemCount(), 5);
  std::vector<std::u16string> chosen;
  menu->Subscribe(YxEvent::MenuCommand, [&chosen](IYxElement*, YxEventArgs& a) {
    EXPECT_EQ(a.id, YxEvent::MenuCommand);
    chosen.push_back(a.data.GetString("name"));
  });
  EXPECT_FALSE(Util::Yx::IsPopupMenuTracked());
  menu->Popup(POINT{100, 100});
  auto* qmenu = qobject_cast<QMenu*>(menu->Widget());
  ASSERT_TRUE(qmenu);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(qmenu));
  EXPECT_TRUE(Util::Yx::IsPopupMenuTracked());
  QMenu* raw = qmenu;
  menu.Release();  // the open popup keeps the object
  QAction* second = raw->actions().at(1);
  QTest::mouseClick(raw, Qt::LeftButton, {}, raw->actionGeometry(second).center());
  Pump(50);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], u"铺满全屏");
  EXPECT_FALSE(Util::Yx::IsPopupMenuTracked());
}

// Pixels of the item's rectangle in a grab of the menu that are close to colour c.
static int PixelsNear(QMenu* menu, QAction* a, QColor c) {
  const QImage img = menu->grab(menu->actionGeometry(a)).toImage();
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 && std::abs(p.blue() - c.blue()) < 40) ++n;
    }
  return n;
}

TEST_F(YxTest, MenuItemsSelectedTextColourIsItsOwn) {
  ComPtr<IYxMenu> menu;
  ASSERT_EQ(Util::Yx::CreateObject(CLSID_YxMenu, IID_IYxMenu, menu.ReleaseAndGetVoid()), S_OK);
  const QColor green(0, 200, 0);
  for (const char16_t* n : {u"WWWWWWWW", u"MMMMMMMM"}) {
    ComPtr<IYxMenuItem> item = ComPtr<IYxMenuItem>::Attach(menu->AddItem());
    ASSERT_TRUE(item);
    item->SetText(n);
    item->SetName(n);
    if (n[0] == u'W') item->SetSelectedTextColor(0xFF00C800);
  }
  menu->Popup(POINT{100, 100});
  auto* qmenu = qobject_cast<QMenu*>(menu->Widget());
  ASSERT_TRUE(qmenu);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(qmenu));
  QAction* coloured = qmenu->actions().at(0);
  QAction* plain = qmenu->actions().at(1);
  EXPECT_EQ(PixelsNear(qmenu, coloured, green), 0) << "not selected yet";
  qmenu->setActiveAction(coloured);
  Pump(20);
  EXPECT_GT(PixelsNear(qmenu, coloured, green), 10);
  qmenu->setActiveAction(plain);
  Pump(20);
  EXPECT_EQ(PixelsNear(qmenu, plain, green), 0) << "an item without a colour keeps the style's";
  EXPECT_EQ(PixelsNear(qmenu, coloured, green), 0);
  menu->ClosePopup();
  Pump(20);
}

TEST_F(YxTest, NestedModalRunsCloseBoxAndCloseInsideHandler) {
  ComPtr<IYxWin> outer = Load(u"platformxtml:kinds.xml|Small");
  ASSERT_TRUE(outer);
  int innerResult = -1;
  int ticks = 0, ticksDuringInner = 0;
  bool innerRunning = false;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (innerRunning) ++ticksDuringInner;
  });
  timer.start();
  QPointer<QWidget> innerWidget;
  std::vector<UINT> destroyedSeen;

  ComPtr<IYxElement> again = ComPtr<IYxElement>::Attach(outer->FindChild(u"inner"));
  again->Subscribe(YxEvent::Click, [&](IYxElement*, YxEventArgs&) {
    ComPtr<IYxWin> inner = Load(u"platformxtml:kinds.xml|Small", outer);
    ASSERT_TRUE(inner);
    innerWidget = inner->Widget();
    inner->Subscribe(YxEvent::RootMessage, [&](IYxElement*, YxEventArgs& a) { destroyedSeen.push_back(a.msg); });
    ComPtr<IYxElement> ok = ComPtr<IYxElement>::Attach(inner->FindChild(u"ok"));
    // The window closes itself inside its own handler, then the handler goes on using it.
    ok->Subscribe(YxEvent::Click, [](IYxElement* sender, YxEventArgs&) {
      ComPtr<IYxWin> w;
      ComPtr<IYxElement> root = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(sender->Widget()->window()));
      root.As(IID_IYxWin, &w);
      w->Close(5);
      w->SetTitle(u"still here");
      sender->SetText(u"after close");
    });
    QTimer::singleShot(100, [&] { if (innerWidget) QTest::mouseClick(innerWidget->findChild<QPushButton*>("ok"), Qt::LeftButton); });
    innerRunning = true;
    innerResult = inner->Run(1);
    innerRunning = false;
    EXPECT_TRUE(innerWidget);  // deleted later, not inside its handler
  });
  QTimer::singleShot(20, [&] { QTest::mouseClick(Child<QPushButton>(outer.Get(), "inner"), Qt::LeftButton); });
  QTimer::singleShot(400, [&] { outer->Widget()->close(); });  // the close box
  int outerResult = outer->Run(1);
  EXPECT_EQ(innerResult, 5);
  EXPECT_EQ(outerResult, 0);
  EXPECT_GE(ticksDuringInner, 3);
  EXPECT_EQ(destroyedSeen, std::vector<UINT>{WM_DESTROY});
  Flush();
  EXPECT_FALSE(innerWidget);
  EXPECT_FALSE(outer->Widget());  // the close box ended the outer window too
  EXPECT_EQ(outer->Run(1), -1);   // a window that is gone runs nothing
}

TEST_F(YxTest, PostedMessagesArriveOnTheUiThreadInEachSendersOrder) {
  yx::HostWindow host;
  ASSERT_NE(host.Handle(), 0u);
  ASSERT_TRUE(platform::IsSurfaceHandle(host.Handle()));
  constexpr int kThreads = 4, kEach = 1000;
  std::vector<int> last(kThreads, -1);
  int received = 0, outOfOrder = 0, offThread = 0;
  host.SetHandler([&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (QThread::currentThread() != qApp->thread()) ++offThread;
    if (msg == 0x8001) return lp * 2;  // sent
    if (static_cast<int>(lp) <= last[wp]) ++outOfOrder;
    last[wp] = static_cast<int>(lp);
    ++received;
    return 0;
  });
  std::atomic<int> failedPosts{0};
  std::atomic<LRESULT> sentResult{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (!platform::PostMessage(host.Handle(), 0x8000, t, i)) ++failedPosts;
      if (t == 0) sentResult = platform::SendMessage(host.Handle(), 0x8001, 0, 21);
    });
  QElapsedTimer timer;
  timer.start();
  while ((received < kThreads * kEach || sentResult == 0) && timer.elapsed() < 20000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  for (auto& th : threads) th.join();
  EXPECT_EQ(failedPosts, 0);
  EXPECT_EQ(received, kThreads * kEach);
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(offThread, 0);
  EXPECT_EQ(sentResult, 42);
  // Posted to a widget's surface: event 256 of that element.
  ComPtr<IYxWin> win = Load(u"platformxtml:kinds.xml|Small");
  std::vector<UINT> msgs;
  win->Subscribe(YxEvent::RootMessage, [&msgs](IYxElement*, YxEventArgs& a) { msgs.push_back(a.msg); });
  EXPECT_TRUE(platform::PostMessage(win->GetHWND(), 3024, 1, 2));
  Pump(30);
  EXPECT_EQ(msgs, std::vector<UINT>{3024});
}

TEST_F(YxTest, TextsArePlainUnlessTheLayoutSaysOtherwise) {
  ComPtr<IYxWin> win = Load(u"platformxtml:kinds.xml|AllKinds");
  ASSERT_TRUE(win);
  for (const char* name : {"lbl", "txt", "lnk"}) {
    auto* l = Child<QLabel>(win.Get(), name);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << name;
  }
  EXPECT_EQ(Child<QLabel>(win.Get(), "rich")->textFormat(), Qt::RichText);

  ComPtr<IYxElement> lbl = ComPtr<IYxElement>::Attach(win->FindChild(u"lbl"));
  lbl->SetText(u"<b>x</b>");
  EXPECT_EQ(lbl->GetText(), u"<b>x</b>");
  // Drawn exactly as a plain label with that text, not as a bold "x".
  auto* plain = new QLabel(win->Widget());
  auto* rich = new QLabel(win->Widget());
  for (QLabel* l : {plain, rich}) l->setGeometry(lbl->Widget()->geometry());
  plain->setTextFormat(Qt::PlainText);
  plain->setText("<b>x</b>");
  rich->setTextFormat(Qt::RichText);
  rich->setText("<b>x</b>");
  QImage mine = lbl->Widget()->grab().toImage(), p = plain->grab().toImage(), r = rich->grab().toImage();
  EXPECT_EQ(mine, p);
  EXPECT_NE(mine, r);

  // A button shows '&' as it is (no mnemonic).
  ComPtr<IYxElement> btn = ComPtr<IYxElement>::Attach(win->FindChild(u"btn"));
  btn->SetText(u"A&B");
  EXPECT_EQ(btn->GetText(), u"A&B");
  EXPECT_EQ(Child<QPushButton>(win.Get(), "btn")->text(), QString("A&&B"));
  // Dynamic properties of the layout are attributes.
  ComPtr<IYxElement> frm = ComPtr<IYxElement>::Attach(win->FindChild(u"frm"));
  EXPECT_EQ(frm->GetAttribute("attr1"), u"seven");
}

TEST_F(YxTest, ImagesFromResourcePathsAndFromBytes) {
  ComPtr<IYxImage> img;
  ASSERT_EQ(Util::Yx::CreateObject(CLSID_YxImage, IID_IYxImage, img.ReleaseAndGetVoid()), S_OK);
  LONG cx = 0, cy = 0;
  EXPECT_FALSE(img->GetSize(&cx, &cy));
  EXPECT_EQ(img->LoadFromPath(u"platformres:pic\\dot.png"), S_OK);
  EXPECT_TRUE(img->GetSize(&cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  EXPECT_EQ(img->LoadFromPath(u"platformres:pic\\none.png"), E_FAIL);
  EXPECT_EQ(img->LoadFromPath(u"platformres:..\\..\\yx.h"), E_INVALIDARG);
  // Bytes: the format comes from the content, whatever it is.
  for (const char* fmt : {"PNG", "BMP", "JPG"}) {
    QImage src(7, 5, QImage::Format_RGB32);
    src.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&buf, fmt));
    EXPECT_EQ(img->LoadFromBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()), S_OK) << fmt;
    img->GetSize(&cx, &cy);
    EXPECT_EQ(cx, 7);
    EXPECT_EQ(cy, 5);
  }
  const BYTE junk[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(img->LoadFromBytes(junk, sizeof junk), E_FAIL);
  EXPECT_EQ(img->LoadFromBytes(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(Util::Yx::ResolveResPath(u"plain/path.png"), u"plain/path.png");
}

TEST_F(YxTest, SurfaceGeometryFollowsTheWindowAndFramesAreDroppedNotQueued) {
  ComPtr<IYxWin> win = Load(u"platformxtml:kinds.xml|Small");
  ASSERT_TRUE(win);
  win->SetPos(30, 40);
  win->Run(0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win->Widget()));
  ComPtr<IYxElement> child = ComPtr<IYxElement>::Attach(win->FindChild(u"child"));
  HWND h = child->GetHWND();
  ASSERT_TRUE(platform::IsSurfaceHandle(h));
  EXPECT_EQ(child->GetHWND(), h);  // one registration per widget
  RECT r{}, e{};
  ASSERT_TRUE(platform::GetWindowRect(h, &r));
  child->GetRect(&e);
  EXPECT_EQ(r.left, e.left);
  EXPECT_EQ(r.top, e.top);
  EXPECT_EQ(r.right - r.left, 60);
  win->SetPos(130, 140);
  Pump(20);
  RECT moved{};
  platform::GetWindowRect(h, &moved);
  EXPECT_EQ(moved.left - r.left, 100);
  EXPECT_EQ(moved.top - r.top, 100);
  win->Minimize();
  Pump(20);
  EXPECT_TRUE(platform::IsIconic(h));
  win->Restore();
  Pump(20);
  EXPECT_FALSE(platform::IsIconic(h));

  // Ten frames from another thread before the UI thread runs: one is shown, nine dropped.
  platform::SurfaceInfo info;
  ASSERT_TRUE(platform::GetSurfaceInfo(h, &info));
  ASSERT_TRUE(info.frameSink);
  std::thread presenter([&] {
    std::vector<BYTE> px(60 * 30 * 3);
    for (int i = 0; i < 10; ++i) {
      for (size_t k = 0; k < px.size(); k += 3) {
        px[k] = static_cast<BYTE>(i * 20);  // blue grows per frame
        px[k + 1] = 0;
        px[k + 2] = 0;
      }
      platform::ImageView v;
      v.bits = px.data();
      v.width = 60;
      v.height = 30;
      info.frameSink(v);
    }
  });
  presenter.join();
  auto* binding = yx::SurfaceBinding::Of(child->Widget());
  EXPECT_EQ(binding->FramesTaken(), 10u);
  EXPECT_EQ(binding->FramesDropped(), 9u);
  Pump(30);
  QImage shot = child->Widget()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(30, 15)), QColor(0, 0, 180));
  // Gone with its widget.
  QPointer<QWidget> w = win->Widget();
  win->Close(0);
  Flush();
  EXPECT_FALSE(w);
  EXPECT_FALSE(platform::IsWindow(h));
}

}  // namespace

namespace {

TEST_F(YxTest, MessageBoxForegroundAndScreenToClient) {
  ComPtr<IYxWin> win = Load(u"platformxtml:kinds.xml|Small");
  ASSERT_TRUE(win);
  win->SetPos(50, 60);
  win->Run(0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(win->Widget()));
  // A message box shows its text as it is and answers with the button pressed.
  struct Row {
    int flags;
    QMessageBox::StandardButton press;
    int result;
  } rows[] = {{MB_OK, QMessageBox::Ok, IDOK}, {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
              {MB_YESNO, QMessageBox::Yes, IDYES}, {MB_YESNO, QMessageBox::No, IDNO}};
  for (const Row& r : rows) {
    ComPtr<IYxSysMessageBox> box;
    ASSERT_EQ(Util::Yx::MessageBoxW(static_cast<IYxElement*>(win.Get()), &box, u"<i>a & b</i>", u"提示", r.flags), S_OK);
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* mb = qobject_cast<QMessageBox*>(box->Widget());
      ASSERT_TRUE(mb);
      shown = mb->text();
      EXPECT_EQ(mb->textFormat(), Qt::PlainText);
      EXPECT_EQ(mb->windowTitle(), QString::fromUtf16(u"提示"));
      QTest::mouseClick(mb->button(r.press), Qt::LeftButton);
    });
    EXPECT_EQ(box->DoModal(), r.result) << r.flags;
    EXPECT_EQ(shown, "<i>a & b</i>");
  }
  // Screen point to the client point of an element, in device pixels.
  ComPtr<IYxElement> child = ComPtr<IYxElement>::Attach(win->FindChild(u"child"));
  RECT cr{};
  ASSERT_TRUE(child->GetRect(&cr));
  POINT pt{cr.left + 7, cr.top + 3};
  EXPECT_TRUE(Util::Yx::ScreenPoint2ClientPoint(child, pt));
  EXPECT_EQ(pt.x, 7);
  EXPECT_EQ(pt.y, 3);
  EXPECT_FALSE(Util::Yx::ScreenPoint2ClientPoint(nullptr, pt));
  // Foreground: a minimised window comes back.
  win->Minimize();
  Pump(10);
  EXPECT_TRUE(win->Widget()->isMinimized());
  Util::Yx::SetForegroundWindow(win);
  Pump(10);
  EXPECT_FALSE(win->Widget()->isMinimized());
  Util::Yx::SetForegroundWindow(nullptr);  // nothing happens
}

}  // namespace
