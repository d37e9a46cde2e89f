// UtilYx: how every window builds itself from a layout id and finds its named elements.
// UtilCore: program objects through the platform core.
#pragma once
#include <string>

#include "outside/brisk/KrAssert.h"
#include "outside/brisk/KrCore.h"
#include "outside/yx/yx.h"

namespace UtilYx {

// The platform core's default resource path (the UI framework's, when the tests set one);
// returns 0.
HRESULT GetDefaultResPath(BSTR* pOut);
// With an empty szResPath the default resource path is taken.
HRESULT CreateElementByXtml(const WCHAR* szLayoutId, IYxElement** ppOut, IYxElement* pParent, const WCHAR* szResPath,
                            int nFlag);
// 0 with a counted window in *ppOut; E_FAIL with *ppOut null when the layout cannot be built or
// its root is no window. pCore: null takes the platform core.
HRESULT CreateWinFromXtml(const WCHAR* szLayoutId, IYxWin** ppOut, IYxWin* pParent, IKrCore* pCore = nullptr);
// The same for a child frame (settings pages).
HRESULT CreateFrameFromXtml(const WCHAR* szLayoutId, IYxFrame** ppOut, IYxElement* pParent, IKrCore* pCore = nullptr);

// The element named szName below pParent as interface I: 1 with a counted reference in *ppOut;
// 0 when missing or of another kind (*ppOut untouched). Bad arguments are reported.
template <class I>
BOOL GetChildElement(IYxElement* pParent, const WCHAR* szName, I** ppOut) {
  if (!pParent || !szName || !*szName || !ppOut) {
    KrAssert(u"FALSE", u"UtilYx", 392);
    return FALSE;
  }
  ComPtr<IYxElement> child = ComPtr<IYxElement>::Attach(pParent->FindChild(szName));
  if (!child) return FALSE;
  I* out = nullptr;
  if (FAILED(child->QueryInterface(I::kIID, reinterpret_cast<void**>(&out))) || !out) return FALSE;
  *ppOut = out;
  return TRUE;
}

}  // namespace UtilYx

namespace UtilCore {

// 1 when the platform core created the object (its result not negative); without a core:
// a report and 0.
BOOL CreateCustomObject(const GUID& clsid, const GUID& iid, void** ppOut);

}  // namespace UtilCore
