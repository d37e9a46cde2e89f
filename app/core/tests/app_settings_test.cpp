// The settings files: defaults of a fresh installation, every key written and read back, the
// volume and device rules, the font name cut, the default recording folder, and numbers in the
// C locale under a comma-decimal locale.
#include "app/core/AppSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/core/tests/FakeAdmin.h"
#include "app/core/tests/LogTail.h"
#include "platform/win/text.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const WCHAR* text, size_t max) {
  return platform::Utf16ToUtf8(std::u16string_view(text, platform::WStrLen(text, max)));
}
template <size_t N>
std::string U8(const WCHAR (&text)[N]) {
  return U8(text, N);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// The three files in a folder of their own, a home folder without a videos folder.
class SettingsFiles : public ::testing::Test {
 protected:
  SettingsFiles() : m_home("HOME", m_dir.file("home")), m_config("XDG_CONFIG_HOME", m_dir.file("home/.config")) {
    fs::create_directories(m_dir.file("prog"));
    fs::create_directories(m_dir.file("home"));
    SetAppSettingsDir(m_dir.file("prog"));
  }
  ~SettingsFiles() override { SetAppSettingsDir(""); }

  std::string Prog(const std::string& name) const { return m_dir.file("prog/" + name); }
  std::string ReadProg(const std::string& name) const { return m_dir.read("prog/" + name); }
  void WriteCfg(const std::string& text) const { m_dir.write("prog/OrvLive.cfg", text); }

  testbed::TempDir m_dir;
  ScopedEnv m_home;
  ScopedEnv m_config;
};

}  // namespace

TEST_F(SettingsFiles, FreshInstallationGivesTheDefaults) {
  CRecordingAdmin admin;
  admin.AddAudio(u"Mic A", u"alsa_input.a");
  admin.AddAudio(u"Mic B", u"alsa_input.b");
  admin.AddVideo(u"Cam 1", u"/dev/video0");
  CAppSettings s;
  int autoLogins = 0;
  s.LoadSettings(&admin, [&] { ++autoLogins; });

  EXPECT_EQ(s.m_nServiceType, 1);
  EXPECT_EQ(s.Volume().BgAudioVolume, 1.0);
  EXPECT_EQ(s.Volume().MicorphoneVolume, 1.0);
  EXPECT_EQ(s.m_bAutoLogin, 0);
  EXPECT_EQ(autoLogins, 0);
  EXPECT_EQ(s.m_bEnableChatWnd, 1);
  EXPECT_EQ(s.m_bEnablePreview, 1);
  EXPECT_EQ(s.m_nConfigTab, 1);
  EXPECT_EQ(s.m_nVideoCfgType, 1);
  EXPECT_EQ(s.m_nDefnType, 1);  // proposed resolution index 3
  EXPECT_EQ(s.m_nAreoDisable, 0);
  EXPECT_EQ(s.m_nUseArror, 0);
  const GLOBALSETTING& g = s.Global();
  EXPECT_EQ(g.VideoSetting.FrameRate, 2);
  EXPECT_EQ(g.VideoSetting.Resolution, 3);
  EXPECT_EQ(g.VideoSetting.Quality, 1);
  EXPECT_EQ(g.VideoSetting.CaptureMode, 0);
  EXPECT_EQ(g.VideoSetting.BitrateUpType, 1);
  EXPECT_EQ(g.SaveSetting.VideoSaveFormat, 1);
  EXPECT_EQ(g.SaveSetting.ImageSaveFormat, 0);
  EXPECT_EQ(g.SaveSetting.GameFullFill, 0);
  EXPECT_EQ(U8(g.SaveSetting.ImageSavePath), Prog("Picture/"));
  // No videos folder: the recording folder goes into the home folder, and is made.
  EXPECT_EQ(U8(g.SaveSetting.VideoSavePath), m_dir.file("home/Quilsta视频/"));
  EXPECT_TRUE(fs::is_directory(m_dir.file("home/Quilsta视频")));
  EXPECT_EQ(g.HotKeySetting.StartStopKey, 120);
  EXPECT_EQ(g.HotKeySetting.StatusKey, 119);
  EXPECT_EQ(g.HotKeySetting.SnatKey, 2);
  // "None" is the stored default: the first device of each kind.
  EXPECT_EQ(U8(g.DeviceSetting.Microphone.szFriendlyName), "Mic A");
  EXPECT_EQ(g.DeviceSetting.Microphone.bValid, CAPTURE_DEVICE_AUDIO);
  EXPECT_EQ(U8(g.DeviceSetting.Camera.szDisplayName), "/dev/video0");
  // The engine was asked in order, its preview left on, and got the whole setting.
  EXPECT_EQ(admin.Calls(), (std::vector<std::string>{"GetDefaultVideoSetting", "GetAudioVideoCaptureDevice",
                                                     "UpdateGlobalSetting"}));
  EXPECT_EQ(std::memcmp(&admin.lastSetting, &g, sizeof g), 0);
  // Reading writes nothing.
  EXPECT_FALSE(fs::exists(Prog("OrvLive.cfg")));

  // The other two files' defaults.
  int v = -5;
  ReadFirstStartApp(&v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(CAppSettings::GetUserGuideNeedShowFromFile(), 1);
  EXPECT_EQ(CAppSettings::GetWndGuideNeedShowFromFile(), 1);
  EXPECT_EQ(CAppSettings::GetRecordGuideNeedShowFromFile(), 1);
  EXPECT_EQ(CAppSettings::GetLiveGuideNeedShowFromFile(), 1);
  ReadTipsIndex(&v);
  EXPECT_EQ(v, 0);
  unsigned type = 9;
  ReadLiveType(&type);
  EXPECT_EQ(type, 0u);
  CKrStringW account(u"x"), guid(u"y");
  GetUserInfo(account, guid);
  EXPECT_TRUE(account.IsEmpty() && guid.IsEmpty());
  TEXTSOURCEINFO font{};
  ReadFontInfo(&font);
  EXPECT_EQ(font.dwTextSize, 0u);
  EXPECT_EQ(font.dwTextColor, 0xFFFFFFu);
  EXPECT_EQ(font.bBold + font.bItalic + font.bUnderline, 0);
  CAMERASOURCEINFO cam{};
  ReadCameraBorder(&cam);
  EXPECT_EQ(cam.bBorder, 1);
  EXPECT_EQ(cam.dwBorderColor, 0xFFFFFFu);
  EXPECT_EQ(cam.nBorderWidth, 0);
}

TEST_F(SettingsFiles, EngineWithoutAProposalKeepsTheFieldsAndStillGetsTheSetting) {
  CRecordingAdmin admin;
  admin.defaultVideoResult = ORVADMIN_E_NOTAVAILABLE;
  admin.devicesResult = ORVADMIN_E_NOTAVAILABLE;
  admin.AddAudio(u"Mic A", u"a");  // a failed list is not looked at
  CAppSettings s;
  s.LoadSettings(&admin);
  EXPECT_EQ(s.Global().VideoSetting.Resolution, 0);
  EXPECT_EQ(s.m_nDefnType, 0);
  EXPECT_EQ(U8(s.Global().DeviceSetting.Microphone.szFriendlyName), "");
  EXPECT_EQ(admin.Count("UpdateGlobalSetting"), 1u);
}

TEST(SettingsRules, DefnTypeOfTheResolutionIndex) {
  const int expected[] = {0, 0, 1, 1, 2, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(CAppSettings::DefnTypeOfResolution(i), expected[i]) << i;
  EXPECT_EQ(CAppSettings::DefnTypeOfResolution(-1), 1);
  EXPECT_EQ(CAppSettings::DefnTypeOfResolution(6), 1);
}

// Basic definitions: frame rate and resolution by mode and DefnType; quality 1, capture 0,
// the bit-rate type untouched; only in basic configuration, and then pushed whole.
TEST(SettingsRules, BasicDefinitionsByModeAndDefnType) {
  struct Row {
    int mode, defn, fps, res;
  } rows[] = {{1, 0, 1, 1}, {1, 1, 2, 2}, {1, 2, 2, 4}, {1, 7, 2, 4}, {0, 1, 2, 2},
              {2, 0, 0, 0}, {2, 1, 1, 2}, {2, 2, 2, 4}, {2, -1, 2, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " defn " << r.defn);
    CAppSettings s;
    s.Global().VideoSetting = VIDEOSETTINGINFO{4, 5, 2, 1, 2};
    s.m_nDefnType = r.defn;
    s.UpdateVideoSettingByDefn(r.mode);
    const VIDEOSETTINGINFO& v = s.Global().VideoSetting;
    EXPECT_EQ(v.FrameRate, r.fps);
    EXPECT_EQ(v.Resolution, r.res);
    EXPECT_EQ(v.Quality, 1);
    EXPECT_EQ(v.CaptureMode, 0);
    EXPECT_EQ(v.BitrateUpType, 2);
  }
  CRecordingAdmin admin;
  CAppSettings s;
  s.Global().VideoSetting = VIDEOSETTINGINFO{4, 5, 2, 1, 0};
  s.m_nDefnType = 2;
  s.m_nVideoCfgType = 2;
  s.ApplyBaseVideoSetting(&admin, 2);
  EXPECT_EQ(admin.Count("UpdateGlobalSetting"), 0u);
  EXPECT_EQ(s.Global().VideoSetting.FrameRate, 4);
  s.m_nVideoCfgType = 1;
  s.ApplyBaseVideoSetting(&admin, 2);
  ASSERT_EQ(admin.Count("UpdateGlobalSetting"), 1u);
  EXPECT_EQ(admin.lastSetting.VideoSetting.FrameRate, 2);
  EXPECT_EQ(admin.lastSetting.VideoSetting.Resolution, 4);
}

// "default" of the settings dialog keeps the devices, the video folder and the [Root] switches.
TEST_F(SettingsFiles, RestoreDefaultsKeepsDevicesVideoFolderAndSwitches) {
  CRecordingAdmin admin;
  admin.defaultVideo = VIDEOSETTINGINFO{3, 3, 1, 0, 1};
  admin.AddAudio(u"Mic A", u"a");
  admin.AddVideo(u"Cam B", u"/dev/video0");
  WriteCfg("[Parameter]\nAudioDeviceName=Mic A\nVideoDeviceName=Cam B\nVideoSavePath=/rec/here/\n"
           "PictureSavePath=/pic/\nStartHotKey=121\nUseArror=1\nFpsType=0\n"
           "[Root]\nServiceType=2\nAutoLogin=1\nEnableChatWnd=0\nEnablePreview=0\nMicVolume=0.25\n");
  CAppSettings s;
  s.LoadSettings(&admin);
  ASSERT_EQ(U8(s.Global().DeviceSetting.Camera.szFriendlyName), "Cam B");
  s.RestoreDefaults(&admin);
  const GLOBALSETTING& g = s.Global();
  EXPECT_EQ(U8(g.DeviceSetting.Microphone.szFriendlyName), "Mic A");
  EXPECT_EQ(U8(g.DeviceSetting.Camera.szDisplayName), "/dev/video0");
  EXPECT_EQ(U8(g.SaveSetting.VideoSavePath), "/rec/here/");
  EXPECT_NE(U8(g.SaveSetting.ImageSavePath), "/pic/");
  EXPECT_EQ(g.HotKeySetting.StartStopKey, 120);
  EXPECT_EQ(g.VideoSetting.FrameRate, 3);
  EXPECT_EQ(s.m_nUseArror, 0);
  EXPECT_EQ(s.m_nServiceType, 2);
  EXPECT_EQ(s.m_bAutoLogin, 1);
  EXPECT_EQ(s.m_bEnableChatWnd, 0);
  EXPECT_EQ(s.m_bEnablePreview, 0);
  EXPECT_DOUBLE_EQ(s.Volume().MicorphoneVolume, 1.0);
}

TEST_F(SettingsFiles, EveryKeyIsWrittenAndReadBack) {
  CRecordingAdmin admin;
  admin.AddAudio(u"Mic A", u"alsa_input.a");
  admin.AddAudio(u"USB 麦克风", u"alsa_input.usb");
  admin.AddVideo(u"Cam", u"/dev/video0");
  admin.AddVideo(u"Cam", u"/dev/video1");

  CAppSettings a;
  a.SetDefaultParameter(&admin);
  a.m_nConfigTab = 3;
  a.m_nVideoCfgType = 2;
  a.m_nDefnType = 2;
  a.m_nAreoDisable = 1;
  a.m_nUseArror = 1;
  a.m_nServiceType = 2;
  a.m_bAutoLogin = 1;
  a.m_bEnableChatWnd = 0;
  a.m_bEnablePreview = 0;
  GLOBALSETTING& g = a.Global();
  g.VideoSetting = {4, 5, 2, 1, 2};
  g.SaveSetting.VideoSaveFormat = 0;
  g.SaveSetting.ImageSaveFormat = 2;
  g.SaveSetting.GameFullFill = 1;
  platform::WStrCopy(g.SaveSetting.VideoSavePath, 512, u"/media/录像/");
  platform::WStrCopy(g.SaveSetting.ImageSavePath, 512, u"/media/pics/");
  g.DeviceSetting.Microphone = admin.devices.AudioDevice[1];
  g.DeviceSetting.Camera = admin.devices.VideoDevice[1];
  g.HotKeySetting.StartStopKey = 0x20074;  // modifiers in the high word
  g.HotKeySetting.StatusKey = 117;
  a.Volume() = {0.25, 0.0};
  a.SaveConfigParameter();
  a.SaveServiceType(a.m_nServiceType);
  a.SaveVolume();
  a.SaveAutoLogin();
  a.SaveEnableChatWnd();
  a.SaveEnablePreview();

  // The text of the file: numbers in the documented forms, [Parameter] in table order.
  const std::string cfg = ReadProg("OrvLive.cfg");
  EXPECT_NE(cfg.find("BGVolume=0.250000"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("MicVolume=0.000000"), std::string::npos);
  EXPECT_NE(cfg.find("StartHotKey=131188"), std::string::npos);
  const char* order[] = {"ConfigTab=",      "VideoCfgType=",      "DefnType=",         "AreoDisable=",
                         "UseArror=",       "FpsType=",           "ResolutionType=",   "QualityType=",
                         "CaptureMode=",    "BitrateUpMode=",     "VideoSaveType=",    "PictureSaveType=",
                         "GameFullFill=",   "VideoSavePath=",     "PictureSavePath=",  "AudioDeviceName=",
                         "VideoDeviceName=", "VideoDisplayName=", "StartHotKey=",      "StatusSwitchHotKey="};
  size_t at = 0;
  for (const char* key : order) {
    size_t next = cfg.find(std::string("\n") + key, at);
    ASSERT_NE(next, std::string::npos) << key << "\n" << cfg;
    at = next;
  }

  CRecordingAdmin admin2;
  admin2.devices = admin.devices;
  CAppSettings b;
  int autoLogins = 0;
  b.LoadSettings(&admin2, [&] { ++autoLogins; });
  EXPECT_EQ(autoLogins, 1);
  EXPECT_EQ(b.m_nConfigTab, 3);
  EXPECT_EQ(b.m_nVideoCfgType, 2);
  EXPECT_EQ(b.m_nDefnType, 2);
  EXPECT_EQ(b.m_nAreoDisable, 1);
  EXPECT_EQ(b.m_nUseArror, 1);
  EXPECT_EQ(b.m_nServiceType, 2);
  EXPECT_EQ(b.m_bAutoLogin, 1);
  EXPECT_EQ(b.m_bEnableChatWnd, 0);
  EXPECT_EQ(b.m_bEnablePreview, 0);
  EXPECT_EQ(b.Volume().BgAudioVolume, 0.25);
  EXPECT_EQ(b.Volume().MicorphoneVolume, 0.0);
  EXPECT_EQ(std::memcmp(&b.Global(), &a.Global(), sizeof(GLOBALSETTING)), 0);
  // The preview switch reached the engine before the setting did.
  auto calls = admin2.Calls();
  auto preview = std::find(calls.begin(), calls.end(), "EnableRenderThread(0)");
  ASSERT_NE(preview, calls.end());
  EXPECT_LT(preview - calls.begin(), std::find(calls.begin(), calls.end(), "UpdateGlobalSetting") - calls.begin());

  // userinfo.ini and FirstStart.ini.
  CAppSettings::SaveUserAccount(4294967295u);
  CAppSettings::SaveMachineGuid(CKrStringW(u"{A4B1EF66-265C-042D-3508-813DC97C1D0B}"));
  WriteTipsIndex(17);
  WriteLiveTitleName(CKrStringW(u"今晚 live"));
  WriteTebGameName(CKrStringW(u"Game X"));
  WriteLiveType(4000000000u);
  WriteGameName(CKrStringW(u"Demo"));
  TEXTSOURCEINFO font{};
  platform::WStrCopy(font.szTextStyle, 30, u"Noto Sans");
  font.dwTextSize = 28;
  font.dwTextColor = 0x00FF8000;
  font.bBold = 1;
  font.bItalic = 1;
  font.bUnderline = 1;
  WriteFontInfo(font);
  CAMERASOURCEINFO cam{};
  cam.bBorder = 0;
  cam.dwBorderColor = 0x123456;
  cam.nBorderWidth = 4;
  WriteCameraBorder(cam);
  WriteFirstStartApp(0);
  CAppSettings::SetUserGuideNeedShowToFile(0);
  CAppSettings::SetWndGuideNeedShowToFile(0);
  CAppSettings::SetRecordGuideNeedShowToFile(0);
  CAppSettings::SetLiveGuideNeedShowToFile(0);
  WriteFirstStartFlag("SkinTip", 0);

  const std::string user = ReadProg("userinfo.ini");
  EXPECT_NE(user.find("Miv=4294967295"), std::string::npos) << user;
  EXPECT_NE(user.find("LiveType=4000000000"), std::string::npos) << user;
  CKrStringW account, guid;
  GetUserInfo(account, guid);
  EXPECT_EQ(account.ToUtf8(), "4294967295");
  EXPECT_EQ(guid.ToUtf8(), "{A4B1EF66-265C-042D-3508-813DC97C1D0B}");
  int v = 0;
  ReadTipsIndex(&v);
  EXPECT_EQ(v, 17);
  CKrStringW title(u"dialog's own"), game, gameName;
  ReadLiveTitleName(title);
  ReadTebGameName(game);
  ReadGameName(gameName);
  EXPECT_EQ(title.ToUtf8(), "今晚 live");
  EXPECT_EQ(game.ToUtf8(), "Game X");
  EXPECT_EQ(gameName.ToUtf8(), "Demo");
  unsigned type = 0;
  ReadLiveType(&type);
  EXPECT_EQ(type, 4000000000u);
  TEXTSOURCEINFO font2{};
  ReadFontInfo(&font2);
  EXPECT_EQ(U8(font2.szTextStyle), "Noto Sans");
  EXPECT_EQ(font2.dwTextSize, 28u);
  EXPECT_EQ(font2.dwTextColor, 0x00FF8000u);
  EXPECT_EQ(font2.bBold + font2.bItalic + font2.bUnderline, 3);
  CAMERASOURCEINFO cam2{};
  ReadCameraBorder(&cam2);
  EXPECT_EQ(cam2.bBorder, 0);
  EXPECT_EQ(cam2.dwBorderColor, 0x123456u);
  EXPECT_EQ(cam2.nBorderWidth, 4);
  ReadFirstStartApp(&v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(CAppSettings::GetUserGuideNeedShowFromFile() + CAppSettings::GetWndGuideNeedShowFromFile() +
                CAppSettings::GetRecordGuideNeedShowFromFile() + CAppSettings::GetLiveGuideNeedShowFromFile() +
                ReadFirstStartFlag("SkinTip", 1),
            0);
}

TEST_F(SettingsFiles, EmptyStringsLeaveTheCallersValueAndLineBreaksStayInTheirValue) {
  m_dir.write("prog/userinfo.ini", "[LiveTitle]\r\nTitleName=\r\n[Game]\r\nGameName=\r\n");
  CKrStringW title(u"dialog's own"), game(u"kept");
  ReadLiveTitleName(title);
  ReadGameName(game);
  EXPECT_EQ(title.ToUtf8(), "dialog's own");
  EXPECT_EQ(game.ToUtf8(), "kept");

  // A title with a line break cannot add a key of its own to the file.
  WriteLiveTitleName(CKrStringW(u"a\r\nMiv=1"));
  CKrStringW account, guid;
  GetUserInfo(account, guid);
  EXPECT_TRUE(account.IsEmpty());
  ReadLiveTitleName(title);
  EXPECT_EQ(title.ToUtf8(), "a  Miv=1");
}

TEST_F(SettingsFiles, VolumesAreClampedAndAnEmptyValueKeepsTheDefault) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"1.7", 1.0},  {"-3", 0.0},          {"abc", 0.0},   {"", 1.0},     {"0.5", 0.5},
                        {" 0.25", 0.25}, {"+0.75xyz", 0.75}, {"1", 1.0},     {"0", 0.0},    {"nan", 0.0},
                        {"inf", 1.0},  {"0,5", 0.0},         {"1e-1", 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteCfg(std::string("[Root]\nBGVolume=") + c.text + "\nMicVolume=" + c.text + "\n");
    CAppSettings s;
    CRecordingAdmin admin;
    s.LoadSettings(&admin);
    EXPECT_DOUBLE_EQ(s.Volume().BgAudioVolume, c.value);
    EXPECT_DOUBLE_EQ(s.Volume().MicorphoneVolume, c.value);
  }
  // A missing key also keeps the default.
  WriteCfg("[Root]\nServiceType=2\n");
  CAppSettings s;
  s.m_LiveRecordSetting.Volume = {0.3, 0.4};
  s.ReadVolume();
  EXPECT_EQ(s.Volume().BgAudioVolume, 0.3);
  EXPECT_EQ(s.Volume().MicorphoneVolume, 0.4);
}

TEST_F(SettingsFiles, DeviceChoiceAgainstTheEnginesLists) {
  CRecordingAdmin admin;
  admin.AddAudio(u"  Mic A\t", u"alsa_input.a");
  admin.AddAudio(u"Mic B", u"alsa_input.b");
  admin.AddVideo(u"Cam", u"/dev/video0");
  admin.AddVideo(u" Cam ", u"  /dev/video1 ");
  admin.AddVideo(u"Other", u"/dev/video2");

  struct Case {
    const char* lines;  // [Parameter] lines; a key left out takes its default "None"
    const char* mic;    // chosen microphone's display name, "" none
    const char* camera;  // chosen camera's display name, "" none
  };
  const Case cases[] = {
      {"", "alsa_input.a", "/dev/video0"},
      {"AudioDeviceName=none\nVideoDeviceName=NONE\nVideoDisplayName=/dev/video1\n", "alsa_input.a", "/dev/video0"},
      {"AudioDeviceName=\nVideoDeviceName=\n", "", ""},
      {"AudioDeviceName=mic a\n", "alsa_input.a", "/dev/video0"},
      {"AudioDeviceName=MIC B\n", "alsa_input.b", "/dev/video0"},
      {"AudioDeviceName=Mic C\n", "", "/dev/video0"},
      {"AudioDeviceName=Mic\n", "", "/dev/video0"},
      {"VideoDeviceName=cam\nVideoDisplayName=None\n", "alsa_input.a", "/dev/video0"},
      {"VideoDeviceName=cam\nVideoDisplayName=/DEV/VIDEO1\n", "alsa_input.a", "  /dev/video1 "},
      {"VideoDeviceName=Cam\nVideoDisplayName=/dev/video9\n", "alsa_input.a", ""},
      {"VideoDeviceName=Other\n", "alsa_input.a", "/dev/video2"},
      {"VideoDeviceName=Other\nVideoDisplayName=/dev/video0\n", "alsa_input.a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteCfg(std::string("[Parameter]\n") + c.lines);
    LogTail log;
    CAppSettings s;
    s.ReadConfigParameter(&admin);
    const DEVICESETTING& d = s.Global().DeviceSetting;
    EXPECT_EQ(U8(d.Microphone.szDisplayName), c.mic);
    EXPECT_EQ(U8(d.Camera.szDisplayName), c.camera);
    EXPECT_EQ(d.Microphone.bValid, *c.mic ? CAPTURE_DEVICE_AUDIO : 0);
    std::string expected = "CMainWnd::ReadConfigParameter, read audio device name[" +
                           U8(d.Microphone.szFriendlyName) + "], display name[" + c.mic + "].";
    EXPECT_NE(log.Tail().find(expected), std::string::npos) << log.Tail();
    expected = "CMainWnd::ReadConfigParameter, read video device name[" + U8(d.Camera.szFriendlyName) +
               "], Display name[" + c.camera + "].";
    EXPECT_NE(log.Tail().find(expected), std::string::npos) << log.Tail();
  }

  // Empty lists, and counts from the engine beyond its arrays.
  CRecordingAdmin none;
  WriteCfg("");
  CAppSettings s;
  s.ReadConfigParameter(&none);
  EXPECT_EQ(s.Global().DeviceSetting.Microphone.bValid, 0);
  EXPECT_EQ(s.Global().DeviceSetting.Camera.bValid, 0);
  admin.devices.nAudioCount = 1000;
  admin.devices.nVideoCount = -4;
  WriteCfg("[Parameter]\nAudioDeviceName=Mic B\n");
  s.ReadConfigParameter(&admin);
  EXPECT_EQ(U8(s.Global().DeviceSetting.Microphone.szDisplayName), "alsa_input.b");
  EXPECT_EQ(s.Global().DeviceSetting.Camera.bValid, 0);
}

TEST_F(SettingsFiles, FontNameIsCutTo29Characters) {
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
  ASSERT_EQ(forty.size(), 40u);
  m_dir.write("prog/userinfo.ini", "[Font]\nFontName=" + forty + "\nFontSize=12\n");
  TEXTSOURCEINFO font{};
  ReadFontInfo(&font);
  EXPECT_EQ(U8(font.szTextStyle), forty.substr(0, 29));
  EXPECT_EQ(font.dwTextSize, 12u);

  // A character outside the basic plane at the cut is not split in half.
  m_dir.write("prog/userinfo.ini", "[Font]\nFontName=" + std::string(28, 'x') + "😀tail\n");
  ReadFontInfo(&font);
  EXPECT_EQ(U8(font.szTextStyle), std::string(28, 'x'));

  // An empty name leaves the record's style.
  m_dir.write("prog/userinfo.ini", "[Font]\nFontName=\n");
  platform::WStrCopy(font.szTextStyle, 30, u"Kept");
  ReadFontInfo(&font);
  EXPECT_EQ(U8(font.szTextStyle), "Kept");
}

TEST_F(SettingsFiles, RecordingFolderInTheVideosFolderAndMediaFolders) {
  fs::create_directories(m_dir.file("home/.config"));
  fs::create_directories(m_dir.file("home/Filme"));
  m_dir.write("home/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  EXPECT_EQ(GetDefaultSaveDir().ToUtf8(), m_dir.file("home/Filme/Quilsta视频/"));
  EXPECT_TRUE(fs::is_directory(m_dir.file("home/Filme/Quilsta视频")));
  // Existing folder: the same answer.
  EXPECT_EQ(GetDefaultSaveDir().ToUtf8(), m_dir.file("home/Filme/Quilsta视频/"));

  CreateMediaDirectories();
  CreateMediaDirectories();
  EXPECT_TRUE(fs::is_directory(Prog("Video")));
  EXPECT_TRUE(fs::is_directory(Prog("Picture")));
  EXPECT_EQ(GetCfgFilePath().ToUtf8(), Prog("OrvLive.cfg"));
  EXPECT_EQ(GetUserInfoFilePath().ToUtf8(), Prog("userinfo.ini"));
  EXPECT_EQ(GetFirstStartFilePath().ToUtf8(), Prog("FirstStart.ini"));
}

TEST(SettingsNumbers, VolumeTextIsTheCLocalesPercentF) {
  EXPECT_EQ(FormatVolume(0.5), "0.500000");
  EXPECT_EQ(FormatVolume(1.0), "1.000000");
  EXPECT_EQ(FormatVolume(0.1234567), "0.123457");
  EXPECT_EQ(FormatVolume(0.0), "0.000000");
}

// Under a comma-decimal locale made with localedef and taken by the QCoreApplication, the
// probe reads "0.500000" as 0.5 and writes it back as "0.500000".
TEST(SettingsNumbers, CommaDecimalLocaleReadsAndWritesTheCForm) {
  testbed::TempDir dir;
  const std::string locales = dir.file("locales");
  fs::create_directories(locales);
  std::string out;
  int rc = testbed::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"}, &out, true);
  ASSERT_TRUE(fs::exists(locales + "/de_DE.UTF-8/LC_NUMERIC")) << "localedef " << rc << ": " << out;
  fs::create_directories(dir.file("prog"));
  dir.write("prog/OrvLive.cfg", "[Root]\r\nBGVolume=0.500000\r\nMicVolume=0.250000\r\n");

  std::string probe = std::string(std::getenv("ORV_TEST_DIR")) + "/app_core_locale_probe";
  ScopedEnv locpath("LOCPATH", locales);
  ScopedEnv lcAll("LC_ALL", "de_DE.UTF-8");
  rc = testbed::RunTool({probe, dir.file("prog")}, &out, true);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("locale printf 0,500000"), std::string::npos) << out;  // the locale is in force
  EXPECT_NE(out.find("read 0.5 0.25"), std::string::npos) << out;
  const std::string cfg = dir.read("prog/OrvLive.cfg");
  EXPECT_NE(cfg.find("BGVolume=0.500000"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("MicVolume=0.250000"), std::string::npos) << cfg;
}
