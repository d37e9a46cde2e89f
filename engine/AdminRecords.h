// The records that cross IOrvLiveAdmin between the main program and the engine, and the index
// tables that give their small numbers a meaning. Plain structures of fixed-size fields; text
// is UTF-16 with a terminating 0 (the array size counts the terminator).
#pragma once
#include <cstddef>

#include "platform/win/types.h"

// ---- Index tables ----

constexpr int kFrameRateCount = 5;
constexpr int kFrameRates[kFrameRateCount] = {10, 15, 20, 25, 30};
constexpr int kFallbackFrameRate = 15;

struct ResolutionSize {
  int nWidth;
  int nHeight;
};
constexpr int kResolutionCount = 6;
constexpr ResolutionSize kResolutions[kResolutionCount] = {
    {480, 270}, {640, 360}, {800, 450}, {960, 540}, {1280, 720}, {1920, 1080}};
constexpr ResolutionSize kFallbackResolution = {800, 450};

constexpr bool IsFrameRateIndex(int index) { return index >= 0 && index < kFrameRateCount; }
constexpr bool IsResolutionIndex(int index) { return index >= 0 && index < kResolutionCount; }
// Frames per second of a frame-rate index; 15 outside the table.
constexpr int FrameRateOfIndex(int index) { return IsFrameRateIndex(index) ? kFrameRates[index] : kFallbackFrameRate; }
// Size of a resolution index; 800 x 450 outside the table.
constexpr ResolutionSize ResolutionOfIndex(int index) {
  return IsResolutionIndex(index) ? kResolutions[index] : kFallbackResolution;
}

// Layer type numbers of the engine's layer list.
enum {
  LAYER_GAME = 1,
  LAYER_REGION = 2,
  LAYER_VIDEO = 3,
  LAYER_TEXT = 4,
  LAYER_PICTURE = 5,
  LAYER_CAMERA = 6,
  LAYER_MOBILEGAME = 7,  // reserved: no operation adds it
};

// Capture device kinds (CAPTUREDEVICEINFO::bValid).
enum {
  CAPTURE_DEVICE_NONE = 0,
  CAPTURE_DEVICE_VIDEO = 1,
  CAPTURE_DEVICE_AUDIO = 2,
};

// dwOSVersion of HARDWAREINFO.
enum {
  OSVERSION_UNKNOWN = 0,
  OSVERSION_XP = 1,
  OSVERSION_VISTA = 2,
  OSVERSION_WIN7 = 3,
  OSVERSION_WIN8 = 4,
  OSVERSION_WIN81 = 5,
};

// The hotkey message to the message window; WPARAM is the hotkey index.
constexpr UINT WM_MAINWND_HOTKEY = 2025;

// ---- Settings ----

struct VIDEOSETTINGINFO {
  int FrameRate;      // frame-rate index 0 to 4
  int Resolution;     // resolution index 0 to 5
  int Quality;        // 0 to 2
  int CaptureMode;    // 0 in-game hook (window capture as fall-back), 1 window capture only
  int BitrateUpType;  // 0 to 2
};

struct SAVESETTING {
  int VideoSaveFormat;  // 0 FLV, 1 MP4
  WCHAR VideoSavePath[512];
  int ImageSaveFormat;  // 0 JPEG, 1 PNG, 2 BMP
  WCHAR ImageSavePath[512];
  BOOL GameFullFill;  // 1 fill the game layer, 0 keep the game's aspect ratio
};

// Hotkey values: virtual-key code in the low 16 bits, modifiers in the high 16 bits; 0 none.
struct HOTKEYSETTING {
  int StartStopKey;
  int SnatKey;
  int StatusKey;
};

struct CAPTUREDEVICEINFO {
  int bValid;  // CAPTURE_DEVICE_*
  WCHAR szFriendlyName[256];
  WCHAR szDisplayName[512];
  GUID clsid;
};

struct DEVICESETTING {
  CAPTUREDEVICEINFO Microphone;  // empty friendly name: none
  CAPTUREDEVICEINFO Camera;
};

struct GLOBALSETTING {
  VIDEOSETTINGINFO VideoSetting;
  SAVESETTING SaveSetting;
  HOTKEYSETTING HotKeySetting;
  DEVICESETTING DeviceSetting;
};

struct USERINFO {
  WCHAR szMiv[30];  // account number, decimal
  DWORD StreamID;
};

struct LIVERECORDINFO {
  int LiveRecordType;   // 0 live, 1 record only, 2 live and record
  int LiveReleaseType;  // 0 test broadcast, 1 normal broadcast
  WCHAR LiveTitle[512];
};

struct VOLUME {
  double BgAudioVolume;
  double MicorphoneVolume;
};

struct LIVERECORDSETTING {
  USERINFO UserInfo;
  GLOBALSETTING GlobalSetting;
  LIVERECORDINFO LiveRecordInfo;
  VOLUME Volume;
};

// ---- Discovery ----

constexpr int kMaxCaptureDevices = 30;

struct CAPTUREDEVICELIST {
  int nAudioCount;
  CAPTUREDEVICEINFO AudioDevice[kMaxCaptureDevices];
  int nVideoCount;
  CAPTUREDEVICEINFO VideoDevice[kMaxCaptureDevices];
};

struct HARDWAREINFO {
  WCHAR szCPUName[256];
  DWORD dwMaxClockSpeed;  // MHz
  DWORD dwNumberOfCores;
  DWORD dwNumberOfLogicalProcessors;
  DWORD dwMemorySize;  // MiB
  WCHAR szVideoAdapter[256];
  DWORD dwOSVersion;  // OSVERSION_*
  DWORD dwAddressWidth;
  DWORD dwScreenWidth;
  DWORD dwScreenHeight;
};

constexpr int kMaxGameExeNames = 10;
constexpr int kMaxGameListEntries = 100;

struct GAMEINFO {
  WCHAR szGameName[30];
  WCHAR szShortName[30];
  int nExeCount;
  WCHAR szExeName[kMaxGameExeNames][50];
  BOOL bGameSkin;
};

struct GAMELIST {
  int nCount;
  GAMEINFO GameInfo[kMaxGameListEntries];
};

struct SERVERSPEEDINFO {
  WCHAR szServerIP[30];  // dotted IPv4
  DWORD dwSpeed;         // KB/s, 0 when no server answered
};

// ---- Scene ----

struct SOURCEMANAGERPARAM {
  HWND hBgWnd;   // preview window
  HWND hMsgWnd;  // receives WM_MAINWND_HOTKEY
};

// Called by the game layer with 1 when the game runs, 0 when it has gone.
typedef int (*PFNGAMESTATUSCALLBACK)(int nStatus);

struct GAMESOURCEINFO {
  HWND hBgWnd;
  HWND hLayerWnd;
  WCHAR szGameName[30];
  PFNGAMESTATUSCALLBACK pfnCallback;
};

struct REGIONSOURCEINFO {
  HWND hBgWnd;
  HWND hLayerWnd;
  int left;
  int top;
  int right;
  int bottom;
  HWND hWnd;  // window to capture instead of the rectangle, 0 for none
};

struct VIDEOSOURCEINFO {
  HWND hBgWnd;
  HWND hLayerWnd;
  WCHAR szFileName[512];
  double fAlpha;  // 0.0 opaque to 1.0 invisible
};

struct TEXTSOURCEINFO {
  HWND hBgWnd;
  HWND hLayerWnd;
  WCHAR szText[512];
  WCHAR szTextStyle[30];  // font face
  DWORD dwTextSize;
  DWORD dwTextColor;  // COLORREF
  BOOL bBold;
  BOOL bItalic;
  BOOL bUnderline;
  BOOL bStay;
  DWORD dwStayTime;  // seconds
};

struct PICTURESOURCEINFO {
  HWND hBgWnd;
  HWND hLayerWnd;
  WCHAR szPictureFile[512];
  double fAlpha;
};

struct CAMERASOURCEINFO {
  HWND hBgWnd;
  HWND hLayerWnd;
  CAPTUREDEVICEINFO Device;
  double fAlpha;
  BOOL bBorder;
  DWORD dwBorderColor;  // COLORREF
  int nBorderWidth;
};

// The main program and the engine share these layouts.
static_assert(sizeof(CAPTUREDEVICEINFO) == 1556);
static_assert(offsetof(CAPTUREDEVICEINFO, szDisplayName) == 516);
static_assert(offsetof(CAPTUREDEVICEINFO, clsid) == 1540);
static_assert(sizeof(CAPTUREDEVICELIST) == 8 + 2 * 30 * 1556);
static_assert(sizeof(GAMEINFO) == 1128);
static_assert(offsetof(GAMEINFO, nExeCount) == 120);
static_assert(offsetof(GAMEINFO, szExeName) == 124);
static_assert(offsetof(GAMEINFO, bGameSkin) == 1124);
static_assert(sizeof(GAMELIST) == 4 + 100 * 1128);
static_assert(sizeof(HARDWAREINFO) == 1056);
static_assert(offsetof(HARDWAREINFO, szVideoAdapter) == 528);
static_assert(offsetof(HARDWAREINFO, dwOSVersion) == 1040);
static_assert(sizeof(VIDEOSETTINGINFO) == 20);
static_assert(sizeof(SAVESETTING) == 2060);
static_assert(sizeof(HOTKEYSETTING) == 12);
static_assert(sizeof(DEVICESETTING) == 3112);
static_assert(sizeof(GLOBALSETTING) == 5204);
static_assert(offsetof(GLOBALSETTING, SaveSetting) == 20);
static_assert(offsetof(GLOBALSETTING, HotKeySetting) == 2080);
static_assert(offsetof(GLOBALSETTING, DeviceSetting) == 2092);
static_assert(sizeof(SERVERSPEEDINFO) == 64);
static_assert(sizeof(USERINFO) == 64);
static_assert(sizeof(LIVERECORDINFO) == 1032);
static_assert(offsetof(LIVERECORDSETTING, GlobalSetting) == 64);
static_assert(offsetof(LIVERECORDSETTING, LiveRecordInfo) == 5268);
static_assert(offsetof(LIVERECORDSETTING, Volume) == 6304);
