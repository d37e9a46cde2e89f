#include "app/core/AppSettings.h"

#include <QStandardPaths>
#include <QString>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

// The settings functions' log name is the main window's: its log readers know that one.
constexpr const char* kReadConfigName = "CMainWnd::ReadConfigParameter";
constexpr const char* kDefaultParameterName = "CMainWnd::SetDefaultParameter";

// Strings are read into a buffer of 512 characters.
constexpr size_t kTextChars = 512;

std::mutex g_dirLock;
std::string g_dir;

std::string CfgFile() { return GetAppSettingsDir() + "OrvLive.cfg"; }
std::string UserInfoFile() { return GetAppSettingsDir() + "userinfo.ini"; }
std::string FirstStartFile() { return GetAppSettingsDir() + "FirstStart.ini"; }

int ReadInt(const std::string& file, const char* section, const char* key, int def) {
  return static_cast<int>(platform::GetPrivateProfileInt(section, key, def, file.c_str()));
}

void WriteText(const std::string& file, const char* section, const char* key, std::string value) {
  // A line break would end the value and start a line of its own in the file.
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  platform::WritePrivateProfileString(section, key, value.c_str(), file.c_str());
}

void WriteInt(const std::string& file, const char* section, const char* key, int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  WriteText(file, section, key, std::string(buf, r.ptr));
}

void WriteUnsigned(const std::string& file, const char* section, const char* key, unsigned value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  WriteText(file, section, key, std::string(buf, r.ptr));
}

// Cuts UTF-16 text to at most max units without leaving half of a surrogate pair behind.
std::u16string CutUnits(std::u16string text, size_t max) {
  text.resize(platform::Utf16CutLength(text, max));
  return text;
}

// A string value as the 512-character buffer holds it (511 characters at most).
std::u16string ReadText(const std::string& file, const char* section, const char* key, const char* def) {
  char buf[kTextChars * 4];
  platform::GetPrivateProfileString(section, key, def, buf, sizeof buf, file.c_str());
  return CutUnits(platform::Utf8ToUtf16(buf), kTextChars - 1);
}

void WriteWide(const std::string& file, const char* section, const char* key, std::u16string_view text) {
  WriteText(file, section, key, platform::Utf16ToUtf8(text));
}

template <size_t N>
std::u16string_view FieldText(const WCHAR (&field)[N]) {
  return std::u16string_view(field, platform::WStrLen(field, N));
}

template <size_t N>
void SetField(WCHAR (&field)[N], std::u16string_view text) {
  platform::WStrCopy(field, N, CutUnits(std::u16string(text), N - 1));
}

template <size_t N>
std::string FieldUtf8(const WCHAR (&field)[N]) {
  return platform::Utf16ToUtf8(FieldText(field));
}

CKrStringW Trimmed(std::u16string_view text) {
  CKrStringW s{text};
  s.TrimLeft();
  s.TrimRight();
  return s;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return CKrStringW(a).CompareNoCase(CKrStringW(b).GetString()) == 0;
}

// First device of the kind whose trimmed friendly name (and, when displayName is given, trimmed
// display name) equals the texts case-insensitively; "None" as the name picks the first one.
const CAPTUREDEVICEINFO* ChooseDevice(const CAPTUREDEVICEINFO* devices, int count, std::u16string_view name,
                                      const std::u16string_view* displayName) {
  if (name.empty() || count <= 0) return nullptr;
  if (EqualsNoCase(name, u"None")) return &devices[0];
  for (int i = 0; i < count; ++i) {
    if (!EqualsNoCase(Trimmed(FieldText(devices[i].szFriendlyName)).str(), name)) continue;
    if (displayName && !EqualsNoCase(Trimmed(FieldText(devices[i].szDisplayName)).str(), *displayName)) continue;
    return &devices[i];
  }
  return nullptr;
}

int ClampCount(int count) { return count < 0 ? 0 : (count > kMaxCaptureDevices ? kMaxCaptureDevices : count); }

bool IsSpaceC(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// ---- Paths ----

std::string GetAppSettingsDir() {
  std::lock_guard<std::mutex> lock(g_dirLock);
  return g_dir.empty() ? platform::GetProgramFolder() : g_dir;
}

void SetAppSettingsDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dirLock);
  g_dir = dir;
  if (!g_dir.empty() && g_dir.back() != '/') g_dir += '/';
}

CKrStringW GetCfgFilePath() { return CKrStringW(platform::Utf8ToUtf16(CfgFile())); }
CKrStringW GetUserInfoFilePath() { return CKrStringW(platform::Utf8ToUtf16(UserInfoFile())); }
CKrStringW GetFirstStartFilePath() { return CKrStringW(platform::Utf8ToUtf16(FirstStartFile())); }

CKrStringW GetDefaultSaveDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString();
  if (base.empty() || !fs::is_directory(base, ec))
    base = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
  if (base.empty()) base = "/tmp";
  if (base.back() != '/') base += '/';
  std::string dir = base + "Quilsta视频/";
  fs::create_directory(dir, ec);
  return CKrStringW(platform::Utf8ToUtf16(dir));
}

void CreateMediaDirectories() {
  std::error_code ec;
  const std::string dir = GetAppSettingsDir();
  std::filesystem::create_directory(dir + "Video", ec);
  std::filesystem::create_directory(dir + "Picture", ec);
}

// ---- userinfo.ini ----

void GetUserInfo(CKrStringW& account, CKrStringW& guid) {
  account = CKrStringW(ReadText(UserInfoFile(), "Info", "Miv", ""));
  guid = CKrStringW(ReadText(UserInfoFile(), "Info", "GUID", ""));
}

void ReadTipsIndex(int* out) {
  if (out) *out = ReadInt(UserInfoFile(), "Info", "TipsIndex", 0);
}

void WriteTipsIndex(int index) { WriteInt(UserInfoFile(), "Info", "TipsIndex", index); }

void WriteLiveTitleName(const CKrStringW& title) { WriteWide(UserInfoFile(), "LiveTitle", "TitleName", title.str()); }
void WriteTebGameName(const CKrStringW& name) { WriteWide(UserInfoFile(), "LiveTitle", "TebGameName", name.str()); }
void WriteLiveType(unsigned type) { WriteUnsigned(UserInfoFile(), "LiveTitle", "LiveType", type); }

void ReadLiveTitleName(CKrStringW& inOut) {
  std::u16string v = ReadText(UserInfoFile(), "LiveTitle", "TitleName", "");
  if (!v.empty()) inOut = CKrStringW(std::move(v));
}

void ReadTebGameName(CKrStringW& inOut) {
  std::u16string v = ReadText(UserInfoFile(), "LiveTitle", "TebGameName", "");
  if (!v.empty()) inOut = CKrStringW(std::move(v));
}

void ReadLiveType(unsigned* out) {
  if (out) *out = platform::GetPrivateProfileInt("LiveTitle", "LiveType", 0, UserInfoFile().c_str());
}

void WriteGameName(const CKrStringW& name) { WriteWide(UserInfoFile(), "Game", "GameName", name.str()); }

void ReadGameName(CKrStringW& inOut) {
  std::u16string v = ReadText(UserInfoFile(), "Game", "GameName", "");
  if (!v.empty()) inOut = CKrStringW(std::move(v));
}

void WriteFontInfo(const TEXTSOURCEINFO& info) {
  const std::string file = UserInfoFile();
  WriteWide(file, "Font", "FontName", FieldText(info.szTextStyle));
  WriteInt(file, "Font", "FontSize", static_cast<int>(info.dwTextSize));
  WriteInt(file, "Font", "FontColor", static_cast<int>(info.dwTextColor));
  WriteInt(file, "Font", "FontBold", info.bBold);
  WriteInt(file, "Font", "FontItalics", info.bItalic);
  WriteInt(file, "Font", "FontUnderline", info.bUnderline);
}

void ReadFontInfo(TEXTSOURCEINFO* out) {
  if (!out) return;
  const std::string file = UserInfoFile();
  std::u16string name = ReadText(file, "Font", "FontName", "");
  if (!name.empty()) SetField(out->szTextStyle, name);
  out->dwTextSize = static_cast<DWORD>(ReadInt(file, "Font", "FontSize", 0));
  out->dwTextColor = static_cast<DWORD>(ReadInt(file, "Font", "FontColor", 0xFFFFFF));
  out->bBold = ReadInt(file, "Font", "FontBold", 0);
  out->bItalic = ReadInt(file, "Font", "FontItalics", 0);
  out->bUnderline = ReadInt(file, "Font", "FontUnderline", 0);
}

void WriteCameraBorder(const CAMERASOURCEINFO& info) {
  const std::string file = UserInfoFile();
  WriteInt(file, "Camera", "Border", info.bBorder);
  WriteInt(file, "Camera", "BorderColor", static_cast<int>(info.dwBorderColor));
  WriteInt(file, "Camera", "BorderSize", info.nBorderWidth);
}

void ReadCameraBorder(CAMERASOURCEINFO* out) {
  if (!out) return;
  const std::string file = UserInfoFile();
  out->bBorder = ReadInt(file, "Camera", "Border", 1);
  out->dwBorderColor = static_cast<DWORD>(ReadInt(file, "Camera", "BorderColor", 0xFFFFFF));
  out->nBorderWidth = ReadInt(file, "Camera", "BorderSize", 0);
}

// ---- FirstStart.ini ----

void ReadFirstStartApp(int* out) {
  if (out) *out = ReadFirstStartFlag("App", 1);
}

void WriteFirstStartApp(int value) { WriteFirstStartFlag("App", value); }

int ReadFirstStartFlag(const char* key, int def) { return ReadInt(FirstStartFile(), "FirstStart", key, def); }

void WriteFirstStartFlag(const char* key, int value) { WriteInt(FirstStartFile(), "FirstStart", key, value); }

// ---- Numbers ----

std::string FormatVolume(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buf, r.ptr);
}

double ParseVolume(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && IsSpaceC(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  double v = 0.0;
  if (p < end && *p != '+' && *p != '-') {
    if (std::from_chars(p, end, v, std::chars_format::general).ec != std::errc()) v = 0.0;
  }
  if (negative) v = -v;
  if (std::isnan(v)) return 0.0;
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// ---- CAppSettings ----

CAppSettings::CAppSettings() { std::memset(&m_LiveRecordSetting, 0, sizeof m_LiveRecordSetting); }

int CAppSettings::DefnTypeOfResolution(int resolutionIndex) {
  switch (resolutionIndex) {
    case 0:
    case 1:
      return 0;
    case 2:
    case 3:
      return 1;
    case 4:
    case 5:
      return 2;
    default:
      return 1;
  }
}

void CAppSettings::SetDefaultParameter(IOrvLiveAdmin* admin) {
  GLOBALSETTING& g = Global();
  if (admin) {
    VIDEOSETTINGINFO proposed = g.VideoSetting;
    int ret = admin->GetDefaultVideoSetting(&proposed);
    if (ret == ORVADMIN_OK)
      g.VideoSetting = proposed;
    else
      ORV_LOG(LOG_WARNING, "%s, GetDefaultVideoSetting failed, nRet=%d.", kDefaultParameterName, ret);
  }
  m_nConfigTab = 1;
  m_nVideoCfgType = 1;
  m_nDefnType = DefnTypeOfResolution(g.VideoSetting.Resolution);
  m_nAreoDisable = 0;
  m_nUseArror = 0;
  g.SaveSetting.VideoSaveFormat = 1;
  g.SaveSetting.ImageSaveFormat = 0;
  g.SaveSetting.GameFullFill = 0;
  SetField(g.SaveSetting.VideoSavePath, u"");
  SetField(g.SaveSetting.ImageSavePath, platform::Utf8ToUtf16(GetAppSettingsDir() + "Picture/"));
  g.HotKeySetting.StartStopKey = 120;  // F9
  g.HotKeySetting.SnatKey = 2;
  g.HotKeySetting.StatusKey = 119;  // F8
  std::memset(&g.DeviceSetting, 0, sizeof g.DeviceSetting);
  m_nServiceType = 1;
  m_bAutoLogin = FALSE;
  m_bEnableChatWnd = TRUE;
  m_bEnablePreview = TRUE;
  Volume().BgAudioVolume = 1.0;
  Volume().MicorphoneVolume = 1.0;
}

void CAppSettings::RestoreDefaults(IOrvLiveAdmin* admin) {
  const DEVICESETTING devices = Global().DeviceSetting;
  const std::u16string videoPath(FieldText(Global().SaveSetting.VideoSavePath));
  const int serviceType = m_nServiceType;
  const BOOL autoLogin = m_bAutoLogin, chat = m_bEnableChatWnd, preview = m_bEnablePreview;
  SetDefaultParameter(admin);
  Global().DeviceSetting = devices;
  SetField(Global().SaveSetting.VideoSavePath, videoPath);
  m_nServiceType = serviceType;
  m_bAutoLogin = autoLogin;
  m_bEnableChatWnd = chat;
  m_bEnablePreview = preview;
}

void CAppSettings::UpdateVideoSettingByDefn(int mode) {
  VIDEOSETTINGINFO& v = Global().VideoSetting;
  const bool live = mode == 2;
  switch (m_nDefnType) {
    case 0:
      v.FrameRate = live ? 0 : 1;
      v.Resolution = live ? 0 : 1;
      break;
    case 1:
      v.FrameRate = live ? 1 : 2;
      v.Resolution = 2;
      break;
    default:
      v.FrameRate = 2;
      v.Resolution = 4;
      break;
  }
  v.Quality = 1;
  v.CaptureMode = 0;
}

void CAppSettings::ApplyBaseVideoSetting(IOrvLiveAdmin* admin, int mode) {
  if (m_nVideoCfgType != 1) return;
  UpdateVideoSettingByDefn(mode);
  if (admin) admin->UpdateGlobalSetting(&Global());
}

void CAppSettings::LoadSettings(IOrvLiveAdmin* admin, const std::function<void()>& autoLogin) {
  SetDefaultParameter(admin);
  ReadAutoLogin();
  if (m_bAutoLogin && autoLogin) autoLogin();
  ReadServiceType();
  ReadVolume();
  ReadEnableChatWnd();
  ReadEnablePreview(admin);
  ReadConfigParameter(admin);
  if (admin) admin->UpdateGlobalSetting(&Global());
}

void CAppSettings::SaveConfigParameter() const {
  const std::string file = CfgFile();
  const GLOBALSETTING& g = Global();
  const char* s = "Parameter";
  WriteInt(file, s, "ConfigTab", m_nConfigTab);
  WriteInt(file, s, "VideoCfgType", m_nVideoCfgType);
  WriteInt(file, s, "DefnType", m_nDefnType);
  WriteInt(file, s, "AreoDisable", m_nAreoDisable);
  WriteInt(file, s, "UseArror", m_nUseArror);
  WriteInt(file, s, "FpsType", g.VideoSetting.FrameRate);
  WriteInt(file, s, "ResolutionType", g.VideoSetting.Resolution);
  WriteInt(file, s, "QualityType", g.VideoSetting.Quality);
  WriteInt(file, s, "CaptureMode", g.VideoSetting.CaptureMode);
  WriteInt(file, s, "BitrateUpMode", g.VideoSetting.BitrateUpType);
  WriteInt(file, s, "VideoSaveType", g.SaveSetting.VideoSaveFormat);
  WriteInt(file, s, "PictureSaveType", g.SaveSetting.ImageSaveFormat);
  WriteInt(file, s, "GameFullFill", g.SaveSetting.GameFullFill);
  WriteWide(file, s, "VideoSavePath", FieldText(g.SaveSetting.VideoSavePath));
  WriteWide(file, s, "PictureSavePath", FieldText(g.SaveSetting.ImageSavePath));
  WriteWide(file, s, "AudioDeviceName", FieldText(g.DeviceSetting.Microphone.szFriendlyName));
  WriteWide(file, s, "VideoDeviceName", FieldText(g.DeviceSetting.Camera.szFriendlyName));
  WriteWide(file, s, "VideoDisplayName", FieldText(g.DeviceSetting.Camera.szDisplayName));
  WriteInt(file, s, "StartHotKey", g.HotKeySetting.StartStopKey);
  WriteInt(file, s, "StatusSwitchHotKey", g.HotKeySetting.StatusKey);
}

void CAppSettings::ReadConfigParameter(IOrvLiveAdmin* admin) {
  const std::string file = CfgFile();
  GLOBALSETTING& g = Global();
  const char* s = "Parameter";
  m_nConfigTab = ReadInt(file, s, "ConfigTab", m_nConfigTab);
  m_nVideoCfgType = ReadInt(file, s, "VideoCfgType", m_nVideoCfgType);
  m_nDefnType = ReadInt(file, s, "DefnType", m_nDefnType);
  m_nAreoDisable = ReadInt(file, s, "AreoDisable", m_nAreoDisable);
  m_nUseArror = ReadInt(file, s, "UseArror", m_nUseArror);
  g.VideoSetting.FrameRate = ReadInt(file, s, "FpsType", g.VideoSetting.FrameRate);
  g.VideoSetting.Resolution = ReadInt(file, s, "ResolutionType", g.VideoSetting.Resolution);
  g.VideoSetting.Quality = ReadInt(file, s, "QualityType", g.VideoSetting.Quality);
  g.VideoSetting.CaptureMode = ReadInt(file, s, "CaptureMode", g.VideoSetting.CaptureMode);
  g.VideoSetting.BitrateUpType = ReadInt(file, s, "BitrateUpMode", g.VideoSetting.BitrateUpType);
  g.SaveSetting.GameFullFill = ReadInt(file, s, "GameFullFill", g.SaveSetting.GameFullFill);
  g.SaveSetting.VideoSaveFormat = ReadInt(file, s, "VideoSaveType", g.SaveSetting.VideoSaveFormat);
  g.SaveSetting.ImageSaveFormat = ReadInt(file, s, "PictureSaveType", g.SaveSetting.ImageSaveFormat);

  std::u16string videoPath = ReadText(file, s, "VideoSavePath", "");
  SetField(g.SaveSetting.VideoSavePath, videoPath.empty() ? GetDefaultSaveDir().str() : videoPath);
  std::u16string picturePath = ReadText(file, s, "PictureSavePath", "");
  if (!picturePath.empty()) SetField(g.SaveSetting.ImageSavePath, picturePath);

  auto list = std::make_unique<CAPTUREDEVICELIST>();
  std::memset(list.get(), 0, sizeof *list);
  if (!admin || admin->GetAudioVideoCaptureDevice(list.get()) != ORVADMIN_OK) std::memset(list.get(), 0, sizeof *list);
  const int audioCount = ClampCount(list->nAudioCount);
  const int videoCount = ClampCount(list->nVideoCount);

  CAPTUREDEVICEINFO& mic = g.DeviceSetting.Microphone;
  std::memset(&mic, 0, sizeof mic);
  std::u16string audioName = ReadText(file, s, "AudioDeviceName", "None");
  if (const CAPTUREDEVICEINFO* d = ChooseDevice(list->AudioDevice, audioCount, audioName, nullptr)) mic = *d;
  ORV_LOG(LOG_TRACE, "%s, read audio device name[%s], display name[%s].", kReadConfigName,
          FieldUtf8(mic.szFriendlyName).c_str(), FieldUtf8(mic.szDisplayName).c_str());

  CAPTUREDEVICEINFO& camera = g.DeviceSetting.Camera;
  std::memset(&camera, 0, sizeof camera);
  std::u16string videoName = ReadText(file, s, "VideoDeviceName", "None");
  std::u16string displayName = ReadText(file, s, "VideoDisplayName", "None");
  const std::u16string_view display(displayName);
  const bool anyDisplay = EqualsNoCase(display, u"None");
  if (const CAPTUREDEVICEINFO* d =
          ChooseDevice(list->VideoDevice, videoCount, videoName, anyDisplay ? nullptr : &display))
    camera = *d;
  ORV_LOG(LOG_TRACE, "%s, read video device name[%s], Display name[%s].", kReadConfigName,
          FieldUtf8(camera.szFriendlyName).c_str(), FieldUtf8(camera.szDisplayName).c_str());

  g.HotKeySetting.StartStopKey = ReadInt(file, s, "StartHotKey", g.HotKeySetting.StartStopKey);
  g.HotKeySetting.StatusKey = ReadInt(file, s, "StatusSwitchHotKey", g.HotKeySetting.StatusKey);
}

void CAppSettings::ReadSavedDeviceNames(std::u16string* audio, std::u16string* video) {
  const std::string file = CfgFile();
  if (audio) *audio = ReadText(file, "Parameter", "AudioDeviceName", "");
  if (video) *video = ReadText(file, "Parameter", "VideoDeviceName", "");
}

void CAppSettings::SaveServiceType(int mode) const { WriteInt(CfgFile(), "Root", "ServiceType", mode); }

void CAppSettings::ReadServiceType() { m_nServiceType = ReadInt(CfgFile(), "Root", "ServiceType", m_nServiceType); }

void CAppSettings::SaveVolume() const {
  WriteText(CfgFile(), "Root", "BGVolume", FormatVolume(Volume().BgAudioVolume));
  WriteText(CfgFile(), "Root", "MicVolume", FormatVolume(Volume().MicorphoneVolume));
}

void CAppSettings::ReadVolume() {
  char buf[kTextChars];
  const std::string file = CfgFile();
  platform::GetPrivateProfileString("Root", "BGVolume", "", buf, sizeof buf, file.c_str());
  if (buf[0]) Volume().BgAudioVolume = ParseVolume(buf);
  platform::GetPrivateProfileString("Root", "MicVolume", "", buf, sizeof buf, file.c_str());
  if (buf[0]) Volume().MicorphoneVolume = ParseVolume(buf);
}

void CAppSettings::SaveAutoLogin() const { WriteInt(CfgFile(), "Root", "AutoLogin", m_bAutoLogin); }

void CAppSettings::ReadAutoLogin() { m_bAutoLogin = ReadInt(CfgFile(), "Root", "AutoLogin", m_bAutoLogin); }

void CAppSettings::SaveEnableChatWnd() const { WriteInt(CfgFile(), "Root", "EnableChatWnd", m_bEnableChatWnd); }

void CAppSettings::ReadEnableChatWnd() {
  m_bEnableChatWnd = ReadInt(CfgFile(), "Root", "EnableChatWnd", m_bEnableChatWnd);
}

void CAppSettings::SaveEnablePreview() const { WriteInt(CfgFile(), "Root", "EnablePreview", m_bEnablePreview); }

void CAppSettings::ReadEnablePreview(IOrvLiveAdmin* admin) {
  m_bEnablePreview = ReadInt(CfgFile(), "Root", "EnablePreview", m_bEnablePreview);
  if (!m_bEnablePreview && admin) admin->EnableRenderThread(0);
}

void CAppSettings::SaveUserAccount(DWORD account) { WriteUnsigned(UserInfoFile(), "Info", "Miv", account); }

void CAppSettings::SaveMachineGuid(const CKrStringW& guid) { WriteWide(UserInfoFile(), "Info", "GUID", guid.str()); }

int CAppSettings::GetUserGuideNeedShowFromFile() { return ReadFirstStartFlag("UserGuide", 1); }
void CAppSettings::SetUserGuideNeedShowToFile(int value) { WriteFirstStartFlag("UserGuide", value); }
int CAppSettings::GetWndGuideNeedShowFromFile() { return ReadFirstStartFlag("WndTipsGuide", 1); }
void CAppSettings::SetWndGuideNeedShowToFile(int value) { WriteFirstStartFlag("WndTipsGuide", value); }
int CAppSettings::GetRecordGuideNeedShowFromFile() { return ReadFirstStartFlag("RecordTipsGuide", 1); }
void CAppSettings::SetRecordGuideNeedShowToFile(int value) { WriteFirstStartFlag("RecordTipsGuide", value); }
int CAppSettings::GetLiveGuideNeedShowFromFile() { return ReadFirstStartFlag("LiveTipsGuide", 1); }
void CAppSettings::SetLiveGuideNeedShowToFile(int value) { WriteFirstStartFlag("LiveTipsGuide", value); }
