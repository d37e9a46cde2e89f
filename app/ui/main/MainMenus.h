// The main window's two popup menus: the system menu under `mainmenu` and the live-setting
// menu above `LiveMenu`. Items are named by their texts; a command is found by the chosen name.
#pragma once
#include "outside/yx/yx.h"
#include "platform/com/com.h"

namespace mainwnd {

enum class MenuKind { System, LiveSetting };

inline constexpr LONG kMenuItemHeight = 26;
inline constexpr LONG kSysMenuItemWidth = 98;
inline constexpr LONG kLiveMenuItemWidth = 140;
// Selected-text colour of every item (opaque orange).
inline constexpr DWORD kMenuItemColor = 0xFFFF8800;

// Where the menu opens for a button's screen rectangle (device pixels): the system menu below
// the button, the live-setting menu above it. The offsets are layout pixels, times scale (the
// screen's device pixels per layout pixel).
POINT MenuPopupPoint(MenuKind kind, const RECT& button, double scale = 1.0);

// A new menu with its style, items, sizes and (live-setting menu) check marks; null when the
// framework gives none. Failures are reported through KrAssert.
ComPtr<IYxMenu> BuildMenu(MenuKind kind, BOOL enablePreview, BOOL enableChatWnd);

// The chosen item's index in the menu's table: -1 unless the event is 102 naming an item.
int MenuCommandIndex(MenuKind kind, const YxEventArgs& args);

}  // namespace mainwnd
