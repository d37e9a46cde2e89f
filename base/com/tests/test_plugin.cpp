// A plugin library for the tests: a filter class, a class without IBaseFilter, a class whose
// factory fails, and a class id whose DllGetClassObject claims success without a factory.
#include "platform/media/tests/test_filters.h"

namespace {

const CLSID CLSID_PluginFilter = MakeGuid(0x6a1f0c3e, 0x2b11, 0x4d7c, 0x91, 0x0e, 0x3d, 0x55, 0x7a, 0x20, 0x01, 0x01);
const CLSID CLSID_PluginPlain = MakeGuid(0x6a1f0c3e, 0x2b11, 0x4d7c, 0x91, 0x0e, 0x3d, 0x55, 0x7a, 0x20, 0x01, 0x02);
const CLSID CLSID_PluginFailing = MakeGuid(0x6a1f0c3e, 0x2b11, 0x4d7c, 0x91, 0x0e, 0x3d, 0x55, 0x7a, 0x20, 0x01, 0x03);
const CLSID CLSID_PluginNoFactory = MakeGuid(0x6a1f0c3e, 0x2b11, 0x4d7c, 0x91, 0x0e, 0x3d, 0x55, 0x7a, 0x20, 0x01, 0x04);

std::atomic<int> g_plainLive{0};

// An object that offers IUnknown only.
class CPlain : public CUnknown, public IUnknown {
 public:
  CPlain() { ++g_plainLive; }
  ~CPlain() override { --g_plainLive; }
  ORV_DECLARE_IUNKNOWN
 protected:
  IUnknown* UnknownFace() override { return this; }
};

CUnknown* CreateFilter(HRESULT*) { return new testfilters::CTestFilter(u"Plugin Filter", 1, 1, testfilters::Rgb24()); }
CUnknown* CreatePlain(HRESULT*) { return new CPlain(); }
CUnknown* CreateFailing(HRESULT* hr) {
  *hr = E_OUTOFMEMORY;
  return nullptr;
}

const ClassTemplate kClasses[] = {
    {&CLSID_PluginFilter, CreateFilter},
    {&CLSID_PluginPlain, CreatePlain},
    {&CLSID_PluginFailing, CreateFailing},
};

}  // namespace

extern "C" ORV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (clsid == CLSID_PluginNoFactory) {
    *ppv = nullptr;
    return S_OK;
  }
  return GetClassObjectFromTable(kClasses, sizeof(kClasses) / sizeof(kClasses[0]), clsid, riid, ppv);
}

// Objects of this library still alive.
extern "C" ORV_EXPORT int TestPluginLiveObjects() { return testfilters::g_liveFilters + g_plainLive; }
