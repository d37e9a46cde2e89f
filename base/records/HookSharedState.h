// The hook library's cross-process state: one block shared by every process that loads the
// library (the engine's control side and the game side).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

// Frame description of the current frame memory.
struct GAME_BACKBUF_INFO {
  int32_t nBackBufWidth;
  int32_t nBackBufHeight;
  int32_t nSrcWidth;
  int32_t nSrcHeight;
  int32_t nBpp;
  int32_t dwFormat;
};
static_assert(sizeof(GAME_BACKBUF_INFO) == 24);

#pragma pack(push, 4)
struct HOOK_SHARED_STATE {
  uint32_t hHook;
  uint32_t hGameWnd;
  int32_t nLiveRecordType;
  int32_t bPhotoSnat;
  double dUploadSpeed;
  int32_t bDisplayStatus;
  int32_t bDisplayPause;
  int32_t nPhotoFmt;
  int32_t nGameHookType;
  char16_t szPhotoDir[260];
  GAME_BACKBUF_INFO BackBufInfo;
  int32_t nShareMemoryUse;
  int32_t nGameCaptureMode;
  int32_t nCurStatus;
  int32_t bCaptureFrame;
  int32_t bBackBufInfoValid;
  int32_t bHookFree;
  int32_t bEnableChat;
  int32_t bD3DFullScreen;
  char16_t szRoomID[32];
  char szRoomOnlineDomain[32];
  char szRoomMsgDomain[32];
  char szAllItemDomain[32];
};
#pragma pack(pop)

static_assert(sizeof(HOOK_SHARED_STATE) == 776);
static_assert(offsetof(HOOK_SHARED_STATE, hHook) == 0x000);
static_assert(offsetof(HOOK_SHARED_STATE, hGameWnd) == 0x004);
static_assert(offsetof(HOOK_SHARED_STATE, nLiveRecordType) == 0x008);
static_assert(offsetof(HOOK_SHARED_STATE, bPhotoSnat) == 0x00C);
static_assert(offsetof(HOOK_SHARED_STATE, dUploadSpeed) == 0x010);
static_assert(offsetof(HOOK_SHARED_STATE, bDisplayStatus) == 0x018);
static_assert(offsetof(HOOK_SHARED_STATE, bDisplayPause) == 0x01C);
static_assert(offsetof(HOOK_SHARED_STATE, nPhotoFmt) == 0x020);
static_assert(offsetof(HOOK_SHARED_STATE, nGameHookType) == 0x024);
static_assert(offsetof(HOOK_SHARED_STATE, szPhotoDir) == 0x028);
static_assert(offsetof(HOOK_SHARED_STATE, BackBufInfo) == 0x230);
static_assert(offsetof(HOOK_SHARED_STATE, nShareMemoryUse) == 0x248);
static_assert(offsetof(HOOK_SHARED_STATE, nGameCaptureMode) == 0x24C);
static_assert(offsetof(HOOK_SHARED_STATE, nCurStatus) == 0x250);
static_assert(offsetof(HOOK_SHARED_STATE, bCaptureFrame) == 0x254);
static_assert(offsetof(HOOK_SHARED_STATE, bBackBufInfoValid) == 0x258);
static_assert(offsetof(HOOK_SHARED_STATE, bHookFree) == 0x25C);
static_assert(offsetof(HOOK_SHARED_STATE, bEnableChat) == 0x260);
static_assert(offsetof(HOOK_SHARED_STATE, bD3DFullScreen) == 0x264);
static_assert(offsetof(HOOK_SHARED_STATE, szRoomID) == 0x268);
static_assert(offsetof(HOOK_SHARED_STATE, szRoomOnlineDomain) == 0x2A8);
static_assert(offsetof(HOOK_SHARED_STATE, szRoomMsgDomain) == 0x2C8);
static_assert(offsetof(HOOK_SHARED_STATE, szAllItemDomain) == 0x2E8);

// Values of nGameHookType.
constexpr int32_t GAME_HOOK_NONE = -1;
constexpr int32_t GAME_HOOK_GDI = 0;
constexpr int32_t GAME_HOOK_DX9 = 1;

// The whole shared block: the state, then what this port adds after it (the state keeps its
// layout to the byte).
struct GLINT_SHARED_BLOCK {
  HOOK_SHARED_STATE state;
  uint32_t dwMagic;
  // Process that owns the current capture (published the current frame description); 0 none.
  int32_t nCaptureOwnerPid;
  // Counted up by every WH_Install: a game side that still runs its capture republishes its
  // frame description when it sees a new value.
  uint32_t dwInstallGeneration;
  uint32_t dwReserved;
};

namespace glint {

constexpr uint32_t kSharedBlockMagic = 0x47544E4Cu;  // "GLNT"

// The block of this process (mapped when the library loads; nullptr when that failed).
GLINT_SHARED_BLOCK* SharedBlock();

}  // namespace glint
