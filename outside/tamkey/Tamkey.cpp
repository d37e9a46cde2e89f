// Global hotkeys: the key watcher of the window layer reports each press once; a press that
// matches a hotkey posts WM_MAINWND_HOTKEY with the hotkey's index to the message window.
#include "outside/tamkey/Tamkey.h"

#include <atomic>
#include <mutex>

#include "platform/window/keys.h"
#include "platform/window/window.h"

namespace {

constexpr UINT kHotKeyMessage = 2025;

std::mutex g_lock;  // install and uninstall
platform::GlobalKeyWatcher g_watcher;
std::atomic<HWND> g_hMsgWnd{0};
std::atomic<int> g_nStartStopKey{0};
std::atomic<int> g_nSnatKey{0};
std::atomic<int> g_nStatusKey{0};
std::atomic<BOOL> g_bGameLive{FALSE};
std::atomic<DWORD> g_dwGameProcessId{0};
std::atomic<HWND> g_hGameWnd{0};

// The index of a press, or -1. The configurable keys come first; the fixed keys act without
// modifiers only.
int HotKeyIndex(UINT vk, UINT modifiers) {
  const int pressed = platform::MakeHotKey(vk, modifiers);
  const int startStop = g_nStartStopKey.load();
  if (startStop != 0 && startStop == pressed) return g_bGameLive.load() ? TAMKEY_INDEX_STOP : TAMKEY_INDEX_START;
  const int snat = g_nSnatKey.load();
  if (snat != 0 && snat == pressed) return TAMKEY_INDEX_SNAT;
  const int status = g_nStatusKey.load();
  if (status != 0 && status == pressed) return TAMKEY_INDEX_STATUS;
  if (modifiers != 0) return -1;
  switch (vk) {
    case platform::VK_DELETE: return TAMKEY_INDEX_REMOVE;
    case platform::VK_UP: return TAMKEY_INDEX_UP;
    case platform::VK_DOWN: return TAMKEY_INDEX_DOWN;
    case platform::VK_LEFT: return TAMKEY_INDEX_LEFT;
    case platform::VK_RIGHT: return TAMKEY_INDEX_RIGHT;
    case platform::VK_F10: return TAMKEY_INDEX_CHATLOCK;
    default: return -1;
  }
}

void OnKeyPress(UINT vk, UINT modifiers) {
  const int index = HotKeyIndex(vk, modifiers);
  const HWND target = g_hMsgWnd.load();
  if (index < 0 || target == 0) return;
  platform::PostMessage(target, kHotKeyMessage, static_cast<WPARAM>(index), 0);
}

}  // namespace

extern "C" {

BOOL InstallHook(int nReserved) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_watcher.Running()) return TRUE;
  return g_watcher.Start(OnKeyPress) ? TRUE : FALSE;
}

BOOL UninstallHook() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_watcher.Stop();
  return TRUE;
}

void SetMsgWnd(HWND hMsgWnd) { g_hMsgWnd = hMsgWnd; }

void SetKeyCode(int nStartStopKey, int nSnatKey, int nStatusKey) {
  g_nStartStopKey = nStartStopKey;
  g_nSnatKey = nSnatKey;
  g_nStatusKey = nStatusKey;
}

void SetGameLiveStatus(BOOL bLive) { g_bGameLive = bLive ? TRUE : FALSE; }

void SetGameProcessIDAndMainWnd(DWORD dwProcessId, HWND hMainWnd) {
  g_dwGameProcessId = dwProcessId;
  g_hGameWnd = hMainWnd;
}

}  // extern "C"
