// Upload-server list, speed test and upload status.
#include "engine/OrvLiveAdmin.h"

int COrvLiveAdmin::InitUploadServerList(const WCHAR szServerList[][kServerNameChars], int nCount) {
  if (nCount < 1 || !szServerList) return ORVADMIN_E_INVALIDARG;
  return ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::TestServerSpeed(SERVERSPEEDINFO* pInfo, BOOL bWait) {
  if (!pInfo) return ORVADMIN_E_INVALIDARG;
  return ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::GetCurUploadStatus(DWORD* pdwStatus) {
  // Also before the first Start.
  return ORVADMIN_E_INVALIDARG;
}
