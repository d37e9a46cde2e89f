#include "base/graph/GraphHelpers.h"

#include <string>

#include "platform/media/system/system.h"

namespace {

IPin* FindPinOf(IBaseFilter* filter, BOOL bInput, bool unconnectedOnly) {
  if (!filter) return nullptr;
  PIN_DIRECTION wanted = bInput ? PINDIR_INPUT : PINDIR_OUTPUT;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  IPin* pin = nullptr;
  ULONG got = 0;
  while (pins->Next(1, &pin, &got) == S_OK && got == 1) {
    ComPtr<IPin> p = ComPtr<IPin>::Attach(pin);
    PIN_INFO info{};
    if (FAILED(p->QueryPinInfo(&info))) continue;
    if (info.pFilter) info.pFilter->Release();
    if (info.dir != wanted) continue;
    if (unconnectedOnly) {
      ComPtr<IPin> other;
      p->ConnectedTo(&other);
      if (other) continue;
    }
    return p.Detach();
  }
  return nullptr;
}

bool IsDVSubtype(const GUID& g) {
  return g == MEDIASUBTYPE_dvsd || g == MEDIASUBTYPE_DVSD || g == MEDIASUBTYPE_dvhd || g == MEDIASUBTYPE_dvsl;
}

}  // namespace

std::u16string ReadPropertyText(IPropertyBag* bag, const char16_t* name) {
  VARIANT v;
  VariantInit(&v);
  std::u16string text;
  if (bag && SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
    text.assign(v.bstrVal, SysStringLen(v.bstrVal));
  VariantClear(&v);
  return text;
}

IPin* GetUnconnectedPin(IBaseFilter* filter, BOOL bInput) { return FindPinOf(filter, bInput, true); }

IPin* GetPin(IBaseFilter* filter, BOOL bInput) { return FindPinOf(filter, bInput, false); }

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream) {
  if (!graph || !upstream || !downstream) return E_INVALIDARG;
  ComPtr<IPin> out = ComPtr<IPin>::Attach(GetUnconnectedPin(upstream, FALSE));
  ComPtr<IPin> in = ComPtr<IPin>::Attach(GetUnconnectedPin(downstream, TRUE));
  if (!out || !in) return E_FAIL;
  return graph->Connect(out, in);
}

IBaseFilter* CreateDeviceFilterByName(REFCLSID category, LPCWSTR friendlyName, LPCWSTR displayName) {
  if (!friendlyName) return nullptr;
  ComPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              devEnum.ReleaseAndGetVoid())) ||
      !devEnum)
    return nullptr;
  ComPtr<IEnumMoniker> monikers;
  if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers) return nullptr;
  std::u16string wantedName = friendlyName;
  std::u16string wantedDisplay = displayName ? displayName : u"";
  IMoniker* m = nullptr;
  ULONG got = 0;
  while (monikers->Next(1, &m, &got) == S_OK && got == 1) {
    ComPtr<IMoniker> moniker = ComPtr<IMoniker>::Attach(m);
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoid())) || !bag) continue;
    std::u16string name = ReadPropertyText(bag, u"FriendlyName");
    if (name.empty()) name = ReadPropertyText(bag, u"Description");
    if (name != wantedName) continue;
    if (!wantedDisplay.empty()) {
      LPOLESTR display = nullptr;
      if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &display)) || !display) continue;
      bool same = wantedDisplay == display;
      CoTaskMemFree(display);
      if (!same) continue;
    }
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
        filter)
      return filter;
  }
  return nullptr;
}

IBaseFilter* FindVideoCaptureDevice(LPCWSTR friendlyName, LPCWSTR displayName) {
  return CreateDeviceFilterByName(CLSID_VideoInputDeviceCategory, friendlyName, displayName);
}

IBaseFilter* FindAudioCaptureDevice(LPCWSTR friendlyName, LPCWSTR displayName) {
  return CreateDeviceFilterByName(CLSID_AudioInputDeviceCategory, friendlyName, displayName);
}

BOOL IsDVCaptureDevice(LPCWSTR friendlyName, LPCWSTR displayName) {
  ComPtr<IBaseFilter> device = ComPtr<IBaseFilter>::Attach(FindVideoCaptureDevice(friendlyName, displayName));
  if (!device) return FALSE;
  ComPtr<IEnumPins> pins;
  if (FAILED(device->EnumPins(&pins)) || !pins) return FALSE;
  BOOL dv = FALSE;
  IPin* pin = nullptr;
  ULONG got = 0;
  while (!dv && pins->Next(1, &pin, &got) == S_OK && got == 1) {
    ComPtr<IPin> p = ComPtr<IPin>::Attach(pin);
    PIN_DIRECTION dir;
    if (FAILED(p->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(p->EnumMediaTypes(&types)) || !types) continue;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, &got) == S_OK && got == 1) {
      if (IsDVSubtype(mt->subtype)) dv = TRUE;
      DeleteMediaType(mt);
      if (dv) break;
    }
  }
  return dv;
}

void RemoveDownstreamFilters(IFilterGraph* graph, IBaseFilter* filter) {
  if (!graph || !filter) return;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return;
  IPin* pin = nullptr;
  ULONG got = 0;
  while (pins->Next(1, &pin, &got) == S_OK && got == 1) {
    ComPtr<IPin> p = ComPtr<IPin>::Attach(pin);
    ComPtr<IPin> other;
    if (FAILED(p->ConnectedTo(&other)) || !other) continue;
    PIN_INFO info{};
    if (FAILED(other->QueryPinInfo(&info))) continue;
    ComPtr<IBaseFilter> otherFilter = ComPtr<IBaseFilter>::Attach(info.pFilter);
    if (info.dir != PINDIR_INPUT || !otherFilter) continue;
    RemoveDownstreamFilters(graph, otherFilter);
    graph->Disconnect(other);
    graph->Disconnect(p);
    graph->RemoveFilter(otherFilter);
  }
}

HRESULT RemoveAllFilters(IFilterGraph* graph) {
  if (!graph) return E_POINTER;
  for (;;) {
    ComPtr<IEnumFilters> filters;
    HRESULT hr = graph->EnumFilters(&filters);
    if (FAILED(hr)) return hr;
    IBaseFilter* f = nullptr;
    ULONG got = 0;
    if (filters->Next(1, &f, &got) != S_OK || got != 1) return S_OK;
    ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Attach(f);
    hr = graph->RemoveFilter(filter);
    if (FAILED(hr)) return hr;  // no progress possible: do not loop for ever
  }
}
