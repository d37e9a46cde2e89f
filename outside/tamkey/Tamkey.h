// libTamkey.so: global hotkeys, also while a game has the focus. Keys are watched through
// XInput2 raw key events on the root window (never a key grab: the focused window still gets
// every key). A pressed hotkey posts WM_MAINWND_HOTKEY (2025) with its index as WPARAM to the
// message window (an X11 window or an in-process surface). One message per press; auto-repeat
// is ignored.
//
// Hotkey values: virtual-key code in the low 16 bits, modifier flags (TAMKEY_MOD_*) in the high
// 16 bits, 0 = none.
#pragma once
#include "platform/win/types.h"

// Indexes sent as WPARAM.
enum {
  TAMKEY_INDEX_START = 0,       // StartStopKey while the game is not live
  TAMKEY_INDEX_STOP = 1,        // StartStopKey while the game is live
  TAMKEY_INDEX_SNAT = 2,        // SnatKey
  TAMKEY_INDEX_STATUS = 3,      // StatusKey
  TAMKEY_INDEX_REMOVE = 4,      // Delete: remove the layer under the cursor
  TAMKEY_INDEX_UP = 5,          // arrow keys: move the layer under the cursor
  TAMKEY_INDEX_DOWN = 6,
  TAMKEY_INDEX_LEFT = 7,
  TAMKEY_INDEX_RIGHT = 8,
  TAMKEY_INDEX_CHATLOCK = 9,    // F10: lock or unlock the desktop chat window
};

// Modifier flags in the high 16 bits of a hotkey value (those of the hotkey box).
enum {
  TAMKEY_MOD_SHIFT = 0x01,
  TAMKEY_MOD_CONTROL = 0x02,
  TAMKEY_MOD_ALT = 0x04,
};

extern "C" {
// Starts watching the keyboard (nReserved is 0). TRUE when the watch runs; a second call keeps
// the running one.
ORV_EXPORT BOOL InstallHook(int nReserved);
// Stops watching; the watcher thread has ended when it returns.
ORV_EXPORT BOOL UninstallHook();
// The window that receives the hotkey messages (0: none).
ORV_EXPORT void SetMsgWnd(HWND hMsgWnd);
// The three configurable hotkeys, in this order.
ORV_EXPORT void SetKeyCode(int nStartStopKey, int nSnatKey, int nStatusKey);
// Whether the captured game is live: the start/stop key then sends index 1 instead of 0.
ORV_EXPORT void SetGameLiveStatus(BOOL bLive);
// The game's process and main window, as the engine last found them.
ORV_EXPORT void SetGameProcessIDAndMainWnd(DWORD dwProcessId, HWND hMainWnd);
}
