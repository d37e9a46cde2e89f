// The classes that the system offers by class id: CLSID_FilterGraph and CLSID_SystemDeviceEnum
// (V4L2 cameras, PulseAudio sources that are not monitors, and registered providers).
#pragma once
#include "platform/media/dshow.h"

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
constexpr DWORD CLSCTX_INPROC_SERVER = 1;
