#include "app/core/GameWatch.h"

#include <strings.h>

#include "platform/win/process.h"

bool GameNameMatches(const std::string& name, const std::string& entry) {
  return !entry.empty() && name.size() >= entry.size() && strncasecmp(name.c_str(), entry.c_str(), entry.size()) == 0;
}

BOOL FindWatchedGame(const std::vector<std::string>& names, const std::vector<std::string>& watch) {
  for (const auto& name : names)
    for (const auto& entry : watch)
      if (GameNameMatches(name, entry)) return TRUE;
  return FALSE;
}

int ScanForWatchedGame(const std::vector<std::string>& watch) {
  bool ok = false;
  const auto found = platform::FindProcessesIf(
      [&watch](const std::string& name) {
        for (const auto& entry : watch)
          if (GameNameMatches(name, entry)) return true;
        return false;
      },
      1, &ok);
  if (!ok) return -1;
  return found.empty() ? 0 : 1;
}
