// The main window's watch for a supported game: whether a process of this user runs one of the
// listed games ([Games] Watch of Services.ini).
#pragma once
#include <string>
#include <vector>

#include "platform/win/types.h"

// The executable names (basename of /proc/PID/exe, else argv[0]) of this user's live
// processes; false when /proc cannot be read.
bool ListOwnProcessNames(std::vector<std::string>* names);

// Whether name begins with entry, ignoring letter case (an empty entry matches nothing).
bool GameNameMatches(const std::string& name, const std::string& entry);

// 1 when one of the names begins with an entry of the watch list, else 0.
BOOL FindWatchedGame(const std::vector<std::string>& names, const std::vector<std::string>& watch);
