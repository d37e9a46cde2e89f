// The settings dialog on a real X server over the real engine: the camera preview shows the
// synthetic camera's colour on the screen, and every preview start is matched by one stop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <memory>

#include "app/ui/common/UiShared.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "app/ui/config/MainConfigDlg.h"
#include "app/ui/config/tests/ConfigTestHost.h"
#include "app/ui/config/tests/CountingAdmin.h"
#include "platform/media/devenum.h"
#include "platform/video/v4l2_devices.h"
#include "platform/video/video_device.h"
#include "testbed/common/TempDir.h"

namespace {

constexpr int kGrey = 0x5A;

// Colour of the middle of a widget as the X server shows it.
QColor ScreenColourAt(QWidget* w) {
  const QPoint c = w->mapToGlobal(w->rect().center());
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage img = screen->grabWindow(0, c.x() - 2, c.y() - 2, 4, 4).toImage();
  return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

bool IsGrey(const QColor& c) {
  return std::abs(c.red() - kGrey) <= 6 && std::abs(c.green() - kGrey) <= 6 && std::abs(c.blue() - kGrey) <= 6;
}

class ConfigX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    SetAppSettingsDir(m_dir.path());
    auto backend = std::make_shared<platform::video::CSyntheticBackend>();
    backend->AddFixedDevice({"/synthetic/grey", "Grey Camera", {{platform::video::kFormatBGR24, 160, 120, 30, 1}}},
                            kGrey);
    m_provider = platform::video::CreateVideoDeviceProvider(backend);
    platform::media::RegisterDeviceProvider(m_provider);
    m_real = GetOrvLiveAdmin();
    ASSERT_TRUE(m_real);
    m_admin = std::make_unique<CCountingAdmin>(m_real);
    auto* w = new QWidget;
    w->setObjectName("MainWnd");
    w->resize(400, 300);
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(w));
    e.As(IID_IYxWin, &m_main);
    m_main->Run(0);
    UiShared::SetMainYxWin(m_main);
    m_host = std::make_unique<CConfigTestHost>(m_main.Get(), m_admin.get());
  }
  void TearDown() override {
    m_host.reset();
    UiShared::SetMainYxWin(nullptr);
    if (m_main && m_main->Widget()) m_main->Widget()->deleteLater();
    uitest::DeleteClosedWindows();
    m_admin.reset();
    if (m_real) FreeOrvLiveAdmin();
    platform::media::UnregisterDeviceProvider(m_provider);
    SetAppSettingsDir("");
  }

  testbed::TempDir m_dir;
  std::shared_ptr<platform::media::IDeviceProvider> m_provider;
  IOrvLiveAdmin* m_real = nullptr;
  std::unique_ptr<CCountingAdmin> m_admin;
  ComPtr<IYxWin> m_main;
  std::unique_ptr<CConfigTestHost> m_host;
};

}  // namespace

TEST_F(ConfigX11Test, PreviewShowsTheChosenCameraAndEveryStartIsStopped) {
  m_dir.write("OrvLive.cfg", "[Parameter]\nConfigTab=4\nVideoDeviceName=Gone Camera\n");
  m_host->settings.LoadSettings(m_admin.get());
  qint64 shownAfterMs = -1;
  QColor before, after;
  int startsOpen = 0;
  uitest::Later([&] {
    QWidget* dlg = uitest::FindModalWindow("MainConfigDlg", 5000);
    ASSERT_TRUE(dlg);
    startsOpen = m_admin->starts;
    QWidget* preview = uitest::FindElement(dlg, "DevicePreviewWnd");
    ASSERT_TRUE(preview);
    uitest::Pump(300);
    before = ScreenColourAt(preview);
    auto* capture = qobject_cast<QComboBox*>(uitest::FindElement(dlg, "capture"));
    ASSERT_EQ(capture->itemText(1), "Grey Camera");
    capture->setCurrentIndex(1);
    emit capture->activated(1);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
      uitest::Pump(20);
      after = ScreenColourAt(preview);
      if (IsGrey(after)) {
        shownAfterMs = t.elapsed();
        break;
      }
    }
    for (const char* tab : {"save", "device", "hotkey"})
      qobject_cast<QAbstractButton*>(uitest::FindElement(dlg, tab))->click();
    qobject_cast<QAbstractButton*>(uitest::FindElement(dlg, "device"))->click();
    dlg->close();
  });
  CMainConfigDlg dlg(m_host.get());
  EXPECT_EQ(dlg.Create(), CMainConfigDlg::kResultClosed);
  EXPECT_EQ(startsOpen, 1);
  EXPECT_FALSE(IsGrey(before));
  ASSERT_GE(shownAfterMs, 0) << "preview colour " << after.name().toStdString();
  std::printf("preview shows the camera after %lld ms\n", static_cast<long long>(shownAfterMs));
  EXPECT_GE(m_admin->starts, 4);
  EXPECT_EQ(m_admin->starts, m_admin->stops);
}
