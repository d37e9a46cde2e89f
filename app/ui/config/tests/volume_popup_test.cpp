// The volume popups and their open/close driver against their layouts, over a recording engine.
#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <QWidget>

#include "app/core/AppSettings.h"
#include "app/core/tests/FakeAdmin.h"
#include "app/core/tests/ServiceTestSupport.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "app/ui/config/VolumeSetDlg.h"
#include "app/ui/tests/FakeMainWndHost.h"
#include "platform/win/profile.h"

namespace {

struct VolumeAdmin : CRecordingAdmin {
  int SetBgAudioVolume(float v) override {
    bg.push_back(v);
    return -1;  // before a start the engine refuses
  }
  int SetMicrophoneVolume(float v) override {
    mic.push_back(v);
    return -1;
  }
  std::vector<float> bg, mic;
};

class VolumePopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    host.admin = &admin;
    host.CreateMainWindow();
    QWidget* main = host.MainWidget();
    main->setGeometry(200, 150, 700, 500);
    microphone = new QPushButton(QStringLiteral("麦"), main);
    microphone->setObjectName("microphone");
    microphone->setGeometry(300, 440, 32, 32);
    volume = new QPushButton(QStringLiteral("音"), main);
    volume->setObjectName("volume");
    volume->setGeometry(340, 440, 32, 32);
    microphone->show();
    volume->show();
    host.settings.Volume().MicorphoneVolume = 0.5;
    host.settings.Volume().BgAudioVolume = 0.8;
    uitest::Pump(30);
  }
  void TearDown() override {
    host.DestroyMainWindow();
    uitest::DeleteClosedWindows();
  }
  ComPtr<IYxButton> Button(QWidget* w) {
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(w));
    ComPtr<IYxButton> b;
    e.As(IID_IYxButton, &b);
    return b;
  }
  // A press on the slider at the point whose value is v (0..100, bottom = 0).
  static void PressAt(CJexYxSliderBar* s, int v) {
    const int w = s->width(), h = s->height();
    const RECT thumb = s->ThumbRect();
    const int tw = thumb.right - thumb.left, th = thumb.bottom - thumb.top;
    // The highest point whose value is v (the bottom gives 0).
    int y = h - 1;
    for (int yy = h - 1; yy >= 0; --yy)
      if (std::clamp<LONG>(CJexYxSliderBar::ValueFromPoint(true, w, h, tw, th, 100, w / 2, yy), 0, 100) == v) {
        y = yy;
        break;
      }
    s->Notify(SliderNotify::LButtonDown, w / 2, y);
    s->Notify(SliderNotify::LButtonUp, w / 2, y);
  }

  servicetest::ProgramFolder folder;
  servicetest::RecordingReports reports;
  VolumeAdmin admin;
  FakeMainWndHost host;
  QWidget* microphone = nullptr;
  QWidget* volume = nullptr;
};

}  // namespace

TEST(VolumePosition, TruncatedFloatTimesHundredClamped) {
  struct Row {
    double v;
    LONG pos;
  } rows[] = {{0.555, 55}, {1.0, 100}, {0.0, 0}, {0.37, 37}, {0.29, 29}, {1.7, 100}, {-0.2, 0}, {0.999, 99}};
  for (const Row& r : rows) EXPECT_EQ(CVolumePopupBase::PositionOfVolume(r.v), r.pos) << r.v;
}

TEST_F(VolumePopupTest, ShownCentredAboveItsButtonWithTheCurrentVolume) {
  CMicrophoneSetDlg mic(&host);
  ASSERT_TRUE(mic.Create());
  mic.SetAnchor(Button(microphone));
  EXPECT_FALSE(mic.IsShown());  // created hidden
  host.settings.Volume().MicorphoneVolume = 0.555;
  mic.Show(TRUE);
  uitest::Pump(30);
  ASSERT_TRUE(mic.IsShown());
  QWidget* popup = mic.GetWnd()->Widget();
  const QRect a(microphone->mapToGlobal(QPoint(0, 0)), microphone->size());
  const QRect p = popup->frameGeometry();
  EXPECT_EQ(p.bottom() + 1, a.top());
  EXPECT_EQ(p.left(), (a.left() + a.left() + a.width()) / 2 - p.width() / 2);
  EXPECT_EQ(mic.Slider()->get_Progress(), 55);
  EXPECT_TRUE(mic.Slider()->get_Vertical());
  EXPECT_EQ(mic.Slider()->get_TotalProgress(), 100);
  // After a reset of the settings the next show takes the new value.
  mic.Show(FALSE);
  host.settings.Volume().MicorphoneVolume = 1.0;
  mic.Show(TRUE);
  EXPECT_EQ(mic.Slider()->get_Progress(), 100);
}

TEST_F(VolumePopupTest, SliderMuteAndFullChangeTheFieldTheEngineAndTheButtonLook) {
  CMicrophoneSetDlg mic(&host);
  CVolumeSetDlg bg(&host);
  ASSERT_TRUE(mic.Create());
  ASSERT_TRUE(bg.Create());
  mic.SetAnchor(Button(microphone));
  bg.SetAnchor(Button(volume));
  mic.Show(TRUE);
  bg.Show(TRUE);
  uitest::Pump(30);

  PressAt(mic.Slider(), 0);
  EXPECT_EQ(host.settings.Volume().MicorphoneVolume, 0.0);
  ASSERT_FALSE(admin.mic.empty());
  EXPECT_EQ(admin.mic.back(), 0.0f);
  EXPECT_TRUE(Button(microphone)->GetCheck());  // the muted look

  PressAt(mic.Slider(), 37);
  EXPECT_EQ(mic.Slider()->get_Progress(), 37);
  EXPECT_EQ(admin.mic.back(), 0.37f);
  EXPECT_EQ(host.settings.Volume().MicorphoneVolume, static_cast<double>(0.37f));
  EXPECT_FALSE(Button(microphone)->GetCheck());

  ASSERT_TRUE(uitest::ClickElement(bg.GetWnd()->Widget(), "volume_mute"));
  EXPECT_TRUE(Button(volume)->GetCheck());
  EXPECT_EQ(bg.Slider()->get_Progress(), 0);
  EXPECT_EQ(admin.bg.back(), 0.0f);
  EXPECT_EQ(host.settings.Volume().BgAudioVolume, 0.0);
  ASSERT_TRUE(uitest::ClickElement(bg.GetWnd()->Widget(), "volume_max"));
  EXPECT_FALSE(Button(volume)->GetCheck());
  EXPECT_EQ(bg.Slider()->get_Progress(), 100);
  EXPECT_EQ(admin.bg.back(), 1.0f);
  EXPECT_EQ(host.settings.Volume().BgAudioVolume, 1.0);
  // The microphone popup's buttons change only the microphone.
  const size_t bgCalls = admin.bg.size();
  ASSERT_TRUE(uitest::ClickElement(mic.GetWnd()->Widget(), "micro_mute"));
  EXPECT_EQ(admin.bg.size(), bgCalls);
  EXPECT_EQ(admin.mic.back(), 0.0f);
}

TEST_F(VolumePopupTest, DriverReportsOpensWatchesAndSavesOnLeaving) {
  CMicrophoneSetDlg mic(&host);
  ASSERT_TRUE(mic.Create());
  CVolumePopupDriver driver(&host, &mic, 101, 407);
  driver.Bind(Button(microphone));
  std::remove(folder.file("OrvLive.cfg").c_str());

  // A leave of the button with the popup closed saves nothing.
  YxEventArgs leave;
  leave.id = YxEvent::MouseLeave;
  Button(microphone)->RaiseEvent(leave);
  EXPECT_EQ(folder.read("OrvLive.cfg"), "");

  ASSERT_TRUE(uitest::ClickWidget(microphone));
  EXPECT_TRUE(mic.IsShown());
  EXPECT_TRUE(driver.TimerArmed());
  auto all = reports.All();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().first, 407);

  // The cursor is neither over the popup nor the button: the next tick closes and saves.
  QCursor::setPos(5, 5);
  host.settings.Volume().MicorphoneVolume = 0.25;
  host.settings.Volume().BgAudioVolume = 0.75;
  ASSERT_TRUE(servicetest::WaitFor(3, [&] {
    uitest::Pump(20);
    return !mic.IsShown();
  }));
  EXPECT_FALSE(driver.TimerArmed());
  const std::string cfg = folder.read("OrvLive.cfg");
  EXPECT_NE(cfg.find("MicVolume=0.250000"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("BGVolume=0.750000"), std::string::npos) << cfg;
}
