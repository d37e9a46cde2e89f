// The exports of libOutlet.so.
#include "encoder/outlet/IOutlet.h"
#include "encoder/outlet/Outlets.h"
#include "platform/win/types.h"

namespace {
COutlets g_Outlets;
}

extern "C" ORV_EXPORT int CreateOutlets(IOutlets** out) {
  if (!out) return -1;
  *out = &g_Outlets;
  return 0;
}
