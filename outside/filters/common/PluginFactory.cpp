#include "outside/filters/common/PluginFactory.h"

namespace filters {
namespace {

class CFilterFactory : public CUnknown, public IClassFactory {
 public:
  explicit CFilterFactory(CreateFilterFn create) : m_create(create) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IBaseFilter> filter;
    HRESULT hr = m_create(&filter);
    if (FAILED(hr)) return hr;
    if (!filter) return E_FAIL;
    return filter->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IClassFactory*>(this); }

 private:
  CreateFilterFn m_create;
};

}  // namespace

HRESULT GetFilterClassObject(const FilterClass* table, size_t count, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (*table[i].clsid != clsid) continue;
    auto* f = new (std::nothrow) CFilterFactory(table[i].create);
    if (!f) return E_OUTOFMEMORY;
    HRESULT hr = f->NonDelegatingQueryInterface(riid, ppv);
    if (FAILED(hr)) delete f;
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace filters
