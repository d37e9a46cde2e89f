#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d9_offsets.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win/module.h"
#include "platform/win/process.h"

namespace {

// Slot of a virtual method from its pointer-to-member (Itanium ABI: 1 + byte offset).
template <class M>
size_t SlotOf(M pmf) {
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(M) == sizeof(Rep));
  std::memcpy(&rep, &pmf, sizeof rep);
  return (rep.ptr - 1) / sizeof(void*);
}

void* Slot(void* obj, size_t i) { return (*static_cast<void***>(obj))[i]; }

template <class T>
void Rel(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

D3DPRESENT_PARAMETERS Params(UINT w, UINT h, D3DFORMAT f, DWORD flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER,
                             D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = f;
  pp.MultiSampleType = ms;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.Flags = flags;
  return pp;
}

struct Device {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  Device(D3DPRESENT_PARAMETERS pp, bool ex = false) {
    if (ex) {
      IDirect3D9Ex* d3dex = nullptr;
      EXPECT_EQ(D3D_OK, Direct3DCreate9Ex(D3D_SDK_VERSION, &d3dex));
      d3d = d3dex;
    } else {
      d3d = Direct3DCreate9(D3D_SDK_VERSION);
    }
    EXPECT_NE(nullptr, d3d);
    EXPECT_EQ(D3D_OK, d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 0,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev));
  }
  ~Device() {
    Rel(dev);
    Rel(d3d);
  }
  IDirect3DSurface9* BackBuffer() {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(D3D_OK, dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s));
    return s;
  }
  IDirect3DSurface9* SysMem(UINT w, UINT h, D3DFORMAT f) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(D3D_OK, dev->CreateOffscreenPlainSurface(w, h, f, D3DPOOL_SYSTEMMEM, &s, nullptr));
    return s;
  }
};

int BytesOf(D3DFORMAT f) { return f == D3DFMT_R5G6B5 || f == D3DFMT_A1R5G5B5 ? 2 : 4; }

// Reads one pixel of a lockable surface.
DWORD PixelAt(IDirect3DSurface9* s, int x, int y, int bpp) {
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(D3D_OK, s->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  DWORD v = 0;
  std::memcpy(&v, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, bpp);
  s->UnlockRect();
  return v;
}

TEST(D3D9Interfaces, MethodsSitInTheirDocumentedSlots) {
  struct Case {
    size_t slot, expected;
  } cases[] = {
      {SlotOf(&IUnknown::Release), 2},
      {SlotOf(&IDirect3D9::CreateDevice), 16},
      {SlotOf(&IDirect3D9Ex::CreateDeviceEx), 20},
      {SlotOf(&IDirect3DDevice9::GetSwapChain), 14},
      {SlotOf(&IDirect3DDevice9::Reset), 16},
      {SlotOf(&IDirect3DDevice9::Present), 17},
      {SlotOf(&IDirect3DDevice9::GetBackBuffer), 18},
      {SlotOf(&IDirect3DDevice9::CreateRenderTarget), 28},
      {SlotOf(&IDirect3DDevice9::GetRenderTargetData), 32},
      {SlotOf(&IDirect3DDevice9::StretchRect), 34},
      {SlotOf(&IDirect3DDevice9::CreateOffscreenPlainSurface), 36},
      {SlotOf(&IDirect3DDevice9::BeginScene), 41},
      {SlotOf(&IDirect3DDevice9::EndScene), 42},
      {SlotOf(&IDirect3DDevice9::Clear), 43},
      {SlotOf(&IDirect3DDevice9::CreateQuery_Unused), 118},
      {SlotOf(&IDirect3DDevice9Ex::PresentEx), 121},
      {SlotOf(&IDirect3DDevice9Ex::ResetEx), 132},
      {SlotOf(&IDirect3DSwapChain9::Present), 3},
      {SlotOf(&IDirect3DSwapChain9::GetBackBuffer), 5},
      {SlotOf(&IDirect3DSwapChain9::GetPresentParameters), 9},
      {SlotOf(&IDirect3DSurface9::GetDesc), 12},
      {SlotOf(&IDirect3DSurface9::LockRect), 13},
      {SlotOf(&IDirect3DSurface9::UnlockRect), 14},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].expected, cases[i].slot) << "case " << i;
}

TEST(D3D9Interfaces, CallsThroughSlotsReachTheMethods) {
  Device d(Params(64, 32, D3DFMT_X8R8G8B8), true);
  ASSERT_NE(nullptr, d.dev);
  void* dev = d.dev;
  using Fn0 = HRESULT (*)(void*);
  // 41 BeginScene, 42 EndScene: a second EndScene fails.
  EXPECT_EQ(D3D_OK, reinterpret_cast<Fn0>(Slot(dev, 41))(dev));
  EXPECT_EQ(D3D_OK, reinterpret_cast<Fn0>(Slot(dev, 42))(dev));
  EXPECT_EQ(D3DERR_INVALIDCALL, reinterpret_cast<Fn0>(Slot(dev, 42))(dev));
  // 17 Present, 121 PresentEx: both refuse a source rectangle without the copy swap effect,
  // and refuse to present inside a scene.
  RECT src{0, 0, 8, 8};
  using PresentFn = HRESULT (*)(void*, const RECT*, const RECT*, HWND, const void*);
  using PresentExFn = HRESULT (*)(void*, const RECT*, const RECT*, HWND, const void*, DWORD);
  EXPECT_EQ(D3DERR_INVALIDCALL, reinterpret_cast<PresentFn>(Slot(dev, 17))(dev, &src, nullptr, 0, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, reinterpret_cast<PresentExFn>(Slot(dev, 121))(dev, &src, nullptr, 0, nullptr, 0));
  // 14 GetSwapChain, swap chain 9 GetPresentParameters, 3 Present, 2 Release.
  void* sc = nullptr;
  using GetSwapFn = HRESULT (*)(void*, UINT, void**);
  ASSERT_EQ(D3D_OK, reinterpret_cast<GetSwapFn>(Slot(dev, 14))(dev, 0, &sc));
  D3DPRESENT_PARAMETERS pp{};
  using GetPpFn = HRESULT (*)(void*, D3DPRESENT_PARAMETERS*);
  EXPECT_EQ(D3D_OK, reinterpret_cast<GetPpFn>(Slot(sc, 9))(sc, &pp));
  EXPECT_EQ(64u, pp.BackBufferWidth);
  using ScPresentFn = HRESULT (*)(void*, const RECT*, const RECT*, HWND, const void*, DWORD);
  EXPECT_EQ(D3DERR_INVALIDCALL, reinterpret_cast<ScPresentFn>(Slot(sc, 3))(sc, &src, nullptr, 0, nullptr, 0));
  using RelFn = ULONG (*)(void*);
  const ULONG before = d.dev->AddRef() - 1;
  d.dev->Release();
  EXPECT_EQ(before - 1, reinterpret_cast<RelFn>(Slot(sc, 2))(sc));  // the swap chain's reference was the device's
}

TEST(D3D9Interfaces, ExtendedInterfacesOnlyFromTheExCreation) {
  IDirect3D9* plain = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(nullptr, plain);
  void* out = nullptr;
  EXPECT_EQ(E_NOINTERFACE, plain->QueryInterface(IID_IDirect3D9Ex, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(nullptr, Direct3DCreate9(31));  // wrong SDK version
  // The adapter's identifier names the software renderer; only adapter 0 exists.
  D3DADAPTER_IDENTIFIER9 id;
  std::memset(&id, 0x5A, sizeof id);
  EXPECT_EQ(D3D_OK, plain->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id));
  EXPECT_STREQ("OrvLive Software Direct3D 9", id.Description);
  EXPECT_EQ(0u, id.VendorId);
  EXPECT_EQ(D3DERR_INVALIDCALL, plain->GetAdapterIdentifier(1, 0, &id));
  EXPECT_EQ(D3DERR_INVALIDCALL, plain->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, nullptr));
  plain->Release();

  IDirect3D9Ex* ex = nullptr;
  ASSERT_EQ(D3D_OK, Direct3DCreate9Ex(D3D_SDK_VERSION, &ex));
  EXPECT_EQ(S_OK, ex->QueryInterface(IID_IDirect3D9Ex, &out));
  EXPECT_EQ(static_cast<void*>(ex), out);
  static_cast<IUnknown*>(out)->Release();
  D3DPRESENT_PARAMETERS pp = Params(32, 32, D3DFMT_X8R8G8B8);
  IDirect3DDevice9Ex* devex = nullptr;
  ASSERT_EQ(D3D_OK, ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, 0, &pp, nullptr, &devex));
  EXPECT_EQ(S_OK, devex->QueryInterface(IID_IDirect3DDevice9Ex, &out));
  static_cast<IUnknown*>(out)->Release();
  // The device's Direct3D object answers for the extended interface.
  IDirect3D9* owner = nullptr;
  ASSERT_EQ(D3D_OK, devex->GetDirect3D(&owner));
  EXPECT_EQ(S_OK, owner->QueryInterface(IID_IDirect3D9Ex, &out));
  static_cast<IUnknown*>(out)->Release();
  owner->Release();
  EXPECT_EQ(0u, devex->Release());
  ex->Release();

  Device d(Params(32, 32, D3DFMT_X8R8G8B8));
  EXPECT_EQ(E_NOINTERFACE, d.dev->QueryInterface(IID_IDirect3DDevice9Ex, &out));
  EXPECT_EQ(D3DERR_INVALIDCALL, static_cast<IDirect3DDevice9Ex*>(d.dev)->ResetEx(&pp, nullptr));
}

// Fills a lockable surface with a byte pattern that differs in every row and column.
void FillPattern(IDirect3DSurface9* s, UINT w, UINT h, int bpp, BYTE seed) {
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(D3D_OK, s->LockRect(&lr, nullptr, 0));
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w * bpp; ++x) static_cast<BYTE*>(lr.pBits)[y * lr.Pitch + x] = static_cast<BYTE>(x * 7 + y * 13 + seed);
  ASSERT_EQ(D3D_OK, s->UnlockRect());
}

TEST(D3D9Surfaces, GetRenderTargetDataCopiesEveryFormatExactly) {
  struct Case {
    D3DFORMAT f;
    UINT w, h;
  } cases[] = {{D3DFMT_A8R8G8B8, 1000, 7}, {D3DFMT_X8R8G8B8, 1280, 4}, {D3DFMT_R5G6B5, 333, 5},
               {D3DFMT_A1R5G5B5, 64, 64}, {D3DFMT_A2R10G10B10, 17, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    Device d(Params(c.w, c.h, c.f));
    ASSERT_NE(nullptr, d.dev);
    const int bpp = BytesOf(c.f);
    IDirect3DSurface9* bb = d.BackBuffer();
    FillPattern(bb, c.w, c.h, bpp, 3);
    IDirect3DSurface9* sys = d.SysMem(c.w, c.h, c.f);
    ASSERT_EQ(D3D_OK, d.dev->GetRenderTargetData(bb, sys));
    D3DLOCKED_RECT a{}, b{};
    ASSERT_EQ(D3D_OK, bb->LockRect(&a, nullptr, D3DLOCK_READONLY));
    ASSERT_EQ(D3D_OK, sys->LockRect(&b, nullptr, D3DLOCK_READONLY));
    // Rows start at 256-byte boundaries, so narrow rows are padded.
    EXPECT_EQ(0, b.Pitch % 256);
    EXPECT_GE(b.Pitch, static_cast<INT>(c.w * bpp));
    for (UINT y = 0; y < c.h; ++y)
      ASSERT_EQ(0, std::memcmp(static_cast<BYTE*>(a.pBits) + y * a.Pitch, static_cast<BYTE*>(b.pBits) + y * b.Pitch,
                               c.w * bpp))
          << "row " << y;
    bb->UnlockRect();
    sys->UnlockRect();
    // A locked destination, another size or format, or a source that is no render target fail.
    ASSERT_EQ(D3D_OK, sys->LockRect(&b, nullptr, 0));
    EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->GetRenderTargetData(bb, sys));
    sys->UnlockRect();
    IDirect3DSurface9* small = d.SysMem(c.w, c.h - 1, c.f);
    EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->GetRenderTargetData(bb, small));
    EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->GetRenderTargetData(sys, small));
    Rel(small);
    Rel(sys);
    Rel(bb);
  }
}

TEST(D3D9Surfaces, MultisampledTargetNeedsTheStretchPath) {
  Device d(Params(320, 240, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_4_SAMPLES));
  ASSERT_NE(nullptr, d.dev);
  ASSERT_EQ(D3D_OK, d.dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 20, 30), 1.0f, 0));
  D3DRECT r{300, 0, 320, 10};  // top-right corner in another colour
  ASSERT_EQ(D3D_OK, d.dev->Clear(1, &r, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 100, 50), 1.0f, 0));
  IDirect3DSurface9* bb = d.BackBuffer();
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(D3D_OK, bb->GetDesc(&desc));
  EXPECT_EQ(D3DMULTISAMPLE_4_SAMPLES, desc.MultiSampleType);
  EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_RENDERTARGET), desc.Usage);
  IDirect3DSurface9* sys = d.SysMem(320, 240, D3DFMT_X8R8G8B8);
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->GetRenderTargetData(bb, sys));
  EXPECT_EQ(D3DERR_INVALIDCALL, bb->LockRect(&lr, nullptr, D3DLOCK_READONLY));

  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(D3D_OK, d.dev->CreateRenderTarget(320, 240, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr));
  ASSERT_EQ(D3D_OK, d.dev->StretchRect(bb, nullptr, rt, nullptr, D3DTEXF_NONE));
  ASSERT_EQ(D3D_OK, d.dev->GetRenderTargetData(rt, sys));
  EXPECT_EQ(0xFF0A141Eu, PixelAt(sys, 0, 0, 4));
  EXPECT_EQ(0xFFC86432u, PixelAt(sys, 319, 0, 4));
  EXPECT_EQ(0xFF0A141Eu, PixelAt(sys, 319, 10, 4));
  // A multisampled source cannot be resolved and stretched in one call, nor go into a
  // multisampled destination.
  RECT half{0, 0, 160, 120};
  EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->StretchRect(bb, nullptr, rt, &half, D3DTEXF_NONE));
  IDirect3DSurface9* ms = nullptr;
  ASSERT_EQ(D3D_OK, d.dev->CreateRenderTarget(320, 240, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 0, FALSE, &ms, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->StretchRect(rt, nullptr, ms, nullptr, D3DTEXF_NONE));
  Rel(ms);
  // Multisampled render targets are never lockable.
  EXPECT_EQ(D3DERR_INVALIDCALL,
            d.dev->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 0, TRUE, &ms, nullptr));
  Rel(rt);
  Rel(sys);
  Rel(bb);
}

TEST(D3D9Surfaces, StretchRectScalesAndKeepsOrientation) {
  Device d(Params(4, 4, D3DFMT_X8R8G8B8));
  IDirect3DSurface9 *small = nullptr, *big = nullptr;
  ASSERT_EQ(D3D_OK, d.dev->CreateRenderTarget(2, 2, D3DFMT_X8R8G8B8, 0, 0, TRUE, &small, nullptr));
  ASSERT_EQ(D3D_OK, d.dev->CreateRenderTarget(6, 4, D3DFMT_A8R8G8B8, 0, 0, TRUE, &big, nullptr));
  const DWORD px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // TL, TR, BL, BR
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(D3D_OK, small->LockRect(&lr, nullptr, 0));
  std::memcpy(lr.pBits, px, 8);
  std::memcpy(static_cast<BYTE*>(lr.pBits) + lr.Pitch, px + 2, 8);
  small->UnlockRect();
  ASSERT_EQ(D3D_OK, d.dev->StretchRect(small, nullptr, big, nullptr, D3DTEXF_LINEAR));
  EXPECT_EQ(px[0], PixelAt(big, 2, 1, 4));
  EXPECT_EQ(px[1], PixelAt(big, 3, 0, 4));
  EXPECT_EQ(px[2], PixelAt(big, 0, 3, 4));
  EXPECT_EQ(px[3], PixelAt(big, 5, 2, 4));
  RECT outside{0, 0, 3, 3};
  EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->StretchRect(small, &outside, big, nullptr, D3DTEXF_NONE));
  Rel(small);
  Rel(big);
}

TEST(D3D9Surfaces, LockRectHonoursPitchAndRectangle) {
  Device d(Params(8, 8, D3DFMT_R5G6B5));
  IDirect3DSurface9* s = d.SysMem(300, 20, D3DFMT_A8R8G8B8);
  D3DLOCKED_RECT whole{}, part{};
  ASSERT_EQ(D3D_OK, s->LockRect(&whole, nullptr, 0));
  EXPECT_EQ(1280, whole.Pitch);  // 300 x 4 rounded up to 256 bytes
  EXPECT_EQ(D3DERR_INVALIDCALL, s->LockRect(&part, nullptr, 0));  // already locked
  ASSERT_EQ(D3D_OK, s->UnlockRect());
  EXPECT_EQ(D3DERR_INVALIDCALL, s->UnlockRect());
  RECT r{10, 5, 20, 6};
  ASSERT_EQ(D3D_OK, s->LockRect(&part, &r, 0));
  EXPECT_EQ(whole.Pitch, part.Pitch);
  EXPECT_EQ(static_cast<BYTE*>(whole.pBits) + 5 * whole.Pitch + 10 * 4, part.pBits);
  s->UnlockRect();
  RECT bad[] = {{0, 0, 301, 1}, {5, 5, 5, 6}, {-1, 0, 2, 2}, {0, 19, 1, 21}};
  for (const RECT& b : bad) EXPECT_EQ(D3DERR_INVALIDCALL, s->LockRect(&part, &b, 0));
  // A back buffer without the lockable flag cannot be locked.
  Device plain(Params(8, 8, D3DFMT_X8R8G8B8, 0));
  IDirect3DSurface9* bb = plain.BackBuffer();
  EXPECT_EQ(D3DERR_INVALIDCALL, bb->LockRect(&part, nullptr, 0));
  Rel(bb);
  Rel(s);
}

TEST(D3D9Surfaces, ClearWritesTheColourInEachFormat) {
  struct Case {
    D3DFORMAT f;
    DWORD expected;
  } cases[] = {{D3DFMT_A8R8G8B8, 0x80C08040u},
               {D3DFMT_X8R8G8B8, 0xFFC08040u},
               {D3DFMT_R5G6B5, (0xC0u >> 3) << 11 | (0x80u >> 2) << 5 | (0x40u >> 3)},
               {D3DFMT_A1R5G5B5, 1u << 15 | (0xC0u >> 3) << 10 | (0x80u >> 3) << 5 | (0x40u >> 3)},
               {D3DFMT_A2R10G10B10, 2u << 30 | 0x303u << 20 | 0x202u << 10 | 0x101u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    Device d(Params(40, 30, c.f));
    ASSERT_EQ(D3D_OK, d.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80C08040u, 1.0f, 0));
    D3DRECT r{-5, 25, 10, 99};  // clipped to the target
    ASSERT_EQ(D3D_OK, d.dev->Clear(1, &r, D3DCLEAR_TARGET, 0, 1.0f, 0));
    IDirect3DSurface9* bb = d.BackBuffer();
    EXPECT_EQ(c.expected, PixelAt(bb, 39, 29, BytesOf(c.f)));
    EXPECT_EQ(0u, PixelAt(bb, 9, 29, BytesOf(c.f)) & (c.f == D3DFMT_X8R8G8B8 ? 0xFFFFFFu : 0xFFFFFFFFu));
    EXPECT_EQ(c.expected, PixelAt(bb, 10, 29, BytesOf(c.f)));
    Rel(bb);
  }
}

TEST(D3D9Devices, ResetChangesSizeOnlyWhenResourcesAreReleased) {
  Device d(Params(640, 480, D3DFMT_X8R8G8B8));
  IDirect3DSurface9* bb = d.BackBuffer();
  IDirect3DSurface9* sys = d.SysMem(16, 16, D3DFMT_X8R8G8B8);  // system memory does not block Reset
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(D3D_OK, d.dev->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, 0, 0, FALSE, &rt, nullptr));
  D3DPRESENT_PARAMETERS pp = Params(1920, 1080, D3DFMT_A8R8G8B8);
  EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->Reset(&pp));  // back buffer and render target held
  Rel(bb);
  EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->Reset(&pp));  // render target held
  Rel(rt);
  ASSERT_EQ(D3D_OK, d.dev->BeginScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->Reset(&pp));
  ASSERT_EQ(D3D_OK, d.dev->EndScene());
  ASSERT_EQ(D3D_OK, d.dev->Reset(&pp));
  bb = d.BackBuffer();
  D3DSURFACE_DESC desc{};
  bb->GetDesc(&desc);
  EXPECT_EQ(1920u, desc.Width);
  EXPECT_EQ(1080u, desc.Height);
  EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
  Rel(bb);
  IDirect3DSwapChain9* sc = nullptr;
  ASSERT_EQ(D3D_OK, d.dev->GetSwapChain(0, &sc));
  D3DPRESENT_PARAMETERS got{};
  sc->GetPresentParameters(&got);
  EXPECT_EQ(1u, got.BackBufferCount);  // 0 was completed to 1
  Rel(sc);
  D3DPRESENT_PARAMETERS bad = Params(0, 0, 99);
  EXPECT_EQ(D3DERR_INVALIDCALL, d.dev->Reset(&bad));
  Rel(sys);

  // ResetEx on an extended device does not ask for default-pool resources to go.
  Device ex(Params(320, 200, D3DFMT_X8R8G8B8), true);
  ASSERT_EQ(D3D_OK, ex.dev->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, 0, 0, FALSE, &rt, nullptr));
  pp = Params(800, 600, D3DFMT_X8R8G8B8);
  ASSERT_EQ(D3D_OK, static_cast<IDirect3DDevice9Ex*>(ex.dev)->ResetEx(&pp, nullptr));
  bb = ex.BackBuffer();
  bb->GetDesc(&desc);
  EXPECT_EQ(800u, desc.Width);
  Rel(bb);
  Rel(rt);
}

TEST(D3D9Devices, ReferenceCountsFollowResources) {
  Device d(Params(64, 64, D3DFMT_X8R8G8B8));
  auto count = [&] {
    d.dev->AddRef();
    return d.dev->Release();
  };
  EXPECT_EQ(1u, count());
  IDirect3DSurface9* sys = d.SysMem(8, 8, D3DFMT_X8R8G8B8);
  EXPECT_EQ(2u, count());  // a surface holds its device
  IDirect3DSurface9* bb = d.BackBuffer();
  EXPECT_EQ(3u, count());  // a back buffer counts on the device
  IDirect3DSwapChain9* sc = nullptr;
  d.dev->GetSwapChain(0, &sc);
  EXPECT_EQ(4u, count());
  Rel(sc);
  Rel(bb);
  Rel(sys);
  EXPECT_EQ(1u, count());
}

TEST(D3D9Offsets, GeneratedTableMatchesTheLoadedLibrary) {
  Dl_info info{};
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&Direct3DCreate9), &info));
  WORD ver[4] = {};
  ASSERT_TRUE(platform::GetFileVersion(info.dli_fname, ver));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kOrvD3D9Offsets.version[i], ver[i]);
  const auto base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  Device d(Params(32, 32, D3DFMT_X8R8G8B8), true);
  EXPECT_EQ(base + kOrvD3D9Offsets.endScene, reinterpret_cast<uintptr_t>(Slot(d.dev, 42)));
  EXPECT_EQ(base + kOrvD3D9Offsets.reset, reinterpret_cast<uintptr_t>(Slot(d.dev, 16)));
  EXPECT_EQ(base + kOrvD3D9Offsets.resetEx, reinterpret_cast<uintptr_t>(Slot(d.dev, 132)));
}

TEST(D3D9Offsets, EndScenePatchedAtTheTableOffsetInAnotherProcess) {
  const std::string probe = platform::GetProgramFolder() + "orv_d3d9_patch_probe";  // beside this test
  pid_t pid = platform::StartProcess(probe, {});
  ASSERT_GT(pid, 0);
  int code = -1;
  ASSERT_TRUE(platform::WaitForProcessExit(pid, 30000, &code));
  EXPECT_EQ(0, code);
}

}  // namespace
