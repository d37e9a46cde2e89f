// Per-process side of the hook library: what this process attached, its frame lock, and the
// window layer of the process that loaded the library through the message hook.
#pragma once
#include <string>

#include "base/records/HookSharedState.h"
#include "platform/win/sync.h"
#include "platform/window/host.h"

namespace glint {

// Frame lock of this process: the frame description and the frame copy are one step.
platform::CriticalSection& FrameLock();

// The loading process's window layer (set by the hook procedure; nullptr in a process where
// no hook ran, such as the engine's).
const platform::HostWindowLayer* HostLayer();

// Lower-case executable file name of this process.
const std::string& ProcessExeName();

// True when the name is on the window-capture-only list.
bool IsWindowCaptureOnly(const std::string& exeName);

// Tries the captures in order (Direct3D 9 unless window capture is asked for or the game is
// on the window-capture-only list, then GDI). True when one attached.
bool AttemptToHookSomething();

// Publishes the whole frame description under the frame lock and marks this process as the
// capture's owner, remembering the install generation it published for.
void PublishFrameDescription(const GAME_BACKBUF_INFO& info, int32_t hookType);
// True when this process published the current frame description.
bool OwnsCapture();
// Clears the shared frame description (sizes, bpp, format, valid flag, hook type, memory
// index, full-screen flag) when this process owns the capture; otherwise leaves it alone.
void ClearFrameDescriptionIfOwner();
// True when a WH_Install happened since this process last published (it must publish again).
bool InstallGenerationChanged();

// The game's window: the first visible top-level window of this process whose client area is
// over 300x400; 0 when there is none.
HWND FindGameWindow(const platform::HostWindowLayer* host);

// Library load and unload of this process.
void ProcessAttach();
void ProcessDetach();

}  // namespace glint
