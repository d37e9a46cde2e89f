// Hardware description: the query behind GetHardwareInfo (machine files and the Direct3D 9
// library injectable) and the default video proposal's decision table.
#pragma once
#include <string>

#include "engine/AdminRecords.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/win/types.h"

// Fills *pInfo (zeroed first) from the machine files under `roots`, the Direct3D 9 library
// in `d3d9Folder` (its adapter's description; empty when it cannot be loaded) and the screen.
// 0; -1 when the processor cannot be read (the record then stays zero).
int QueryHardwareInfo(HARDWAREINFO* pInfo, const platform::sysinfo::Roots& roots, const std::string& d3d9Folder);

struct VideoProposal {
  int nFrameRate;   // frame-rate index
  int nResolution;  // resolution index
  int nQuality;
  const char* szLog;  // the line logged for it
};

// The first row of the decision table that matches processor clock (MHz), cores and logical
// processors; the fall-back row when none does.
VideoProposal ProposeVideoSetting(DWORD dwClock, DWORD dwCores, DWORD dwLogical);
// The fall-back row (also used before any hardware information exists).
VideoProposal FallbackVideoSetting();

// The name logged for a dwOSVersion code ("Unknown" for 0 and unknown codes).
const char* OsVersionName(DWORD code);
