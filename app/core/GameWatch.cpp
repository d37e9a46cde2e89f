#include "app/core/GameWatch.h"

#include <strings.h>

#include "platform/win/process.h"

bool ListOwnProcessNames(std::vector<std::string>* names) {
  bool ok = false;
  std::vector<platform::ProcessEntry> list = platform::ListProcesses(&ok);
  names->clear();
  if (!ok) return false;
  names->reserve(list.size());
  for (auto& e : list) names->push_back(std::move(e.name));
  return true;
}

bool GameNameMatches(const std::string& name, const std::string& entry) {
  return !entry.empty() && name.size() >= entry.size() && strncasecmp(name.c_str(), entry.c_str(), entry.size()) == 0;
}

BOOL FindWatchedGame(const std::vector<std::string>& names, const std::vector<std::string>& watch) {
  for (const auto& name : names)
    for (const auto& entry : watch)
      if (GameNameMatches(name, entry)) return TRUE;
  return FALSE;
}
