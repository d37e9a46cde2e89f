#include "platform/com/com.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win/module.h"
#include "platform/win/text.h"

namespace {
thread_local DWORD t_lastError = 0;

DWORD ErrnoToWin32(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_MOD_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_BAD_EXE_FORMAT;
  }
}

// BSTR memory: a 4-byte length in bytes in front of the text.
struct BstrHead {
  uint32_t bytes;
};
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace platform {

std::string GuidToString(const GUID& g) {
  char buf[40];
  snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool GuidFromString(const std::string& text, GUID* out) {
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36) return false;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  BYTE bytes[16];
  size_t n = 0;
  for (size_t i = 0; i < t.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
      ++i;
      continue;
    }
    int hi = hex(t[i]), lo = hex(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<BYTE>(hi * 16 + lo);
    i += 2;
  }
  GUID g;
  g.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  memcpy(g.Data4, bytes + 8, 8);
  *out = g;
  return true;
}

GUID GuidFromName(const GUID& nameSpace, const std::string& name) {
  // Two FNV-1a 64-bit hashes with different offsets over namespace and name.
  auto fnv = [&](uint64_t h) {
    const BYTE* ns = reinterpret_cast<const BYTE*>(&nameSpace);
    for (size_t i = 0; i < sizeof(GUID); ++i) h = (h ^ ns[i]) * 0x100000001b3ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
    return h;
  };
  uint64_t a = fnv(0xcbf29ce484222325ull), b = fnv(0x84222325cbf29ce4ull);
  GUID g;
  g.Data1 = static_cast<DWORD>(a >> 32);
  g.Data2 = static_cast<WORD>(a >> 16);
  g.Data3 = static_cast<WORD>((a & 0x0FFF) | 0x8000);  // version 8: name-based, our own hash
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(b >> (56 - 8 * i));
  g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

}  // namespace platform

HMODULE CoLoadLibrary(const std::string& path, BOOL) {
  if (path.empty() || path[0] != '/') {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return nullptr;
  }
  if (access(path.c_str(), R_OK) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return nullptr;
  }
  void* h = platform::LoadLibraryAbs(path);
  if (!h) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

HMODULE CoLoadLibrary(LPCOLESTR path, BOOL autoFree) {
  if (!path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return CoLoadLibrary(platform::Utf16ToUtf8(path), autoFree);
}

void CoFreeLibrary(HMODULE module) {
  if (module) platform::FreeLibrary(module);
}

void* GetProcAddress(HMODULE module, const char* name) {
  void* p = module && name ? platform::GetProcAddress(module, name) : nullptr;
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return p;
}

void* CoTaskMemAlloc(size_t size) { return malloc(size ? size : 1); }
void CoTaskMemFree(void* p) { free(p); }

LPOLESTR CoTaskMemDup(const std::u16string& text) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!p) return nullptr;
  memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return p;
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  size_t bytes = static_cast<size_t>(length) * sizeof(WCHAR);
  auto* head = static_cast<BstrHead*>(malloc(sizeof(BstrHead) + bytes + sizeof(WCHAR)));
  if (!head) return nullptr;
  head->bytes = static_cast<uint32_t>(bytes);
  BSTR s = reinterpret_cast<BSTR>(head + 1);
  if (text)
    memcpy(s, text, bytes);
  else
    memset(s, 0, bytes);
  s[length] = 0;
  return s;
}

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR s) {
  if (s) free(reinterpret_cast<BstrHead*>(s) - 1);
}

UINT SysStringLen(BSTR s) { return s ? (reinterpret_cast<BstrHead*>(s) - 1)->bytes / sizeof(WCHAR) : 0; }

void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  else if (v->vt == VT_DISPATCH && v->pdispVal) v->pdispVal->Release();
  VariantInit(v);
  return S_OK;
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown) return GetInterface(UnknownFace(), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CClassFactory::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (m_make) {
    IUnknown* made = nullptr;
    HRESULT hr = m_make(&made);
    if (FAILED(hr)) {
      if (made) made->Release();
      return hr;
    }
    if (!made) return E_FAIL;
    hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
  }
  HRESULT hr = S_OK;
  CUnknown* obj = m_create(&hr);
  if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // Hold the object across the query so that a refused interface frees it.
  obj->NonDelegatingAddRef();
  hr = obj->NonDelegatingQueryInterface(riid, ppv);
  obj->NonDelegatingRelease();
  return hr;
}

HRESULT GetClassObjectFromTable(const ClassTemplate* table, size_t count, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IClassFactory && riid != IID_IUnknown) return E_NOINTERFACE;
  for (size_t i = 0; i < count; ++i) {
    if (*table[i].clsid == clsid) {
      auto* f = table[i].create ? new (std::nothrow) CClassFactory(table[i].create)
                                : new (std::nothrow) CClassFactory(table[i].make);
      if (!f) return E_OUTOFMEMORY;
      f->NonDelegatingAddRef();
      HRESULT hr = f->NonDelegatingQueryInterface(riid, ppv);
      f->NonDelegatingRelease();
      return hr;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}
