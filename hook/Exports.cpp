// The 25 exported functions: the control side's access to the shared state.
#include <unistd.h>

#include <cstring>

#include "hook/GameSide.h"
#include "hook/Glint32.h"
#include "hook/Glint32Internal.h"
#include "hook/SharedBlock.h"
#include "platform/win/debug.h"
#include "platform/window/window.h"

using namespace glint;

namespace {

HOOK_SHARED_STATE* State() {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  return b ? &b->state : nullptr;
}

// Copies a terminated text of fewer than `capacity` units; false (field unchanged) for null or
// a longer text.
template <class Ch>
bool CopyText(Ch* field, size_t capacity, const Ch* text) {
  if (!text) return false;
  size_t n = 0;
  while (n < capacity && text[n]) ++n;
  if (n >= capacity) return false;
  std::memcpy(field, text, n * sizeof(Ch));
  std::memset(field + n, 0, (capacity - n) * sizeof(Ch));
  return true;
}

// Sizes and depth of the frame description to zero, as both install calls do.
void ClearFrameSizes(HOOK_SHARED_STATE* s) {
  platform::AutoLock lock(FrameLock());
  Store(s->BackBufInfo.nBackBufWidth, 0);
  Store(s->BackBufInfo.nBackBufHeight, 0);
  Store(s->BackBufInfo.nSrcWidth, 0);
  Store(s->BackBufInfo.nSrcHeight, 0);
  Store(s->BackBufInfo.nBpp, 0);
  Store(s->bBackBufInfoValid, 0);
}

}  // namespace

extern "C" {

BOOL WH_Install(HWND hGameWnd) {
  platform::DebugOutput("Enter %s\r\n", "WH_Install");
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return FALSE;
  HOOK_SHARED_STATE* s = &b->state;
  if (uint32_t h = Load(s->hHook)) {
    platform::DebugOutput("WH_Install: already installed. (0x%x)\r\n", h);
    return FALSE;
  }
  Store(s->hGameWnd, 0u);
  ClearFrameSizes(s);  // dwFormat keeps the previous game's value
  Store(s->nGameHookType, GAME_HOOK_NONE);
  __atomic_add_fetch(&b->dwInstallGeneration, 1u, __ATOMIC_ACQ_REL);
  DWORD pid = 0;
  DWORD tid = hGameWnd ? platform::GetWindowThreadProcessId(hGameWnd, &pid) : 0;
  platform::HHOOK hook = 0;
  if (tid) {
    hook = platform::SetWindowsHookEx(platform::WH_GETMESSAGE, &glint::GetMsgHookProc, nullptr, tid);
    if (!hook) platform::DebugOutput("WH_Install: %s\r\n", platform::GetLastHookError().c_str());
  }
  Store(s->hHook, hook);
  if (hook) {
    Store(s->hGameWnd, hGameWnd);
    RECT rc{};
    platform::GetClientRect(hGameWnd, &rc);
    platform::DebugOutput("WH_Install: hWnd=0x%x, rc = [%d, %d, %d, %d]\r\n", hGameWnd, rc.left, rc.top, rc.right, rc.bottom);
    // Fetching this message through the hook is what loads the library into the game.
    platform::PostMessage(hGameWnd, WM_HOOK_ATTACH, 0, 0);
  }
  platform::DebugOutput("WH_Install: hHookCBT=0x%x,ProcID=%d,HookProcID=%d,HookThreadId=%d\r\n", hook,
              static_cast<int>(getpid()), static_cast<int>(pid), static_cast<int>(tid));
  return hook != 0 ? TRUE : FALSE;
}

BOOL WH_Uninstall() {
  platform::DebugOutput("Enter %s\r\n", "WH_Uninstall");
  HOOK_SHARED_STATE* s = State();
  if (!s) return FALSE;
  uint32_t hook = Load(s->hHook);
  if (!hook) {
    platform::DebugOutput("WH_Uninstall: already uninstalled.\r\n");
    return FALSE;
  }
  if (platform::UnhookWindowsHookEx(hook)) {
    platform::DebugOutput("WH_Uninstall: hHookCBT=0%x,ProcID=%d\r\n", hook, static_cast<int>(getpid()));
    // Wakes the game's thread, which then unloads the library.
    platform::PostMessage(Load(s->hGameWnd), WM_HOOK_ATTACH, 0, 0);
  } else {
    platform::DebugOutput("WH_Uninstall FAIL\r\n");
  }
  Store(s->hHook, 0u);
  ResetCaptureAttempt();
  ClearFrameSizes(s);
  return TRUE;
}

BOOL WH_IsHook() {
  HOOK_SHARED_STATE* s = State();
  return s && Load(s->hHook) != 0 ? TRUE : FALSE;
}

BOOL IsHookFree() {
  HOOK_SHARED_STATE* s = State();
  return s ? Load(s->bHookFree) : FALSE;
}

void SetGameCaptureMode(int nMode) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->nGameCaptureMode, nMode);
}

int GetGameHookType() {
  HOOK_SHARED_STATE* s = State();
  return s ? Load(s->nGameHookType) : GAME_HOOK_NONE;
}

void SetGameHookType(int nType) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->nGameHookType, nType);
}

BOOL GetGameBackBufInfo(int* pBackBufWidth, int* pBackBufHeight, int* pSrcWidth, int* pSrcHeight, int* pBpp,
                        int* pFormat) {
  HOOK_SHARED_STATE* s = State();
  if (!s || !pBackBufWidth || !pBackBufHeight || !pSrcWidth || !pSrcHeight || !pBpp || !pFormat) return FALSE;
  platform::AutoLock lock(FrameLock());
  GAME_BACKBUF_INFO d{Load(s->BackBufInfo.nBackBufWidth), Load(s->BackBufInfo.nBackBufHeight),
                      Load(s->BackBufInfo.nSrcWidth),     Load(s->BackBufInfo.nSrcHeight),
                      Load(s->BackBufInfo.nBpp),          Load(s->BackBufInfo.dwFormat)};
  if (Load(s->bBackBufInfoValid) != 1 || !d.nBackBufWidth || !d.nBackBufHeight || !d.nBpp || !d.dwFormat) return FALSE;
  *pBackBufWidth = d.nBackBufWidth;
  *pBackBufHeight = d.nBackBufHeight;
  *pSrcWidth = d.nSrcWidth;
  *pSrcHeight = d.nSrcHeight;
  *pBpp = d.nBpp;
  *pFormat = d.dwFormat;
  return TRUE;
}

int GetShareMemoryUse() {
  HOOK_SHARED_STATE* s = State();
  return s ? Load(s->nShareMemoryUse) : -1;
}

void CaptureGameFrame(int bRequest) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->bCaptureFrame, bRequest);
}

void SetCurStatus(int nStatus) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->nCurStatus, nStatus);
}

BOOL SetLiveRecordType(int nType) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->nLiveRecordType, nType);
  return TRUE;
}

BOOL SetDisplayPause(int bPause) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->bDisplayPause, bPause);
  return TRUE;
}

BOOL DisplayStatus() {
  if (HOOK_SHARED_STATE* s = State()) Store(s->bDisplayStatus, Load(s->bDisplayStatus) ? 0 : 1);
  return TRUE;
}

BOOL PhotoSnat() {
  if (HOOK_SHARED_STATE* s = State()) Store(s->bPhotoSnat, 1);
  return TRUE;
}

BOOL SetPhotoDir(const WCHAR* pszDir) {
  HOOK_SHARED_STATE* s = State();
  return s && CopyText(s->szPhotoDir, 260, pszDir) ? TRUE : FALSE;
}

BOOL SetPhotoFmt(int nFmt) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->nPhotoFmt, nFmt);
  return TRUE;
}

BOOL UpdateUploadSpeed(double dKBps) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->dUploadSpeed, dKBps);
  return TRUE;
}

void EnableChat(int bEnable) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->bEnableChat, bEnable);
}

void SetRoomID(const WCHAR* pszRoomId) {
  if (HOOK_SHARED_STATE* s = State()) CopyText(s->szRoomID, 32, pszRoomId);
}

void SetRoomOnlineDomain(const char* pszDomain) {
  if (HOOK_SHARED_STATE* s = State()) CopyText(s->szRoomOnlineDomain, 32, pszDomain);
}

void SetRoomMsgDomain(const char* pszDomain) {
  if (HOOK_SHARED_STATE* s = State()) CopyText(s->szRoomMsgDomain, 32, pszDomain);
}

void SetAllItemDomain(const char* pszDomain) {
  if (HOOK_SHARED_STATE* s = State()) CopyText(s->szAllItemDomain, 32, pszDomain);
}

BOOL IsD3DFullScreen() {
  HOOK_SHARED_STATE* s = State();
  return s ? Load(s->bD3DFullScreen) : FALSE;
}

void ResetD3DFullScreenMode(int bFullScreen) {
  if (HOOK_SHARED_STATE* s = State()) Store(s->bD3DFullScreen, bFullScreen);
}

}  // extern "C"
