// Constructors of the two server objects.
#pragma once
#include "outside/flowpipe/Flowpipe.h"

namespace flowpipe {
IHTTPServer* NewPushServer();
IHTTPServer* NewPullServer();
}  // namespace flowpipe
