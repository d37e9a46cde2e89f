// The platform core object, platform start-up and exit, objects from library files, and small
// path and text helpers.
#pragma once
#include "outside/brisk/KrString.h"

// The class and interface of the core object made from the library file.
// {52528E0B-E87D-466E-95E5-8E692D2765B8}
inline constexpr CLSID CLSID_KrCore = MakeGuid(0x52528E0B, 0xE87D, 0x466E, 0x95, 0xE5, 0x8E, 0x69, 0x2D, 0x27, 0x65, 0xB8);
// {C9BB02E1-0FF6-4727-A9E8-F12D5BEBCCCB}
inline constexpr IID IID_IKrCore = MakeGuid(0xC9BB02E1, 0x0FF6, 0x4727, 0xA9, 0xE8, 0xF1, 0x2D, 0x5B, 0xEB, 0xCC, 0xCB);

// One per process; every creation hands out the same object.
struct IKrCore : IUnknown {
  // The resource folder (absolute, ending with '/') as a new BSTR.
  virtual HRESULT GetDefaultResPath(BSTR* out) = 0;
  // An object of a class registered by RegisterObjectClass; REGDB_E_CLASSNOTREG otherwise.
  virtual HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out) = 0;
  // Registers (or replaces) the factory of a class; the core holds a reference.
  virtual HRESULT RegisterObjectClass(REFCLSID clsid, IClassFactory* factory) = 0;
  virtual HRESULT RevokeObjectClass(REFCLSID clsid) = 0;
  // Drops every registered class (at exit).
  virtual HRESULT Shutdown() = 0;
};

// "HRESULT_FROM_WIN32" of the two load failures.
constexpr HRESULT KR_E_MOD_NOT_FOUND = static_cast<HRESULT>(0x8007007Eu);
constexpr HRESULT KR_E_PROC_NOT_FOUND = static_cast<HRESULT>(0x8007007Fu);

namespace Util {

namespace Core {
// The core object with a reference.
KR_API HRESULT GetPlatformCore(IKrCore** out);
}  // namespace Core

namespace CoreCenter {
// Reads the platform file (INI: [Platform] Name, ResDir = resource folder relative to the
// program folder, default "res/"). TRUE when it was read; FALSE with a log line
// ("InitPlatform: platform file <path> not found, defaults used") when it is missing or
// unreadable, and the platform then runs on its defaults.
KR_API BOOL InitPlatform(const WCHAR* tpcPath);
// The path given to InitPlatform and the name it read (empty before).
KR_API CKrStringW GetPlatformFile();
KR_API CKrStringW GetPlatformName();
}  // namespace CoreCenter

namespace Boot {
// Resolves the resource folder; FALSE with a log line when it does not exist.
KR_API BOOL InitPlatformFileSystem();
// Numbers in text are read and written in the C locale whatever the user's locale: call
// after the QCoreApplication exists (it sets the locale from the environment).
KR_API BOOL InitPlatformI18NConfig();
// Marks the core configured (nothing else to set here).
KR_API BOOL InitPlatformCoreConfig();
// After the UI framework's factory is set: FALSE with a log line when the layout folder
// (<resources>/layout/) does not exist.
KR_API BOOL InitPlatformYxConfig();
// Boot steps done so far, in bits: 1 file system, 2 language, 4 core, 8 UI framework.
KR_API UINT GetBootSteps();
}  // namespace Boot

namespace Misc {
KR_API void SetMainAndLogicThreadId(DWORD mainThreadId, DWORD logicThreadId);
KR_API DWORD GetMainThreadId();
KR_API DWORD GetLogicThreadId();
// The calling thread's id (the kernel's thread id).
KR_API DWORD GetCurrentThreadId();
// Exit: stops every timer.
KR_API void OnExitCoreCenter();
KR_API void OnExitWinMain();
KR_API void OnUninitCom();
// Deletes the objects whose deletion was deferred (retired timers).
KR_API void ClearDeadQueue();
}  // namespace Misc

namespace Com {
// Loads the library file (absolute path; "X.dll" is libX.so in that folder), takes its class
// factory from DllGetClassObject and creates the object with iid into *out. The library stays
// loaded. E_POINTER without out; E_INVALIDARG for a relative or empty path;
// KR_E_MOD_NOT_FOUND / KR_E_PROC_NOT_FOUND when it cannot be loaded or has no export;
// otherwise the factory's result. Never registers anything.
KR_API HRESULT CreateObjectFromDllFile(const WCHAR* path, REFCLSID clsid, REFIID iid, void** out, IUnknown* outer);
}  // namespace Com

namespace FS {
// The folder above path, ending with '/': "/a/b/c/" and "/a/b/c" give "/a/b/"; "/" stays "/";
// a path without a separator gives "".
KR_API CKrStringW GetParentDir(CKrStringW path);
}  // namespace FS

namespace Sys {
// The running program's folder, ending with '/'.
KR_API CKrStringW GetExeDir();
}  // namespace Sys

namespace Convert {
// Full-width forms U+FF01..U+FF5E to ASCII 0x21..0x7E and the ideographic space U+3000 to a space.
KR_API void SBCToDBC(CKrStringW& text);
}  // namespace Convert

}  // namespace Util
