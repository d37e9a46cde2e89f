// The software objects behind the interfaces: Direct3D object, device, swap chain, surface.
//
// Reference counts: a stand-alone surface holds one device reference while it lives; the
// implicit swap chain and its back buffers belong to the device, so their AddRef/Release
// count on the device (each also keeps its own count of outside references, which Reset
// checks). The device is destroyed when its own count reaches 0.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/window/capture.h"

#define D3D_SLOT_IMPL(name) \
  HRESULT name##_Unused() override { return D3DERR_INVALIDCALL; }

namespace orv_d3d9 {

class CDevice;
class CSwapChain;

// Rows of a surface start at 256-byte boundaries, as on display hardware, so a pitch can be
// larger than width x bytes per pixel.
constexpr int kPitchAlign = 256;

class CSurface final : public IDirect3DSurface9 {
 public:
  enum class Owner { Device, SwapChain };
  CSurface(CDevice* device, Owner owner, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
           D3DMULTISAMPLE_TYPE ms, DWORD msQuality, bool lockable);
  ~CSurface();
  bool Valid() const { return m_bits != nullptr; }

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  D3D_SLOT_IMPL(SetPrivateData)
  D3D_SLOT_IMPL(GetPrivateData)
  D3D_SLOT_IMPL(FreePrivateData)
  D3D_SLOT_IMPL(SetPriority)
  D3D_SLOT_IMPL(GetPriority)
  D3D_SLOT_IMPL(PreLoad)
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  D3D_SLOT_IMPL(GetContainer)
  HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect() override;
  D3D_SLOT_IMPL(GetDC)
  D3D_SLOT_IMPL(ReleaseDC)

  // Library-internal access.
  const D3DSURFACE_DESC& Desc() const { return m_desc; }
  int Pitch() const { return m_pitch; }
  int Bpp() const { return m_bpp; }
  BYTE* Bits() { return m_bits; }
  const BYTE* Bits() const { return m_bits; }
  bool Locked() const { return m_locked; }
  bool Multisampled() const { return m_desc.MultiSampleType != D3DMULTISAMPLE_NONE; }
  CDevice* Device() const { return m_device; }
  int OutsideRefs() const { return m_outside.load(); }
  // Fills a rectangle (already clipped) with an ARGB colour.
  void Fill(const RECT& rc, D3DCOLOR color);

 private:
  CDevice* m_device;
  Owner m_owner;
  std::atomic<int> m_ref{1};      // own count (stand-alone surfaces)
  std::atomic<int> m_outside{0};  // outside references (swap-chain surfaces)
  D3DSURFACE_DESC m_desc{};
  int m_bpp = 0;
  int m_pitch = 0;
  BYTE* m_bits = nullptr;
  bool m_lockable = false;
  bool m_locked = false;
};

class CSwapChain final : public IDirect3DSwapChain9 {
 public:
  CSwapChain(CDevice* device, const D3DPRESENT_PARAMETERS& pp);
  ~CSwapChain();
  bool Valid() const;

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                  const void* pDirtyRegion, DWORD dwFlags) override;
  D3D_SLOT_IMPL(GetFrontBufferData)
  HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
  D3D_SLOT_IMPL(GetRasterStatus)
  D3D_SLOT_IMPL(GetDisplayMode)
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;

  // Shows back buffer 0 in the window (shared by the device's and the swap chain's Present).
  HRESULT PresentFrame(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride);
  CSurface* BackBuffer(UINT i) const { return i < m_back.size() ? m_back[i].get() : nullptr; }
  const D3DPRESENT_PARAMETERS& Params() const { return m_pp; }
  int OutsideRefs() const;

 private:
  CDevice* m_device;
  std::atomic<int> m_outside{0};
  D3DPRESENT_PARAMETERS m_pp;
  std::vector<std::unique_ptr<CSurface>> m_back;
  std::vector<BYTE> m_present;  // frames of 16- and 10-bit formats converted for the window, reused
  platform::WindowPresenter m_presenter;
  HWND m_presenterWindow = 0;
};

class CDirect3D final : public IDirect3D9Ex {
 public:
  explicit CDirect3D(bool ex) : m_ex(ex) {}
  bool IsEx() const { return m_ex; }

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  D3D_SLOT_IMPL(RegisterSoftwareDevice)
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
  D3D_SLOT_IMPL(GetAdapterModeCount)
  D3D_SLOT_IMPL(EnumAdapterModes)
  HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
  HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                          BOOL bWindowed) override;
  D3D_SLOT_IMPL(CheckDeviceFormat)
  HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                     D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
  D3D_SLOT_IMPL(CheckDepthStencilMatch)
  D3D_SLOT_IMPL(CheckDeviceFormatConversion)
  D3D_SLOT_IMPL(GetDeviceCaps)
  D3D_SLOT_IMPL(GetAdapterMonitor)
  HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                       D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** ppDevice) override;
  D3D_SLOT_IMPL(GetAdapterModeCountEx)
  D3D_SLOT_IMPL(EnumAdapterModesEx)
  D3D_SLOT_IMPL(GetAdapterDisplayModeEx)
  HRESULT CreateDeviceEx(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pp, D3DDISPLAYMODEEX* pFullscreenDisplayMode,
                         IDirect3DDevice9Ex** ppDevice) override;
  D3D_SLOT_IMPL(GetAdapterLUID)

 private:
  HRESULT Create(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                 D3DPRESENT_PARAMETERS* pp, bool ex, CDevice** out);
  std::atomic<int> m_ref{1};
  bool m_ex;
};

class CDevice final : public IDirect3DDevice9Ex {
 public:
  CDevice(CDirect3D* d3d, bool ex, const D3DDEVICE_CREATION_PARAMETERS& cp);
  ~CDevice();
  // Checks and completes the parameters (size from the window), then makes the swap chain.
  HRESULT Init(D3DPRESENT_PARAMETERS* pp);

  HRESULT QueryInterface(const GUID& riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT TestCooperativeLevel() override { return D3D_OK; }
  D3D_SLOT_IMPL(GetAvailableTextureMem)
  D3D_SLOT_IMPL(EvictManagedResources)
  HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
  D3D_SLOT_IMPL(GetDeviceCaps)
  D3D_SLOT_IMPL(GetDisplayMode)
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
  D3D_SLOT_IMPL(SetCursorProperties)
  D3D_SLOT_IMPL(SetCursorPosition)
  D3D_SLOT_IMPL(ShowCursor)
  D3D_SLOT_IMPL(CreateAdditionalSwapChain)
  HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
  UINT GetNumberOfSwapChains() override { return 1; }
  HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
  HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                  const void* pDirtyRegion) override;
  HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                        IDirect3DSurface9** ppBackBuffer) override;
  D3D_SLOT_IMPL(GetRasterStatus)
  D3D_SLOT_IMPL(SetDialogBoxMode)
  D3D_SLOT_IMPL(SetGammaRamp)
  D3D_SLOT_IMPL(GetGammaRamp)
  D3D_SLOT_IMPL(CreateTexture)
  D3D_SLOT_IMPL(CreateVolumeTexture)
  D3D_SLOT_IMPL(CreateCubeTexture)
  D3D_SLOT_IMPL(CreateVertexBuffer)
  D3D_SLOT_IMPL(CreateIndexBuffer)
  HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                             DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                             void* pSharedHandle) override;
  D3D_SLOT_IMPL(CreateDepthStencilSurface)
  D3D_SLOT_IMPL(UpdateSurface)
  D3D_SLOT_IMPL(UpdateTexture)
  HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
  D3D_SLOT_IMPL(GetFrontBufferData)
  HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                      const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override;
  HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DSurface9** ppSurface, void* pSharedHandle) override;
  HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
  HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
  D3D_SLOT_IMPL(SetDepthStencilSurface)
  D3D_SLOT_IMPL(GetDepthStencilSurface)
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
  D3D_SLOT_IMPL(SetTransform)
  D3D_SLOT_IMPL(GetTransform)
  D3D_SLOT_IMPL(MultiplyTransform)
  D3D_SLOT_IMPL(SetViewport)
  D3D_SLOT_IMPL(GetViewport)
  D3D_SLOT_IMPL(SetMaterial)
  D3D_SLOT_IMPL(GetMaterial)
  D3D_SLOT_IMPL(SetLight)
  D3D_SLOT_IMPL(GetLight)
  D3D_SLOT_IMPL(LightEnable)
  D3D_SLOT_IMPL(GetLightEnable)
  D3D_SLOT_IMPL(SetClipPlane)
  D3D_SLOT_IMPL(GetClipPlane)
  D3D_SLOT_IMPL(SetRenderState)
  D3D_SLOT_IMPL(GetRenderState)
  D3D_SLOT_IMPL(CreateStateBlock)
  D3D_SLOT_IMPL(BeginStateBlock)
  D3D_SLOT_IMPL(EndStateBlock)
  D3D_SLOT_IMPL(SetClipStatus)
  D3D_SLOT_IMPL(GetClipStatus)
  D3D_SLOT_IMPL(GetTexture)
  D3D_SLOT_IMPL(SetTexture)
  D3D_SLOT_IMPL(GetTextureStageState)
  D3D_SLOT_IMPL(SetTextureStageState)
  D3D_SLOT_IMPL(GetSamplerState)
  D3D_SLOT_IMPL(SetSamplerState)
  D3D_SLOT_IMPL(ValidateDevice)
  D3D_SLOT_IMPL(SetPaletteEntries)
  D3D_SLOT_IMPL(GetPaletteEntries)
  D3D_SLOT_IMPL(SetCurrentTexturePalette)
  D3D_SLOT_IMPL(GetCurrentTexturePalette)
  D3D_SLOT_IMPL(SetScissorRect)
  D3D_SLOT_IMPL(GetScissorRect)
  D3D_SLOT_IMPL(SetSoftwareVertexProcessing)
  D3D_SLOT_IMPL(GetSoftwareVertexProcessing)
  D3D_SLOT_IMPL(SetNPatchMode)
  D3D_SLOT_IMPL(GetNPatchMode)
  D3D_SLOT_IMPL(DrawPrimitive)
  D3D_SLOT_IMPL(DrawIndexedPrimitive)
  D3D_SLOT_IMPL(DrawPrimitiveUP)
  D3D_SLOT_IMPL(DrawIndexedPrimitiveUP)
  D3D_SLOT_IMPL(ProcessVertices)
  D3D_SLOT_IMPL(CreateVertexDeclaration)
  D3D_SLOT_IMPL(SetVertexDeclaration)
  D3D_SLOT_IMPL(GetVertexDeclaration)
  D3D_SLOT_IMPL(SetFVF)
  D3D_SLOT_IMPL(GetFVF)
  D3D_SLOT_IMPL(CreateVertexShader)
  D3D_SLOT_IMPL(SetVertexShader)
  D3D_SLOT_IMPL(GetVertexShader)
  D3D_SLOT_IMPL(SetVertexShaderConstantF)
  D3D_SLOT_IMPL(GetVertexShaderConstantF)
  D3D_SLOT_IMPL(SetVertexShaderConstantI)
  D3D_SLOT_IMPL(GetVertexShaderConstantI)
  D3D_SLOT_IMPL(SetVertexShaderConstantB)
  D3D_SLOT_IMPL(GetVertexShaderConstantB)
  D3D_SLOT_IMPL(SetStreamSource)
  D3D_SLOT_IMPL(GetStreamSource)
  D3D_SLOT_IMPL(SetStreamSourceFreq)
  D3D_SLOT_IMPL(GetStreamSourceFreq)
  D3D_SLOT_IMPL(SetIndices)
  D3D_SLOT_IMPL(GetIndices)
  D3D_SLOT_IMPL(CreatePixelShader)
  D3D_SLOT_IMPL(SetPixelShader)
  D3D_SLOT_IMPL(GetPixelShader)
  D3D_SLOT_IMPL(SetPixelShaderConstantF)
  D3D_SLOT_IMPL(GetPixelShaderConstantF)
  D3D_SLOT_IMPL(SetPixelShaderConstantI)
  D3D_SLOT_IMPL(GetPixelShaderConstantI)
  D3D_SLOT_IMPL(SetPixelShaderConstantB)
  D3D_SLOT_IMPL(GetPixelShaderConstantB)
  D3D_SLOT_IMPL(DrawRectPatch)
  D3D_SLOT_IMPL(DrawTriPatch)
  D3D_SLOT_IMPL(DeletePatch)
  D3D_SLOT_IMPL(CreateQuery)
  D3D_SLOT_IMPL(SetConvolutionMonoKernel)
  D3D_SLOT_IMPL(ComposeRects)
  HRESULT PresentEx(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion, DWORD dwFlags) override;
  D3D_SLOT_IMPL(GetGPUThreadPriority)
  D3D_SLOT_IMPL(SetGPUThreadPriority)
  D3D_SLOT_IMPL(WaitForVBlank)
  D3D_SLOT_IMPL(CheckResourceResidency)
  D3D_SLOT_IMPL(SetMaximumFrameLatency)
  D3D_SLOT_IMPL(GetMaximumFrameLatency)
  D3D_SLOT_IMPL(CheckDeviceState)
  D3D_SLOT_IMPL(CreateRenderTargetEx)
  D3D_SLOT_IMPL(CreateOffscreenPlainSurfaceEx)
  D3D_SLOT_IMPL(CreateDepthStencilSurfaceEx)
  HRESULT ResetEx(D3DPRESENT_PARAMETERS* pPresentationParameters, D3DDISPLAYMODEEX* pFullscreenDisplayMode) override;
  D3D_SLOT_IMPL(GetDisplayModeEx)

  // Library-internal.
  std::recursive_mutex& Lock() { return m_lock; }
  bool IsEx() const { return m_ex; }
  CSurface* RenderTarget() const;  // back buffer 0
  bool InScene() const { return m_inScene; }
  void SurfaceCreated(const CSurface* s);
  void SurfaceDestroyed(const CSurface* s);
  // This library's surface behind an interface pointer, or nullptr for a foreign object.
  static CSurface* Own(IDirect3DSurface9* s);

 private:
  HRESULT DoReset(D3DPRESENT_PARAMETERS* pp);
  HRESULT CheckParams(D3DPRESENT_PARAMETERS* pp) const;

  std::recursive_mutex m_lock;
  std::atomic<int> m_ref{1};
  CDirect3D* m_d3d;
  bool m_ex;
  D3DDEVICE_CREATION_PARAMETERS m_cp;
  std::unique_ptr<CSwapChain> m_swap;
  bool m_inScene = false;
  int m_defaultPoolSurfaces = 0;  // live stand-alone surfaces of the default pool
};

}  // namespace orv_d3d9
