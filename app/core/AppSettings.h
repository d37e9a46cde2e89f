// The main program's settings files beside the program: OrvLive.cfg (video, saving, devices,
// hotkeys, mode, volumes, switches), userinfo.ini (account, machine id, tips, last live title,
// game, font and camera border) and FirstStart.ini (first-start and guide flags). Every call
// opens the file for one profile call per key; nothing is cached between calls. Numbers are
// written and read in the C locale whatever the user's locale.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/IOrvLiveAdmin.h"
#include "outside/brisk/KrString.h"

// Folder of the three files, ending with '/': the program folder unless set (tests).
std::string GetAppSettingsDir();
// Sets the folder (with or without its trailing '/'); empty: the program folder again.
void SetAppSettingsDir(const std::string& dir);

// Full path of OrvLive.cfg.
CKrStringW GetCfgFilePath();
CKrStringW GetUserInfoFilePath();
CKrStringW GetFirstStartFilePath();

// The recording folder used when none is set: "Quilsta视频/" inside the user's videos folder
// (its home folder when there is none), created when missing; ends with '/'.
CKrStringW GetDefaultSaveDir();
// Creates "Video/" and "Picture/" in the program folder (existing folders are fine).
void CreateMediaDirectories();

// ---- userinfo.ini ----
// [Info] Miv and GUID as text ("" when absent).
void GetUserInfo(CKrStringW& account, CKrStringW& guid);
void ReadTipsIndex(int* out);
void WriteTipsIndex(int index);
// [LiveTitle]; the readers change their argument only when the file holds a non-empty text.
void WriteLiveTitleName(const CKrStringW& title);
void WriteTebGameName(const CKrStringW& name);
void WriteLiveType(unsigned type);
void ReadLiveTitleName(CKrStringW& inOut);
void ReadTebGameName(CKrStringW& inOut);
void ReadLiveType(unsigned* out);
// [Game] GameName.
void WriteGameName(const CKrStringW& name);
void ReadGameName(CKrStringW& inOut);
// [Font]: text style, size, colour, bold, italic and underline of the record. The reader takes
// at most the first 29 characters of FontName into the 30-character style field.
void WriteFontInfo(const TEXTSOURCEINFO& info);
void ReadFontInfo(TEXTSOURCEINFO* out);
// [Camera]: border flag, colour and width of the record.
void WriteCameraBorder(const CAMERASOURCEINFO& info);
void ReadCameraBorder(CAMERASOURCEINFO* out);

// ---- FirstStart.ini [FirstStart] ----
// App: 1 on a first start (also when absent).
void ReadFirstStartApp(int* out);
void WriteFirstStartApp(int value);
// Any flag of the section (UserGuide, WndTipsGuide, RecordTipsGuide, LiveTipsGuide, SkinTip).
int ReadFirstStartFlag(const char* key, int def);
void WriteFirstStartFlag(const char* key, int value);

// ---- Numbers in text, C locale ----
// "%f" of the value: six decimals, '.' as the separator.
std::string FormatVolume(double value);
// A volume text as the settings read it: leading blanks and a sign, then a real number
// (a text without one is 0.0); the result clamped to 0.0..1.0 (not a number: 0.0).
double ParseVolume(const std::string& text);

// The settings model of the main window: the LIVERECORDSETTING handed to the engine, the
// [Parameter] options and the [Root] switches. The main window holds one and calls these on the
// user-interface thread.
class CAppSettings {
 public:
  CAppSettings();

  // The whole start-up load, in order: defaults (with the engine's proposed video setting),
  // AutoLogin (autoLogin is called at once when it is set), ServiceType, the volumes,
  // EnableChatWnd, EnablePreview (0 switches the engine's preview thread off), [Parameter]
  // with the device choice against the engine's lists, and the push of GLOBALSETTING.
  void LoadSettings(IOrvLiveAdmin* admin, const std::function<void()>& autoLogin = {});

  // Defaults of every field; the video setting comes from the engine when it has one.
  void SetDefaultParameter(IOrvLiveAdmin* admin);
  // The settings dialog's "default": SetDefaultParameter, but the devices, the video folder and
  // the [Root] switches keep their values (the volumes go back to 1.0).
  void RestoreDefaults(IOrvLiveAdmin* admin);
  // Basic video configuration: frame rate and resolution from DefnType and the mode (2 live,
  // any other recording), quality 1, capture mode 0; the bit-rate type is left as it is.
  void UpdateVideoSettingByDefn(int mode);
  // With VideoCfgType 1: UpdateVideoSettingByDefn and the whole GLOBALSETTING to the engine;
  // otherwise nothing.
  void ApplyBaseVideoSetting(IOrvLiveAdmin* admin, int mode);
  // [Parameter]: every key written in table order / read with the current field as default.
  void SaveConfigParameter() const;
  void ReadConfigParameter(IOrvLiveAdmin* admin);

  // The device names stored in [Parameter] (AudioDeviceName, VideoDeviceName; "" when absent).
  static void ReadSavedDeviceNames(std::u16string* audio, std::u16string* video);

  // [Root].
  void SaveServiceType(int mode) const;
  void ReadServiceType();
  void SaveVolume() const;
  void ReadVolume();
  void SaveAutoLogin() const;
  void ReadAutoLogin();
  void SaveEnableChatWnd() const;
  void ReadEnableChatWnd();
  void SaveEnablePreview() const;
  // Reads EnablePreview; 0 switches the engine's preview thread off (admin may be null).
  void ReadEnablePreview(IOrvLiveAdmin* admin);

  // userinfo.ini [Info].
  static void SaveUserAccount(DWORD account);
  static void SaveMachineGuid(const CKrStringW& guid);

  // FirstStart.ini guide flags (1 = still to be shown).
  static int GetUserGuideNeedShowFromFile();
  static void SetUserGuideNeedShowToFile(int value);
  static int GetWndGuideNeedShowFromFile();
  static void SetWndGuideNeedShowToFile(int value);
  static int GetRecordGuideNeedShowFromFile();
  static void SetRecordGuideNeedShowToFile(int value);
  static int GetLiveGuideNeedShowFromFile();
  static void SetLiveGuideNeedShowToFile(int value);

  // Basic definition of a resolution index: 0-1 → 0, 2-3 → 1, 4-5 → 2 (1 outside the table).
  static int DefnTypeOfResolution(int resolutionIndex);

  // The record every start passes to the engine (GlobalSetting and Volume are kept here).
  LIVERECORDSETTING m_LiveRecordSetting;
  // [Parameter] options.
  int m_nConfigTab = 1;
  int m_nVideoCfgType = 1;
  int m_nDefnType = 0;
  int m_nAreoDisable = 0;
  int m_nUseArror = 0;
  // [Root].
  int m_nServiceType = 1;  // 2 live, any other value record
  BOOL m_bAutoLogin = FALSE;
  BOOL m_bEnableChatWnd = TRUE;
  BOOL m_bEnablePreview = TRUE;

  GLOBALSETTING& Global() { return m_LiveRecordSetting.GlobalSetting; }
  const GLOBALSETTING& Global() const { return m_LiveRecordSetting.GlobalSetting; }
  VOLUME& Volume() { return m_LiveRecordSetting.Volume; }
  const VOLUME& Volume() const { return m_LiveRecordSetting.Volume; }
};
