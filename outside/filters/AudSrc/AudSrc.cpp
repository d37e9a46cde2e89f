// libAudSrc.so: the computer-sound capture filter.
#include <string>

#include "outside/filters/AudSrc/IAudSrc.h"
#include "outside/filters/common/PulseSourcePin.h"

namespace {

using platform::media::CBaseFilter;
using platform::media::CBasePin;

class CMonitorPin : public filters::CPulseSourcePin {
 public:
  using CPulseSourcePin::CPulseSourcePin;
  // Looks the default sink's monitor up for the next run (on the thread that starts it).
  HRESULT Resolve() {
    if (m_fixed) return S_OK;
    std::string monitor = platform::audio::DefaultSinkMonitor();
    if (monitor.empty()) return E_FAIL;  // no sound server or no default sink
    SetSource(monitor);
    return S_OK;
  }
  bool m_fixed = false;
};

class CAudSrcFilter : public CBaseFilter, public IAudSrc {
 public:
  CAudSrcFilter() : CBaseFilter(CLSID_AudSrc, u"Computer Audio"), m_pin(this, u"Capture") {}
  ~CAudSrcFilter() override { Stop(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBaseFilter::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBaseFilter::AddRef(); }
  ULONG Release() override { return CBaseFilter::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAudSrc) return GetInterface(static_cast<IAudSrc*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT Pause() override {
    std::lock_guard<std::recursive_mutex> g(m_csFilter);
    if (m_State == State_Stopped && m_pin.IsConnected()) {
      HRESULT hr = m_pin.Resolve();
      if (FAILED(hr)) return hr;
    }
    return CBaseFilter::Pause();
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  HRESULT SetSourceName(const char* source) override {
    std::lock_guard<std::recursive_mutex> g(m_csFilter);
    m_pin.m_fixed = source && *source;
    m_pin.SetSource(m_pin.m_fixed ? source : "");
    return S_OK;
  }

 private:
  CMonitorPin m_pin;
};

HRESULT CreateAudSrc(IBaseFilter** filter) {
  auto* f = new (std::nothrow) CAudSrcFilter();
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace

ORV_PLUGIN_CLASSES({&CLSID_AudSrc, nullptr, MadeBy<CreateAudSrc>})
