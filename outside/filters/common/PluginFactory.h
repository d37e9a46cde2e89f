// Class factories for filter plugins whose objects come from a function that returns an
// IBaseFilter (already counted), and the DllGetClassObject answer over a table of them.
#pragma once
#include "platform/media/dshow.h"

namespace filters {

using CreateFilterFn = HRESULT (*)(IBaseFilter** filter);

struct FilterClass {
  const CLSID* clsid;
  CreateFilterFn create;
};

// Answers DllGetClassObject for the classes of one plugin.
HRESULT GetFilterClassObject(const FilterClass* table, size_t count, REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace filters
