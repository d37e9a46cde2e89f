// The main window's watch for a supported game: whether a process of this user runs one of the
// listed games ([Games] Watch of Services.ini).
#pragma once
#include <string>
#include <vector>

#include "platform/win/types.h"

// Whether name begins with entry, ignoring letter case (an empty entry matches nothing).
bool GameNameMatches(const std::string& name, const std::string& entry);

// 1 when one of the names begins with an entry of the watch list, else 0.
BOOL FindWatchedGame(const std::vector<std::string>& names, const std::vector<std::string>& watch);

// One look at /proc: 1 when a live process of this user runs a listed game (basename of its
// executable, else its argv[0]), 0 when none does, -1 when /proc cannot be read. Names are
// read first and the owner only of a match, so a look stays cheap on a busy machine.
int ScanForWatchedGame(const std::vector<std::string>& watch);
