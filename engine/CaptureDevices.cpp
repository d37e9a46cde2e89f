// Capture-device enumeration.
#include "engine/OrvLiveAdmin.h"

int COrvLiveAdmin::GetAudioVideoCaptureDevice(CAPTUREDEVICELIST* pList) {
  if (!pList) return ORVADMIN_E_INVALIDARG;
  return ORVADMIN_E_NOTAVAILABLE;
}
