// Stream time for push sources: a streaming thread starts when its filter pauses, but stream
// time only means something once the filter runs.
#pragma once
#include "platform/media/baseclasses.h"

namespace filters {

// Waits until the filter runs; false when a stop was requested first.
inline bool WaitUntilRunning(platform::media::CSourceStream* pin, platform::media::CBaseFilter* filter) {
  while (filter->State() != State_Running)
    if (pin->WaitForStop(5)) return false;
  return true;
}

}  // namespace filters
