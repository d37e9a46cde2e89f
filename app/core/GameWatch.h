// The main window's watch for a supported game: whether a process of this user runs one of the
// listed games ([Games] Watch of Services.ini), and the moment one appears.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

class CGameProcessWatch {
 public:
  // Fills the executable names of this user's processes; false when they cannot be listed.
  using ProcessLister = std::function<bool(std::vector<std::string>* names)>;

  // The list of Services.ini and the processes under /proc.
  CGameProcessWatch();

  void SetWatchList(std::vector<std::string> names) { m_list = std::move(names); }
  const std::vector<std::string>& WatchList() const { return m_list; }
  void SetProcessLister(ProcessLister lister);

  // 1 when a process's executable name begins with a listed name (any letter case); 0 when
  // none does and when the processes cannot be listed.
  BOOL GetGameProcessExist() const;

  // One tick: true when a listed game runs now and did not at the last tick (the main window
  // minimises then, once per game start).
  bool Tick();
  BOOL GameProcessSeen() const { return m_bSeen; }

 private:
  std::vector<std::string> m_list;
  ProcessLister m_lister;
  BOOL m_bSeen = FALSE;
};

// The executable names of this user's live processes (/proc); false when /proc cannot be read.
bool ListOwnProcessNames(std::vector<std::string>* names);

// Whether name begins with entry, ignoring letter case (an empty entry matches nothing).
bool GameNameMatches(const std::string& name, const std::string& entry);
