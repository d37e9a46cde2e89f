// Capture-device enumeration and device checks: cameras and audio capture devices of the
// device enumerator, the DirectSound-style microphone list, and the checks before a start.
#pragma once
#include "engine/AdminRecords.h"

constexpr int kSkipDeviceCount = 7;
constexpr int kSkipDeviceChars = 50;
// Virtual cameras of other products, never listed (compared without regard to case).
extern const WCHAR g_szSkipDevices[kSkipDeviceCount][kSkipDeviceChars];
bool IsSkippedCaptureDevice(const WCHAR* szFriendlyName);

// The usable cameras and microphones (GetAudioVideoCaptureDevice with the given
// MicCaptureMode): 0; -7 for NULL.
int ListCaptureDevices(CAPTUREDEVICELIST* pList, int nMicCaptureMode);

// The devices of the video or audio input category, at most 30: the number written, or -1
// when the category has no enumerator (no device of that kind).
int EnumVideoDevices(CAPTUREDEVICEINFO list[kMaxCaptureDevices]);
int EnumAudioDevices(CAPTUREDEVICEINFO list[kMaxCaptureDevices]);

// The context of DSoundEnumCallback.
struct DSOUNDDEVICELIST {
  CAPTUREDEVICEINFO Device[kMaxCaptureDevices];
  int nCount;
};
// One entry of the DirectSound capture-device enumeration (pGuid null: the system default,
// skipped). Always asks for more.
BOOL DSoundEnumCallback(const GUID* pGuid, const char* pszDescription, const char* pszModule, void* pContext);
// Runs the enumeration into the list; false when the sound server cannot be reached.
bool EnumDSoundDevices(DSOUNDDEVICELIST* pList);

// 0 present and usable; -4 camera not found; -5 microphone not found or not openable; -38
// format refused; -1 NULL or an unknown kind. nMicCaptureMode 0: microphones are DirectSound
// devices, other values audio input devices.
int CheckCaptureDevice(const CAPTUREDEVICEINFO* pDevice, int nMicCaptureMode);
// 0; -5 not present or not openable; -38 the check format (PCM 2 x 16 bits, 44,100 Hz) refused; -7 NULL.
int CheckDSoundDevice(const GUID* pGuid);
// 0 the default playback device can be captured in loop-back in 16-bit PCM; -6 none; -40
// its format refused; -1 another failure.
int CheckAudioSpeaker();
