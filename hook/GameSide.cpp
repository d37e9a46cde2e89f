#include "hook/GameSide.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "hook/DX9Capture.h"
#include "hook/GDICapture.h"
#include "hook/Glint32Internal.h"
#include "hook/SharedBlock.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"

namespace glint {

namespace {

// Executables whose interface Direct3D 9 capture cannot follow: window capture only
// (lower-case names; configuration of the deployment).
const char* const kWindowCaptureOnly[] = {"gameclient.exe"};

struct ProcessData {
  platform::CriticalSection frameLock;
  const platform::HostWindowLayer* host = nullptr;
  bool attempted = false;                // this process made its capture attempt
  uint32_t attemptGeneration = 0;        // install generation of that attempt
  uint32_t publishedGeneration = 0;      // install generation of the last publication
  std::string exeName;
  void* module = nullptr;
};

// Order matters: the data outlives the capture object, which outlives the lifetime guard.
ProcessData g_data;
CGDICapture g_gdiCapture;
CDX9Capture g_dx9Capture;

bool AttachDirect3D9Capture() { return g_dx9Capture.Attach(g_data.host) == 1; }
bool DetachDirect3D9Capture() {
  if (!g_dx9Capture.IsActive()) return false;
  g_dx9Capture.Detach();
  return true;
}

std::string LowerExeName() {
  std::string path = platform::GetExecutablePath();
  size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

}  // namespace

platform::CriticalSection& FrameLock() { return g_data.frameLock; }
const platform::HostWindowLayer* HostLayer() { return g_data.host; }
const std::string& ProcessExeName() { return g_data.exeName; }
CGDICapture& GdiCapture() { return g_gdiCapture; }
CDX9Capture& Dx9Capture() { return g_dx9Capture; }

bool IsWindowCaptureOnly(const std::string& exeName) {
  for (const char* n : kWindowCaptureOnly)
    if (exeName == n) return true;
  return false;
}

bool AttemptToHookSomething() {
  platform::DebugOutput("AttemptToHookSomething!\r\n");
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return false;
  if (Load(b->state.nGameCaptureMode) != 1 && !IsWindowCaptureOnly(g_data.exeName)) {
    if (AttachDirect3D9Capture()) {
      platform::DebugOutput("Successful to hook by DX9!\r\n");
      return true;
    }
  }
  if (g_gdiCapture.IsAttached()) {  // still attached from an earlier install: describe again
    g_gdiCapture.Republish();
    return true;
  }
  if (g_gdiCapture.Attach(g_data.host)) {
    platform::DebugOutput("Successful to hook by GDI!\r\n");
    return true;
  }
  return false;
}

void PublishFrameDescription(const GAME_BACKBUF_INFO& info, int32_t hookType) {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return;
  platform::AutoLock lock(g_data.frameLock);
  HOOK_SHARED_STATE& s = b->state;
  Store(s.BackBufInfo.nBackBufWidth, info.nBackBufWidth);
  Store(s.BackBufInfo.nBackBufHeight, info.nBackBufHeight);
  Store(s.BackBufInfo.nSrcWidth, info.nSrcWidth);
  Store(s.BackBufInfo.nSrcHeight, info.nSrcHeight);
  Store(s.BackBufInfo.nBpp, info.nBpp);
  Store(s.BackBufInfo.dwFormat, info.dwFormat);
  Store(s.nGameHookType, hookType);
  Store(b->nCaptureOwnerPid, static_cast<int32_t>(getpid()));
  g_data.publishedGeneration = Load(b->dwInstallGeneration);
  Store(s.bBackBufInfoValid, 1);
}

bool OwnsCapture() {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  return b && Load(b->nCaptureOwnerPid) == static_cast<int32_t>(getpid());
}

void ClearFrameDescriptionIfOwner() {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return;
  platform::AutoLock lock(g_data.frameLock);
  if (Load(b->nCaptureOwnerPid) != static_cast<int32_t>(getpid())) return;
  HOOK_SHARED_STATE& s = b->state;
  Store(s.bBackBufInfoValid, 0);
  Store(s.BackBufInfo.nBackBufWidth, 0);
  Store(s.BackBufInfo.nBackBufHeight, 0);
  Store(s.BackBufInfo.nSrcWidth, 0);
  Store(s.BackBufInfo.nSrcHeight, 0);
  Store(s.BackBufInfo.nBpp, 0);
  Store(s.BackBufInfo.dwFormat, 0);
  Store(s.nGameHookType, GAME_HOOK_NONE);
  Store(s.nShareMemoryUse, -1);
  Store(s.bD3DFullScreen, 0);
  Store(b->nCaptureOwnerPid, 0);
}

bool InstallGenerationChanged() {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  return b && Load(b->dwInstallGeneration) != g_data.publishedGeneration;
}

void ResetCaptureAttempt() { g_data.attempted = false; }

void ProcessAttach() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ProcessAttach), &info)) g_data.module = info.dli_fbase;
  g_data.exeName = LowerExeName();
  GLINT_SHARED_BLOCK* b = MapSharedBlock(SharedBlockName());
  platform::DebugOutput("Graph hook attach, ProcID=%d!\r\n", static_cast<int>(getpid()));
  if (b) Store(b->state.bHookFree, 0);
}

void ProcessDetach() {
  platform::DebugOutput("Graph hook detach, ProcID=%d!\r\n", static_cast<int>(getpid()));
  // Decided by what this process attached, not by the shared hook type: a late unload in an
  // old game must not tear down the capture of a new one.
  if (g_gdiCapture.IsAttached()) {
    g_gdiCapture.Detach();
    platform::DebugOutput("Free gdi catpture...\r\n");
  } else if (DetachDirect3D9Capture()) {
    platform::DebugOutput("Free dx9 catpture...\r\n");
  }
  if (GLINT_SHARED_BLOCK* b = SharedBlock()) Store(b->state.bHookFree, 1);
  UnmapSharedBlock();
}

LRESULT GetMsgHookProc(int code, WPARAM wParam, LPARAM lParam) {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (code >= 0 && lParam && b) {
    if (!g_data.host) g_data.host = platform::GetHostWindowLayer(lParam);
    const auto* msg = reinterpret_cast<const platform::MSG*>(lParam);
    if (msg->hwnd != 0 && msg->hwnd == Load(b->state.hGameWnd)) {
      uint32_t gen = Load(b->dwInstallGeneration);
      // A new install while the library stayed loaded: this process may attempt again.
      if (g_data.attempted && gen != g_data.attemptGeneration) g_data.attempted = false;
      if (!g_data.attempted) {
        g_data.attempted = true;
        g_data.attemptGeneration = gen;
        AttemptToHookSomething();
      }
    }
  }
  return platform::CallNextHookEx(b ? Load(b->state.hHook) : 0, code, wParam, lParam);
}

namespace {

// Library load and unload of this process (defined last: runs after the objects above exist
// and before they go).
struct LibraryLifetime {
  LibraryLifetime() { ProcessAttach(); }
  ~LibraryLifetime() { ProcessDetach(); }
} g_lifetime;

}  // namespace

HWND FindGameWindow(const platform::HostWindowLayer* host) {
  const DWORD self = static_cast<DWORD>(getpid());
  for (HWND hwnd : host->GetTopLevelWindows()) {
    DWORD pid = 0;
    host->GetWindowThreadProcessId(hwnd, &pid);
    if (pid != self || !host->IsWindowVisible(hwnd) || host->GetParent(hwnd) != 0) continue;
    RECT rc{};
    if (!host->GetClientRect(hwnd, &rc)) continue;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (h > 400 && w > 300) {
      platform::DebugOutput("Hook window: handle = 0x%08x, width = %d, height = %d\r\n", hwnd, w, h);
      return hwnd;
    }
  }
  return 0;
}

}  // namespace glint
