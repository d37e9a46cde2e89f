// libMicSrc.so: the microphone capture filter.
#include <string>
#include <vector>

#include "outside/filters/MicSrc/IMicSrc.h"
#include "outside/filters/common/PulseSourcePin.h"
#include "platform/win/text.h"

namespace {

using platform::media::CBaseFilter;
using platform::media::CBasePin;

class CMicSrcFilter : public CBaseFilter, public IMicSrc {
 public:
  CMicSrcFilter() : CBaseFilter(CLSID_MicSrc, u"Microphone"), m_pin(this, u"Capture") {}
  ~CMicSrcFilter() override { Stop(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBaseFilter::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBaseFilter::AddRef(); }
  ULONG Release() override { return CBaseFilter::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMicSrc) return GetInterface(static_cast<IMicSrc*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  HRESULT InitMicDevice(const WCHAR* friendlyName) override {
    if (!friendlyName || !*friendlyName) return E_INVALIDARG;
    const std::string wanted = platform::Utf16ToUtf8(std::u16string(friendlyName));
    std::vector<platform::audio::PulseSourceInfo> sources;
    if (!platform::audio::EnumerateSources(&sources)) return E_FAIL;
    const platform::audio::PulseSourceInfo* found = nullptr;
    for (const auto& s : sources)
      if (!s.isMonitor && s.description == wanted) {
        found = &s;
        break;
      }
    if (!found)
      for (const auto& s : sources)
        if (!s.isMonitor && s.name == wanted) {
          found = &s;
          break;
        }
    if (!found) return E_FAIL;
    std::lock_guard<std::recursive_mutex> g(m_csFilter);
    m_pin.SetSource(found->name);
    m_bInit = true;
    return S_OK;
  }

  HRESULT Pause() override {
    // Without a chosen input it would capture whatever the server's default is.
    std::lock_guard<std::recursive_mutex> g(m_csFilter);
    if (!m_bInit) return E_FAIL;
    return CBaseFilter::Pause();
  }

 private:
  filters::CPulseSourcePin m_pin;
  bool m_bInit = false;
};

HRESULT CreateMicSrc(IBaseFilter** filter) {
  auto* f = new (std::nothrow) CMicSrcFilter();
  if (!f) return E_OUTOFMEMORY;
  return f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace

ORV_PLUGIN_CLASSES({&CLSID_MicSrc, nullptr, MadeBy<CreateMicSrc>})
