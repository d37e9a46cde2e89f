#include "app/core/GameWatch.h"

#include <strings.h>

#include "app/core/ServicesSettings.h"
#include "base/log/AppLog.h"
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

CGameProcessWatch::CGameProcessWatch()
    : m_list(CServicesSettings::Instance().GameWatchList()), m_lister(ListOwnProcessNames) {}

void CGameProcessWatch::SetProcessLister(ProcessLister lister) {
  m_lister = lister ? std::move(lister) : ProcessLister(ListOwnProcessNames);
}

BOOL CGameProcessWatch::GetGameProcessExist() const {
  std::vector<std::string> names;
  if (!m_lister(&names)) {
    ORV_LOG(LOG_ERROR, "%s: CreateToolhelp32Snapshot failed!", "CMainWnd::GetGameProcessExist");
    return FALSE;
  }
  for (const auto& name : names)
    for (const auto& entry : m_list)
      if (GameNameMatches(name, entry)) return TRUE;
  return FALSE;
}

bool CGameProcessWatch::Tick() {
  const BOOL now = GetGameProcessExist();
  const bool started = now && !m_bSeen;
  if (started) ORV_LOG(LOG_TRACE, "%s, game process start", "CMainWnd::OnTimer");
  m_bSeen = now;
  return started;
}
