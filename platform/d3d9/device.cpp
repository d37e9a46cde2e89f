#include "platform/d3d9/device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/formats.h"
#include "platform/window/window.h"

namespace orv_d3d9 {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr UINT kMaxSize = 16384;
constexpr UINT kMaxBackBuffers = 3;

bool ValidMultiSample(D3DMULTISAMPLE_TYPE ms, DWORD quality) {
  if (ms == D3DMULTISAMPLE_NONE) return quality == 0;
  if (ms == D3DMULTISAMPLE_NONMASKABLE) return quality < 4;
  return ms >= 2 && ms <= 16 && quality == 0;
}

// r clipped to a width x height surface; false when nothing is left or r is inverted.
bool ClipRect(const RECT& r, UINT width, UINT height, RECT* out) {
  if (r.left > r.right || r.top > r.bottom) return false;
  out->left = std::max<LONG>(r.left, 0);
  out->top = std::max<LONG>(r.top, 0);
  out->right = std::min<LONG>(r.right, static_cast<LONG>(width));
  out->bottom = std::min<LONG>(r.bottom, static_cast<LONG>(height));
  return out->left < out->right && out->top < out->bottom;
}

// A rectangle that must lie inside the surface (source and destination rectangles).
bool InsideRect(const RECT* r, UINT width, UINT height, RECT* out) {
  if (!r) {
    *out = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    return true;
  }
  if (r->left < 0 || r->top < 0 || r->left >= r->right || r->top >= r->bottom ||
      r->right > static_cast<LONG>(width) || r->bottom > static_cast<LONG>(height))
    return false;
  *out = *r;
  return true;
}

bool WindowClientSize(HWND hwnd, UINT* width, UINT* height) {
  RECT rc{};
  if (!hwnd || !platform::GetClientRect(hwnd, &rc)) return false;
  *width = static_cast<UINT>(std::max<LONG>(rc.right - rc.left, 0));
  *height = static_cast<UINT>(std::max<LONG>(rc.bottom - rc.top, 0));
  return true;
}

bool Is32BitRgb(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// Nearest-neighbour copy of src rectangle sr into dst rectangle dr, converting formats.
void CopyScaled(const CSurface& src, const RECT& sr, CSurface& dst, const RECT& dr) {
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  const int sb = src.Bpp(), db = dst.Bpp();
  const D3DFORMAT sf = src.Desc().Format, df = dst.Desc().Format;
  const bool same = sf == df;
  if (same && sw == dw && sh == dh) {
    for (int y = 0; y < sh; ++y)
      std::memcpy(dst.Bits() + (dr.top + y) * dst.Pitch() + dr.left * db,
                  src.Bits() + (sr.top + y) * src.Pitch() + sr.left * sb, static_cast<size_t>(sw) * sb);
    return;
  }
  for (int y = 0; y < dh; ++y) {
    const int syy = sr.top + static_cast<int>((static_cast<int64_t>(y) * sh) / dh);
    const BYTE* srow = src.Bits() + syy * src.Pitch();
    BYTE* drow = dst.Bits() + (dr.top + y) * dst.Pitch() + dr.left * db;
    for (int x = 0; x < dw; ++x) {
      const int sxx = sr.left + static_cast<int>((static_cast<int64_t>(x) * sw) / dw);
      DWORD v = LoadPixel(srow + sxx * sb, sb);
      if (!same) v = PackColor(df, UnpackColor(sf, v));
      StorePixel(drow + x * db, db, v);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- surface

CSurface::CSurface(CDevice* device, Owner owner, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                   D3DPOOL pool, D3DMULTISAMPLE_TYPE ms, DWORD msQuality, bool lockable)
    : m_device(device), m_owner(owner) {
  m_desc = {format, D3DRTYPE_SURFACE, usage, pool, ms, msQuality, width, height};
  if (m_owner == Owner::Device) {  // undone by the last Release
    m_device->AddRef();
    m_device->SurfaceCreated(this);
  }
  m_bpp = BytesPerPixel(format);
  m_lockable = lockable && ms == D3DMULTISAMPLE_NONE;
  if (m_bpp == 0 || width == 0 || height == 0 || width > kMaxSize || height > kMaxSize) return;
  m_pitch = static_cast<int>((width * m_bpp + kPitchAlign - 1) / kPitchAlign * kPitchAlign);
  const size_t size = static_cast<size_t>(m_pitch) * height;
  m_bits = static_cast<BYTE*>(std::aligned_alloc(64, size));
  if (m_bits) std::memset(m_bits, 0, size);
}

CSurface::~CSurface() { std::free(m_bits); }

HRESULT CSurface::QueryInterface(const GUID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9) {
    AddRef();
    *ppv = static_cast<IDirect3DSurface9*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CSurface::AddRef() {
  if (m_owner == Owner::SwapChain) {
    ++m_outside;
    return m_device->AddRef();
  }
  return static_cast<ULONG>(++m_ref);
}

ULONG CSurface::Release() {
  if (m_owner == Owner::SwapChain) {
    if (m_outside.load() > 0) --m_outside;
    return m_device->Release();
  }
  const int n = --m_ref;
  if (n == 0) {
    CDevice* device = m_device;
    device->SurfaceDestroyed(this);
    delete this;
    device->Release();
  }
  return static_cast<ULONG>(std::max(n, 0));
}

HRESULT CSurface::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  m_device->AddRef();
  *ppDevice = m_device;
  return D3D_OK;
}

HRESULT CSurface::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  *pDesc = m_desc;
  return D3D_OK;
}

HRESULT CSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  Guard lock(m_device->Lock());
  if (!pLockedRect || !m_lockable || m_locked) return D3DERR_INVALIDCALL;
  RECT r;
  if (!InsideRect(pRect, m_desc.Width, m_desc.Height, &r)) return D3DERR_INVALIDCALL;
  pLockedRect->Pitch = m_pitch;
  pLockedRect->pBits = m_bits + r.top * m_pitch + r.left * m_bpp;
  m_locked = true;
  return D3D_OK;
}

HRESULT CSurface::UnlockRect() {
  Guard lock(m_device->Lock());
  if (!m_locked) return D3DERR_INVALIDCALL;
  m_locked = false;
  return D3D_OK;
}

void CSurface::Fill(const RECT& rc, D3DCOLOR color) {
  const DWORD v = PackColor(m_desc.Format, color);
  for (LONG y = rc.top; y < rc.bottom; ++y) {
    BYTE* row = m_bits + y * m_pitch;
    if (m_bpp == 4) {
      std::fill_n(reinterpret_cast<DWORD*>(row) + rc.left, rc.right - rc.left, v);
    } else {
      std::fill_n(reinterpret_cast<WORD*>(row) + rc.left, rc.right - rc.left, static_cast<WORD>(v));
    }
  }
}

// ---------------------------------------------------------------- swap chain

CSwapChain::CSwapChain(CDevice* device, const D3DPRESENT_PARAMETERS& pp) : m_device(device), m_pp(pp) {
  const bool lockable = (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  for (UINT i = 0; i < pp.BackBufferCount; ++i)
    m_back.push_back(std::make_unique<CSurface>(device, CSurface::Owner::SwapChain, pp.BackBufferWidth,
                                                pp.BackBufferHeight, pp.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                                                D3DPOOL_DEFAULT, pp.MultiSampleType, pp.MultiSampleQuality,
                                                lockable));
}

CSwapChain::~CSwapChain() = default;

bool CSwapChain::Valid() const {
  for (auto& b : m_back)
    if (!b->Valid()) return false;
  return !m_back.empty();
}

int CSwapChain::OutsideRefs() const {
  int n = m_outside.load();
  for (auto& b : m_back) n += b->OutsideRefs();
  return n;
}

HRESULT CSwapChain::QueryInterface(const GUID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DSwapChain9) {
    AddRef();
    *ppv = static_cast<IDirect3DSwapChain9*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CSwapChain::AddRef() {
  ++m_outside;
  return m_device->AddRef();
}

ULONG CSwapChain::Release() {
  if (m_outside.load() > 0) --m_outside;
  return m_device->Release();
}

HRESULT CSwapChain::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                            const void* pDirtyRegion, DWORD dwFlags) {
  Guard lock(m_device->Lock());
  if (m_device->InScene()) return D3DERR_INVALIDCALL;
  return PresentFrame(pSourceRect, pDestRect, hDestWindowOverride);
}

HRESULT CSwapChain::PresentFrame(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride) {
  CSurface* bb = m_back[0].get();
  // Rectangles need the copy swap effect, as on real hardware.
  if ((pSourceRect || pDestRect) && m_pp.SwapEffect != D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  RECT sr;
  if (!InsideRect(pSourceRect, bb->Desc().Width, bb->Desc().Height, &sr)) return D3DERR_INVALIDCALL;
  if (pDestRect && (pDestRect->left >= pDestRect->right || pDestRect->top >= pDestRect->bottom))
    return D3DERR_INVALIDCALL;
  const HWND hwnd = hDestWindowOverride ? hDestWindowOverride : m_pp.hDeviceWindow;
  if (!hwnd) return D3DERR_INVALIDCALL;
  if (hwnd != m_presenterWindow) {
    m_presenterWindow = 0;
    if (!m_presenter.Init(hwnd)) return D3DERR_INVALIDCALL;
    m_presenterWindow = hwnd;
  }
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const D3DFORMAT f = bb->Desc().Format;
  platform::ImageView view;
  view.width = sw;
  view.height = sh;
  view.bitCount = 32;
  view.bottomUp = false;
  if (Is32BitRgb(f)) {  // straight from the back buffer
    view.bits = bb->Bits() + sr.top * bb->Pitch() + sr.left * 4;
    view.stride = bb->Pitch();
  } else {
    m_present.resize(static_cast<size_t>(sw) * sh * 4);
    const int sb = bb->Bpp();
    for (int y = 0; y < sh; ++y) {
      const BYTE* srow = bb->Bits() + (sr.top + y) * bb->Pitch() + sr.left * sb;
      DWORD* drow = reinterpret_cast<DWORD*>(m_present.data()) + static_cast<size_t>(y) * sw;
      for (int x = 0; x < sw; ++x) drow[x] = UnpackColor(f, LoadPixel(srow + x * sb, sb));
    }
    view.bits = m_present.data();
    view.stride = sw * 4;
  }
  // Stretched to the destination rectangle, by default the whole client area.
  if (!m_presenter.Present(view, pDestRect)) {
    m_presenterWindow = 0;  // the window is gone
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT CSwapChain::GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) {
  if (!ppBackBuffer || iBackBuffer >= m_back.size() || Type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  m_back[iBackBuffer]->AddRef();
  *ppBackBuffer = m_back[iBackBuffer].get();
  return D3D_OK;
}

HRESULT CSwapChain::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  m_device->AddRef();
  *ppDevice = m_device;
  return D3D_OK;
}

HRESULT CSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = m_pp;
  return D3D_OK;
}

// ---------------------------------------------------------------- Direct3D object

HRESULT CDirect3D::QueryInterface(const GUID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The extended interface only on an object made by Direct3DCreate9Ex.
  if (riid == IID_IUnknown || riid == IID_IDirect3D9 || (m_ex && riid == IID_IDirect3D9Ex)) {
    AddRef();
    *ppv = static_cast<IDirect3D9Ex*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CDirect3D::AddRef() { return static_cast<ULONG>(++m_ref); }

ULONG CDirect3D::Release() {
  const int n = --m_ref;
  if (n == 0) delete this;
  return static_cast<ULONG>(std::max(n, 0));
}

HRESULT CDirect3D::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier) {
  if (Adapter != D3DADAPTER_DEFAULT || !pIdentifier) return D3DERR_INVALIDCALL;
  *pIdentifier = D3DADAPTER_IDENTIFIER9{};
  // The one adapter is this library's software renderer on the X display.
  std::snprintf(pIdentifier->Driver, sizeof pIdentifier->Driver, "libd3d9.so");
  std::snprintf(pIdentifier->Description, sizeof pIdentifier->Description, "OrvLive Software Direct3D 9");
  const char* display = std::getenv("DISPLAY");
  std::snprintf(pIdentifier->DeviceName, sizeof pIdentifier->DeviceName, "%s", display ? display : "");
  return D3D_OK;
}

HRESULT CDirect3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
  if (Adapter != D3DADAPTER_DEFAULT || !pMode) return D3DERR_INVALIDCALL;
  const int w = platform::GetScreenWidth(), h = platform::GetScreenHeight();
  if (w <= 0 || h <= 0) return D3DERR_NOTAVAILABLE;
  *pMode = {static_cast<UINT>(w), static_cast<UINT>(h), 60, D3DFMT_X8R8G8B8};
  return D3D_OK;
}

HRESULT CDirect3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT BackBufferFormat, BOOL bWindowed) {
  if (Adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (BackBufferFormat == D3DFMT_UNKNOWN && bWindowed) BackBufferFormat = AdapterFormat;
  return IsDisplayFormat(BackBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT CDirect3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                              BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                              DWORD* pQualityLevels) {
  if (Adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (!IsDisplayFormat(SurfaceFormat) || MultiSampleType > 16) return D3DERR_NOTAVAILABLE;
  if (pQualityLevels) *pQualityLevels = MultiSampleType == D3DMULTISAMPLE_NONMASKABLE ? 4 : 1;
  return D3D_OK;
}

HRESULT CDirect3D::Create(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                          D3DPRESENT_PARAMETERS* pp, bool ex, CDevice** out) {
  if (Adapter != D3DADAPTER_DEFAULT || !pp) return D3DERR_INVALIDCALL;
  if (DeviceType != D3DDEVTYPE_HAL && DeviceType != D3DDEVTYPE_REF && DeviceType != D3DDEVTYPE_SW)
    return D3DERR_INVALIDCALL;
  D3DDEVICE_CREATION_PARAMETERS cp{Adapter, DeviceType, hFocusWindow, BehaviorFlags};
  auto* dev = new CDevice(this, ex, cp);
  const HRESULT hr = dev->Init(pp);
  if (FAILED(hr)) {
    dev->Release();
    return hr;
  }
  *out = dev;
  return D3D_OK;
}

HRESULT CDirect3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = nullptr;
  CDevice* dev = nullptr;
  const HRESULT hr = Create(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pp, m_ex, &dev);
  if (SUCCEEDED(hr)) *ppDevice = dev;
  return hr;
}

HRESULT CDirect3D::CreateDeviceEx(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                  D3DPRESENT_PARAMETERS* pp, D3DDISPLAYMODEEX* pFullscreenDisplayMode,
                                  IDirect3DDevice9Ex** ppDevice) {
  if (!ppDevice || !m_ex) return D3DERR_INVALIDCALL;
  *ppDevice = nullptr;
  if (pp && pp->Windowed && pFullscreenDisplayMode) return D3DERR_INVALIDCALL;
  CDevice* dev = nullptr;
  const HRESULT hr = Create(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pp, true, &dev);
  if (SUCCEEDED(hr)) *ppDevice = dev;
  return hr;
}

// ---------------------------------------------------------------- device

CDevice::CDevice(CDirect3D* d3d, bool ex, const D3DDEVICE_CREATION_PARAMETERS& cp) : m_d3d(d3d), m_ex(ex), m_cp(cp) {
  m_d3d->AddRef();
}

CDevice::~CDevice() {
  m_swap.reset();
  m_d3d->Release();
}

CSurface* CDevice::Own(IDirect3DSurface9* s) { return s ? dynamic_cast<CSurface*>(s) : nullptr; }

CSurface* CDevice::RenderTarget() const { return m_swap ? m_swap->BackBuffer(0) : nullptr; }

void CDevice::SurfaceCreated(const CSurface* s) {
  Guard lock(m_lock);
  if (s->Desc().Pool == D3DPOOL_DEFAULT) ++m_defaultPoolSurfaces;
}

void CDevice::SurfaceDestroyed(const CSurface* s) {
  Guard lock(m_lock);
  if (s->Desc().Pool == D3DPOOL_DEFAULT) --m_defaultPoolSurfaces;
}

HRESULT CDevice::CheckParams(D3DPRESENT_PARAMETERS* pp) const {
  if (!pp) return D3DERR_INVALIDCALL;
  if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  if (pp->BackBufferCount > kMaxBackBuffers) return D3DERR_INVALIDCALL;
  if (pp->SwapEffect == D3DSWAPEFFECT_COPY && pp->BackBufferCount > 1) return D3DERR_INVALIDCALL;
  if (!ValidMultiSample(pp->MultiSampleType, pp->MultiSampleQuality)) return D3DERR_INVALIDCALL;
  // Multisampling needs the discard swap effect and no lockable back buffer.
  if (pp->MultiSampleType != D3DMULTISAMPLE_NONE &&
      (pp->SwapEffect != D3DSWAPEFFECT_DISCARD || (pp->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)))
    return D3DERR_INVALIDCALL;
  if (!pp->Windowed && (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0 || !IsDisplayFormat(pp->BackBufferFormat)))
    return D3DERR_INVALIDCALL;
  if (!pp->Windowed && !pp->hDeviceWindow && !m_cp.hFocusWindow) return D3DERR_INVALIDCALL;
  if (pp->BackBufferFormat != D3DFMT_UNKNOWN && !IsDisplayFormat(pp->BackBufferFormat)) return D3DERR_INVALIDCALL;
  if (pp->BackBufferWidth > kMaxSize || pp->BackBufferHeight > kMaxSize) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT CDevice::DoReset(D3DPRESENT_PARAMETERS* pp) {
  HRESULT hr = CheckParams(pp);
  if (FAILED(hr)) return hr;
  D3DPRESENT_PARAMETERS p = *pp;
  if (!p.hDeviceWindow) p.hDeviceWindow = m_cp.hFocusWindow;
  if (p.Windowed && (p.BackBufferWidth == 0 || p.BackBufferHeight == 0)) {
    UINT w = 0, h = 0;
    if (!p.hDeviceWindow || !WindowClientSize(p.hDeviceWindow, &w, &h)) return D3DERR_INVALIDCALL;
    if (p.BackBufferWidth == 0) p.BackBufferWidth = std::max<UINT>(w, 1);
    if (p.BackBufferHeight == 0) p.BackBufferHeight = std::max<UINT>(h, 1);
  }
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;  // the desktop's format
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  // Full screen: the window covers the screen from its top-left corner at the back buffer's size.
  if (!p.Windowed && p.hDeviceWindow)
    platform::MoveWindow(p.hDeviceWindow, 0, 0, static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight));
  auto swap = std::make_unique<CSwapChain>(this, p);
  if (!swap->Valid()) return D3DERR_OUTOFVIDEOMEMORY;
  m_swap = std::move(swap);
  m_inScene = false;
  *pp = p;  // the completed parameters go back to the caller, as Direct3D does
  return D3D_OK;
}

HRESULT CDevice::Init(D3DPRESENT_PARAMETERS* pp) {
  Guard lock(m_lock);
  return DoReset(pp);
}

HRESULT CDevice::QueryInterface(const GUID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9 || (m_ex && riid == IID_IDirect3DDevice9Ex)) {
    AddRef();
    *ppv = static_cast<IDirect3DDevice9Ex*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CDevice::AddRef() { return static_cast<ULONG>(++m_ref); }

ULONG CDevice::Release() {
  const int n = --m_ref;
  if (n == 0) delete this;
  return static_cast<ULONG>(std::max(n, 0));
}

HRESULT CDevice::GetDirect3D(IDirect3D9** ppD3D9) {
  if (!ppD3D9) return D3DERR_INVALIDCALL;
  m_d3d->AddRef();
  *ppD3D9 = m_d3d;
  return D3D_OK;
}

HRESULT CDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
  if (!pParameters) return D3DERR_INVALIDCALL;
  *pParameters = m_cp;
  return D3D_OK;
}

HRESULT CDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) {
  Guard lock(m_lock);
  if (!pSwapChain) return D3DERR_INVALIDCALL;
  *pSwapChain = nullptr;
  if (iSwapChain != 0 || !m_swap) return D3DERR_INVALIDCALL;
  m_swap->AddRef();
  *pSwapChain = m_swap.get();
  return D3D_OK;
}

HRESULT CDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) {
  Guard lock(m_lock);
  // Every default-pool resource and every outside reference to the swap chain must be gone.
  if (!m_ex && (m_defaultPoolSurfaces > 0 || (m_swap && m_swap->OutsideRefs() > 0))) return D3DERR_INVALIDCALL;
  if (m_inScene) return D3DERR_INVALIDCALL;
  return DoReset(pPresentationParameters);
}

HRESULT CDevice::ResetEx(D3DPRESENT_PARAMETERS* pPresentationParameters, D3DDISPLAYMODEEX* pFullscreenDisplayMode) {
  Guard lock(m_lock);
  if (!m_ex || !pPresentationParameters) return D3DERR_INVALIDCALL;
  if (pPresentationParameters->Windowed && pFullscreenDisplayMode) return D3DERR_INVALIDCALL;
  if (m_swap && m_swap->OutsideRefs() > 0) return D3DERR_INVALIDCALL;
  if (m_inScene) return D3DERR_INVALIDCALL;
  return DoReset(pPresentationParameters);
}

HRESULT CDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                         const void* pDirtyRegion) {
  Guard lock(m_lock);
  if (m_inScene || !m_swap) return D3DERR_INVALIDCALL;
  return m_swap->PresentFrame(pSourceRect, pDestRect, hDestWindowOverride);
}

HRESULT CDevice::PresentEx(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                           const void* pDirtyRegion, DWORD dwFlags) {
  Guard lock(m_lock);
  if (!m_ex || m_inScene || !m_swap) return D3DERR_INVALIDCALL;
  return m_swap->PresentFrame(pSourceRect, pDestRect, hDestWindowOverride);
}

HRESULT CDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                               IDirect3DSurface9** ppBackBuffer) {
  Guard lock(m_lock);
  if (!ppBackBuffer) return D3DERR_INVALIDCALL;
  *ppBackBuffer = nullptr;
  if (iSwapChain != 0 || !m_swap) return D3DERR_INVALIDCALL;
  return m_swap->GetBackBuffer(iBackBuffer, Type, ppBackBuffer);
}

HRESULT CDevice::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                    DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                                    void* pSharedHandle) {
  if (!ppSurface) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  if (pSharedHandle || !IsDisplayFormat(Format) || !ValidMultiSample(MultiSample, MultisampleQuality) ||
      (Lockable && MultiSample != D3DMULTISAMPLE_NONE) || Width == 0 || Height == 0)
    return D3DERR_INVALIDCALL;
  Guard lock(m_lock);
  auto* s = new CSurface(this, CSurface::Owner::Device, Width, Height, Format, D3DUSAGE_RENDERTARGET,
                         D3DPOOL_DEFAULT, MultiSample, MultisampleQuality, Lockable != 0);
  if (!s->Valid()) {
    s->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *ppSurface = s;
  return D3D_OK;
}

HRESULT CDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                             IDirect3DSurface9** ppSurface, void* pSharedHandle) {
  if (!ppSurface) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  if (pSharedHandle || !IsDisplayFormat(Format) || Pool == D3DPOOL_MANAGED || Pool > D3DPOOL_SCRATCH ||
      Width == 0 || Height == 0)
    return D3DERR_INVALIDCALL;
  Guard lock(m_lock);
  auto* s = new CSurface(this, CSurface::Owner::Device, Width, Height, Format, 0, Pool, D3DMULTISAMPLE_NONE, 0, true);
  if (!s->Valid()) {
    s->Release();
    return Pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
  }
  *ppSurface = s;
  return D3D_OK;
}

HRESULT CDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
  Guard lock(m_lock);
  CSurface* src = Own(pRenderTarget);
  CSurface* dst = Own(pDestSurface);
  if (!src || !dst || src == dst || src->Device() != this || dst->Device() != this) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& s = src->Desc();
  const D3DSURFACE_DESC& d = dst->Desc();
  // A render target of the default pool into system memory, same size and format, never multisampled.
  if (!(s.Usage & D3DUSAGE_RENDERTARGET) || s.Pool != D3DPOOL_DEFAULT || src->Multisampled()) return D3DERR_INVALIDCALL;
  if (d.Pool != D3DPOOL_SYSTEMMEM || d.Format != s.Format || d.Width != s.Width || d.Height != s.Height)
    return D3DERR_INVALIDCALL;
  if (src->Locked() || dst->Locked()) return D3DERR_INVALIDCALL;
  RECT r{0, 0, static_cast<LONG>(s.Width), static_cast<LONG>(s.Height)};
  CopyScaled(*src, r, *dst, r);
  return D3D_OK;
}

HRESULT CDevice::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                             IDirect3DSurface9* pDestSurface, const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) {
  Guard lock(m_lock);
  CSurface* src = Own(pSourceSurface);
  CSurface* dst = Own(pDestSurface);
  if (!src || !dst || src->Device() != this || dst->Device() != this) return D3DERR_INVALIDCALL;
  if (Filter > D3DTEXF_LINEAR || m_inScene) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& s = src->Desc();
  const D3DSURFACE_DESC& d = dst->Desc();
  // Both in the default pool; the destination a render target or a plain surface, never multisampled.
  if (s.Pool != D3DPOOL_DEFAULT || d.Pool != D3DPOOL_DEFAULT || dst->Multisampled()) return D3DERR_INVALIDCALL;
  if (src->Locked() || dst->Locked()) return D3DERR_INVALIDCALL;
  if (s.Format != d.Format && !(Is32BitRgb(s.Format) && Is32BitRgb(d.Format))) return D3DERR_INVALIDCALL;
  RECT sr, dr;
  if (!InsideRect(pSourceRect, s.Width, s.Height, &sr) || !InsideRect(pDestRect, d.Width, d.Height, &dr))
    return D3DERR_INVALIDCALL;
  // A multisampled source is resolved; it cannot be stretched at the same time.
  if (src->Multisampled() && (sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top))
    return D3DERR_INVALIDCALL;
  if (src == dst) return D3DERR_INVALIDCALL;
  CopyScaled(*src, sr, *dst, dr);
  return D3D_OK;
}

HRESULT CDevice::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) {
  Guard lock(m_lock);
  CSurface* s = Own(pSurface);
  if (!s || s->Device() != this || s->Desc().Pool != D3DPOOL_DEFAULT || s->Locked()) return D3DERR_INVALIDCALL;
  RECT r;
  if (!InsideRect(pRect, s->Desc().Width, s->Desc().Height, &r)) return D3DERR_INVALIDCALL;
  s->Fill(r, color);
  return D3D_OK;
}

HRESULT CDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
  Guard lock(m_lock);
  // One render target: back buffer 0 of the swap chain.
  if (RenderTargetIndex != 0 || !pRenderTarget || Own(pRenderTarget) != RenderTarget()) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT CDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
  Guard lock(m_lock);
  if (!ppRenderTarget) return D3DERR_INVALIDCALL;
  *ppRenderTarget = nullptr;
  if (RenderTargetIndex != 0) return D3DERR_NOTFOUND;
  CSurface* rt = RenderTarget();
  if (!rt) return D3DERR_NOTFOUND;
  rt->AddRef();
  *ppRenderTarget = rt;
  return D3D_OK;
}

HRESULT CDevice::BeginScene() {
  Guard lock(m_lock);
  if (m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = true;
  return D3D_OK;
}

HRESULT CDevice::EndScene() {
  Guard lock(m_lock);
  if (!m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = false;
  return D3D_OK;
}

HRESULT CDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
  Guard lock(m_lock);
  if ((Count > 0 && !pRects) || (Flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || Flags == 0)
    return D3DERR_INVALIDCALL;
  // There is no depth or stencil buffer.
  if (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
  CSurface* rt = RenderTarget();
  if (!rt || rt->Locked()) return D3DERR_INVALIDCALL;
  const UINT w = rt->Desc().Width, h = rt->Desc().Height;
  if (Count == 0) {
    rt->Fill({0, 0, static_cast<LONG>(w), static_cast<LONG>(h)}, Color);
    return D3D_OK;
  }
  for (DWORD i = 0; i < Count; ++i) {
    RECT r;
    if (ClipRect({pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2}, w, h, &r)) rt->Fill(r, Color);
  }
  return D3D_OK;
}

}  // namespace orv_d3d9

// ---------------------------------------------------------------- exports

extern "C" ORV_EXPORT IDirect3D9* Direct3DCreate9(UINT SDKVersion) {
  if (SDKVersion != D3D_SDK_VERSION) return nullptr;
  return new orv_d3d9::CDirect3D(false);
}

extern "C" ORV_EXPORT HRESULT Direct3DCreate9Ex(UINT SDKVersion, IDirect3D9Ex** ppD3D) {
  if (!ppD3D) return D3DERR_INVALIDCALL;
  *ppD3D = nullptr;
  if (SDKVersion != D3D_SDK_VERSION) return D3DERR_NOTAVAILABLE;
  *ppD3D = new orv_d3d9::CDirect3D(true);
  return D3D_OK;
}
