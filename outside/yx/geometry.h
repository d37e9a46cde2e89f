// Prints where the shown windows and their named elements are, so that a driver outside the
// process (xdotool, a test) can find them:
//   window <name> <xid> <x> <y> <w> <h>
//   element <window> <name> <x> <y> <w> <h>
// in screen device pixels. A window is a shown top-level widget or a layout window embedded in
// another (a layer window, a float tip); its elements are its visible named descendants that
// belong to no embedded window of their own. Each line is flushed. UI thread only.
#pragma once
#include <cstdio>
#include <string>

namespace yx {

// Every shown window and its elements, now.
void PrintUiGeometry(std::FILE* out = stdout);
// Prints all again after each mouse click anywhere in the application (once the click has been
// handled) and once a newly shown window has settled. Idempotent.
void WatchUiGeometry(std::FILE* out = stdout);
// One line of the same stream ("closed <name> <result>", "scene loaded <n>", ...).
void PrintUiLine(const std::string& line, std::FILE* out = stdout);

}  // namespace yx
