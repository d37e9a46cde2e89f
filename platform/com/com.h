// COM-lite: IUnknown with atomic reference counts, QueryInterface by GUID, class factories,
// plugin libraries that export DllGetClassObject, BSTR, task memory, VARIANT, IDispatch and a smart pointer.
#pragma once
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "platform/win/types.h"

using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;
using CLSID = GUID;
using IID = GUID;
using HMODULE = void*;
using BSTR = WCHAR*;
using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// Win32 error numbers that the layer reports through GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// A GUID from its parts, usable in constant expressions.
constexpr GUID MakeGuid(DWORD d1, WORD d2, WORD d3, BYTE b0, BYTE b1, BYTE b2, BYTE b3, BYTE b4, BYTE b5, BYTE b6,
                        BYTE b7) {
  return GUID{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}
inline constexpr GUID GUID_NULL{};

namespace platform {
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(const GUID& g);
// Reads the text form with or without braces; false on any other text.
bool GuidFromString(const std::string& text, GUID* out);
// A GUID derived stably from a name (two FNV-1a hashes of namespace and name, version 8
// layout, RFC 4122 variant); ids kept in settings rely on it never changing.
GUID GuidFromName(const GUID& nameSpace, const std::string& name);
}  // namespace platform

// Interfaces are pure-virtual classes without virtual destructors; objects delete themselves.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

inline constexpr IID IID_IUnknown = MakeGuid(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
inline constexpr IID IID_IClassFactory =
    MakeGuid(0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The export of a plugin library: HRESULT DllGetClassObject(REFCLSID, REFIID, void**).
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, void**);

// Thread-local last error, as GetLastError/SetLastError.
DWORD GetLastError();
void SetLastError(DWORD error);

// Loads a library by absolute path (dlopen); null with the last error set on failure.
// autoFree is accepted for the callers' sake; libraries are freed by CoFreeLibrary.
HMODULE CoLoadLibrary(LPCOLESTR path, BOOL autoFree);
HMODULE CoLoadLibrary(const std::string& path, BOOL autoFree);
void CoFreeLibrary(HMODULE module);
// Export by name; null with ERROR_PROC_NOT_FOUND when missing.
void* GetProcAddress(HMODULE module, const char* name);

// Task memory (malloc) for media types, display names and other callee-allocated results.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* p);
// Copy of a wide text in task memory.
LPOLESTR CoTaskMemDup(const std::u16string& text);

// BSTR: length-prefixed wide text, terminated; null is the empty text.
BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR s);
UINT SysStringLen(BSTR s);

// The error that COM helpers raise as an exception.
class ComError : public std::exception {
 public:
  explicit ComError(HRESULT hr) : m_hr(hr) {}
  HRESULT Error() const { return m_hr; }
  const char* what() const noexcept override { return "COM error"; }

 private:
  HRESULT m_hr;
};

struct IDispatch;

// VARIANT: only the kinds that property bags and dispatch calls use.
enum VARENUM : WORD { VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8, VT_DISPATCH = 9, VT_INT = 22 };
struct VARIANT {
  WORD vt;
  union {
    LONG lVal;
    INT intVal;
    BSTR bstrVal;
    IDispatch* pdispVal;
  };
};
using VARIANTARG = VARIANT;
void VariantInit(VARIANT* v);
// Frees a BSTR, releases an IDispatch, and empties the variant.
HRESULT VariantClear(VARIANT* v);

// Late binding: IDispatch with its seven slots. Type information is not offered (no type
// libraries here): GetTypeInfoCount answers 0.
using DISPID = LONG;
using LCID = DWORD;
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

// Arguments in reverse order: rgvarg[cArgs - 1] is the first.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  HRESULT scode;
};
struct ITypeInfo;

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
inline constexpr IID IID_NULL{};
inline constexpr IID IID_IDispatch =
    MakeGuid(0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Reference count of an implementation object; the object is deleted when the count drops to 0.
// A new object starts at 0: whoever takes the first reference owns it.
class CUnknown {
 public:
  CUnknown() = default;
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;
  virtual ~CUnknown() = default;

  // Answers IID_IUnknown; implementations answer their interfaces and call this last.
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv);
  ULONG NonDelegatingAddRef() { return ++m_cRef; }
  ULONG NonDelegatingRelease() {
    ULONG n = --m_cRef;
    if (n == 0) delete this;
    return n;
  }
  ULONG RefCount() const { return m_cRef.load(); }

 protected:
  // Hands out `itf` with a reference.
  template <class T>
  HRESULT GetInterface(T* itf, void** ppv) {
    *ppv = itf;
    itf->AddRef();
    return S_OK;
  }
  // The IUnknown face of the object, for IID_IUnknown.
  virtual IUnknown* UnknownFace() = 0;

 private:
  std::atomic<ULONG> m_cRef{0};
};

// Put in the body of a class that derives from CUnknown and one or more interfaces.
#define ORV_DECLARE_IUNKNOWN                                                                            \
  HRESULT QueryInterface(REFIID riid, void** ppv) override {                                            \
    if (!ppv) return E_POINTER;                                                                         \
    *ppv = nullptr;                                                                                     \
    return NonDelegatingQueryInterface(riid, ppv);                                                      \
  }                                                                                                     \
  ULONG AddRef() override { return NonDelegatingAddRef(); }                                             \
  ULONG Release() override { return NonDelegatingRelease(); }

// A reference-counting pointer, like CComPtr.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
  ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ~ComPtr() { Release(); }
  ComPtr& operator=(const ComPtr& o) {
    if (this != std::addressof(o)) {
      T* old = m_p;
      m_p = o.m_p;
      if (m_p) m_p->AddRef();
      if (old) old->Release();
    }
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != std::addressof(o)) {
      Release();
      m_p = std::exchange(o.m_p, nullptr);
    }
    return *this;
  }
  ComPtr& operator=(T* p) { return *this = ComPtr(p); }

  // Takes over a reference that the caller already holds.
  static ComPtr Attach(T* p) {
    ComPtr r;
    r.m_p = p;
    return r;
  }
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Release() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  operator T*() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // Out-parameter form: the pointer must be empty.
  T** operator&() {
    Release();
    return &m_p;
  }
  void** ReleaseAndGetVoid() {
    Release();
    return reinterpret_cast<void**>(&m_p);
  }
  // Pass an empty ComPtr's address: graph.As(IID_IMediaControl, &control).
  template <class U>
  HRESULT As(REFIID riid, U** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_p) return E_POINTER;
    return m_p->QueryInterface(riid, reinterpret_cast<void**>(out));
  }

 private:
  T* m_p = nullptr;
};

// A class factory that makes objects with a function (outer objects are not supported).
class CClassFactory : public CUnknown, public IClassFactory {
 public:
  // create: a new object with its count at 0 (as CUnknown leaves it), or null.
  using CreateFn = CUnknown* (*)(HRESULT* hr);
  // make: an object handed out with one reference (released once queried).
  using MakeFn = HRESULT (*)(IUnknown** out);
  explicit CClassFactory(CreateFn create) : m_create(create) {}
  explicit CClassFactory(MakeFn make) : m_make(make) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL) override { return S_OK; }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IClassFactory*>(this); }

 private:
  CreateFn m_create = nullptr;
  MakeFn m_make = nullptr;
};

// One class of a plugin library: made by `create`, else by `make`.
struct ClassTemplate {
  const CLSID* clsid;
  CClassFactory::CreateFn create;
  CClassFactory::MakeFn make = nullptr;
};

// MadeBy<fn> is the MakeFn of a function HRESULT fn(I** out) that hands out an interface I.
template <class F>
struct MadeByInterface;
template <class I>
struct MadeByInterface<HRESULT (*)(I**)> {
  using type = I;
};
template <auto Fn>
HRESULT MadeBy(IUnknown** out) {
  typename MadeByInterface<decltype(Fn)>::type* p = nullptr;
  HRESULT hr = Fn(&p);
  *out = p;
  return hr;
}
// Answers DllGetClassObject from a table of classes.
HRESULT GetClassObjectFromTable(const ClassTemplate* table, size_t count, REFCLSID clsid, REFIID riid, void** ppv);

// A plugin library's one line of registration: its DllGetClassObject over its classes, e.g.
//   ORV_PLUGIN_CLASSES({&CLSID_A, CreateA}, {&CLSID_B, nullptr, MadeBy<CreateB>})
#define ORV_PLUGIN_CLASSES(...)                                                                    \
  extern "C" ORV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {        \
    static const ClassTemplate kPluginClasses[] = {__VA_ARGS__};                                   \
    return GetClassObjectFromTable(kPluginClasses, sizeof(kPluginClasses) / sizeof(kPluginClasses[0]), \
                                   clsid, riid, ppv);                                              \
  }
