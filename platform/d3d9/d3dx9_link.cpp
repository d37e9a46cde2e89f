// D3DX entry points for callers: reach the library that made the device.
#include <dlfcn.h>

#include "platform/d3d9/d3dx9.h"

namespace {

void* FindInDeviceLibrary(IDirect3DDevice9* device, const char* name) {
  if (!device) return nullptr;
  Dl_info info{};
  // The device's method table lies in the library that made it.
  if (!dladdr(*reinterpret_cast<void**>(device), &info) || !info.dli_fname) return nullptr;
  void* lib = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return nullptr;
  void* fn = dlsym(lib, name);
  dlclose(lib);  // the library stays loaded by whoever loaded it
  return fn;
}

}  // namespace

HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels,
                        BOOL Italic, DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily,
                        const WCHAR* pFaceName, ID3DXFont** ppFont) {
  if (!pDevice || !ppFont) return D3DERR_INVALIDCALL;
  *ppFont = nullptr;
  auto fn = reinterpret_cast<PFN_OrvD3DXCreateFontW>(FindInDeviceLibrary(pDevice, "OrvD3DXCreateFontW"));
  if (!fn) return D3DERR_INVALIDCALL;
  return fn(pDevice, Height, Width, Weight, MipLevels, Italic, CharSet, OutputPrecision, Quality, PitchAndFamily,
            pFaceName, ppFont);
}

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite) {
  if (!pDevice || !ppSprite) return D3DERR_INVALIDCALL;
  *ppSprite = nullptr;
  auto fn = reinterpret_cast<PFN_OrvD3DXCreateSprite>(FindInDeviceLibrary(pDevice, "OrvD3DXCreateSprite"));
  if (!fn) return D3DERR_INVALIDCALL;
  return fn(pDevice, ppSprite);
}
