// The game layer's configuration tables: how a game's window is known to be ready, which window
// of a game is captured, launchers followed by their game, and the games that are captured from
// outside (window capture). Executable names compare without letter case; "X.exe" matches "X".
#pragma once
#include <string_view>

#include "platform/win/types.h"

// How a process's window is known to be ready.
enum class GameReadyKind {
  Default,          // main window's client area wider than 400 and taller than 300
  LargeMainWindow,  // main window's client area wider than 700 and taller than 500
  MainWindowClass,  // main window's class name equals szText
  ClassWindow,      // a visible window of class szText larger than nMinWidth x nMinHeight
  WindowTitle,      // a main window whose title contains szText
};

struct GAME_READY_RULE {
  GameReadyKind kind;
  const char* szText;  // class name or title text; null for the size rules
  int nMinWidth;
  int nMinHeight;
};

// The readiness rule of an executable (the default rule when it has none).
const GAME_READY_RULE& FindGameReadyRule(std::string_view szExeName);

// A game first seen as its launcher program and later running as a second process.
struct GAME_LAUNCHER_ENTRY {
  const WCHAR* szGameName;   // display name of the game table
  const char* szLauncherExe;
  const char* szGameExe;
  GAME_READY_RULE ready;     // readiness of the game proper while it is followed
};
constexpr int kGameLauncherCount = 4;
const GAME_LAUNCHER_ENTRY* GetGameLauncherTable();
// True when szExeName is the launcher of any entry.
bool IsGameLauncherExe(std::string_view szExeName);

// The class of the window captured for an executable (null: its main window). *pbRestoreMain
// says whether the main window, not the found one, is the one to restore.
const char* FindGameWindowClass(std::string_view szExeName, bool* pbRestoreMain);

// Executable-name lists of the capture choice.
bool IsWindowCaptureModeGame(std::string_view szExeName);  // window capture when CaptureMode is 1
bool IsAlwaysWindowCaptureGame(std::string_view szExeName);
bool IsCursorOffsetGame(std::string_view szExeName);       // cursor drawn 16 pixels up and left
// The one launcher program that has no skins.
bool IsSkinlessLauncher(std::string_view szExeName);
