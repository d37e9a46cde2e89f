// The skin picker offscreen over a generated GameSkin tree and a recording engine: index and
// badge, paging with the preview's pixels, the count's default, use and stop, the prompt, and
// the skin button's click.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <cstring>
#include <filesystem>

#include "app/core/tests/FakeAdmin.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/scene/SkinSelectDlg.h"
#include "app/ui/tests/FakeMainWndHost.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {

struct SkinAdmin : CRecordingAdmin {
  std::u16string exe = u"orv_d3d9_demo";
  std::vector<std::string> skinCalls;
  int UpdateGameSkin(BOOL use, const WCHAR* name, int index) override {
    skinCalls.push_back(std::to_string(use) + " " + platform::Utf16ToUtf8(name ? name : u"(null)") + " " +
                        std::to_string(index));
    return 0;
  }
  int GetCurGameExeName(WCHAR* out, int chars) override {
    const size_t n = std::min<size_t>(exe.size(), static_cast<size_t>(chars) - 1);
    std::copy_n(exe.data(), n, out);
    out[n] = 0;
    return 0;
  }
};

// The game table of the picker's tests: the first game has skins, the second a folder of its own.
void FillGameTable(GAMELIST& games) {
  std::memset(&games, 0, sizeof games);
  games.nCount = 2;
  std::u16string a = u"Quilsta D3D9 Demo", b = u"D3D9Demo";
  std::copy(a.begin(), a.end(), games.GameInfo[0].szGameName);
  std::copy(b.begin(), b.end(), games.GameInfo[0].szShortName);
  games.GameInfo[0].bGameSkin = TRUE;
  std::u16string c = u"Other", d = u"Other";
  std::copy(c.begin(), c.end(), games.GameInfo[1].szGameName);
  std::copy(d.begin(), d.end(), games.GameInfo[1].szShortName);
}

const QColor kSkinColors[] = {QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200), QColor(200, 200, 30)};

// GameSkin/<game>/: config.ini with count (none when < 0) and skins 0..made-1.
void MakeSkins(testbed::TempDir& root, const std::string& game, int count, int made) {
  const std::string folder = root.path() + "/GameSkin/" + game + "/";
  std::filesystem::create_directories(folder);
  if (count >= 0) root.write("GameSkin/" + game + "/config.ini", "[Skin]\nCount=" + std::to_string(count) + "\n");
  for (int i = 0; i < made; ++i) {
    std::filesystem::create_directories(folder + std::to_string(i));
    QImage img(64, 36, QImage::Format_RGB32);
    img.fill(kSkinColors[i % 4]);
    img.save(QString::fromStdString(folder + std::to_string(i) + "/feature.jpg"), "JPEG", 95);
    root.write("GameSkin/" + game + "/" + std::to_string(i) + "/info.ini", "[Title]\nName=皮肤" + std::to_string(i) + "\n");
  }
}

class SkinPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("ORV_BIN_DIR");
    Util::Yx::SetDefaultResPath(QString::fromUtf8(bin ? bin : ".").toStdU16String() + u"/res/");
    FillGameTable(host.gameTable);
    host.gameIndex = 0;
    host.admin = &admin;
  }
  void TearDown() override {
    UiShared::SetOpenDlg(0);
    for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  static bool Shown(CSkinSelectDlg& d, const char* name) {
    QWidget* w = uitest::FindElement(d.GetWnd()->Widget(), name);
    return w && w->isVisible();
  }
  static bool Checked(CSkinSelectDlg& d, const char* name) {
    auto* b = qobject_cast<QAbstractButton*>(uitest::FindElement(d.GetWnd()->Widget(), name));
    return b && b->isChecked();
  }
  // Runs the picker; `script` runs once it shows modally.
  int Run(CSkinSelectDlg& dlg, std::function<void(CSkinSelectDlg&)> script) {
    dlg.SetOnShown([script](CSkinSelectDlg& d) { uitest::Later([&d, script] { script(d); }); });
    return dlg.DoModal();
  }
  testbed::TempDir root;
  SkinAdmin admin;
  FakeMainWndHost host;
  SkinSettings settings;
};

TEST_F(SkinPicker, OpensAtTheSkinInUseAndPagesBack) {
  MakeSkins(root, "D3D9Demo", 4, 4);
  host.skinInUse = 3;
  CSkinSelectDlg dlg(host, settings, root.path());
  HWND openDuringRun = 0;
  const int result = Run(dlg, [&](CSkinSelectDlg& d) {
    openDuringRun = UiShared::GetOpenDlg();
    EXPECT_EQ(d.Index(), 3);
    EXPECT_EQ(d.Count(), 4);
    EXPECT_TRUE(Shown(d, "using"));
    EXPECT_TRUE(Shown(d, "stopuse"));
    EXPECT_FALSE(Shown(d, "ok"));
    EXPECT_TRUE(Checked(d, "next"));
    EXPECT_FALSE(Checked(d, "pre"));
    EXPECT_EQ(qobject_cast<QLabel*>(uitest::FindElement(d.GetWnd()->Widget(), "skinname"))->text(),
              QString::fromUtf8("皮肤3"));
    uitest::ClickElement(d.GetWnd()->Widget(), "next");  // inert at the end
    EXPECT_EQ(d.Index(), 3);
    EXPECT_TRUE(Checked(d, "next"));
    uitest::ClickElement(d.GetWnd()->Widget(), "pre");
    EXPECT_EQ(d.Index(), 2);
    EXPECT_TRUE(Shown(d, "ok"));
    EXPECT_FALSE(Shown(d, "using"));
    EXPECT_FALSE(Shown(d, "stopuse"));
    EXPECT_FALSE(Checked(d, "next"));
    // The preview shows skin 2's picture over its whole 586 x 330, in the skin preview window
    // that fills the preview frame.
    QWidget* preview = d.PreviewElement()->Widget();
    EXPECT_EQ(preview->objectName(), "SkinPreviewWnd");
    EXPECT_EQ(preview->parentWidget(), uitest::FindElement(d.GetWnd()->Widget(), "preview"));
    const QImage img = uitest::Grab(preview);
    ASSERT_GE(img.width(), 586);
    for (QPoint p : {QPoint(2, 2), QPoint(293, 165), QPoint(583, 327)}) {
      const QColor c = img.pixelColor(p);
      EXPECT_NEAR(c.red(), kSkinColors[2].red(), 12) << p.x();
      EXPECT_NEAR(c.green(), kSkinColors[2].green(), 12) << p.x();
      EXPECT_NEAR(c.blue(), kSkinColors[2].blue(), 12) << p.x();
    }
    uitest::ClickElement(d.GetWnd()->Widget(), "close");
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(openDuringRun, dlg.GetWnd() ? dlg.GetWnd()->GetHWND() : openDuringRun);
  EXPECT_NE(openDuringRun, 0u);
  EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
  EXPECT_TRUE(admin.skinCalls.empty());
  EXPECT_EQ(host.skinInUse, 3);
}

TEST_F(SkinPicker, WithoutConfigTwoSkinsAreOffered) {
  MakeSkins(root, "D3D9Demo", -1, 1);  // only skin 0 has pictures
  CSkinSelectDlg dlg(host, settings, root.path());
  Run(dlg, [&](CSkinSelectDlg& d) {
    EXPECT_EQ(d.Index(), 0);
    EXPECT_EQ(d.Count(), 2);
    EXPECT_TRUE(Checked(d, "pre"));
    uitest::ClickElement(d.GetWnd()->Widget(), "next");
    EXPECT_EQ(d.Index(), 1);
    EXPECT_TRUE(Checked(d, "next"));
    uitest::Grab(d.PreviewElement()->Widget());  // no picture: nothing breaks
    uitest::ClickElement(d.GetWnd()->Widget(), "close");
  });
}

TEST_F(SkinPicker, UseAndStopUse) {
  struct Case {
    const char* name;
    std::u16string exe;
    bool prompt;
  } cases[] = {{"the instant game", u"ORV_D3D9_DEMO", false}, {"another game", u"GdiGame", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSkins(root, "D3D9Demo", 4, 4);
    host.skinInUse = -1;
    admin.skinCalls.clear();
    admin.exe = c.exe;
    bool prompted = false;
    CSkinSelectDlg dlg(host, settings, root.path());
    uitest::Later(
        [&] {
          // After "use" the picker has ended; the one-button prompt may follow.
          if (QWidget* p = uitest::FindModalWindow("ExitPrompt", 3000)) {
            prompted = true;
            EXPECT_EQ(p->windowTitle(), QString::fromUtf8("提示"));
            EXPECT_FALSE(uitest::FindElement(p, "ok")->isVisible());
            uitest::ClickElement(p, "sure");
          }
        },
        800);
    const int result = Run(dlg, [&](CSkinSelectDlg& d) {
      uitest::ClickElement(d.GetWnd()->Widget(), "next");
      uitest::ClickElement(d.GetWnd()->Widget(), "next");
      uitest::ClickElement(d.GetWnd()->Widget(), "ok");
    });
    uitest::Pump(c.prompt ? 100 : 3500);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(admin.skinCalls, std::vector<std::string>{"1 D3D9Demo 2"});
    EXPECT_EQ(host.skinInUse, 2);
    EXPECT_EQ(prompted, c.prompt);
    TearDown();
  }
  // Stop using: the engine drops it, nothing is in use, the badge goes and ok comes back.
  host.skinInUse = 1;
  admin.skinCalls.clear();
  CSkinSelectDlg dlg(host, settings, root.path());
  Run(dlg, [&](CSkinSelectDlg& d) {
    uitest::ClickElement(d.GetWnd()->Widget(), "stopuse");
    EXPECT_EQ(host.skinInUse, -1);
    EXPECT_TRUE(Shown(d, "ok"));
    EXPECT_FALSE(Shown(d, "using"));
    EXPECT_FALSE(Shown(d, "stopuse"));
    uitest::ClickElement(d.GetWnd()->Widget(), "close");
  });
  EXPECT_EQ(admin.skinCalls, std::vector<std::string>{"0 D3D9Demo 1"});
}

TEST_F(SkinPicker, GameOfTheTableNamesTheFolder) {
  MakeSkins(root, "Other", 3, 3);
  host.gameIndex = 1;
  CSkinSelectDlg dlg(host, settings, root.path());
  Run(dlg, [&](CSkinSelectDlg& d) {
    EXPECT_EQ(d.ShortName(), u"Other");
    EXPECT_EQ(d.Count(), 3);
    uitest::ClickElement(d.GetWnd()->Widget(), "close");
  });
  host.gameIndex = -1;  // no game: the configured default
  CSkinSelectDlg dlg2(host, settings, root.path());
  Run(dlg2, [&](CSkinSelectDlg& d) {
    EXPECT_EQ(d.ShortName(), u"D3D9Demo");
    uitest::ClickElement(d.GetWnd()->Widget(), "close");
  });
}

TEST_F(SkinPicker, SkinButtonDoesNothingWhileADialogIsOpen) {
  UiShared::SetOpenDlg(0x80001234);
  OnSkinButtonClick(host, settings);
  EXPECT_TRUE(host.display.skinButtonCalls.empty());
  UiShared::SetOpenDlg(0);
  uitest::Later([] {
    if (QWidget* w = uitest::FindModalWindow("SelectSkin", 3000)) uitest::ClickElement(w, "close");
  });
  OnSkinButtonClick(host, settings);
  EXPECT_EQ(host.display.skinButtonCalls,
            (std::vector<std::string>{"SetSkinTipShown", "HideSkinTip", "EnableSkinButton 0", "EnableSkinButton 1"}));
}

TEST(SkinSettingsFile, ReadsTheSkinSection) {
  testbed::TempDir dir;
  dir.write("Services.ini", "[Skin]\nDefaultShortName=Other\nInstantExe=other_exe\n");
  const SkinSettings s = SkinSettings::Load(dir.file("Services.ini"));
  EXPECT_EQ(s.defaultShortName, u"Other");
  EXPECT_EQ(s.instantExe, u"other_exe");
  EXPECT_EQ(s.appliedText, SkinSettings().appliedText);
  const SkinSettings none = SkinSettings::Load(dir.file("missing.ini"));
  EXPECT_EQ(none.defaultShortName, u"D3D9Demo");
}

}  // namespace
