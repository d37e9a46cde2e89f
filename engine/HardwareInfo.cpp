// Hardware information and the default video setting.
#include "engine/OrvLiveAdmin.h"

int COrvLiveAdmin::GetHardwareInfo(HARDWAREINFO* pInfo) {
  if (!pInfo) return ORVADMIN_E_INVALIDARG;
  return ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::GetDefaultVideoSetting(VIDEOSETTINGINFO* pInfo) {
  if (!pInfo) return ORVADMIN_E_INVALIDARG;
  return ORVADMIN_E_NOTAVAILABLE;
}
