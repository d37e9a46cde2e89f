// Hardware description helpers: the default video proposal's decision table and the
// system's version code.
#pragma once
#include "platform/win/types.h"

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

// The name logged for a version code ("Unknown" for 0 and unknown codes).
const char* OsVersionName(DWORD code);
