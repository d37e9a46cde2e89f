// Helpers over filter graphs shared by every place that builds one: capture devices by name,
// free pins, connecting two filters, DV cameras, taking graphs down. Objects come back with a
// reference for the caller. Nothing here logs.
#pragma once
#include <string>

#include "platform/media/dshow.h"

// A text property of a property bag; empty when missing.
std::u16string ReadPropertyText(IPropertyBag* bag, const char16_t* name);

// The first pin of the direction (bInput non-zero: input) that is not connected; null if none.
IPin* GetUnconnectedPin(IBaseFilter* filter, BOOL bInput);
// The first pin of the direction, connected or not.
IPin* GetPin(IBaseFilter* filter, BOOL bInput);
// Connects the first free output pin of upstream to the first free input pin of downstream.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream);

// The device of the category whose "FriendlyName" (else "Description") equals friendlyName
// exactly and, when displayName is given and not empty, whose moniker display name equals it.
IBaseFilter* CreateDeviceFilterByName(REFCLSID category, LPCWSTR friendlyName, LPCWSTR displayName);
IBaseFilter* FindVideoCaptureDevice(LPCWSTR friendlyName, LPCWSTR displayName);
IBaseFilter* FindAudioCaptureDevice(LPCWSTR friendlyName, LPCWSTR displayName);
// TRUE when the named video capture device offers DV video on an output pin.
BOOL IsDVCaptureDevice(LPCWSTR friendlyName, LPCWSTR displayName);

// Disconnects and removes every filter downstream of filter; the filter itself stays.
void RemoveDownstreamFilters(IFilterGraph* graph, IBaseFilter* filter);
// Removes every filter; 0, or the failing call's code.
HRESULT RemoveAllFilters(IFilterGraph* graph);
