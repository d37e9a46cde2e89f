#include "app/ui/main/StartStopRules.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/win/module.h"
#include "platform/window/window.h"

namespace mainwnd {

std::u16string StartErrorText(int code) {
  switch (code) {
    case -4: return u"未检测到已选择的视频设备，请检查设备连接是否正常或重新设置。";
    case -5: return u"未检测到已选择的音频设备，请检查设备连接是否正常或重新设置。";
    case -6: return u"错误：扬声器被禁音！请检查音频输出（播放）设备已选择打开.";
    case -11: return u"错误：网络异常！";
    case -16: return u"错误：直播标题为空！";
    case -17: return u"错误：视频保存路径不存在！";
    case -18: return u"错误：截图保存路径不存在！";
    case -19: return u"错误：热键设置冲突！";
    case -38: return u"错误：所选音频设备暂不兼容，请在设置中更改音频设备！";
    case -40: return u"错误：音频输出（播放）设备格式不支持，请关闭多声道环绕音效输出";
    default: break;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", code);
  std::u16string text = u"错误：参数错误，错误码：";
  for (const char* p = digits; *p; ++p) text += static_cast<char16_t>(*p);
  return text + u"！";
}

std::u16string_view LiveSyncErrorText(int error) {
  if (error == -3) return u"您尚未开通直播房间，无法开启正式直播！";
  if (error == -2) return u"同步房间信息失败，请检查您的网络是否正常！";
  return u"同步房间信息失败！";
}

std::u16string_view TitleSyncErrorText(int error) {
  if (error == -3) return u"您尚未开通直播房间，无法同步修改房间标题信息！";
  if (error == -2) return u"同步修改房间标题信息失败，请检查您的网络是否正常！";
  return u"同步修改房间标题信息失败！";
}

namespace {
std::mutex g_folderLock;
std::string g_folder;
}  // namespace

std::string StartFilesFolder() {
  std::lock_guard<std::mutex> lock(g_folderLock);
  return g_folder.empty() ? platform::GetProgramFolder() : g_folder;
}

void SetStartFilesFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder = folder;
  if (!g_folder.empty() && g_folder.back() != '/') g_folder += '/';
}

BOOL CheckEncoderFiles(const std::string& programFolder, std::string* missing) {
  for (const char* name : kEncoderFiles) {
    std::error_code ec;
    if (!std::filesystem::exists(programFolder + name, ec)) {
      if (missing) *missing = name;
      return FALSE;
    }
  }
  if (missing) missing->clear();
  return TRUE;
}

HotKeyAction DecideHotKey(WPARAM index, const HotKeyState& s) {
  switch (index) {
    case 0:
    case 1:
      // Only in recording mode, and not while a dialog or a start of the window's own is open.
      return s.enabled && s.mode != 2 && !s.dialogOpen && !s.startBusy ? HotKeyAction::StartStop
                                                                          : HotKeyAction::None;
    case 3:
      return s.enabled ? HotKeyAction::GameStatus : HotKeyAction::None;
    case 4:
      // A key typed over another program (or over a dialog of ours) is not meant for the scene.
      return s.cursorOverOwnWindow ? HotKeyAction::RemoveLayer : HotKeyAction::None;
    case 5:
    case 6:
    case 7:
    case 8:
      return s.useArror && s.cursorOverOwnWindow ? HotKeyAction::MoveLayer : HotKeyAction::None;
    case 9:
      return s.chatExists ? HotKeyAction::ChatLock : HotKeyAction::None;
    default:
      return HotKeyAction::None;
  }
}

CursorProbe& GetCursorProbe() {
  static CursorProbe probe{
      [](POINT* pt) { return platform::GetCursorPos(pt); },
      [](POINT pt) -> HWND {
        for (HWND w : platform::GetTopLevelWindows()) {
          RECT r;
          if (!platform::IsWindowVisible(w) || platform::IsIconic(w) || !platform::GetWindowRect(w, &r)) continue;
          if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return w;
        }
        return 0;
      }};
  return probe;
}

}  // namespace mainwnd
