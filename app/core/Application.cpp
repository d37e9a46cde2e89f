#include "app/core/Application.h"

#include "base/log/AppLog.h"
#include "outside/brisk/KrAssert.h"

namespace {

void ToAppLog(const char* line) { g_AppLog.Write(LOG_ERROR, "%s", line); }

}  // namespace

CApplication::CApplication() {
  Util::Misc::SetMainAndLogicThreadId(Util::Misc::GetCurrentThreadId(), 0);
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
