// Exports of the hook library libGlint32.so (plain C functions). The engine links them; in a
// game the library is loaded by the message hook that WH_Install sets.
#pragma once
#include "platform/win/types.h"

// Posted to the game window by WH_Install and WH_Uninstall (both parameters 0).
constexpr UINT WM_HOOK_ATTACH = 0x0400 + 123;

extern "C" {
ORV_EXPORT BOOL WH_Install(HWND hGameWnd);
ORV_EXPORT BOOL WH_Uninstall();
ORV_EXPORT BOOL WH_IsHook();
ORV_EXPORT BOOL IsHookFree();
ORV_EXPORT void SetGameCaptureMode(int nMode);
ORV_EXPORT int GetGameHookType();
ORV_EXPORT void SetGameHookType(int nType);
ORV_EXPORT BOOL GetGameBackBufInfo(int* pBackBufWidth, int* pBackBufHeight, int* pSrcWidth, int* pSrcHeight,
                                   int* pBpp, int* pFormat);
ORV_EXPORT int GetShareMemoryUse();
ORV_EXPORT void CaptureGameFrame(int bRequest);
ORV_EXPORT void SetCurStatus(int nStatus);
ORV_EXPORT BOOL SetLiveRecordType(int nType);
ORV_EXPORT BOOL SetDisplayPause(int bPause);
ORV_EXPORT BOOL DisplayStatus();
ORV_EXPORT BOOL PhotoSnat();
ORV_EXPORT BOOL SetPhotoDir(const WCHAR* pszDir);
ORV_EXPORT BOOL SetPhotoFmt(int nFmt);
ORV_EXPORT BOOL UpdateUploadSpeed(double dKBps);
ORV_EXPORT void EnableChat(int bEnable);
ORV_EXPORT void SetRoomID(const WCHAR* pszRoomId);
ORV_EXPORT void SetRoomOnlineDomain(const char* pszDomain);
ORV_EXPORT void SetRoomMsgDomain(const char* pszDomain);
ORV_EXPORT void SetAllItemDomain(const char* pszDomain);
ORV_EXPORT BOOL IsD3DFullScreen();
ORV_EXPORT void ResetD3DFullScreenMode(int bFullScreen);
}
