// The settings dialog over a recording engine, offscreen, driven through its elements: what
// reaches the engine and OrvLive.cfg, the host's hotkey flag, the capture-mode note, the camera
// preview's start and stop, the devices kept, the hotkey rules and the folder rules.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <cstring>
#include <functional>

#include "app/ui/common/UiShared.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "app/ui/config/MainConfigDlg.h"
#include "app/ui/config/tests/ConfigTestHost.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {

template <size_t N>
std::string U8(const WCHAR (&field)[N]) {
  return platform::FixedWStr(field);
}

QAbstractButton* Button(QWidget* dlg, const char* name) {
  return qobject_cast<QAbstractButton*>(uitest::FindElement(dlg, name));
}

bool Checked(QWidget* dlg, const char* name) {
  QAbstractButton* b = Button(dlg, name);
  return b && b->isChecked();
}

void Click(QWidget* dlg, const char* name) {
  QAbstractButton* b = Button(dlg, name);
  ASSERT_TRUE(b) << name;
  b->click();
}

void ChooseItem(QWidget* dlg, const char* combo, int index) {
  auto* c = qobject_cast<QComboBox*>(uitest::FindElement(dlg, combo));
  ASSERT_TRUE(c) << combo;
  c->setCurrentIndex(index);
  emit c->activated(index);
}

// The text of the prompt that opens next, answered with `press`.
void AnswerPromptLater(std::string* text, const char* press) {
  uitest::Later([text, press] {
    QWidget* prompt = uitest::FindModalWindow("ExitPrompt", 3000);
    if (!prompt) return;
    if (text) *text = platform::Utf16ToUtf8(static_cast<QLabel*>(uitest::FindElement(prompt, "info"))->text().toStdU16String());
    uitest::ClickElement(prompt, press);
  });
}

class ConfigDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    SetAppSettingsDir(m_dir.path());
    auto* w = new QWidget;
    w->setObjectName("MainWnd");
    w->resize(400, 300);
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(w));
    e.As(IID_IYxWin, &m_main);
    m_main->Run(0);
    UiShared::SetMainYxWin(m_main);
    UiShared::SetOpenDlg(0);
    m_host = std::make_unique<CConfigTestHost>(m_main.Get());
    m_host->recording.AddAudio(u"Mic A", u"mic_a");
    m_host->recording.AddAudio(u"Mic B", u"mic_b");
    m_host->recording.AddVideo(u"Cam A", u"/dev/video0");
  }
  void TearDown() override {
    m_host.reset();
    UiShared::SetMainYxWin(nullptr);
    UiShared::SetWebOpener(nullptr);
    if (QWidget* w = m_main->Widget()) w->deleteLater();
    uitest::DeleteClosedWindows();
    SetAppSettingsDir("");
  }

  // OrvLive.cfg as given, then the start-up load.
  void Load(const std::string& cfg, int mode = 1) {
    m_dir.write("OrvLive.cfg", cfg);
    m_host->mode = mode;
    m_host->settings.LoadSettings(&m_host->recording);
  }
  std::string Cfg() const { return m_dir.read("OrvLive.cfg"); }
  std::string Param(const char* key) const {
    return platform::ProfileString(m_dir.file("OrvLive.cfg"), "Parameter", key, "<absent>");
  }

  // Opens the dialog; act runs on the open dialog (its window) and must end it.
  int Run(const std::function<void(QWidget*)>& act) {
    uitest::Later([act] {
      QWidget* dlg = uitest::FindModalWindow("MainConfigDlg", 3000);
      ASSERT_TRUE(dlg);
      act(dlg);
      // Whatever the act did, the run ends.
      if (dlg && dlg->isVisible()) dlg->close();
    });
    CMainConfigDlg dlg(m_host.get());
    return dlg.Create();
  }

  size_t Pushes() const { return m_host->recording.Count("UpdateGlobalSetting"); }

  testbed::TempDir m_dir;
  ComPtr<IYxWin> m_main;
  std::unique_ptr<CConfigTestHost> m_host;
};

}  // namespace

TEST_F(ConfigDlgTest, VideoSettingsReachTheEngineAndTheFile) {
  struct Row {
    const char* name;
    std::string cfg;
    int mode;
    std::function<void(QWidget*)> act;
    int fps, res, cfgType;
  } rows[] = {
      // A frame rate beyond the table shows 30 fps and reaches the engine as 4.
      {"fps 7", "[Parameter]\nVideoCfgType=2\nConfigTab=2\nFpsType=7\nResolutionType=1\n", 1,
       [](QWidget* d) {
         EXPECT_TRUE(Checked(d, "fps30"));
         EXPECT_TRUE(Checked(d, "defn360P"));
         Click(d, "ok");
       },
       4, 1, 2},
      // Basic, DefnType 2, live: 20 fps and 1280x720 whatever the custom page shows.
      {"basic live", "[Parameter]\nVideoCfgType=1\nDefnType=2\nFpsType=0\nResolutionType=0\n", 2,
       [](QWidget* d) {
         Click(d, "video");
         EXPECT_TRUE(Checked(d, "shd"));
         Click(d, "ok");
       },
       2, 4, 1},
      // Custom untouched: its values unchanged; the basic button switches back to basic.
      {"custom", "[Parameter]\nVideoCfgType=2\nConfigTab=1\nFpsType=3\nResolutionType=5\nQualityType=0\n", 1,
       [](QWidget* d) {
         Click(d, "video");
         Click(d, "ok");
       },
       3, 5, 2},
      {"to basic", "[Parameter]\nVideoCfgType=2\nDefnType=0\nFpsType=4\nResolutionType=5\n", 1,
       [](QWidget* d) {
         Click(d, "video");
         // The custom page's own button (the basic page has one of the same name).
         QWidget* custom = uitest::FindElement(d, "VideoCustomConfig");
         Click(custom, "btn_basecfg");
         EXPECT_TRUE(Checked(uitest::FindElement(d, "VideoBaseConfig"), "btn_basecfg"));
         Click(d, "ok");
       },
       1, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Load(r.cfg, r.mode);
    const size_t before = Pushes();
    EXPECT_EQ(Run(r.act), CMainConfigDlg::kResultOk);
    ASSERT_EQ(Pushes(), before + 1);
    const VIDEOSETTINGINFO& v = m_host->recording.lastSetting.VideoSetting;
    EXPECT_EQ(v.FrameRate, r.fps);
    EXPECT_EQ(v.Resolution, r.res);
    EXPECT_EQ(Param("VideoCfgType"), std::to_string(r.cfgType));
    EXPECT_EQ(Param("ConfigTab"), "2");
    EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
    uitest::DeleteClosedWindows();
  }
}

TEST_F(ConfigDlgTest, HotkeyTabTurnsTheHostsHotkeysOffWhileShown) {
  Load("[Parameter]\nConfigTab=3\n");
  std::vector<BOOL> seen;
  Run([&](QWidget* d) {
    seen.push_back(m_host->hotKeys);
    Click(d, "save");
    seen.push_back(m_host->hotKeys);
    Click(d, "hotkey");
    seen.push_back(m_host->hotKeys);
    d->close();
  });
  EXPECT_EQ(seen, (std::vector<BOOL>{0, 1, 0}));
  EXPECT_EQ(m_host->hotKeys, 1);
  EXPECT_EQ(m_host->gameSourceUpdates, 0);
}

TEST_F(ConfigDlgTest, OutOfRangeTabOpensTheVideoTab) {
  Load("[Parameter]\nConfigTab=9\nVideoCfgType=2\n");
  Run([](QWidget* d) {
    EXPECT_TRUE(Checked(d, "video"));
    EXPECT_TRUE(uitest::FindElement(d, "VideoCustomConfig")->isVisible());
    EXPECT_FALSE(uitest::FindElement(d, "SaveConfig")->isVisible());
  });
}

TEST_F(ConfigDlgTest, CaptureModeToggledTwiceReAddsTheGameLayerOnlyWithOne) {
  for (BOOL game : {TRUE, FALSE}) {
    SCOPED_TRACE(game);
    Load("[Parameter]\nVideoCfgType=2\nConfigTab=2\nCaptureMode=0\n");
    m_host->gameLayer = game;
    m_host->gameSourceUpdates = 0;
    Run([](QWidget* d) {
      Click(d, "WindowMode");
      Click(d, "D3DMode");
      Click(d, "ok");
    });
    EXPECT_EQ(m_host->gameSourceUpdates, game ? 1 : 0);
    EXPECT_EQ(m_host->recording.lastSetting.VideoSetting.CaptureMode, 0);
    uitest::DeleteClosedWindows();
  }
}

TEST_F(ConfigDlgTest, DefaultKeepsDevicesAndVideoFolder) {
  Load("[Parameter]\nAudioDeviceName=Mic B\nVideoDeviceName=Cam A\nVideoSavePath=/rec/\nStartHotKey=121\n"
       "PictureSavePath=/pic/\n");
  std::string prompt;
  EXPECT_EQ(Run([&](QWidget* d) {
              AnswerPromptLater(&prompt, "ok");
              Click(d, "default");
            }),
            CMainConfigDlg::kResultDefault);
  EXPECT_EQ(prompt, "是否将所有设置项恢复为默认值？");
  const GLOBALSETTING& g = m_host->recording.lastSetting;
  EXPECT_EQ(U8(g.DeviceSetting.Microphone.szFriendlyName), "Mic B");
  EXPECT_EQ(U8(g.DeviceSetting.Camera.szFriendlyName), "Cam A");
  EXPECT_EQ(U8(g.SaveSetting.VideoSavePath), "/rec/");
  EXPECT_EQ(g.HotKeySetting.StartStopKey, 120);
  EXPECT_EQ(Param("AudioDeviceName"), "Mic B");
  EXPECT_EQ(Param("VideoSavePath"), "/rec/");
  EXPECT_NE(Param("PictureSavePath"), "/pic/");
}

TEST_F(ConfigDlgTest, CloseBoxOrDeclinedDefaultKeepsEverything) {
  for (const char* how : {"close", "decline", "prompt closed"}) {
    SCOPED_TRACE(how);
    Load("[Parameter]\nVideoCfgType=2\nFpsType=1\nStartHotKey=121\nVideoSavePath=/rec/\n");
    const std::string file = Cfg();
    GLOBALSETTING before;
    std::memcpy(&before, &m_host->settings.Global(), sizeof before);
    const size_t pushes = Pushes();
    Run([&](QWidget* d) {
      Click(d, "fps30");
      Click(d, "save");
      static_cast<QLineEdit*>(uitest::FindElement(d, "videosavepath"))->setText("/elsewhere/");
      if (std::string(how) == "close") {
        d->close();
      } else {
        if (std::string(how) == "decline")
          AnswerPromptLater(nullptr, "cancel");
        else
          uitest::Later([] {
            if (QWidget* p = uitest::FindModalWindow("ExitPrompt", 3000)) p->close();
          });
        Click(d, "default");
        EXPECT_TRUE(d->isVisible());
        d->close();
      }
    });
    EXPECT_EQ(Cfg(), file);
    EXPECT_EQ(Pushes(), pushes);
    EXPECT_EQ(std::memcmp(&before, &m_host->settings.Global(), sizeof before), 0);
    uitest::DeleteClosedWindows();
  }
}

// An untouched ok keeps the devices in use; without one in use the saved name is chosen;
// "无" stores empty records of the two kinds.
TEST_F(ConfigDlgTest, DeviceChoiceKeepsTheDevicesInUse) {
  Load("[Parameter]\n");  // a fresh installation: the first microphone and camera are in use
  ASSERT_EQ(U8(m_host->settings.Global().DeviceSetting.Microphone.szFriendlyName), "Mic A");
  Run([](QWidget* d) {
    Click(d, "device");
    EXPECT_EQ(qobject_cast<QComboBox*>(uitest::FindElement(d, "audioinput"))->currentText(), QString("Mic A"));
    EXPECT_EQ(qobject_cast<QComboBox*>(uitest::FindElement(d, "capture"))->currentText(), QString("Cam A"));
    Click(d, "ok");
  });
  EXPECT_EQ(Param("AudioDeviceName"), "Mic A");
  EXPECT_EQ(U8(m_host->recording.lastSetting.DeviceSetting.Microphone.szDisplayName), "mic_a");

  // Nothing in use: the saved name, in any case.
  m_dir.write("OrvLive.cfg", "[Parameter]\nAudioDeviceName=MIC b\n");
  std::memset(&m_host->settings.Global().DeviceSetting, 0, sizeof(DEVICESETTING));
  Run([](QWidget* d) {
    EXPECT_EQ(qobject_cast<QComboBox*>(uitest::FindElement(d, "audioinput"))->currentIndex(), 2);
    ChooseItem(d, "capture", 0);
    ChooseItem(d, "audioinput", 0);
    Click(d, "ok");
  });
  const DEVICESETTING& dev = m_host->recording.lastSetting.DeviceSetting;
  EXPECT_EQ(dev.Microphone.bValid, 2);
  EXPECT_EQ(dev.Microphone.szFriendlyName[0], 0);
  EXPECT_EQ(dev.Camera.bValid, 1);
  EXPECT_EQ(dev.Camera.szDisplayName[0], 0);
}

// Every preview start is matched by one stop: open on the device tab, tab switches, a camera
// change, the close box; a dialog that never shows the device tab starts none.
TEST_F(ConfigDlgTest, CameraPreviewStartsAndStopsInPairs) {
  Load("[Parameter]\nConfigTab=4\nVideoDeviceName=Cam A\n");
  std::vector<std::string> shown;
  Run([&](QWidget* d) {
    shown.push_back(std::to_string(m_host->recording.Count("StartPreviewCamera")));
    Click(d, "save");
    Click(d, "device");
    Click(d, "hotkey");
    Click(d, "device");
    ChooseItem(d, "capture", 0);
    shown.push_back(std::to_string(m_host->recording.Count("StartPreviewCamera")) + "/" +
                    std::to_string(m_host->recording.Count("StopPreviewCamera")));
    d->close();
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"1", "4/3"}));
  EXPECT_EQ(m_host->recording.Count("StartPreviewCamera"), 4u);
  EXPECT_EQ(m_host->recording.Count("StopPreviewCamera"), 4u);

  uitest::DeleteClosedWindows();
  Load("[Parameter]\nConfigTab=1\n");
  Run([](QWidget* d) {
    Click(d, "hotkey");
    Click(d, "ok");
  });
  EXPECT_EQ(m_host->recording.Count("StartPreviewCamera"), 4u);
  EXPECT_EQ(m_host->recording.Count("StopPreviewCamera"), 4u);
}

TEST_F(ConfigDlgTest, HotkeyBoxesTakeKeysByTheRules) {
  struct Row {
    const char* name;
    const char* box;
    unsigned long keysym;
    Qt::KeyboardModifiers mods;
    int start, status;   // the boxes' values after the key
    const char* prompt;  // text of the prompt it opens, "" for none
  } rows[] = {
      {"F9", "start", 0xFFC6, {}, 120, 119, ""},
      {"ctrl+F8", "start", 0xFFC5, Qt::ControlModifier, 0x20077, 119, ""},
      {"shift+1", "status", '1', Qt::ShiftModifier, 121, 0x10031, ""},
      {"KP_Add", "start", 0xFFAB, {}, 107, 119, ""},
      {"semicolon", "status", 0x3B, {}, 121, 186, ""},
      {"Left", "start", 0xFF51, {}, 121, 119, ""},
      {"shift+Delete", "status", 0xFFFF, Qt::ShiftModifier, 121, 119, ""},
      {"status = start", "status", 0xFFC7, {}, 121, 119, "设置的热键冲突！"},
      {"shift alone", "start", 0xFFE1, Qt::ShiftModifier, 121, 119, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Load("[Parameter]\nConfigTab=3\nStartHotKey=121\nStatusSwitchHotKey=119\n");
    std::string prompt;
    Run([&](QWidget* d) {
      if (*r.prompt) AnswerPromptLater(&prompt, "sure");
      uitest::PressKey(uitest::FindElement(d, r.box), r.keysym, r.mods);
      EXPECT_EQ(uitest::FindModalWindow("ExitPrompt", 0), nullptr);
      Click(d, "ok");
    });
    EXPECT_EQ(prompt, r.prompt);
    EXPECT_EQ(m_host->settings.Global().HotKeySetting.StartStopKey, r.start);
    EXPECT_EQ(m_host->settings.Global().HotKeySetting.StatusKey, r.status);
    uitest::DeleteClosedWindows();
  }
  // Two empty boxes are no conflict.
  Load("[Parameter]\nConfigTab=3\nStartHotKey=0\nStatusSwitchHotKey=0\n");
  EXPECT_EQ(Run([](QWidget* d) { Click(d, "ok"); }), CMainConfigDlg::kResultOk);
  EXPECT_EQ(m_host->settings.Global().HotKeySetting.StartStopKey, 0);
  EXPECT_EQ(Param("StatusSwitchHotKey"), "0");
}

TEST(SaveConfigRules, FolderTextOfAPick) {
  struct Row {
    std::u16string picked, text;
  } rows[] = {{u"", u""}, {u"/", u"/"}, {u"/x/y", u"/x/y/"}, {u"/x/y/", u"/x/y/"},
              {u"/" + std::u16string(509, u'a'), u"/" + std::u16string(509, u'a') + u"/"},
              {u"/" + std::u16string(510, u'a'), u""}, {u"/" + std::u16string(599, u'a'), u""}};
  for (const Row& r : rows) EXPECT_EQ(CSaveConfigFrame::FolderText(r.picked), r.text) << r.picked.size();
}

TEST_F(ConfigDlgTest, SavePageKeepsWhatIsLeftEmpty) {
  Load("[Parameter]\nConfigTab=1\nBitrateUpMode=2\nVideoSavePath=/rec/\nVideoSaveType=0\n");
  Run([](QWidget* d) {
    auto* edit = static_cast<QLineEdit*>(uitest::FindElement(d, "videosavepath"));
    EXPECT_EQ(edit->maxLength(), 511);
    edit->clear();
    for (const char* name : {"bitratedefault", "bitratemiddle", "bitratehigh"}) {
      Button(d, name)->setAutoExclusive(false);
      Button(d, name)->setChecked(false);
    }
    Click(d, "checkmp4");
    Click(d, "ok");
  });
  const GLOBALSETTING& g = m_host->recording.lastSetting;
  EXPECT_EQ(U8(g.SaveSetting.VideoSavePath), "/rec/");
  EXPECT_EQ(g.VideoSetting.BitrateUpType, 2);
  EXPECT_EQ(g.SaveSetting.VideoSaveFormat, 1);
}

// Both preview windows sit inside their frame, fill it and have a surface handle the engine
// can paint.
TEST_F(ConfigDlgTest, PreviewWindowsFillTheirFrame) {
  auto* frame = new QFrame;
  frame->resize(200, 150);
  frame->show();
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(frame));
  ComPtr<IYxFrame> f;
  ASSERT_EQ(e.As(IID_IYxFrame, &f), S_OK);
  CDevicePreviewWnd device;
  CSkinPreviewWnd skin;
  ASSERT_TRUE(device.Create(f.Get()));
  ASSERT_TRUE(skin.Create(f.Get()));
  uitest::Pump(50);
  for (CPreviewSurfaceWnd* w : {static_cast<CPreviewSurfaceWnd*>(&device), static_cast<CPreviewSurfaceWnd*>(&skin)}) {
    QWidget* widget = w->GetWnd()->Widget();
    EXPECT_EQ(widget->parentWidget(), frame);
    EXPECT_FALSE(widget->isWindow());
    EXPECT_TRUE(widget->isVisible());
    EXPECT_NE(w->GetHWND() & 0x80000000u, 0u);
    EXPECT_EQ(widget->width(), frame->width());
  }
  EXPECT_EQ(uitest::FindElement(frame, "DevicePreviewWnd")->objectName(), "DevicePreviewWnd");
  delete frame;
}
