// The base library: strings, timers, data objects, assertions, the platform core.
#pragma once
#include "outside/brisk/KrAssert.h"
#include "outside/brisk/KrCore.h"
#include "outside/brisk/KrData.h"
#include "outside/brisk/KrString.h"
#include "outside/brisk/KrTimer.h"
