// Patches libd3d9.so's EndScene at the offset of the generated table, calls it through the
// device, and checks that the detour ran, reached the original and that removal restores
// the code byte for byte. Exit code 0 on success.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "d3d9_offsets.h"
#include "platform/d3d9/d3d9.h"
#include "platform/patch/patch.h"

namespace {

platform::CodePatch g_patch;
int g_detourCalls = 0;
HRESULT g_originalResult = 1;

HRESULT EndSceneDetour(IDirect3DDevice9* self) {
  ++g_detourCalls;
  g_patch.Remove();
  g_originalResult = self->EndScene();  // the original, through the method table
  g_patch.Apply();
  return g_originalResult;
}

int Fail(int code, const char* what) {
  std::fprintf(stderr, "patch probe: %s\n", what);
  return code;
}

}  // namespace

int main() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&Direct3DCreate9), &info)) return Fail(2, "dladdr");
  auto* endScene = static_cast<BYTE*>(info.dli_fbase) + kOrvD3D9Offsets.endScene;

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  IDirect3DDevice9* dev = nullptr;
  if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &pp, &dev) != D3D_OK) return Fail(3, "device");
  if (platform::GetMethod(dev, 42) != endScene) return Fail(4, "table offset is not the EndScene slot");

  BYTE original[16];
  std::memcpy(original, endScene, sizeof original);
  if (!g_patch.Prepare(endScene, reinterpret_cast<void*>(&EndSceneDetour)) || !g_patch.Apply())
    return Fail(5, "patch");
  const BYTE head[6] = {0xFF, 0x25, 0, 0, 0, 0};
  void* target = nullptr;
  std::memcpy(&target, endScene + 6, sizeof target);
  if (std::memcmp(endScene, head, 6) != 0 || target != reinterpret_cast<void*>(&EndSceneDetour))
    return Fail(6, "jump bytes");

  dev->BeginScene();
  if (dev->EndScene() != D3D_OK || g_detourCalls != 1 || g_originalResult != D3D_OK) return Fail(7, "detour call");
  // The original ran: the scene is closed, so a second EndScene fails inside it.
  if (dev->EndScene() != D3DERR_INVALIDCALL || g_detourCalls != 2) return Fail(8, "original state");
  if (!g_patch.IsApplied()) return Fail(9, "patch re-applied");

  if (!g_patch.Remove() || std::memcmp(endScene, original, sizeof original) != 0) return Fail(10, "restore");
  dev->BeginScene();
  if (dev->EndScene() != D3D_OK || g_detourCalls != 2) return Fail(11, "unpatched call");
  dev->Release();
  d3d->Release();
  std::puts("patch probe: ok");
  return 0;
}
