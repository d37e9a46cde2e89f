#include "engine/AdminGlobals.h"

#include <cstring>

char g_szSpeedTestPayload[kSpeedTestPayloadSize];

void FillSpeedTestPayload() { std::memset(g_szSpeedTestPayload, 'V', sizeof(g_szSpeedTestPayload)); }
