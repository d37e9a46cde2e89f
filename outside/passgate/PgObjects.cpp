#include "outside/passgate/PgObjects.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <variant>
#include <vector>

#include "platform/json/json_read.h"
#include "platform/win/text.h"

namespace passgate {

void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}
void Wipe(std::u16string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size() * sizeof(char16_t));
  s.clear();
}
void Wipe(Json::Value& v) {
  if (v.isString()) {
    const char *begin = nullptr, *end = nullptr;
    // The value owns its copy of the text: it is overwritten where it lies.
    if (v.getString(&begin, &end) && end > begin) OPENSSL_cleanse(const_cast<char*>(begin), end - begin);
  } else if (v.isObject() || v.isArray()) {
    for (Json::Value& member : v) Wipe(member);
  }
  v = Json::Value();
}

namespace {

class CPgBuffer : public CUnknown, public IPgBuffer {
 public:
  ~CPgBuffer() override { Wipe(m_bytes); }
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPgBuffer) return GetInterface(static_cast<IPgBuffer*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT SetData(const BYTE* data, UINT size) override {
    if (!data && size) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    Wipe(m_bytes);
    m_bytes.assign(reinterpret_cast<const char*>(data), size);
    return S_OK;
  }
  const BYTE* GetData() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return reinterpret_cast<const BYTE*>(m_bytes.data());
  }
  UINT GetSize() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<UINT>(m_bytes.size());
  }
  void Clear() override {
    std::lock_guard<std::mutex> lock(m_lock);
    Wipe(m_bytes);
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IPgBuffer*>(this); }

 private:
  std::mutex m_lock;
  std::string m_bytes;
};

class CPgList : public CUnknown, public IPgList {
 public:
  ~CPgList() override { Clear(); }
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPgList) return GetInterface(static_cast<IPgList*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  UINT GetCount() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<UINT>(m_items.size());
  }
  HRESULT GetAt(UINT index, IPgData** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    if (index >= m_items.size()) return E_INVALIDARG;
    *out = m_items[index].Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT InsertAt(UINT index, IPgData* entry) override {
    if (!entry) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    if (index > m_items.size()) index = static_cast<UINT>(m_items.size());
    m_items.insert(m_items.begin() + index, ComPtr<IPgData>(entry));
    return S_OK;
  }
  HRESULT RemoveAt(UINT index) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (index >= m_items.size()) return E_INVALIDARG;
    m_items.erase(m_items.begin() + index);
    return S_OK;
  }
  void Clear() override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.clear();
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IPgList*>(this); }

 private:
  std::mutex m_lock;
  std::vector<ComPtr<IPgData>> m_items;
};

class CPgData : public CUnknown, public IPgData {
 public:
  ~CPgData() override { Clear(); }
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPgData) return GetInterface(static_cast<IPgData*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT SetInt(const WCHAR* name, LONGLONG value) override { return Put(name, Value{value}); }
  HRESULT GetInt(const WCHAR* name, LONGLONG* value) override {
    if (!name || !value) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(name);
    if (it == m_values.end() || !std::holds_alternative<LONGLONG>(it->second)) return E_FAIL;
    *value = std::get<LONGLONG>(it->second);
    return S_OK;
  }
  HRESULT SetString(const WCHAR* name, const std::u16string& value) override { return Put(name, Value{value}); }
  HRESULT GetString(const WCHAR* name, std::u16string* value) override {
    if (!name || !value) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(name);
    if (it == m_values.end() || !std::holds_alternative<std::u16string>(it->second)) return E_FAIL;
    *value = std::get<std::u16string>(it->second);
    return S_OK;
  }
  HRESULT SetBytes(const WCHAR* name, const BYTE* data, UINT size) override {
    if (!data && size) return E_POINTER;
    return Put(name, Value{Bytes{std::string(reinterpret_cast<const char*>(data), size)}});
  }
  HRESULT GetBytes(const WCHAR* name, IPgBuffer** out) override {
    if (!name || !out) return E_INVALIDARG;
    *out = nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(name);
    if (it == m_values.end() || !std::holds_alternative<Bytes>(it->second)) return E_FAIL;
    const std::string& b = std::get<Bytes>(it->second).bytes;
    *out = NewBuffer(b.data(), b.size());
    return S_OK;
  }
  // Nested objects are kept as copies, so no cycle can form.
  HRESULT SetData(const WCHAR* name, IPgData* value) override {
    if (!value) return E_POINTER;
    ComPtr<IPgData> copy = ComPtr<IPgData>::Attach(NewData());
    DataFromJson(DataToJson(value), copy);
    return Put(name, Value{copy});
  }
  HRESULT GetData(const WCHAR* name, IPgData** out) override {
    if (!name || !out) return E_INVALIDARG;
    *out = nullptr;
    ComPtr<IPgData> inner;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      auto it = m_values.find(name);
      if (it == m_values.end() || !std::holds_alternative<ComPtr<IPgData>>(it->second)) return E_FAIL;
      inner = std::get<ComPtr<IPgData>>(it->second);
    }
    *out = NewData();
    DataFromJson(DataToJson(inner), *out);
    return S_OK;
  }
  HRESULT SetList(const WCHAR* name, IPgList* value) override {
    if (!value) return E_POINTER;
    ComPtr<IPgList> copy = ComPtr<IPgList>::Attach(NewList());
    ListFromJson(ListToJson(value), copy);
    return Put(name, Value{copy});
  }
  HRESULT GetList(const WCHAR* name, IPgList** out) override {
    if (!name || !out) return E_INVALIDARG;
    *out = nullptr;
    ComPtr<IPgList> inner;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      auto it = m_values.find(name);
      if (it == m_values.end() || !std::holds_alternative<ComPtr<IPgList>>(it->second)) return E_FAIL;
      inner = std::get<ComPtr<IPgList>>(it->second);
    }
    *out = NewList();
    ListFromJson(ListToJson(inner), *out);
    return S_OK;
  }
  BOOL Has(const WCHAR* name) override {
    if (!name) return FALSE;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_values.count(name) ? TRUE : FALSE;
  }
  HRESULT Remove(const WCHAR* name) override {
    if (!name) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(name);
    if (it == m_values.end()) return S_FALSE;
    WipeValue(it->second);
    m_values.erase(it);
    return S_OK;
  }
  void Clear() override {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [name, value] : m_values) WipeValue(value);
    m_values.clear();
  }
  HRESULT SaveTo(IPgBuffer* out) override {
    if (!out) return E_POINTER;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    w["emitUTF8"] = true;
    std::string text = Json::writeString(w, DataToJson(this));
    HRESULT hr = out->SetData(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size()));
    Wipe(text);
    return hr;
  }
  HRESULT LoadFrom(const BYTE* data, UINT size) override {
    if (!data && size) return E_POINTER;
    Json::Value root;
    const char* p = reinterpret_cast<const char*>(data);
    if (!platform::json::Parse(std::string_view(p, size), &root) || !root.isObject()) return E_FAIL;
    Clear();
    return DataFromJson(root, this) ? S_OK : E_FAIL;
  }

  // Snapshot of the values for the text form.
  template <class Fn>
  void ForEach(Fn fn) {
    std::map<std::u16string, Value> copy;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      copy = m_values;
    }
    for (auto& [name, value] : copy) fn(name, value);
    for (auto& [name, value] : copy) WipeValue(value);
  }

  struct Bytes {
    std::string bytes;
  };
  using Value = std::variant<LONGLONG, std::u16string, Bytes, ComPtr<IPgData>, ComPtr<IPgList>>;

 protected:
  IUnknown* UnknownFace() override { return static_cast<IPgData*>(this); }

 private:
  static void WipeValue(Value& v) {
    if (auto* b = std::get_if<Bytes>(&v)) Wipe(b->bytes);
    if (auto* s = std::get_if<std::u16string>(&v)) Wipe(*s);
  }
  HRESULT Put(const WCHAR* name, Value value) {
    if (!name) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(name);
    if (it != m_values.end()) {
      WipeValue(it->second);
      it->second = std::move(value);
    } else {
      m_values.emplace(name, std::move(value));
    }
    return S_OK;
  }

  std::mutex m_lock;
  std::map<std::u16string, Value> m_values;
};

}  // namespace

IPgData* NewData() {
  auto* d = new CPgData;
  d->AddRef();
  return d;
}
IPgBuffer* NewBuffer(const void* data, size_t size) {
  auto* b = new CPgBuffer;
  b->AddRef();
  if (size) b->SetData(static_cast<const BYTE*>(data), static_cast<UINT>(size));
  return b;
}
IPgList* NewList() {
  auto* l = new CPgList;
  l->AddRef();
  return l;
}

std::string Base64Encode(const void* data, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), static_cast<const unsigned char*>(data),
                          static_cast<int>(size));
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

bool Base64Decode(const std::string& text, std::string* out) {
  out->clear();
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  std::string buf(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buf.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t len = size_t(n);
  // EVP_DecodeBlock keeps the zero bytes that stand for padding.
  if (text[text.size() - 1] == '=') --len;
  if (text[text.size() - 2] == '=') --len;
  buf.resize(len);
  *out = std::move(buf);
  return true;
}

Json::Value DataToJson(IPgData* data) {
  Json::Value root(Json::objectValue);
  if (!data) return root;
  ComPtr<IPgData> keep(data);
  auto* impl = static_cast<CPgData*>(data);  // every IPgData comes from NewData
  impl->ForEach([&](const std::u16string& name, const CPgData::Value& v) {
    Json::Value item(Json::objectValue);
    if (auto* i = std::get_if<LONGLONG>(&v)) {
      item["i"] = Json::Int64(*i);
    } else if (auto* s = std::get_if<std::u16string>(&v)) {
      item["s"] = platform::Utf16ToUtf8(*s);
    } else if (auto* b = std::get_if<CPgData::Bytes>(&v)) {
      item["b"] = Base64Encode(b->bytes.data(), b->bytes.size());
    } else if (auto* d = std::get_if<ComPtr<IPgData>>(&v)) {
      item["d"] = DataToJson(d->Get());
    } else if (auto* l = std::get_if<ComPtr<IPgList>>(&v)) {
      item["l"] = ListToJson(l->Get());
    }
    root[platform::Utf16ToUtf8(name)] = item;
  });
  return root;
}

bool DataFromJson(const Json::Value& value, IPgData* data) {
  if (!value.isObject() || !data) return false;
  bool ok = true;
  for (const auto& key : value.getMemberNames()) {
    const Json::Value& item = value[key];
    std::u16string name = platform::Utf8ToUtf16(key);
    if (!item.isObject()) {
      ok = false;
    } else if (item["i"].isInt64()) {
      data->SetInt(name.c_str(), item["i"].asInt64());
    } else if (item["s"].isString()) {
      data->SetString(name.c_str(), platform::Utf8ToUtf16(item["s"].asString()));
    } else if (item["b"].isString()) {
      std::string bytes;
      if (Base64Decode(item["b"].asString(), &bytes))
        data->SetBytes(name.c_str(), reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
      else
        ok = false;
      Wipe(bytes);
    } else if (item["d"].isObject()) {
      ComPtr<IPgData> inner = ComPtr<IPgData>::Attach(NewData());
      ok = DataFromJson(item["d"], inner) && ok;
      data->SetData(name.c_str(), inner);
    } else if (item["l"].isArray()) {
      ComPtr<IPgList> inner = ComPtr<IPgList>::Attach(NewList());
      ok = ListFromJson(item["l"], inner) && ok;
      data->SetList(name.c_str(), inner);
    } else {
      ok = false;
    }
  }
  return ok;
}

Json::Value ListToJson(IPgList* list) {
  Json::Value arr(Json::arrayValue);
  if (!list) return arr;
  for (UINT i = 0, n = list->GetCount(); i < n; ++i) {
    ComPtr<IPgData> entry;
    if (SUCCEEDED(list->GetAt(i, &entry))) arr.append(DataToJson(entry));
  }
  return arr;
}

bool ListFromJson(const Json::Value& value, IPgList* list) {
  if (!value.isArray() || !list) return false;
  list->Clear();
  bool ok = true;
  for (const auto& item : value) {
    ComPtr<IPgData> entry = ComPtr<IPgData>::Attach(NewData());
    ok = DataFromJson(item, entry) && ok;
    list->InsertAt(list->GetCount(), entry);
  }
  return ok;
}

}  // namespace passgate
