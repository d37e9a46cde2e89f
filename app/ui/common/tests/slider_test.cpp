// The slider: arithmetic, mouse events in order, the name/orientation rule and its picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/common/JexYxSliderBar.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"

namespace {

struct Hosted {
  QWidget top;
  QFrame* host;
  CSliderBarClient client;
  ComPtr<IYxElement> hostElement;
  std::vector<YxEventArgs> events;

  // An "AlphaFrame" host with the insert dialogs' textures, or the volume popups' ones.
  explicit Hosted(bool vertical, int w, int h) {
    top.resize(w + 20, h + 20);
    top.setStyleSheet("background-color: #123456;");
    host = new QFrame(&top);
    host->setObjectName(vertical ? "VolumeFrame" : "AlphaFrame");
    host->setGeometry(10, 10, w, h);
    hostElement = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(host));
    if (vertical) {
      client.SetTextures(hostElement, u"platformres:volume_conf\\track.png", u"platformres:volume_conf\\slider-progress.png",
                         nullptr, u"platformres:volume_conf\\slider-default.png", u"platformres:volume_conf\\slider-hover.png",
                         u"platformres:volume_conf\\slider-active.png", u"platformres:volume_conf\\slider-default.png");
      client.SetName(u"VolumeBar");
      client.SetTotalProgress(100);
      client.SetVertical(TRUE);
    } else {
      client.SetTextures(hostElement, u"platformres:insert\\slide-bkg.png", u"platformres:insert\\slider-progress.png", nullptr,
                         u"platformres:insert\\slider-default.png", u"platformres:insert\\slider-hover.png",
                         u"platformres:insert\\slider-active.png", u"platformres:insert\\slider-default.png");
      client.SetName(u"AlphaSliderBar");
      client.SetTotalProgress(100);
    }
    for (UINT id = SliderEvent::ProgressByMouse; id <= SliderEvent::MouseWheel; ++id)
      hostElement->Subscribe(id, [this](IYxElement*, YxEventArgs& a) { events.push_back(a); });
    top.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&top));
    uitest::Pump(10);
    events.clear();
  }
  CJexYxSliderBar* Slider() { return client.Slider(); }
  std::vector<UINT> Ids() const {
    std::vector<UINT> ids;
    for (auto& e : events) ids.push_back(e.id);
    return ids;
  }
};

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    RegisterSliderBar();
  }
};

TEST(SliderArithmetic, ValueFromPoint) {
  struct Row {
    bool vertical;
    int w, h, tw, th;
    LONG total;
    int x, y;
    LONG value;
  } rows[] = {
      {false, 200, 26, 10, 18, 100, 105, 0, 52},   // (105 - 5) * 100 / 190
      {false, 200, 26, 10, 18, 100, 0, 0, -2},     // left of the travel: the caller clamps
      {false, 200, 26, 10, 18, 100, 5, 0, 0},
      {false, 200, 26, 10, 18, 100, 195, 0, 100},
      {false, 200, 26, 10, 18, 1000, 100, 0, 500},
      {true, 30, 100, 14, 8, 100, 0, 96, 0},       // (100 - 4 - 96) * 100 / 92
      {true, 30, 100, 14, 8, 100, 0, 4, 100},
      {true, 30, 100, 14, 8, 100, 0, 50, 50},
      // No travel or no total: 0, never a division by zero.
      {false, 10, 26, 10, 18, 100, 5, 0, 0},
      {false, 8, 26, 10, 18, 100, 5, 0, 0},
      {true, 30, 8, 14, 8, 100, 0, 4, 0},
      {false, 200, 26, 10, 18, 0, 105, 0, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(CJexYxSliderBar::ValueFromPoint(r.vertical, r.w, r.h, r.tw, r.th, r.total, r.x, r.y), r.value)
        << r.vertical << " w " << r.w << " h " << r.h << " x " << r.x << " y " << r.y << " total " << r.total;
}

TEST(SliderArithmetic, ThumbRectangle) {
  struct Row {
    bool vertical;
    int w, h, tw, th;
    LONG progress, total;
    RECT rect;
  } rows[] = {
      {false, 200, 26, 10, 18, 0, 100, {0, 4, 10, 22}},
      {false, 200, 26, 10, 18, 50, 100, {95, 4, 105, 22}},
      {false, 200, 26, 10, 18, 100, 100, {190, 4, 200, 22}},
      {false, 200, 26, 10, 18, 150, 100, {190, 4, 200, 22}},  // a caller's value past the total: kept inside
      {false, 200, 26, 10, 18, -10, 100, {0, 4, 10, 22}},
      {true, 30, 100, 14, 8, 0, 100, {8, 92, 22, 100}},
      {true, 30, 100, 14, 8, 100, 100, {8, 0, 22, 8}},
      {true, 30, 100, 14, 8, 50, 100, {8, 46, 22, 54}},
      {false, 200, 26, 10, 18, 50, 0, {0, 4, 10, 22}},  // total 0
      {false, 10, 26, 10, 18, 50, 100, {0, 4, 10, 22}}, // as wide as the thumb
  };
  for (const Row& r : rows) {
    RECT t = CJexYxSliderBar::ComputeThumbRect(r.vertical, r.w, r.h, r.tw, r.th, r.progress, r.total);
    EXPECT_EQ(std::vector<LONG>({t.left, t.top, t.right, t.bottom}),
              std::vector<LONG>({r.rect.left, r.rect.top, r.rect.right, r.rect.bottom}))
        << r.vertical << " progress " << r.progress << " total " << r.total;
  }
}

TEST_F(SliderTest, MouseEventsInOrderAndValuesFollowTheGrab) {
  Hosted s(false, 200, 26);
  CJexYxSliderBar* b = s.Slider();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->get_TotalProgress(), 100);

  QTest::mouseMove(b, QPoint(20, 13));
  uitest::Pump(10);
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(105, 13));
  QTest::mouseMove(b, QPoint(150, 13));
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(150, 13));
  uitest::Pump(10);
  std::vector<UINT> want = {SliderEvent::MouseEnter, SliderEvent::SeekChanged, SliderEvent::LButtonDown,
                            SliderEvent::ProgressByMouse, SliderEvent::SeekChanged, SliderEvent::ProgressByMouse,
                            SliderEvent::LButtonUp};
  EXPECT_EQ(s.Ids(), want);
  ASSERT_EQ(s.events.size(), want.size());
  EXPECT_EQ(s.events[3].data.GetInt("SliderBar_Progress"), 52);
  EXPECT_EQ(s.events[3].data.GetInt("SliderBar_TotalProgress"), 100);
  EXPECT_EQ(s.events[5].data.GetInt("SliderBar_Progress"), 76);  // (150 - 5) * 100 / 190
  EXPECT_EQ(s.events[5].data.GetInt("SliderBar_SeekProgress"), 76);
  EXPECT_EQ(s.client.GetProgress(), 76);
  EXPECT_FALSE(b->IsDragging());

  // Dragged out to the left: the grab keeps the moves coming, the value clamped at 0; the
  // release outside ends the drag, then the leave follows.
  s.events.clear();
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(100, 13));
  QTest::mouseMove(b, QPoint(-60, 13));
  EXPECT_EQ(b->get_Progress(), 0);
  EXPECT_EQ(b->SeekProgress(), 0);
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-60, 13));
  QTest::mouseMove(&s.top, QPoint(2, 2));
  uitest::Pump(10);
  auto ids = s.Ids();
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(std::vector<UINT>(ids.end() - 3, ids.end()),
            (std::vector<UINT>{SliderEvent::LButtonUp, SliderEvent::SeekChanged, SliderEvent::MouseLeave}));
  EXPECT_TRUE(s.events[s.events.size() - 2].data.Empty());  // the leave's 65639 has no values
  EXPECT_EQ(std::count(ids.begin(), ids.end(), SliderEvent::LButtonUp), 1);
  EXPECT_FALSE(b->IsDragging());
  EXPECT_EQ(b->ThumbState(), 0);

  // The wheel reports its delta and leaves the value alone.
  s.events.clear();
  b->put_Progress(40);
  QWheelEvent we(QPointF(50, 13), b->mapToGlobal(QPointF(50, 13)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(b, &we);
  ASSERT_EQ(s.Ids(), std::vector<UINT>{SliderEvent::MouseWheel});
  EXPECT_EQ(s.events[0].data.GetInt("SliderBar_MouseWheel_ZDelta"), 120);
  EXPECT_EQ(b->get_Progress(), 40);
}

TEST_F(SliderTest, BufferBoundaryCallerValuesAndDisabled) {
  Hosted s(false, 200, 26);
  CJexYxSliderBar* b = s.Slider();
  b->put_BufferProgress(30);
  b->put_BufferBoundary(TRUE);
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(60, 13));
  QTest::mouseMove(b, QPoint(150, 13));
  EXPECT_EQ(b->get_Progress(), 30);   // held at the buffer
  EXPECT_EQ(b->SeekProgress(), 76);   // the seek follows the mouse
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(150, 13));

  // Values put by a caller are kept as they are.
  b->put_Progress(150);
  EXPECT_EQ(b->get_Progress(), 150);
  b->put_Progress(-3);
  EXPECT_EQ(b->get_Progress(), -3);
  b->put_TotalProgress(0);
  b->repaint();  // total 0 paints without dividing
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(60, 13));
  EXPECT_EQ(b->get_Progress(), 0);
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(60, 13));

  s.events.clear();
  b->put_Enabled(FALSE);
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(100, 13));
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(100, 13));
  EXPECT_TRUE(s.events.empty());
  EXPECT_EQ(b->get_Progress(), 0);
}

TEST_F(SliderTest, AsWideAsItsThumbWithoutACrash) {
  Hosted s(false, 10, 26);
  CJexYxSliderBar* b = s.Slider();
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 13));
  QTest::mouseMove(b, QPoint(8, 13));
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(8, 13));
  EXPECT_EQ(b->get_Progress(), 0);
  b->put_Progress(50);
  EXPECT_FALSE(uitest::Grab(b).isNull());
}

// The background of the host's window, where the slider draws nothing.
bool DrawsNothing(CJexYxSliderBar* b) {
  QImage img = uitest::Grab(b);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (QColor(img.pixel(x, y)) != QColor(0x12, 0x34, 0x56)) return false;
  return true;
}

TEST_F(SliderTest, DrawsOnlyWhenItsNameMatchesItsOrientation) {
  struct Row {
    bool vertical;
    const char16_t* name;
    bool draws;
  } rows[] = {
      {false, u"AlphaSliderBar", true}, {false, u"alphasliderbar", true}, {false, u"VolumeBar", false},
      {true, u"VolumeBar", true},       {true, u"VOLUMEBAR", true},       {true, u"AlphaSliderBar", false},
      {false, u"", false},
  };
  for (const Row& r : rows) {
    Hosted s(r.vertical, r.vertical ? 30 : 200, r.vertical ? 100 : 26);
    s.client.SetName(r.name);
    s.client.SetProgress(50);
    EXPECT_EQ(!DrawsNothing(s.Slider()), r.draws) << QString::fromUtf16(r.name).toStdString() << " vertical " << r.vertical;
  }
}

TEST_F(SliderTest, NineSlicePicture) {
  Hosted s(false, 200, 26);
  s.client.SetProgress(50);
  QImage img = uitest::Grab(s.Slider());
  ASSERT_EQ(img.size(), QSize(200, 26));
  auto at = [&](int x, int y) { return QColor(img.pixel(x, y)).name().toStdString(); };
  EXPECT_EQ(at(0, 8), "#5a6270");     // background border, 1 pixel
  EXPECT_EQ(at(30, 18), "#5a6270");   // its bottom border at h - 7 - 1
  EXPECT_EQ(at(30, 19), "#123456");   // below the bar
  EXPECT_EQ(at(30, 7), "#123456");    // above it
  EXPECT_EQ(at(50, 12), "#ff8800");   // progress fill left of the thumb
  EXPECT_EQ(at(150, 12), "#2b303a");  // background fill right of it
  EXPECT_EQ(at(100, 12), "#e0e0e0");  // thumb (x 95..104, y 4..21)
  EXPECT_EQ(at(95, 4), "#808080");    // thumb border
  EXPECT_EQ(at(60, 9), "#2b303a");    // progress clipped to y 10 ... h - 10
  EXPECT_EQ(at(60, 16), "#2b303a");
  EXPECT_EQ(at(60, 15), "#ff8800");
  std::string ref = std::string(std::getenv("ORV_SOURCE_DIR")) + "/app/ui/common/tests/ref/alpha_slider_200x26_50.png";
  EXPECT_EQ(uitest::CompareWithReference(img, QString::fromStdString(ref)), 0);

  // Hovering the thumb and pressing it change its picture; disabled draws a grey thumb.
  QTest::mouseMove(s.Slider(), QPoint(100, 12));
  uitest::Pump(10);
  EXPECT_EQ(QColor(uitest::Grab(s.Slider()).pixel(100, 12)).name(), "#ffffff");
  QTest::mousePress(s.Slider(), Qt::LeftButton, {}, QPoint(100, 12));
  EXPECT_EQ(s.Slider()->ThumbState(), 2);
  EXPECT_EQ(QColor(uitest::Grab(s.Slider()).pixel(100, 12)).name(), "#ffb060");
  QTest::mouseRelease(s.Slider(), Qt::LeftButton, {}, QPoint(100, 12));
  s.Slider()->put_Enabled(FALSE);
  QColor grey = QColor(uitest::Grab(s.Slider()).pixel(100, 12));
  EXPECT_EQ(grey.red(), grey.green());
  EXPECT_EQ(grey.green(), grey.blue());
}

TEST_F(SliderTest, CreatedByALayoutFromItsProgId) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("layout/t"));
  QFile f(dir.path() + "/layout/t/Volume.ui");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>Volume</class>
 <widget class="QDialog" name="Volume">
  <property name="geometry"><rect><x>0</x><y>0</y><width>60</width><height>140</height></rect></property>
  <widget class="CKrSliderBar" name="VolumeBar">
   <property name="geometry"><rect><x>10</x><y>10</y><width>30</width><height>100</height></rect></property>
   <property name="totalProgress"><number>100</number></property>
   <property name="progress"><number>40</number></property>
   <property name="SliderBar_BG_Texture"><string>platformres:volume_conf\track.png</string></property>
   <property name="SliderBar_Thumb_Normal_Texture"><string>platformres:volume_conf\slider-default.png</string></property>
  </widget>
 </widget></ui>)");
  f.close();
  ComPtr<IYxElement> root;
  ASSERT_EQ(Util::Yx::RawCreateYxElementByXtml(u"platformxtml:t.xml|Volume", &root, nullptr,
                                               dir.path().toStdU16String().c_str(), 0),
            S_OK);
  auto* b = root->Widget()->findChild<CJexYxSliderBar*>("VolumeBar");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->get_TotalProgress(), 100);
  EXPECT_EQ(b->get_Progress(), 40);
  b->put_Vertical(TRUE);
  RECT t = b->ThumbRect();
  EXPECT_EQ(t.bottom - t.top, 8);  // the thumb texture arrived
  root->Widget()->deleteLater();
}

}  // namespace
