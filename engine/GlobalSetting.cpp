#include "engine/GlobalSetting.h"

#include <mutex>

#include "engine/IOrvLiveAdmin.h"

namespace {

// Constant-initialised, so it exists before any static constructor of the library runs.
GLOBALSETTING g_GlobalSetting{};
std::mutex g_csGlobalSetting;  // held only for the copy in and out

}  // namespace

int GetGlobalSetting(GLOBALSETTING* pOut) {
  if (!pOut) return ORVADMIN_E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_csGlobalSetting);
  *pOut = g_GlobalSetting;
  return ORVADMIN_OK;
}

void SetGlobalSetting(const GLOBALSETTING& setting) {
  std::lock_guard<std::mutex> lock(g_csGlobalSetting);
  g_GlobalSetting = setting;
}
