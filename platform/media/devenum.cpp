#include "platform/media/devenum.h"

#include <algorithm>
#include <mutex>

#include "platform/media/baseclasses.h"
#include "platform/win/text.h"

namespace platform::media {
namespace {

class CDevicePropertyBag : public CUnknown, public IPropertyBag {
 public:
  explicit CDevicePropertyBag(const DeviceRecord& device) : m_device(device) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT Read(LPCOLESTR name, VARIANT* value, void*) override {
    if (!name || !value) return E_POINTER;
    std::u16string key = name;
    std::u16string text;
    if (key == u"FriendlyName" && !m_device.friendlyName.empty()) {
      text = m_device.friendlyName;
    } else if (key == u"Description" && !m_device.description.empty()) {
      text = m_device.description;
    } else if (key == u"CLSID" && m_device.clsid != GUID_NULL) {
      std::string s = GuidToString(m_device.clsid);
      text.assign(s.begin(), s.end());
    } else {
      return E_INVALIDARG;
    }
    if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_INVALIDARG;
    VariantClear(value);
    value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value->bstrVal) return E_OUTOFMEMORY;
    value->vt = VT_BSTR;
    return S_OK;
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IPropertyBag*>(this); }

 private:
  DeviceRecord m_device;
};

class CDeviceMoniker : public CUnknown, public IMoniker {
 public:
  explicit CDeviceMoniker(DeviceRecord device) : m_device(std::move(device)) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT BindToObject(void*, IMoniker*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!m_device.create) return E_NOINTERFACE;
    ComPtr<IBaseFilter> filter;
    HRESULT hr = m_device.create(&filter);
    if (FAILED(hr)) return hr;
    if (!filter) return E_FAIL;
    return filter->QueryInterface(riid, ppv);
  }
  HRESULT BindToStorage(void*, IMoniker*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IPropertyBag) return E_NOINTERFACE;
    auto* bag = new (std::nothrow) CDevicePropertyBag(m_device);
    if (!bag) return E_OUTOFMEMORY;
    return bag->NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT GetDisplayName(void*, IMoniker*, LPOLESTR* name) override {
    if (!name) return E_POINTER;
    *name = CoTaskMemDup(m_device.displayName);
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IMoniker*>(this); }

 private:
  DeviceRecord m_device;
};

class CCreateDevEnum : public CUnknown, public ICreateDevEnum {
 public:
  explicit CCreateDevEnum(std::vector<std::shared_ptr<IDeviceProvider>> providers)
      : m_providers(std::move(providers)) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** e, DWORD) override {
    if (!e) return E_POINTER;
    *e = nullptr;
    std::vector<ComPtr<IMoniker>> monikers;
    for (auto& p : m_providers) {
      if (!p || p->Category() != category) continue;
      std::vector<DeviceRecord> devices;
      if (FAILED(p->Enumerate(&devices))) continue;  // a failing provider hides only its own devices
      for (auto& d : devices) monikers.emplace_back(new CDeviceMoniker(std::move(d)));
    }
    if (monikers.empty()) return S_FALSE;
    return CreateEnumSnapshot<IEnumMoniker, IMoniker>(IID_IEnumMoniker, std::move(monikers), e);
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<ICreateDevEnum*>(this); }

 private:
  std::vector<std::shared_ptr<IDeviceProvider>> m_providers;
};

std::mutex g_registryLock;
std::vector<std::shared_ptr<IDeviceProvider>>& Registry() {
  static std::vector<std::shared_ptr<IDeviceProvider>> providers;
  return providers;
}

}  // namespace

HRESULT CreateDeviceEnumerator(std::vector<std::shared_ptr<IDeviceProvider>> providers, ICreateDevEnum** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* e = new (std::nothrow) CCreateDevEnum(std::move(providers));
  if (!e) return E_OUTOFMEMORY;
  return e->NonDelegatingQueryInterface(IID_ICreateDevEnum, reinterpret_cast<void**>(out));
}

void RegisterDeviceProvider(const std::shared_ptr<IDeviceProvider>& provider) {
  std::lock_guard<std::mutex> g(g_registryLock);
  Registry().push_back(provider);
}

void UnregisterDeviceProvider(const std::shared_ptr<IDeviceProvider>& provider) {
  std::lock_guard<std::mutex> g(g_registryLock);
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), provider), r.end());
}

std::vector<std::shared_ptr<IDeviceProvider>> RegisteredDeviceProviders() {
  std::lock_guard<std::mutex> g(g_registryLock);
  return Registry();
}

}  // namespace platform::media
