#include "outside/brisk/KrCore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <clocale>
#include <map>
#include <mutex>

#include "outside/brisk/KrAssert.h"
#include "outside/brisk/KrTimer.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return __builtin_memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The process-wide core: never deleted, so its count only guards against misuse.
class CKrCore : public IKrCore {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKrCore) {
      *ppv = static_cast<IKrCore*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG n = m_ref.load();
    while (n > 1 && !m_ref.compare_exchange_weak(n, n - 1)) {
    }
    return n > 1 ? n - 1 : 1;
  }

  HRESULT GetDefaultResPath(BSTR* out) override {
    if (!out) return E_POINTER;
    std::u16string path = platform::Utf8ToUtf16(ResFolder());
    *out = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      auto it = m_classes.find(clsid);
      if (it == m_classes.end()) return REGDB_E_CLASSNOTREG;
      factory = it->second;
      factory->AddRef();
    }
    HRESULT hr = factory->CreateInstance(nullptr, iid, out);
    factory->Release();
    return hr;
  }
  HRESULT RegisterObjectClass(REFCLSID clsid, IClassFactory* factory) override {
    if (!factory) return E_POINTER;
    factory->AddRef();
    IClassFactory* old = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      IClassFactory*& slot = m_classes[clsid];
      old = slot;
      slot = factory;
    }
    if (old) old->Release();
    return S_OK;
  }
  HRESULT RevokeObjectClass(REFCLSID clsid) override {
    IClassFactory* old = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      auto it = m_classes.find(clsid);
      if (it == m_classes.end()) return S_FALSE;
      old = it->second;
      m_classes.erase(it);
    }
    old->Release();
    return S_OK;
  }
  HRESULT Shutdown() override {
    std::map<GUID, IClassFactory*, GuidLess> classes;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      classes.swap(m_classes);
    }
    for (auto& [id, f] : classes) f->Release();
    return S_OK;
  }

  // Platform file state.
  std::string ResFolder() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_resFolder.empty() ? platform::GetProgramFolder() + "res/" : m_resFolder;
  }
  void SetPlatform(std::u16string file, std::u16string name, std::string resFolder) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_file = std::move(file);
    m_name = std::move(name);
    m_resFolder = std::move(resFolder);
  }
  std::u16string File() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_file;
  }
  std::u16string Name() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_name;
  }

  std::atomic<UINT> bootSteps{0};
  std::atomic<DWORD> mainThread{0};
  std::atomic<DWORD> logicThread{0};

 private:
  std::atomic<ULONG> m_ref{1};
  std::mutex m_lock;
  std::map<GUID, IClassFactory*, GuidLess> m_classes;
  std::u16string m_file;
  std::u16string m_name;
  std::string m_resFolder;
};

CKrCore& Core() {
  static CKrCore* core = new CKrCore();  // lives to the end of the process
  return *core;
}

// The class factory of the core object.
class CKrCoreFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return Core().QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

CKrCoreFactory g_coreFactory;

// A resource folder setting: relative to the program folder, no "..".
bool SafeRelative(const std::string& dir) {
  if (dir.empty() || dir[0] == '/' || dir.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= dir.size()) {
    size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    if (dir.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" ORV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_KrCore) return CLASS_E_CLASSNOTAVAILABLE;
  return g_coreFactory.QueryInterface(riid, ppv);
}

namespace Util {

namespace Core {
HRESULT GetPlatformCore(IKrCore** out) {
  if (!out) return E_POINTER;
  *out = &::Core();
  (*out)->AddRef();
  return S_OK;
}
}  // namespace Core

namespace CoreCenter {
BOOL InitPlatform(const WCHAR* tpcPath) {
  std::u16string file = tpcPath ? std::u16string(tpcPath) : std::u16string();
  std::string path = platform::Utf16ToUtf8(file);
  std::u16string stem = file.substr(file.find_last_of(u'/') == std::u16string::npos ? 0 : file.find_last_of(u'/') + 1);
  if (size_t dot = stem.rfind(u'.'); dot != std::u16string::npos) stem.resize(dot);
  std::string defaultRes = platform::GetProgramFolder() + "res/";
  if (path.empty() || !IsFile(path) || access(path.c_str(), R_OK) != 0) {
    KrLog("InitPlatform: platform file %s not found, defaults used", path.c_str());
    ::Core().SetPlatform(file, stem, defaultRes);
    return FALSE;
  }
  std::u16string name = platform::Utf8ToUtf16(platform::ProfileString(path, "Platform", "Name", ""));
  if (name.empty()) name = stem;
  std::string resDir = platform::ProfileString(path, "Platform", "ResDir", "res/");
  if (!SafeRelative(resDir)) {
    KrLog("InitPlatform: ResDir %s refused, res/ used", resDir.c_str());
    resDir = "res/";
  }
  if (resDir.back() != '/') resDir += '/';
  ::Core().SetPlatform(file, name, platform::GetProgramFolder() + resDir);
  return TRUE;
}
CKrStringW GetPlatformFile() { return CKrStringW(::Core().File()); }
CKrStringW GetPlatformName() { return CKrStringW(::Core().Name()); }
}  // namespace CoreCenter

namespace Boot {
BOOL InitPlatformFileSystem() {
  std::string res = ::Core().ResFolder();
  if (!IsFolder(res)) {
    KrLog("InitPlatformFileSystem: resource folder %s missing", res.c_str());
    return FALSE;
  }
  ::Core().bootSteps |= 1;
  return TRUE;
}
BOOL InitPlatformI18NConfig() {
  setlocale(LC_NUMERIC, "C");
  ::Core().bootSteps |= 2;
  return TRUE;
}
BOOL InitPlatformCoreConfig() {
  ::Core().bootSteps |= 4;
  return TRUE;
}
BOOL InitPlatformYxConfig() {
  std::string layout = ::Core().ResFolder() + "layout/";
  if (!IsFolder(layout)) {
    KrLog("InitPlatformYxConfig: layout folder %s missing", layout.c_str());
    return FALSE;
  }
  ::Core().bootSteps |= 8;
  return TRUE;
}
UINT GetBootSteps() { return ::Core().bootSteps.load(); }
}  // namespace Boot

namespace Misc {
void SetMainAndLogicThreadId(DWORD mainThreadId, DWORD logicThreadId) {
  ::Core().mainThread = mainThreadId;
  ::Core().logicThread = logicThreadId;
}
DWORD GetMainThreadId() { return ::Core().mainThread.load(); }
DWORD GetLogicThreadId() { return ::Core().logicThread.load(); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }
void OnExitCoreCenter() { KrTimer::EraseAll(); }
void OnExitWinMain() {}
void OnUninitCom() {}
void ClearDeadQueue() {
  if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace Misc

namespace Com {
HRESULT CreateObjectFromDllFile(const WCHAR* path, REFCLSID clsid, REFIID iid, void** out, IUnknown* outer) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string file = path ? platform::Utf16ToUtf8(path) : std::string();
  if (file.empty() || file[0] != '/') return E_INVALIDARG;
  file = platform::LibraryFileName(file);
  HMODULE lib = CoLoadLibrary(file, TRUE);
  if (!lib) {
    KrLog("CreateObjectFromDllFile: cannot load %s", file.c_str());
    return KR_E_MOD_NOT_FOUND;
  }
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::GetProcAddress(lib, "DllGetClassObject"));
  if (!getClassObject) {
    KrLog("CreateObjectFromDllFile: %s has no DllGetClassObject", file.c_str());
    CoFreeLibrary(lib);
    return KR_E_PROC_NOT_FOUND;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_FAIL;
  hr = factory->CreateInstance(outer, iid, out);
  factory->Release();
  return hr;
}
}  // namespace Com

namespace FS {
CKrStringW GetParentDir(CKrStringW path) {
  std::u16string p = path.str();
  if (p == u"/") return CKrStringW(p);
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  size_t slash = p.rfind(u'/');
  if (slash == std::u16string::npos) return CKrStringW();
  return CKrStringW(p.substr(0, slash + 1));
}
}  // namespace FS

namespace Sys {
CKrStringW GetExeDir() { return CKrStringW(platform::Utf8ToUtf16(platform::GetProgramFolder())); }
}  // namespace Sys

namespace Convert {
void SBCToDBC(CKrStringW& text) {
  std::u16string s = text.str();
  bool changed = false;
  for (auto& c : s) {
    if (c >= 0xFF01 && c <= 0xFF5E) {
      c = static_cast<char16_t>(c - 0xFEE0);
      changed = true;
    } else if (c == 0x3000) {
      c = u' ';
      changed = true;
    }
  }
  if (changed) text = CKrStringW(std::move(s));
}
}  // namespace Convert

}  // namespace Util
