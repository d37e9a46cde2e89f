#include "app/ui/common/UtilYx.h"

#include <QWidget>

namespace UtilYx {

HRESULT GetDefaultResPath(BSTR* pOut) {
  if (pOut) *pOut = SysAllocString(Util::Yx::GetDefaultResPath().c_str());
  return 0;
}

HRESULT CreateElementByXtml(const WCHAR* szLayoutId, IYxElement** ppOut, IYxElement* pParent, const WCHAR* szResPath,
                            int nFlag) {
  CKrBSTR res;
  if (!szResPath || !*szResPath) {
    GetDefaultResPath(&res);
    szResPath = res;
  }
  return Util::Yx::RawCreateYxElementByXtml(szLayoutId, ppOut, pParent, szResPath, nFlag);
}

namespace {
// Builds the layout under pParent and hands out its root as interface I.
template <class I>
HRESULT CreateAs(const WCHAR* szLayoutId, I** ppOut, IYxElement* pParent, IKrCore* pCore) {
  if (!ppOut) return E_POINTER;
  *ppOut = nullptr;
  CKrBSTR res;
  if (pCore)
    pCore->GetDefaultResPath(&res);
  else
    GetDefaultResPath(&res);
  ComPtr<IYxElement> element;
  if (FAILED(CreateElementByXtml(szLayoutId, &element, pParent, res, 0)) || !element) return E_FAIL;
  I* out = nullptr;
  if (FAILED(element->QueryInterface(I::kIID, reinterpret_cast<void**>(&out))) || !out) {
    // Not of the kind asked for: the tree goes with the element.
    if (QWidget* w = element->Widget()) w->deleteLater();
    return E_FAIL;
  }
  *ppOut = out;
  return 0;
}
}  // namespace

HRESULT CreateWinFromXtml(const WCHAR* szLayoutId, IYxWin** ppOut, IYxWin* pParent, IKrCore* pCore) {
  return CreateAs(szLayoutId, ppOut, pParent, pCore);
}

HRESULT CreateFrameFromXtml(const WCHAR* szLayoutId, IYxFrame** ppOut, IYxElement* pParent, IKrCore* pCore) {
  return CreateAs(szLayoutId, ppOut, pParent, pCore);
}

}  // namespace UtilYx

namespace UtilCore {

BOOL CreateCustomObject(const GUID& clsid, const GUID& iid, void** ppOut) {
  ComPtr<IKrCore> core;
  if (FAILED(Util::Core::GetPlatformCore(&core)) || !core) {
    KrAssert(u"SUCCEEDED(pCore->CreateObject(clsid, iid, ppOut))", u"UtilCore", 106);
    return FALSE;
  }
  return core->CreateObject(clsid, iid, ppOut) >= 0 ? TRUE : FALSE;
}

}  // namespace UtilCore
