// Live and record start and stop.
#include "engine/OrvLiveAdmin.h"

int COrvLiveAdmin::InitLiveRecord(const LIVERECORDSETTING* pSetting) {
  if (!pSetting) return ORVADMIN_E_INVALIDARG;
  return ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::Start() {
  if (!m_pSourceManager) return ORVADMIN_E_NOTAVAILABLE;
  return ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::Stop() {
  if (!m_pSourceManager) return ORVADMIN_E_NOTAVAILABLE;
  return ORVADMIN_E_NOTAVAILABLE;
}
