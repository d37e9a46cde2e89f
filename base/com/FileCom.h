// Filter objects straight from unregistered plugin library files.
#pragma once
#include "platform/media/dshow.h"

// The folder of the running executable with its trailing separator, as a BSTR that the caller
// frees with SysFreeString. Throws ComError(E_OUTOFMEMORY) when it cannot be allocated.
BSTR GetExeDirectory();

// Loads the library `path` (absolute; "X.dll" is the file libX.so), asks its DllGetClassObject
// for the class factory of `clsid` and creates the object as IBaseFilter into *filter.
// *module receives the library handle whenever the library was loaded (also when no object
// came out); the caller releases the filter and then calls CoFreeLibrary on the module.
HRESULT FileCoCreateInstance(LPCOLESTR path, HMODULE* module, REFCLSID clsid, IBaseFilter** filter);
