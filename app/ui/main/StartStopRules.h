// The decisions of the main window's start/stop flow and hotkeys that need no window: the texts
// of a refused start, the encoder's files, and what a hotkey does in the window's present state.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace mainwnd {

inline constexpr std::u16string_view kErrorTitle = u"错误";
inline constexpr std::u16string_view kHintTitle = u"提示";
inline constexpr std::u16string_view kStartRecordText = u"开始录制";
inline constexpr std::u16string_view kStopRecordText = u"停止录制";
inline constexpr std::u16string_view kStartLiveText = u"开始直播";
inline constexpr std::u16string_view kStopLiveText = u"停止直播";
inline constexpr std::u16string_view kNetworkNotReadyText = u"正在初始化网络，请稍后再试。";
inline constexpr std::u16string_view kMissingFilesText = u"错误：文件缺失，请重新下载安装Quilsta.";
inline constexpr std::u16string_view kTitleChangeNotLiveText = u"请在正式直播开启后进行修改.";

// The text of an engine refusal (InitLiveRecord's result, or Start's); code is not 0.
std::u16string StartErrorText(int code);
// The text of a refused platform start of a normal broadcast, by the request's error code.
std::u16string_view LiveSyncErrorText(int error);
// The text of a refused title change, by the request's error code.
std::u16string_view TitleSyncErrorText(int error);

// The files an encoder start needs, relative to the program folder, in check order.
inline constexpr std::array<const char*, 6> kEncoderFiles = {
    "Res/480-640.tc", "Res/800-960.tc", "Res/1280-1920.tc", "Res/Kelvaro1080p.tc", "MivLiveCodec.ini", "OrvEncoder"};
// TRUE when every file exists in programFolder (ending with '/'); else FALSE with the first
// missing one in *missing. Only existence counts: nothing is opened.
BOOL CheckEncoderFiles(const std::string& programFolder, std::string* missing = nullptr);

// The folder of the encoder's files and of MivLiveCodec.ini, ending with '/': the program
// folder unless set (tests set their own; empty goes back to the program folder).
std::string StartFilesFolder();
void SetStartFilesFolder(const std::string& folder);

// ---- hotkeys (message 2025) ----
enum class HotKeyAction { None, StartStop, GameStatus, RemoveLayer, MoveLayer, ChatLock };

struct HotKeyState {
  int mode = 1;                 // 2 live, else recording
  BOOL enabled = TRUE;          // off while the hotkey settings page is shown
  BOOL useArror = FALSE;        // the arrow keys move layers
  BOOL chatExists = FALSE;      // the desktop chat window exists
  BOOL dialogOpen = FALSE;      // a dialog is open over the main window
  BOOL startBusy = FALSE;       // a start or stop is under way (platform calls on a worker)
  BOOL cursorOverOwnWindow = FALSE;  // the top-level window under the cursor is the main window or a layer
};

HotKeyAction DecideHotKey(WPARAM index, const HotKeyState& state);

// Where the cursor is and which top-level window of the screen is under it (topmost visible,
// not minimised; 0 when none). The X server's unless set (tests set their own).
struct CursorProbe {
  std::function<BOOL(POINT*)> cursorPos;
  std::function<HWND(POINT)> topLevelAt;
};
CursorProbe& GetCursorProbe();

}  // namespace mainwnd
