#include "outside/flowpipe/Flowpipe.h"

#include <new>

#include "outside/flowpipe/Servers.h"

extern "C" {

FLOWPIPE_API int GetHTTPPushServer(IHTTPServer** out) {
  if (!out) return FLOWPIPE_E_ARG;
  *out = flowpipe::NewPushServer();
  return FLOWPIPE_OK;
}

FLOWPIPE_API int GetHTTPPullServer(IHTTPServer** out) {
  if (!out) return FLOWPIPE_E_ARG;
  *out = flowpipe::NewPullServer();
  return FLOWPIPE_OK;
}
}
