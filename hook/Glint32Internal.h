// Internal entry points of the hook library shared by its files.
#pragma once
#include "platform/win/types.h"

namespace glint {

// The WH_GETMESSAGE hook procedure that WH_Install sets on the game window's thread.
LRESULT GetMsgHookProc(int code, WPARAM wParam, LPARAM lParam);
// Clears this process's capture-attempt flag (WH_Uninstall).
void ResetCaptureAttempt();

}  // namespace glint
