#include "app/core/Application.h"

#include <cstdlib>

#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "outside/brisk/KrAssert.h"

namespace {

void ToAppLog(const char* line) { g_AppLog.Write(LOG_ERROR, "%s", line); }

}  // namespace

CApplication::CApplication() {
  Util::Misc::SetMainAndLogicThreadId(Util::Misc::GetCurrentThreadId(), 0);
  AddExeDirToPath();
  KrSetLogFunction(ToAppLog);
  CKrStringW brisk = Util::Sys::GetExeDir() + u"Brisk.dll";
  HRESULT hr = Util::Com::CreateObjectFromDllFile(brisk.GetString(), CLSID_KrCore, IID_IKrCore,
                                                  reinterpret_cast<void**>(&m_pCore), nullptr);
  if (FAILED(hr) || !m_pCore) {
    m_pCore = nullptr;
    KrAssert(u"false", u".\\Application", 569);
  }
  m_bPlatformRead = InitPlatform(u"OrvLiveApp.tpc");
  Util::Boot::InitPlatformFileSystem();
  Util::Boot::InitPlatformI18NConfig();
  Util::Boot::InitPlatformCoreConfig();
}

CApplication::~CApplication() {
  Util::Misc::OnExitCoreCenter();
  Util::Misc::OnExitWinMain();
  Util::Misc::OnUninitCom();
  if (m_pCore) m_pCore->Shutdown();
  Util::Misc::ClearDeadQueue();
  if (m_pCore) m_pCore->Release();
  m_pCore = nullptr;
  KrSetLogFunction(nullptr);
}

BOOL CApplication::InitPlatform(const WCHAR* tpcName) {
  CKrStringW path = Util::FS::GetParentDir(Util::Sys::GetExeDir()) + tpcName;
  return Util::CoreCenter::InitPlatform(path.GetString());
}

BOOL CApplication::BootUiFramework() { return Util::Boot::InitPlatformYxConfig(); }

std::string CApplication::PathWithFolderFirst(const std::string& folder, const char* oldPath) {
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string old = oldPath ? oldPath : "";
  if (dir.empty() || dir.find(':') != std::string::npos) return old;
  return old.empty() ? dir : dir + ":" + old;
}

void CApplication::AddExeDirToPath() {
  std::string path = PathWithFolderFirst(platform::GetProgramFolder(), std::getenv("PATH"));
  if (!path.empty()) setenv("PATH", path.c_str(), 1);
}
