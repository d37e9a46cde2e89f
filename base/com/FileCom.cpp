#include "base/com/FileCom.h"

#include <sys/stat.h>

#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

BSTR GetExeDirectory() {
  std::u16string folder = platform::Utf8ToUtf16(platform::GetProgramFolder());
  BSTR s = SysAllocStringLen(folder.data(), static_cast<UINT>(folder.size()));
  if (!s) throw ComError(E_OUTOFMEMORY);
  return s;
}

HRESULT FileCoCreateInstance(LPCOLESTR path, HMODULE* module, REFCLSID clsid, IBaseFilter** filter) {
  std::string file = path ? platform::Utf16ToUtf8(path) : std::string();
  struct stat st;
  if (file.empty() || stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    g_AppLog.Write(LOG_TRACE, "[error]FileCoCreateInstance() INVALID FILE! File:%s", file.c_str());
    return E_FAIL;
  }
  if (!filter) {
    g_AppLog.Write(LOG_TRACE, "[error]FileCoCreateInstance() INVALID ppv!");
    return E_INVALIDARG;
  }
  *filter = nullptr;
  HMODULE lib = CoLoadLibrary(file, TRUE);
  if (!lib) {
    g_AppLog.Write(LOG_TRACE, "[error]FileCoCreateInstance() CoLoadLibrary faild! LastErr:0x%x.", GetLastError());
    return E_FAIL;
  }
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(lib, "DllGetClassObject"));
  if (!getClassObject) {
    g_AppLog.Write(LOG_TRACE, "[error]FileCoCreateInstance() GetProcAddress faild! LastErr:0x%x.", GetLastError());
    if (module) *module = lib;
    return E_FAIL;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) {
    g_AppLog.Write(LOG_TRACE, "[error]FileCoCreateInstance() GetFactory faild! LastErr:0x%x.", GetLastError());
    if (module) *module = lib;
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  factory->Release();
  if (module) *module = lib;
  return hr;
}
