#include "app/ui/UtilYx.h"

#include <QWidget>
#include <atomic>

namespace UtilYx {

HRESULT GetDefaultResPath(BSTR* pOut) {
  if (pOut) *pOut = SysAllocString(Util::Yx::GetDefaultResPath().c_str());
  return 0;
}

HRESULT CreateElementByXtml(const WCHAR* szLayoutId, IYxElement** ppOut, IYxElement* pParent, const WCHAR* szResPath,
                            int nFlag) {
  std::u16string res;
  if (!szResPath || !*szResPath) {
    BSTR b = nullptr;
    GetDefaultResPath(&b);
    res = b ? std::u16string(b) : std::u16string();
    SysFreeString(b);
    szResPath = res.c_str();
  }
  return Util::Yx::RawCreateYxElementByXtml(szLayoutId, ppOut, pParent, szResPath, nFlag);
}

namespace {
template <class I, class P>
HRESULT CreateAs(const WCHAR* szLayoutId, I** ppOut, P* pParent) {
  if (!ppOut) return E_POINTER;
  *ppOut = nullptr;
  ComPtr<IYxElement> element;
  if (FAILED(CreateElementByXtml(szLayoutId, &element, pParent, nullptr, 0)) || !element) return E_FAIL;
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

HRESULT CreateWinFromXtml(const WCHAR* szLayoutId, IYxWin** ppOut, IYxWin* pParent, void*) {
  return CreateAs(szLayoutId, ppOut, pParent);
}

HRESULT CreateFrameFromXtml(const WCHAR* szLayoutId, IYxFrame** ppOut, IYxElement* pParent, void*) {
  return CreateAs(szLayoutId, ppOut, pParent);
}

}  // namespace UtilYx

namespace UtilCore {

namespace {
std::atomic<CoreObjectCreator> g_core{nullptr};
}

void SetPlatformCore(CoreObjectCreator creator) { g_core = creator; }

BOOL CreateCustomObject(const GUID& clsid, const GUID& iid, void** ppOut) {
  CoreObjectCreator core = g_core.load();
  if (!core) {
    Util::Yx::ReportAssert(u"SUCCEEDED(pCore->CreateObject(clsid, iid, ppOut))", u"UtilCore", 106);
    return FALSE;
  }
  return core(clsid, iid, ppOut) >= 0 ? TRUE : FALSE;
}

}  // namespace UtilCore
