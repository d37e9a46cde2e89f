// Per-frame cost of reading a 32-bit back buffer back: GetRenderTargetData into a system-memory
// surface, LockRect and a row-by-row copy of width x 4 bytes into a frame block, as the game
// capture does it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace {

void BM_GetRenderTargetDataLockCopy(benchmark::State& state) {
  const UINT w = static_cast<UINT>(state.range(0)), h = static_cast<UINT>(state.range(1));
  const bool multisampled = state.range(2) != 0;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.MultiSampleType = multisampled ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE;
  pp.Windowed = TRUE;
  IDirect3DDevice9* dev = nullptr;
  if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &pp, &dev) != D3D_OK) {
    state.SkipWithError("no device");
    return;
  }
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
  IDirect3DSurface9 *bb = nullptr, *sys = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  dev->CreateOffscreenPlainSurface(w, h, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
  std::vector<BYTE> block(static_cast<size_t>(w) * h * 4);
  for (auto _ : state) {
    IDirect3DSurface9* src = bb;
    IDirect3DSurface9* rt = nullptr;
    if (multisampled) {  // through an intermediate render target, one per capture
      dev->CreateRenderTarget(w, h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr);
      dev->StretchRect(bb, nullptr, rt, nullptr, D3DTEXF_NONE);
      src = rt;
    }
    if (dev->GetRenderTargetData(src, sys) != D3D_OK) state.SkipWithError("GetRenderTargetData");
    D3DLOCKED_RECT lr{};
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    const size_t row = std::min<size_t>(lr.Pitch, w * 4);
    for (UINT y = 0; y < h; ++y) std::memcpy(block.data() + y * w * 4, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, row);
    sys->UnlockRect();
    if (rt) rt->Release();
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
  sys->Release();
  bb->Release();
  dev->Release();
  d3d->Release();
}

BENCHMARK(BM_GetRenderTargetDataLockCopy)
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
