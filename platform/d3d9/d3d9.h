// Direct3D 9 interfaces of our software library libd3d9.so ("d3d9.dll").
// Pure-virtual classes without virtual destructors: method n of an interface is entry n of
// its method table (device Present 17, PresentEx 121, swap-chain Present 3, Release 2).
// Methods the system never calls keep their slot as a placeholder (name + "_Unused"), which
// fails with D3DERR_INVALIDCALL.
#pragma once
#include "platform/win/types.h"

#define D3D_SLOT(name) virtual HRESULT name##_Unused() = 0;

using D3DFORMAT = DWORD;
using D3DPOOL = DWORD;
using D3DMULTISAMPLE_TYPE = DWORD;
using D3DSWAPEFFECT = DWORD;
using D3DDEVTYPE = DWORD;
using D3DRESOURCETYPE = DWORD;
using D3DBACKBUFFER_TYPE = DWORD;
using D3DTEXTUREFILTERTYPE = DWORD;
using D3DCOLOR = DWORD;

// Result codes.
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// Formats (Direct3D 9 numbers).
constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 31;

constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
constexpr D3DPOOL D3DPOOL_MANAGED = 1;
constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DBACKBUFFER_TYPE D3DBACKBUFFER_TYPE_MONO = 0;

constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONMASKABLE = 1;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_2_SAMPLES = 2;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_4_SAMPLES = 4;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_16_SAMPLES = 16;

constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIP = 2;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;

constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
constexpr D3DDEVTYPE D3DDEVTYPE_SW = 3;

constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;

constexpr DWORD D3DLOCK_DISCARD = 0x2000;
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;

inline constexpr D3DCOLOR D3DCOLOR_ARGB(DWORD a, DWORD r, DWORD g, DWORD b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
inline constexpr D3DCOLOR D3DCOLOR_XRGB(DWORD r, DWORD g, DWORD b) { return D3DCOLOR_ARGB(0xFF, r, g, b); }

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

struct D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
};

struct D3DRECT {
  LONG x1, y1, x2, y2;
};

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  int64_t DriverVersion;
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

struct D3DDISPLAYMODEEX {
  UINT Size;
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
  DWORD ScanLineOrdering;
};

struct D3DDEVICE_CREATION_PARAMETERS {
  UINT AdapterOrdinal;
  D3DDEVTYPE DeviceType;
  HWND hFocusWindow;
  DWORD BehaviorFlags;
};

// Interface ids.
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IDirect3D9 = {0x81BDCBCA, 0x64D4, 0x426D, {0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27, 0x5C}};
inline constexpr GUID IID_IDirect3D9Ex = {0x02177241, 0x69FC, 0x400C, {0x8F, 0xF1, 0x93, 0xA4, 0x4D, 0xF6, 0x86, 0x1D}};
inline constexpr GUID IID_IDirect3DDevice9 = {0xD0223B96, 0xBF7A, 0x43FD, {0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82, 0xB9, 0xEB}};
inline constexpr GUID IID_IDirect3DDevice9Ex = {0xB18B10CE, 0x2649, 0x405A, {0x87, 0x0F, 0x95, 0xF7, 0x77, 0xD4, 0x31, 0x3A}};
inline constexpr GUID IID_IDirect3DSwapChain9 = {0x794950F2, 0xADFC, 0x458A, {0x90, 0x5E, 0x10, 0xA1, 0x0B, 0x0B, 0x50, 0x3B}};
inline constexpr GUID IID_IDirect3DResource9 = {0x05EEC05D, 0x8F7D, 0x4362, {0xB9, 0x99, 0xD1, 0xBA, 0xF3, 0x57, 0xC7, 0x04}};
inline constexpr GUID IID_IDirect3DSurface9 = {0x0CFBAF3A, 0x9FF6, 0x429A, {0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B}};

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& riid, void** ppvObj) = 0;  // 0
  virtual ULONG AddRef() = 0;                                            // 1
  virtual ULONG Release() = 0;                                           // 2
};

struct IDirect3DDevice9;
struct IDirect3DSurface9;
struct IDirect3DSwapChain9;

struct IDirect3D9 : IUnknown {
  D3D_SLOT(RegisterSoftwareDevice)                                                   // 3
  virtual UINT GetAdapterCount() = 0;                                                // 4
  virtual HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                       D3DADAPTER_IDENTIFIER9* pIdentifier) = 0;      // 5
  D3D_SLOT(GetAdapterModeCount)                                                      // 6
  D3D_SLOT(EnumAdapterModes)                                                         // 7
  virtual HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) = 0;    // 8
  virtual HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                  D3DFORMAT BackBufferFormat, BOOL bWindowed) = 0;  // 9
  D3D_SLOT(CheckDeviceFormat)                                                        // 10
  virtual HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                             BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                             DWORD* pQualityLevels) = 0;             // 11
  D3D_SLOT(CheckDepthStencilMatch)                                                   // 12
  D3D_SLOT(CheckDeviceFormatConversion)                                              // 13
  D3D_SLOT(GetDeviceCaps)                                                            // 14
  D3D_SLOT(GetAdapterMonitor)                                                        // 15
  virtual HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                               D3DPRESENT_PARAMETERS* pPresentationParameters,
                               IDirect3DDevice9** ppReturnedDeviceInterface) = 0;    // 16
};

struct IDirect3DDevice9Ex;

struct IDirect3D9Ex : IDirect3D9 {
  D3D_SLOT(GetAdapterModeCountEx)                                                    // 17
  D3D_SLOT(EnumAdapterModesEx)                                                       // 18
  D3D_SLOT(GetAdapterDisplayModeEx)                                                  // 19
  virtual HRESULT CreateDeviceEx(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* pPresentationParameters,
                                 D3DDISPLAYMODEEX* pFullscreenDisplayMode,
                                 IDirect3DDevice9Ex** ppReturnedDeviceInterface) = 0;  // 20
  D3D_SLOT(GetAdapterLUID)                                                           // 21
};

struct IDirect3DResource9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;  // 3
  D3D_SLOT(SetPrivateData)                                     // 4
  D3D_SLOT(GetPrivateData)                                     // 5
  D3D_SLOT(FreePrivateData)                                    // 6
  D3D_SLOT(SetPriority)                                        // 7
  D3D_SLOT(GetPriority)                                        // 8
  D3D_SLOT(PreLoad)                                            // 9
  virtual D3DRESOURCETYPE GetType() = 0;                       // 10
};

struct IDirect3DSurface9 : IDirect3DResource9 {
  D3D_SLOT(GetContainer)                                                              // 11
  virtual HRESULT GetDesc(D3DSURFACE_DESC* pDesc) = 0;                                // 12
  virtual HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;  // 13
  virtual HRESULT UnlockRect() = 0;                                                   // 14
  D3D_SLOT(GetDC)                                                                     // 15
  D3D_SLOT(ReleaseDC)                                                                 // 16
};

struct IDirect3DSwapChain9 : IUnknown {
  virtual HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                          const void* pDirtyRegion, DWORD dwFlags) = 0;                // 3
  D3D_SLOT(GetFrontBufferData)                                                         // 4
  virtual HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                IDirect3DSurface9** ppBackBuffer) = 0;                 // 5
  D3D_SLOT(GetRasterStatus)                                                            // 6
  D3D_SLOT(GetDisplayMode)                                                             // 7
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;                          // 8
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) = 0;  // 9
};

struct IDirect3DDevice9 : IUnknown {
  virtual HRESULT TestCooperativeLevel() = 0;                                          // 3
  D3D_SLOT(GetAvailableTextureMem)                                                     // 4
  D3D_SLOT(EvictManagedResources)                                                      // 5
  virtual HRESULT GetDirect3D(IDirect3D9** ppD3D9) = 0;                                // 6
  D3D_SLOT(GetDeviceCaps)                                                              // 7
  D3D_SLOT(GetDisplayMode)                                                             // 8
  virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) = 0;  // 9
  D3D_SLOT(SetCursorProperties)                                                        // 10
  D3D_SLOT(SetCursorPosition)                                                          // 11
  D3D_SLOT(ShowCursor)                                                                 // 12
  D3D_SLOT(CreateAdditionalSwapChain)                                                  // 13
  virtual HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) = 0;  // 14
  virtual UINT GetNumberOfSwapChains() = 0;                                            // 15
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) = 0;           // 16
  virtual HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                          const void* pDirtyRegion) = 0;                               // 17
  virtual HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                IDirect3DSurface9** ppBackBuffer) = 0;                 // 18
  D3D_SLOT(GetRasterStatus)                                                            // 19
  D3D_SLOT(SetDialogBoxMode)                                                           // 20
  D3D_SLOT(SetGammaRamp)                                                               // 21
  D3D_SLOT(GetGammaRamp)                                                               // 22
  D3D_SLOT(CreateTexture)                                                              // 23
  D3D_SLOT(CreateVolumeTexture)                                                        // 24
  D3D_SLOT(CreateCubeTexture)                                                          // 25
  D3D_SLOT(CreateVertexBuffer)                                                         // 26
  D3D_SLOT(CreateIndexBuffer)                                                          // 27
  virtual HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                     DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                                     void* pSharedHandle) = 0;                         // 28
  D3D_SLOT(CreateDepthStencilSurface)                                                  // 29
  D3D_SLOT(UpdateSurface)                                                              // 30
  D3D_SLOT(UpdateTexture)                                                              // 31
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) = 0;  // 32
  D3D_SLOT(GetFrontBufferData)                                                         // 33
  virtual HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                              IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                              D3DTEXTUREFILTERTYPE Filter) = 0;                        // 34
  virtual HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) = 0;  // 35
  virtual HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DSurface9** ppSurface, void* pSharedHandle) = 0;  // 36
  virtual HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) = 0;  // 37
  virtual HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) = 0;  // 38
  D3D_SLOT(SetDepthStencilSurface)                                                     // 39
  D3D_SLOT(GetDepthStencilSurface)                                                     // 40
  virtual HRESULT BeginScene() = 0;                                                    // 41
  virtual HRESULT EndScene() = 0;                                                      // 42
  virtual HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                        DWORD Stencil) = 0;                                            // 43
  D3D_SLOT(SetTransform)                                                               // 44
  D3D_SLOT(GetTransform)                                                               // 45
  D3D_SLOT(MultiplyTransform)                                                          // 46
  D3D_SLOT(SetViewport)                                                                // 47
  D3D_SLOT(GetViewport)                                                                // 48
  D3D_SLOT(SetMaterial)                                                                // 49
  D3D_SLOT(GetMaterial)                                                                // 50
  D3D_SLOT(SetLight)                                                                   // 51
  D3D_SLOT(GetLight)                                                                   // 52
  D3D_SLOT(LightEnable)                                                                // 53
  D3D_SLOT(GetLightEnable)                                                             // 54
  D3D_SLOT(SetClipPlane)                                                               // 55
  D3D_SLOT(GetClipPlane)                                                               // 56
  D3D_SLOT(SetRenderState)                                                             // 57
  D3D_SLOT(GetRenderState)                                                             // 58
  D3D_SLOT(CreateStateBlock)                                                           // 59
  D3D_SLOT(BeginStateBlock)                                                            // 60
  D3D_SLOT(EndStateBlock)                                                              // 61
  D3D_SLOT(SetClipStatus)                                                              // 62
  D3D_SLOT(GetClipStatus)                                                              // 63
  D3D_SLOT(GetTexture)                                                                 // 64
  D3D_SLOT(SetTexture)                                                                 // 65
  D3D_SLOT(GetTextureStageState)                                                       // 66
  D3D_SLOT(SetTextureStageState)                                                       // 67
  D3D_SLOT(GetSamplerState)                                                            // 68
  D3D_SLOT(SetSamplerState)                                                            // 69
  D3D_SLOT(ValidateDevice)                                                             // 70
  D3D_SLOT(SetPaletteEntries)                                                          // 71
  D3D_SLOT(GetPaletteEntries)                                                          // 72
  D3D_SLOT(SetCurrentTexturePalette)                                                   // 73
  D3D_SLOT(GetCurrentTexturePalette)                                                   // 74
  D3D_SLOT(SetScissorRect)                                                             // 75
  D3D_SLOT(GetScissorRect)                                                             // 76
  D3D_SLOT(SetSoftwareVertexProcessing)                                                // 77
  D3D_SLOT(GetSoftwareVertexProcessing)                                                // 78
  D3D_SLOT(SetNPatchMode)                                                              // 79
  D3D_SLOT(GetNPatchMode)                                                              // 80
  D3D_SLOT(DrawPrimitive)                                                              // 81
  D3D_SLOT(DrawIndexedPrimitive)                                                       // 82
  D3D_SLOT(DrawPrimitiveUP)                                                            // 83
  D3D_SLOT(DrawIndexedPrimitiveUP)                                                     // 84
  D3D_SLOT(ProcessVertices)                                                            // 85
  D3D_SLOT(CreateVertexDeclaration)                                                    // 86
  D3D_SLOT(SetVertexDeclaration)                                                       // 87
  D3D_SLOT(GetVertexDeclaration)                                                       // 88
  D3D_SLOT(SetFVF)                                                                     // 89
  D3D_SLOT(GetFVF)                                                                     // 90
  D3D_SLOT(CreateVertexShader)                                                         // 91
  D3D_SLOT(SetVertexShader)                                                            // 92
  D3D_SLOT(GetVertexShader)                                                            // 93
  D3D_SLOT(SetVertexShaderConstantF)                                                   // 94
  D3D_SLOT(GetVertexShaderConstantF)                                                   // 95
  D3D_SLOT(SetVertexShaderConstantI)                                                   // 96
  D3D_SLOT(GetVertexShaderConstantI)                                                   // 97
  D3D_SLOT(SetVertexShaderConstantB)                                                   // 98
  D3D_SLOT(GetVertexShaderConstantB)                                                   // 99
  D3D_SLOT(SetStreamSource)                                                            // 100
  D3D_SLOT(GetStreamSource)                                                            // 101
  D3D_SLOT(SetStreamSourceFreq)                                                        // 102
  D3D_SLOT(GetStreamSourceFreq)                                                        // 103
  D3D_SLOT(SetIndices)                                                                 // 104
  D3D_SLOT(GetIndices)                                                                 // 105
  D3D_SLOT(CreatePixelShader)                                                          // 106
  D3D_SLOT(SetPixelShader)                                                             // 107
  D3D_SLOT(GetPixelShader)                                                             // 108
  D3D_SLOT(SetPixelShaderConstantF)                                                    // 109
  D3D_SLOT(GetPixelShaderConstantF)                                                    // 110
  D3D_SLOT(SetPixelShaderConstantI)                                                    // 111
  D3D_SLOT(GetPixelShaderConstantI)                                                    // 112
  D3D_SLOT(SetPixelShaderConstantB)                                                    // 113
  D3D_SLOT(GetPixelShaderConstantB)                                                    // 114
  D3D_SLOT(DrawRectPatch)                                                              // 115
  D3D_SLOT(DrawTriPatch)                                                               // 116
  D3D_SLOT(DeletePatch)                                                                // 117
  D3D_SLOT(CreateQuery)                                                                // 118
};

struct IDirect3DDevice9Ex : IDirect3DDevice9 {
  D3D_SLOT(SetConvolutionMonoKernel)                                                   // 119
  D3D_SLOT(ComposeRects)                                                               // 120
  virtual HRESULT PresentEx(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                            const void* pDirtyRegion, DWORD dwFlags) = 0;              // 121
  D3D_SLOT(GetGPUThreadPriority)                                                       // 122
  D3D_SLOT(SetGPUThreadPriority)                                                       // 123
  D3D_SLOT(WaitForVBlank)                                                              // 124
  D3D_SLOT(CheckResourceResidency)                                                     // 125
  D3D_SLOT(SetMaximumFrameLatency)                                                     // 126
  D3D_SLOT(GetMaximumFrameLatency)                                                     // 127
  D3D_SLOT(CheckDeviceState)                                                           // 128
  D3D_SLOT(CreateRenderTargetEx)                                                       // 129
  D3D_SLOT(CreateOffscreenPlainSurfaceEx)                                              // 130
  D3D_SLOT(CreateDepthStencilSurfaceEx)                                                // 131
  virtual HRESULT ResetEx(D3DPRESENT_PARAMETERS* pPresentationParameters,
                          D3DDISPLAYMODEEX* pFullscreenDisplayMode) = 0;               // 132
  D3D_SLOT(GetDisplayModeEx)                                                           // 133
};

// Exports of libd3d9.so.
extern "C" {
using PFN_Direct3DCreate9 = IDirect3D9* (*)(UINT SDKVersion);
using PFN_Direct3DCreate9Ex = HRESULT (*)(UINT SDKVersion, IDirect3D9Ex** ppD3D);
ORV_EXPORT IDirect3D9* Direct3DCreate9(UINT SDKVersion);
ORV_EXPORT HRESULT Direct3DCreate9Ex(UINT SDKVersion, IDirect3D9Ex** ppD3D);
}
