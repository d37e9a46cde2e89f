// State of the engine library that exists once per process, beside the engine object.
#pragma once

// The payload of every speed-test block: 16,000 bytes of 'V', filled by the engine object.
constexpr int kSpeedTestPayloadSize = 16000;
extern char g_szSpeedTestPayload[kSpeedTestPayloadSize];
void FillSpeedTestPayload();
