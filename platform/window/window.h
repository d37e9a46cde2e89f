// Windows, messages, timers, hooks and subclassing on X11.
//
// HWND: an X11 window's XID (top bit clear), or an in-process surface registered by its
// owner (top bit set, see surface.h). Every call is safe from any thread; X11 is reached
// through this layer's own connections only.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform {

using HHOOK = uint32_t;
using HMODULE = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t idEvent, DWORD time);

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// PeekMessage flags.
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// Window styles (only what is honoured).
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Get/SetWindowLongPtr indexes.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;

// Hooks.
constexpr int WH_GETMESSAGE = 3;
constexpr int HC_ACTION = 0;

// GetWindow relations.
constexpr UINT GW_OWNER = 4;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  std::string lpszClassName;
};

struct PAINTSTRUCT {
  BOOL fErase;
  RECT rcPaint;
};

// ---- Classes and windows of our own programs (X11 windows with a window procedure) ----

// Registers a class for this process; FALSE for an empty name, no procedure, or a name
// already registered.
BOOL RegisterClass(const WNDCLASS& wc);
BOOL UnregisterClass(const std::string& className);

// Creates an X11 top-level (or child, with WS_CHILD and a parent of ours) window owned by the
// calling thread, whose message queue then receives its messages. x/y may be CW_USEDEFAULT.
// WM_CREATE is sent before the call returns (a result of -1 destroys the window: 0).
// 0 when the class is unknown or no display is available.
HWND CreateWindowEx(DWORD exStyle, const std::string& className, const std::string& title, DWORD style,
                    int x, int y, int width, int height, HWND parent = 0, void* createParam = nullptr);
// Sends WM_DESTROY and WM_NCDESTROY, kills the window's timers, destroys the X11 window.
// Only windows of this process; FALSE otherwise.
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
// Moves and sizes the window: x/y are screen coordinates of the client area's origin for a
// top-level window without a window manager frame.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint = TRUE);
BOOL SetWindowText(HWND hwnd, const std::string& title);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL UpdateWindow(HWND hwnd);
// Paints nothing itself (there is no device context); returns the area to repaint and
// validates it at EndPaint.
BOOL BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Window procedure and user data of a window of this process (subclassing: replace the
// procedure and call the previous one with CallWindowProc).
intptr_t GetWindowLongPtr(HWND hwnd, int index);
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_CLOSE destroys the window, WM_PAINT validates it; everything else gives 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Message queues ----

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Makes the calling thread's queue exist (windows and GetMessage do it on first use). A
// thread with a queue can be hooked by another process.
BOOL EnsureMessageQueue();
// Waits for the next message of the calling thread (sent messages are delivered on the way).
// Returns 0 for WM_QUIT, -1 on error, else non-zero. filter window 0 = any.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Like GetMessage without waiting; TRUE when a message was returned.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// GetMessage with a bound: FALSE with WAIT_TIMEOUT-like result when nothing arrived in time.
// Returns 1 message, 0 WM_QUIT, -1 error, -2 time-out.
int GetMessageTimeout(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, DWORD timeoutMs);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int exitCode);

// Queues a message for the window's thread: in this process directly, to another process as
// an X11 client message. Messages from one sender arrive in the order they were posted.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure in this process: at once on the window's own thread, else on
// that thread at its next fetch while this thread waits (0 when the window or its thread is
// gone meanwhile). Surfaces: their message handler. Windows of other processes: 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// WM_TIMER every elapseMs on the window's thread (with proc: proc is called instead).
// Returns the id (non-zero) or 0. A second SetTimer with the same window and id replaces it.
uintptr_t SetTimer(HWND hwnd, uintptr_t idEvent, UINT elapseMs, TIMERPROC proc = nullptr);
BOOL KillTimer(HWND hwnd, uintptr_t idEvent);

// ---- Message hooks ----

// WH_GETMESSAGE only. proc must lie in a shared library (an absolute path to a regular file
// owned by the user or root); threadId must be a thread (of any process of this user) that
// runs our message queue. That thread loads the library at its next message fetch and calls
// the procedure (code HC_ACTION, wParam PM_REMOVE/PM_NOREMOVE, lParam a MSG*) before the
// message is returned. hMod is accepted for the familiar signature and not needed.
// Returns 0 on failure (see GetLastHookError).
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HMODULE hMod, DWORD threadId);
// Removes the hook; the target thread unloads the library at its next outermost fetch.
BOOL UnhookWindowsHookEx(HHOOK hook);
// From inside a hook procedure: calls the next hook of the chain on this thread, or 0.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Why the last SetWindowsHookEx of the calling thread failed.
std::string GetLastHookError();

// ---- Queries (X11 windows of any process, and surfaces) ----

HWND GetDesktopWindow();
BOOL IsWindow(HWND hwnd);
// Screen coordinates of the whole window (with a window manager's frame when there is one).
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// (0, 0, width, height) of the client area.
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL IsIconic(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
// Thread id (0 when unknown: the process id is returned for windows not of our queue) and
// process id of the window's owner.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
std::string GetClassName(HWND hwnd);
std::string GetWindowText(HWND hwnd);
std::u16string GetWindowTextW(HWND hwnd);
// Parent (0 for a top-level window) and owner (transient-for).
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
// Top-level windows (client windows under a window manager), topmost first; surfaces are not
// part of it.
std::vector<HWND> GetTopLevelWindows();
BOOL EnumWindows(const std::function<BOOL(HWND)>& callback);
// First top-level window with that class and/or title (empty = any), topmost first.
HWND FindWindow(const std::string& className, const std::string& title);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
// Size of the primary screen.
int GetScreenWidth();
int GetScreenHeight();

// The cursor's picture: ARGB (premultiplied by X), hot spot, position on screen.
struct CursorImage {
  int width = 0, height = 0;
  int xHot = 0, yHot = 0;
  int x = 0, y = 0;
  std::vector<uint32_t> argb;
  unsigned long serial = 0;
};
BOOL GetCursorImage(CursorImage* image);

}  // namespace platform
