// Hardware information and the default video setting.
#include "engine/HardwareInfo.h"

#include <cstdio>

#include "base/log/AppLog.h"
#include "engine/OrvLiveAdmin.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

int COrvLiveAdmin::GetHardwareInfo(HARDWAREINFO* pInfo) {
  static const char* kFunc = "COrvLiveAdmin::GetHardwareInfo";
  ORV_LOG(LOG_TRACE, "%s Enter", kFunc);
  if (!pInfo) {
    ORV_LOG(LOG_ERROR, "%s Invalid parameter!", kFunc);
    return ORVADMIN_E_INVALIDARG;
  }
  if (QueryHardwareInfo(pInfo, platform::sysinfo::Roots{}, platform::ThisModuleFolder()) != 0)
    return ORVADMIN_E_NOTAVAILABLE;
  m_HardwareInfo = *pInfo;
  const HARDWAREINFO& h = *pInfo;
  char line[2048];
  std::snprintf(line, sizeof line,
                "CPU Name:%s ,Clock:%d, PhysicalProcessor:%d, LogicalProcessor:%d, MemorySize:%d MB, VideoAdapter:%s, "
                "OSVersion:%d(%s) %dbit, ScreenSize:%dx%d.",
                platform::FixedWStr(h.szCPUName).c_str(),
                static_cast<int>(h.dwMaxClockSpeed), static_cast<int>(h.dwNumberOfCores),
                static_cast<int>(h.dwNumberOfLogicalProcessors), static_cast<int>(h.dwMemorySize),
                platform::FixedWStr(h.szVideoAdapter).c_str(),
                static_cast<int>(h.dwOSVersion), OsVersionName(h.dwOSVersion), static_cast<int>(h.dwAddressWidth),
                static_cast<int>(h.dwScreenWidth), static_cast<int>(h.dwScreenHeight));
  ORV_LOG(LOG_TRACE, "%s", line);
  return ORVADMIN_OK;
}

int COrvLiveAdmin::GetDefaultVideoSetting(VIDEOSETTINGINFO* pInfo) {
  if (!pInfo) return ORVADMIN_E_INVALIDARG;
  VideoProposal p;
  if (m_HardwareInfo.dwMaxClockSpeed == 0 || m_HardwareInfo.dwNumberOfCores == 0) {
    ORV_LOG(LOG_ERROR, "%s: Hardware information have not initialized.", "COrvLiveAdmin::GetDefaultVideoSetting");
    p = FallbackVideoSetting();
  } else {
    p = ProposeVideoSetting(m_HardwareInfo.dwMaxClockSpeed, m_HardwareInfo.dwNumberOfCores,
                            m_HardwareInfo.dwNumberOfLogicalProcessors);
  }
  pInfo->FrameRate = p.nFrameRate;
  pInfo->Resolution = p.nResolution;
  pInfo->Quality = p.nQuality;
  pInfo->CaptureMode = 0;
  pInfo->BitrateUpType = 0;
  ORV_LOG(LOG_TRACE, "%s", p.szLog);
  return ORVADMIN_OK;
}
