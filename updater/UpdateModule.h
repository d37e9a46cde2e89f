// The updater's run: single instance, "Update/" folder, update check, then the window of the
// mode (or, for an automatic check without an update, the update flag).
#pragma once
#include <string>
#include <vector>

#include "updater/UpdateView.h"

// Manual mode when one argument (after the program name) is exactly "-manual".
bool IsManualMode(const std::vector<std::string>& args);

// The whole run on view; the exit code (0, or 1 when another updater runs).
int RunUpdater(const std::vector<std::string>& args, IUpdateView& view);
