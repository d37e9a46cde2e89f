// Every layout of the program loads, and the elements the windows bind are there with their kinds.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QMenu>
#include <QPushButton>
#include <QFileInfo>
#include <map>
#include <set>

#include "app/ui/common/JexYxSliderBar.h"
#include "app/ui/common/StringTables.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "outside/yx/listener.h"
#include "app/ui/common/tests/UiTestEnv.h"

namespace {

struct Expect {
  const char16_t* name;
  const GUID* kind;
};

// Layout id -> the elements its window binds. Later windows add their rows.
const std::map<std::u16string, std::vector<Expect>>& Contract() {
  static const std::map<std::u16string, std::vector<Expect>> table = {
      {u"platformxtml:login.xml|ExitPrompt",
       {{u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"sure", &IID_IYxButton}, {u"info", &IID_IYxText}}},
      {u"platformxtml:prompt.xml|LiveAuthDlg", {{u"ok", &IID_IYxButton}, {u"GetAuth", &IID_IYxButton}}},
      {u"platformxtml:prompt.xml|LiveAuthLevelDlg",
       {{u"ok", &IID_IYxButton}, {u"GetInfo", &IID_IYxButton}, {u"Info", &IID_IYxLabel}}},
      {u"platformxtml:OrvLiveApp.xml|AboutDlg", {{u"ok", &IID_IYxButton}, {u"version", &IID_IYxLabel}}},
      {u"platformxtml:Chat.xml|ChatWnd",
       {{u"ChatShowBtn", &IID_IYxButton}, {u"ChatLockBtn", &IID_IYxButton}, {u"BottomFrame", &IID_IYxFrame},
        {u"ChatScrollView", &IID_IYxScrollView}, {u"ChatStackPanel", &IID_IYxStackPanel},
        {u"ChatOnlineStatic", &IID_IYxLabel}, {u"ChatUploadStatic", &IID_IYxLabel}, {u"F10", &IID_IYxLabel}}},
      {u"platformxtml:Chat.xml|ChatMiniWnd", {{u"ChatNormalBtn", &IID_IYxButton}, {u"ChatMiniStatic", &IID_IYxRichText}}},
      {u"platformxtml:prompt.xml|TipsWnd",
       {{u"close", &IID_IYxButton}, {u"detail", &IID_IYxButton}, {u"caption", &IID_IYxLink}, {u"content", &IID_IYxLink}}},
      {u"platformxtml:Insert.xml|SelectSkin",
       {{u"ok", &IID_IYxButton}, {u"close", &IID_IYxButton}, {u"using", &IID_IYxButton}, {u"stopuse", &IID_IYxButton},
        {u"pre", &IID_IYxButton}, {u"next", &IID_IYxButton}, {u"preview", &IID_IYxFrame}, {u"skinname", &IID_IYxText}}},
      {u"platformxtml:OrvLiveUp.xml|AutoUpdateWnd",
       {{u"updateTip", &IID_IYxText}, {u"UpdatingTip", &IID_IYxText}, {u"percent", &IID_IYxLabel},
        {u"checkinfo", &IID_IYxButton}, {u"update", &IID_IYxButton}, {u"cancel", &IID_IYxButton},
        {u"progress", &IID_IYxProgress}}},
      {u"platformxtml:OrvLiveUp.xml|MainWnd",
       {{u"no_version", &IID_IYxFrame}, {u"update_version", &IID_IYxFrame}, {u"close", &IID_IYxButton},
        {u"update", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"percent", &IID_IYxLabel},
        {u"versionNo", &IID_IYxLabel}, {u"versionDesc", &IID_IYxText}, {u"progress", &IID_IYxProgress}}},
      {u"platformxtml:OrvLiveUp.xml|ExitPrompt",
       {{u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"sure", &IID_IYxButton}, {u"info", &IID_IYxText}}},
      {u"platformxtml:OrvLiveApp.xml|DisplayWnd",
       {{u"GameName", &IID_IYxText}, {u"ModifyGame", &IID_IYxButton}, {u"ExitGame", &IID_IYxButton},
        {u"FrameGameInfo", &IID_IYxFrame}, {u"StaticErrorInfo", &IID_IYxLabel}}},
      {u"platformxtml:OrvLiveApp.xml|ChildWnd", {}},
      {u"platformxtml:OrvLiveApp.xml|SelectSkin", {{u"skin", &IID_IYxButton}}},
      {u"platformxtml:OrvLiveApp.xml|SelectSkin_tip", {}},
      {u"platformxtml:OrvLiveApp.xml|NoGame_tip", {}},
      {u"platformxtml:Insert.xml|AddGame",
       {{u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"gamename", &IID_IYxComboBox},
        {u"selectinfo", &IID_IYxText}}},
      {u"platformxtml:Insert.xml|InsertText",
       {{u"text", &IID_IYxEdit}, {u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"ColorSelect", &IID_IYxButton},
        {u"BroadButton", &IID_IYxButton}, {u"ItalicsButton", &IID_IYxButton}, {u"UnderlineButton", &IID_IYxButton},
        {u"errorInfo", &IID_IYxText}, {u"stay", &IID_IYxCheckBox}, {u"staytime", &IID_IYxEdit},
        {u"ComTextSize", &IID_IYxComboBox}, {u"ComTextStyle", &IID_IYxComboBox}}},
      {u"platformxtml:Insert.xml|InsertPicture",
       {{u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"browse", &IID_IYxButton}, {u"FileName", &IID_IYxEdit},
        {u"percent", &IID_IYxText}, {u"AlphaFrame", &IID_IYxFrame}, {u"ErrorInfo", &IID_IYxText}}},
      {u"platformxtml:Insert.xml|InsertVideo",
       {{u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"browse", &IID_IYxButton}, {u"FileName", &IID_IYxEdit},
        {u"percent", &IID_IYxText}, {u"Border", &IID_IYxCheckBox}, {u"AlphaFrame", &IID_IYxFrame},
        {u"errorInfo", &IID_IYxText}}},
      {u"platformxtml:Insert.xml|InsertCamera",
       {{u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"percent", &IID_IYxText}, {u"SelectColor", &IID_IYxButton},
        {u"AddBorder", &IID_IYxCheckBox}, {u"BorderSize", &IID_IYxComboBox}, {u"staticBorderColor", &IID_IYxText},
        {u"staticBorderSize", &IID_IYxText}, {u"AlphaFrame", &IID_IYxFrame}}},
      {u"platformxtml:OrvLiveApp.xml|desktop", {}},
      {u"platformxtml:UiStand.xml|Stand",
       {{u"video", &IID_IYxFrame}, {u"ToolBall", &IID_IYxFrame}, {u"AddGame", &IID_IYxButton},
        {u"RecordScreen", &IID_IYxButton}, {u"InsertText", &IID_IYxButton}, {u"InsertPicture", &IID_IYxButton},
        {u"InsertVideo", &IID_IYxButton}, {u"InsertCamera", &IID_IYxButton}, {u"set", &IID_IYxButton},
        {u"microphone", &IID_IYxButton}, {u"volume", &IID_IYxButton}, {u"network", &IID_IYxButton},
        {u"home", &IID_IYxButton}, {u"folder", &IID_IYxButton}}},
      {u"platformxtml:OrvLiveApp.xml|MainWnd",
       {{u"record", &IID_IYxButton}, {u"live", &IID_IYxButton}, {u"transfer", &IID_IYxButton},
        {u"login", &IID_IYxButton}, {u"logout", &IID_IYxButton}, {u"set", &IID_IYxButton},
        {u"mainmenu", &IID_IYxButton}, {u"LiveMenu", &IID_IYxButton}, {u"mini", &IID_IYxButton},
        {u"close", &IID_IYxButton}, {u"AddGame", &IID_IYxButton}, {u"RecordScreen", &IID_IYxButton},
        {u"InsertText", &IID_IYxButton}, {u"InsertPicture", &IID_IYxButton}, {u"InsertVideo", &IID_IYxButton},
        {u"InsertCamera", &IID_IYxButton}, {u"microphone", &IID_IYxButton}, {u"volume", &IID_IYxButton},
        {u"recordstart", &IID_IYxButton}, {u"network", &IID_IYxButton}, {u"ToolBall", &IID_IYxFrame},
        {u"video", &IID_IYxFrame}, {u"recordcontrol", &IID_IYxFrame}, {u"livecontrol", &IID_IYxFrame},
        {u"recordtime", &IID_IYxLabel}, {u"livetime", &IID_IYxLabel}, {u"syncRecordVideo", &IID_IYxCheckBox},
        {u"home", &IID_IYxButton}, {u"folder", &IID_IYxButton}, {u"netwok_frame1", &IID_IYxFrame},
        {u"netwok_frame2", &IID_IYxFrame}, {u"netwok_frame3", &IID_IYxFrame}, {u"netwok_frame4", &IID_IYxFrame},
        {u"netwok_frame5", &IID_IYxFrame}, {u"netwok_frame6", &IID_IYxFrame}, {u"netwok_frame7", &IID_IYxFrame},
        {u"netwok_frame8", &IID_IYxFrame}, {u"netwok_frame9", &IID_IYxFrame}, {u"netwok_frame10", &IID_IYxFrame}}},
      {u"platformxtml:config.xml|MainConfigDlg",
       {{u"ConfigClient", &IID_IYxFrame}, {u"video", &IID_IYxButton}, {u"save", &IID_IYxButton},
        {u"hotkey", &IID_IYxButton}, {u"device", &IID_IYxButton}, {u"ok", &IID_IYxButton}, {u"default", &IID_IYxButton}}},
      {u"platformxtml:config.xml|VideoBaseConfig",
       {{u"btn_basecfg", &IID_IYxButton}, {u"btn_customcfg", &IID_IYxButton}, {u"sd", &IID_IYxCheckBox},
        {u"hd", &IID_IYxCheckBox}, {u"shd", &IID_IYxCheckBox}}},
      {u"platformxtml:config.xml|VideoCustomConfig",
       {{u"btn_basecfg", &IID_IYxButton}, {u"btn_customcfg", &IID_IYxButton}, {u"fps10", &IID_IYxCheckBox},
        {u"fps15", &IID_IYxCheckBox}, {u"fps20", &IID_IYxCheckBox}, {u"fps25", &IID_IYxCheckBox},
        {u"fps30", &IID_IYxCheckBox}, {u"defn270P", &IID_IYxCheckBox}, {u"defn360P", &IID_IYxCheckBox},
        {u"defn450P", &IID_IYxCheckBox}, {u"defn540P", &IID_IYxCheckBox}, {u"defn720P", &IID_IYxCheckBox},
        {u"defn1080P", &IID_IYxCheckBox}, {u"lowquality", &IID_IYxCheckBox}, {u"midquality", &IID_IYxCheckBox},
        {u"highquality", &IID_IYxCheckBox}, {u"D3DMode", &IID_IYxCheckBox}, {u"WindowMode", &IID_IYxCheckBox},
        {u"modegroup", &IID_IYxRadioGroup}, {u"ModeInfo", &IID_IYxLink}, {u"CustomCfgInfo", &IID_IYxLink},
        {u"AVSyncHelp", &IID_IYxLink}}},
      {u"platformxtml:config.xml|SaveConfig",
       {{u"videobrowse", &IID_IYxButton}, {u"picturebrowse", &IID_IYxButton}, {u"effectinfo", &IID_IYxButton},
        {u"videosavepath", &IID_IYxEdit}, {u"picturesavepath", &IID_IYxEdit}, {u"checkAero", &IID_IYxCheckBox},
        {u"checkGameFillAll", &IID_IYxCheckBox}, {u"checkflv", &IID_IYxCheckBox}, {u"checkmp4", &IID_IYxCheckBox},
        {u"checkjpg", &IID_IYxCheckBox}, {u"checkpng", &IID_IYxCheckBox}, {u"checkbmp", &IID_IYxCheckBox},
        {u"bitratedefault", &IID_IYxCheckBox}, {u"bitratemiddle", &IID_IYxCheckBox},
        {u"bitratehigh", &IID_IYxCheckBox}}},
      {u"platformxtml:config.xml|HotKeyConfig",
       {{u"start", &IID_IYxHotKey}, {u"status", &IID_IYxHotKey}, {u"screenshot", &IID_IYxHotKey},
        {u"checkUseArrow", &IID_IYxCheckBox}}},
      {u"platformxtml:config.xml|DeviceConfig",
       {{u"audioinfo", &IID_IYxButton}, {u"audioinput", &IID_IYxComboBox}, {u"capture", &IID_IYxComboBox},
        {u"preview", &IID_IYxFrame}}},
      {u"platformxtml:config.xml|DevicePreviewWnd", {{u"ok", &IID_IYxButton}}},
      {u"platformxtml:Insert.xml|SkinPreviewWnd", {}},
      {u"platformxtml:config.xml|LiveConfig",
       {{u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"testlive", &IID_IYxCheckBox},
        {u"normallive", &IID_IYxCheckBox}, {u"liveType", &IID_IYxRadioGroup}, {u"livetitlestatic", &IID_IYxText},
        {u"livetitleedit", &IID_IYxEdit}, {u"edit", &IID_IYxFrame}, {u"livegamestatic", &IID_IYxText},
        {u"livegamecombo", &IID_IYxComboBox}, {u"ErrorInfo", &IID_IYxText}}},
      {u"platformxtml:Insert.xml|MicrophoneSet",
       {{u"micro_mute", &IID_IYxButton}, {u"micro_max", &IID_IYxButton}, {u"volumeslider", &IID_IYxFrame}}},
      {u"platformxtml:Insert.xml|VolumeSet",
       {{u"volume_mute", &IID_IYxButton}, {u"volume_max", &IID_IYxButton}, {u"volumeslider", &IID_IYxFrame}}},
      {u"platformxtml:login.xml|LoginDlg",
       {{u"loginbtn", &IID_IYxButton}, {u"savepwd", &IID_IYxCheckBox}, {u"autologin", &IID_IYxCheckBox},
        {u"editpwd", &IID_IYxEdit}, {u"cmbaccount", &IID_IYxComboBoxEx}, {u"signup", &IID_IYxLink},
        {u"retrieve", &IID_IYxLink}, {u"ErrorInfo", &IID_IYxText}}},
      {u"platformxtml:login.xml|OnlineDlg",
       {{u"btn_1", &IID_IYxButton}, {u"btn_2", &IID_IYxButton}, {u"btn_3", &IID_IYxButton}, {u"btn_4", &IID_IYxButton}}},
      {u"platformxtml:login.xml|LoginVerifyDlg",
       {{u"verifypic", &IID_IYxLabel}, {u"ok", &IID_IYxButton}, {u"cancel", &IID_IYxButton}, {u"nextpic", &IID_IYxLink},
        {u"verifycode", &IID_IYxEdit}}},
      {u"platformxtml:guide.xml|TabGuideWnd", {{u"next", &IID_IYxButton}, {u"exit", &IID_IYxButton}}},
      {u"platformxtml:guide.xml|PreviewGuide", {{u"next", &IID_IYxButton}, {u"exit", &IID_IYxButton}}},
      {u"platformxtml:guide.xml|GameGuide", {{u"next", &IID_IYxButton}, {u"exit", &IID_IYxButton}}},
      {u"platformxtml:guide.xml|InsertGuide", {{u"next", &IID_IYxButton}, {u"exit", &IID_IYxButton}}},
      {u"platformxtml:guide.xml|StartGuide", {{u"finish", &IID_IYxButton}}},
      {u"platformxtml:guide.xml|WndTipsGuide", {{u"know", &IID_IYxButton}, {u"exit", &IID_IYxButton}}},
      {u"platformxtml:guide.xml|RecordTipsGuide", {{u"know", &IID_IYxButton}, {u"exit", &IID_IYxButton}}},
      {u"platformxtml:guide.xml|LiveTipsGuide", {{u"know", &IID_IYxButton}, {u"exit", &IID_IYxButton}}},
      {u"platformxtml:OrvLiveApp.xml|NetworkTips", {{u"close", &IID_IYxButton}}},
  };
  return table;
}

class LayoutContract : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    RegisterSliderBar();
  }
};

TEST_F(LayoutContract, EveryLayoutLoadsAndBindsWhatItsWindowNeeds) {
  QString res = QString::fromStdU16String(Util::Yx::GetDefaultResPath()) + "layout";
  std::set<std::u16string> found;
  QDirIterator it(res, {"*.ui"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFileInfo fi(it.next());
    std::u16string id = (QStringLiteral("platformxtml:") + fi.dir().dirName() + ".xml|" + fi.completeBaseName()).toStdU16String();
    SCOPED_TRACE(QString::fromStdU16String(id).toStdString());
    found.insert(id);
    ComPtr<IYxElement> root;
    ASSERT_EQ(UtilYx::CreateElementByXtml(id.c_str(), &root, nullptr, nullptr, 0), S_OK);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetName(), fi.completeBaseName().toStdU16String());
    auto row = Contract().find(id);
    if (row != Contract().end())
      for (const Expect& e : row->second) {
        ComPtr<IYxElement> child = ComPtr<IYxElement>::Attach(root->FindChild(e.name));
        ASSERT_TRUE(child) << QString::fromUtf16(e.name).toStdString();
        void* p = nullptr;
        EXPECT_EQ(child->QueryInterface(*e.kind, &p), S_OK) << QString::fromUtf16(e.name).toStdString();
        if (p) static_cast<IUnknown*>(p)->Release();
      }
    root->Widget()->deleteLater();
  }
  for (const auto& [id, _] : Contract()) EXPECT_TRUE(found.count(id)) << QString::fromStdU16String(id).toStdString();
  uitest::DeleteClosedWindows();
}

TEST_F(LayoutContract, GetChildElementByKind) {
  ComPtr<IYxWin> win;
  ASSERT_EQ(UtilYx::CreateWinFromXtml(u"platformxtml:login.xml|ExitPrompt", &win, nullptr), 0);
  ComPtr<IYxButton> ok;
  EXPECT_TRUE(UtilYx::GetChildElement(win.Get(), u"ok", &ok));
  EXPECT_TRUE(ok);
  // "info" is a text: asked as a label or a button it is not there, and the out-pointer stays.
  IYxLabel* label = reinterpret_cast<IYxLabel*>(0x10);
  EXPECT_FALSE(UtilYx::GetChildElement(win.Get(), u"info", &label));
  EXPECT_EQ(label, reinterpret_cast<IYxLabel*>(0x10));
  ComPtr<IYxText> text;
  EXPECT_TRUE(UtilYx::GetChildElement(win.Get(), u"info", &text));
  ComPtr<IYxCheckBox> check;
  EXPECT_FALSE(UtilYx::GetChildElement(win.Get(), u"ok", &check));
  EXPECT_FALSE(UtilYx::GetChildElement(win.Get(), u"missing", &ok));
  EXPECT_TRUE(uitest::ReportLines().empty());
  // Bad arguments are reported with the helper's own place.
  ComPtr<IYxButton> b;
  EXPECT_FALSE(UtilYx::GetChildElement<IYxButton>(nullptr, u"ok", &b));
  EXPECT_FALSE(UtilYx::GetChildElement<IYxButton>(win.Get(), u"", &b));
  EXPECT_FALSE(UtilYx::GetChildElement<IYxButton>(win.Get(), nullptr, &b));
  EXPECT_FALSE(UtilYx::GetChildElement<IYxButton>(win.Get(), u"ok", nullptr));
  EXPECT_EQ(std::count(uitest::ReportLines().begin(), uitest::ReportLines().end(),
                       std::string("KrAssert: FALSE, file UtilYx, line 392")),
            4);
  // A window layout asked for as a frame: E_FAIL and nothing handed out.
  ComPtr<IYxFrame> frame;
  EXPECT_EQ(UtilYx::CreateFrameFromXtml(u"platformxtml:login.xml|ExitPrompt", &frame, nullptr), E_FAIL);
  EXPECT_FALSE(frame);
  // The resource path is the framework's.
  CKrBSTR path;
  EXPECT_EQ(UtilYx::GetDefaultResPath(&path), 0);
  EXPECT_EQ(std::u16string(path), Util::Yx::GetDefaultResPath());
  win->Close(0);
  uitest::DeleteClosedWindows();
}

TEST_F(LayoutContract, CustomObjectsThroughThePlatformCore) {
  // The core knows no such class: 0, and the framework falls back to its own objects.
  static constexpr GUID kUnknown = MakeGuid(0x1, 0x2, 0x3, 4, 5, 6, 7, 8, 9, 10, 11);
  void* p = nullptr;
  EXPECT_FALSE(UtilCore::CreateCustomObject(kUnknown, IID_IUnknown, &p));
  EXPECT_EQ(p, nullptr);
  Util::Yx::SetCustomObjectFactory(UtilCore::CreateCustomObject);
  EXPECT_EQ(Util::Yx::CreateObject(kUnknown, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(Util::Yx::CreateObject(CLSID_YxImage, IID_IYxImage, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  Util::Yx::SetCustomObjectFactory(nullptr);
}

TEST(StringTablesTest, EntriesInOrder) {
  using namespace StringTables;
  EXPECT_EQ(std::vector<std::u16string_view>(kLayerMenu.begin(), kLayerMenu.end()),
            (std::vector<std::u16string_view>{u"删除", u"铺满全屏", u"恢复原比例", u"上移一层", u"下移一层"}));
  EXPECT_EQ(std::vector<std::u16string_view>(kSysMenu.begin(), kSysMenu.end()),
            (std::vector<std::u16string_view>{u"官方论坛", u"检查更新", u"帮助", u"关于"}));
  EXPECT_EQ(std::vector<std::u16string_view>(kLiveSettingMenu.begin(), kLiveSettingMenu.end()),
            (std::vector<std::u16string_view>{u"直播预览", u"直播互动面板", u"修改直播标题"}));
  EXPECT_EQ(kFontNames.size(), 9u);
  EXPECT_EQ(kFontNames[4], u"微软雅黑");
  EXPECT_EQ(kFontNames[8], u"Times New Roman");
  // Twelve sizes: 10 to 28 in steps of two, then 36 and 48.
  std::vector<int> sizes;
  for (auto s : kFontSizes) sizes.push_back(QString::fromUtf16(s.data(), s.size()).toInt());
  EXPECT_EQ(sizes, (std::vector<int>{10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48}));
  // The BSTR tables carry the same texts; a chosen item's name finds its command.
  ASSERT_EQ(g_arrLayerMenu.size(), kLayerMenu.size());
  for (size_t i = 0; i < kLayerMenu.size(); ++i) EXPECT_TRUE(g_arrLayerMenu[i] == std::u16string(kLayerMenu[i]).c_str());
  EXPECT_TRUE(g_arrFontSizes[11] == u"48");
  EXPECT_EQ(IndexOf(kSysMenu, u"关于"), 3);
  EXPECT_EQ(IndexOf(kLayerMenu, u"关于"), -1);
}

}  // namespace

namespace {

TEST(SkinTest, StyleSheetDrawsNineSlicesKeyedOnStyleNames) {
  uitest::UseProgramResources();
  EXPECT_FALSE(Util::Yx::LoadSkin(u"none"));
  EXPECT_FALSE(Util::Yx::LoadSkin(u"../default"));
  ASSERT_TRUE(Util::Yx::LoadSkin(u"default"));
  QWidget top;
  top.resize(100, 60);
  auto* button = new QPushButton(&top);
  button->setGeometry(10, 10, 40, 20);
  top.show();
  QImage img = button->grab().toImage();
  auto at = [&](int x, int y) { return QColor(img.pixel(x, y)).name().toStdString(); };
  EXPECT_EQ(at(0, 0), "#3a4250");   // corner
  EXPECT_EQ(at(3, 10), "#3a4250");  // left border, 4 pixels wide at any height
  EXPECT_EQ(at(39, 19), "#3a4250");
  EXPECT_EQ(at(4, 10), "#545e70");  // the stretched middle
  EXPECT_EQ(at(35, 15), "#545e70");

  // A menu with the system menu's style name takes its picture.
  ComPtr<IYxMenu> m;
  ASSERT_EQ(Util::Yx::CreateObject(CLSID_YxMenu, IID_IYxMenu, m.ReleaseAndGetVoid()), S_OK);
  m->SetStyleName(u"menuSys");
  for (auto text : StringTables::kSysMenu) {
    ComPtr<IYxMenuItem> item = ComPtr<IYxMenuItem>::Attach(m->AddItem());
    item->SetText(std::u16string(text));
    item->SetName(std::u16string(text));
  }
  m->Widget()->ensurePolished();
  m->Widget()->adjustSize();
  QImage mi = m->Widget()->grab().toImage();
  EXPECT_EQ(QColor(mi.pixel(0, 0)).name(), "#4a5262");
  EXPECT_EQ(QColor(mi.pixel(mi.width() / 2, 2)).name(), "#4a5262");
  EXPECT_GE(mi.width(), 98);
  qApp->setStyleSheet(QString());
}

}  // namespace

namespace {

struct ListenerProbe : CYxEventListenerHelper<ListenerProbe> {
  void OnClick(IYxElement*, YxEventArgs&) { ++clicks; }
  int clicks = 0;
};

TEST(ListenerTest, BindsHandlersAndReportsMissingElements) {
  uitest::UseProgramResources();
  ComPtr<IYxWin> win;
  ASSERT_EQ(UtilYx::CreateWinFromXtml(u"platformxtml:login.xml|ExitPrompt", &win, nullptr), 0);
  ComPtr<IYxButton> ok;
  ASSERT_TRUE(UtilYx::GetChildElement(win.Get(), u"ok", &ok));
  {
    ListenerProbe probe;
    EXPECT_TRUE(probe.Listen(ok, YxEvent::Click, &ListenerProbe::OnClick, u"MainWnd", 501));
    EXPECT_FALSE(probe.Listen(nullptr, YxEvent::Click, &ListenerProbe::OnClick, u"MainWnd", 502));
    EXPECT_TRUE(uitest::Reported("KrAssert: FALSE, file MainWnd, line 502"));
    win->Run(0);
    uitest::ClickWidget(ok->Widget());
    EXPECT_EQ(probe.clicks, 1);
  }
  // The probe is gone: its binding went with it.
  uitest::ClickWidget(ok->Widget());
  win->Close(0);
  uitest::DeleteClosedWindows();
}

}  // namespace
