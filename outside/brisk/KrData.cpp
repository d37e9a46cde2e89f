#include "outside/brisk/KrData.h"

#include <map>
#include <mutex>
#include <new>
#include <variant>
#include <vector>

namespace {

class CKrData : public CUnknown, public IKrData {
 public:
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IKrData) return GetInterface(static_cast<IKrData*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT SetInt(const WCHAR* name, LONGLONG value) override {
    if (!name) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    m_values[name] = value;
    return S_OK;
  }
  HRESULT GetInt(const WCHAR* name, LONGLONG* value) override {
    if (!name || !value) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(name);
    if (it == m_values.end() || !std::holds_alternative<LONGLONG>(it->second)) return E_FAIL;
    *value = std::get<LONGLONG>(it->second);
    return S_OK;
  }
  HRESULT SetString(const WCHAR* name, const WCHAR* value) override {
    if (!name) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    m_values[name] = std::u16string(value ? value : u"");
    return S_OK;
  }
  HRESULT GetString(const WCHAR* name, BSTR* value) override {
    if (!name || !value) return E_INVALIDARG;
    *value = nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(name);
    if (it == m_values.end() || !std::holds_alternative<std::u16string>(it->second)) return E_FAIL;
    const auto& s = std::get<std::u16string>(it->second);
    *value = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  BOOL Has(const WCHAR* name) override {
    if (!name) return FALSE;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_values.count(name) ? TRUE : FALSE;
  }
  HRESULT Remove(const WCHAR* name) override {
    if (!name) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_values.erase(name) ? S_OK : S_FALSE;
  }
  UINT GetCount() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<UINT>(m_values.size());
  }
  void Clear() override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_values.clear();
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IKrData*>(this); }

 private:
  std::mutex m_lock;
  std::map<std::u16string, std::variant<LONGLONG, std::u16string>> m_values;
};

class CKrBuffer : public CUnknown, public IKrBuffer {
 public:
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IKrBuffer) return GetInterface(static_cast<IKrBuffer*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT SetData(const BYTE* data, UINT size) override {
    if (!data && size) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    m_bytes.assign(data, data + size);
    return S_OK;
  }
  HRESULT Append(const BYTE* data, UINT size) override {
    if (!data && size) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    m_bytes.insert(m_bytes.end(), data, data + size);
    return S_OK;
  }
  const BYTE* GetData() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes.empty() ? nullptr : m_bytes.data();
  }
  UINT GetSize() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<UINT>(m_bytes.size());
  }
  void Clear() override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bytes.clear();
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IKrBuffer*>(this); }

 private:
  std::mutex m_lock;
  std::vector<BYTE> m_bytes;
};

template <class Impl, class Itf>
HRESULT Create(Itf** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* obj = new (std::nothrow) Impl();
  if (!obj) return E_OUTOFMEMORY;
  *out = obj;
  obj->AddRef();
  return S_OK;
}

}  // namespace

namespace Util::Data {
HRESULT CreateKrData(IKrData** out) { return Create<CKrData>(out); }
HRESULT CreateKrBuffer(IKrBuffer** out) { return Create<CKrBuffer>(out); }
}  // namespace Util::Data
