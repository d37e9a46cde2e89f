// Camera preview of the device settings page.
#include "engine/OrvLiveAdmin.h"

int COrvLiveAdmin::StartPreviewCamera(const CAPTUREDEVICEINFO* pDevice, HWND hPreviewWnd) {
  if (!pDevice || !hPreviewWnd) return ORVADMIN_E_INVALIDARG;
  return ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::StopPreviewCamera() { return ORVADMIN_OK; }
