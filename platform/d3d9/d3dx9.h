// D3DX-style font and sprite for our Direct3D 9 devices: text drawn and measured in a colour
// without clipping, batched between a sprite's Begin and End with alpha blending. The objects
// come from the library that made the device (found through the device itself), so linking
// these functions does not load libd3d9.so into a process.
#pragma once
#include "platform/d3d9/d3d9.h"

constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x10;
constexpr DWORD D3DXSPRITE_SORT_TEXTURE = 0x80;

// DrawText formats that are honoured.
constexpr DWORD DT_LEFT = 0x0;
constexpr DWORD DT_TOP = 0x0;
constexpr DWORD DT_SINGLELINE = 0x20;
constexpr DWORD DT_NOCLIP = 0x100;
constexpr DWORD DT_CALCRECT = 0x400;

constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;
constexpr UINT FW_NORMAL = 400;
constexpr UINT FW_SEMIBOLD = 600;
constexpr UINT FW_BOLD = 700;

struct ID3DXSprite : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;  // 3
  D3D_SLOT(GetTransform)                                       // 4
  D3D_SLOT(SetTransform)                                       // 5
  D3D_SLOT(SetWorldViewRH)                                     // 6
  D3D_SLOT(SetWorldViewLH)                                     // 7
  virtual HRESULT Begin(DWORD Flags) = 0;                      // 8
  D3D_SLOT(Draw)                                               // 9
  virtual HRESULT Flush() = 0;                                 // 10
  virtual HRESULT End() = 0;                                   // 11
  virtual HRESULT OnLostDevice() = 0;                          // 12
  virtual HRESULT OnResetDevice() = 0;                         // 13
};

struct ID3DXFont : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;  // 3
  D3D_SLOT(GetDescA)                                           // 4
  D3D_SLOT(GetDescW)                                           // 5
  D3D_SLOT(GetTextMetricsA)                                    // 6
  D3D_SLOT(GetTextMetricsW)                                    // 7
  D3D_SLOT(GetDC)                                              // 8
  D3D_SLOT(GetGlyphData)                                       // 9
  D3D_SLOT(PreloadCharacters)                                  // 10
  D3D_SLOT(PreloadGlyphs)                                      // 11
  D3D_SLOT(PreloadTextA)                                       // 12
  D3D_SLOT(PreloadTextW)                                       // 13
  // Draws text (UTF-8 / UTF-16; Count -1: up to the terminator) with its top-left corner at
  // the rectangle's, or with DT_CALCRECT only measures it into the rectangle. Returns the
  // text height, 0 on failure. With a sprite between Begin and End the text is drawn at the
  // sprite's End or Flush.
  virtual INT DrawTextA(ID3DXSprite* pSprite, const char* pString, INT Count, RECT* pRect, DWORD Format,
                        D3DCOLOR Color) = 0;                   // 14
  virtual INT DrawTextW(ID3DXSprite* pSprite, const WCHAR* pString, INT Count, RECT* pRect, DWORD Format,
                        D3DCOLOR Color) = 0;                   // 15
  virtual HRESULT OnLostDevice() = 0;                          // 16
  virtual HRESULT OnResetDevice() = 0;                         // 17
};

// Height in pixels (the cell height; negative: the character height), Weight 600 and above
// is bold. The face falls back to a sans-serif with CJK glyphs when it is not installed.
HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels,
                        BOOL Italic, DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily,
                        const WCHAR* pFaceName, ID3DXFont** ppFont);
HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite);

// The entry points inside libd3d9.so that the two functions above reach.
extern "C" {
using PFN_OrvD3DXCreateFontW = HRESULT (*)(IDirect3DDevice9*, INT, UINT, UINT, UINT, BOOL, DWORD, DWORD, DWORD,
                                           DWORD, const WCHAR*, ID3DXFont**);
using PFN_OrvD3DXCreateSprite = HRESULT (*)(IDirect3DDevice9*, ID3DXSprite**);
}
