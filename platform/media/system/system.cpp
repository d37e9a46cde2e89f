#include "platform/media/system/system.h"

#include "platform/audio/pulse_devices.h"
#include "platform/media/devenum.h"
#include "platform/media/graph.h"
#include "platform/media/system/audio_render.h"
#include "platform/video/v4l2_devices.h"

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (clsid == CLSID_FilterGraph) {
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = platform::media::CreateFilterGraph(&graph);
    if (FAILED(hr)) return hr;
    return graph->QueryInterface(riid, ppv);
  }
  if (clsid == CLSID_SystemDeviceEnum) {
    auto providers = platform::media::RegisteredDeviceProviders();
    providers.insert(providers.begin(), platform::video::V4L2DeviceProvider());
    providers.insert(providers.begin() + 1, platform::audio::PulseDeviceProvider());
    ComPtr<ICreateDevEnum> e;
    HRESULT hr = platform::media::CreateDeviceEnumerator(std::move(providers), &e);
    if (FAILED(hr)) return hr;
    return e->QueryInterface(riid, ppv);
  }
  if (clsid == CLSID_DSoundRender) {
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = platform::media::CreateAudioRenderer(&renderer);
    if (FAILED(hr)) return hr;
    return renderer->QueryInterface(riid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}
