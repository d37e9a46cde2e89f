#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

namespace {

struct Fixture {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* dev = nullptr;
  IDirect3DSurface9* bb = nullptr;
  int bpp = 4;
  explicit Fixture(D3DFORMAT f = D3DFMT_X8R8G8B8, UINT w = 400, UINT h = 120) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = f;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    bpp = f == D3DFMT_R5G6B5 ? 2 : 4;
    EXPECT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &pp, &dev));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  }
  ~Fixture() {
    bb->Release();
    EXPECT_EQ(0u, dev->Release());
    d3d->Release();
  }
  // Bounding box of pixels that are not black, and the brightest red/green/blue seen.
  struct Ink {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    DWORD maxR = 0, maxG = 0, maxB = 0;
  };
  Ink Scan() {
    Ink ink;
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(D3D_OK, bb->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    D3DSURFACE_DESC d{};
    bb->GetDesc(&d);
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x) {
        DWORD v = 0;
        std::memcpy(&v, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, bpp);
        DWORD r, g, b;
        if (bpp == 2) {
          r = (v >> 11) << 3, g = ((v >> 5) & 0x3F) << 2, b = (v & 0x1F) << 3;
        } else {
          r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        }
        if (!(r | g | b)) continue;
        ++ink.count;
        ink.x0 = std::min<int>(ink.x0, x), ink.y0 = std::min<int>(ink.y0, y);
        ink.x1 = std::max<int>(ink.x1, x), ink.y1 = std::max<int>(ink.y1, y);
        ink.maxR = std::max(ink.maxR, r), ink.maxG = std::max(ink.maxG, g), ink.maxB = std::max(ink.maxB, b);
      }
    bb->UnlockRect();
    return ink;
  }
};

TEST(D3DXFont, MeasuresTextOfTheRequestedHeight) {
  Fixture f;
  ID3DXFont* font = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateFontW(f.dev, 20, 0, FW_SEMIBOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, u"宋体", &font));
  RECT shortRc{10, 5, 10, 5}, longRc{10, 5, 10, 5};
  const INT h = font->DrawTextW(nullptr, u"OrvLive直播中", -1, &shortRc, DT_CALCRECT, 0xFF00E600);
  font->DrawTextW(nullptr, u"OrvLive直播中 上传速度：100KB/s", -1, &longRc, DT_CALCRECT, 0xFF00E600);
  EXPECT_GE(h, 18);
  EXPECT_LE(h, 32);
  EXPECT_EQ(5 + h, shortRc.bottom);
  EXPECT_GT(shortRc.right, 10 + 40);
  EXPECT_GT(longRc.right, shortRc.right + 40);
  EXPECT_EQ(0, f.Scan().count);  // measuring draws nothing
  // The narrow-string entry point measures the same text alike.
  RECT a{0, 0, 0, 0};
  font->DrawTextA(nullptr, "OrvLive\xE7\x9B\xB4\xE6\x92\xAD\xE4\xB8\xAD", -1, &a, DT_CALCRECT, 0xFFFFFFFF);
  EXPECT_EQ(shortRc.right - shortRc.left, a.right);
  font->Release();
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateFontW(nullptr, 20, 0, 400, 1, FALSE, 1, 0, 0, 0, u"x", &font));
}

TEST(D3DXSprite, TextBatchedUntilEndAndBlendedWithItsAlpha) {
  struct Case {
    D3DFORMAT format;
    D3DCOLOR color;
  } cases[] = {{D3DFMT_X8R8G8B8, 0xFF00E600}, {D3DFMT_R5G6B5, 0xFFE6E600}, {D3DFMT_A8R8G8B8, 0x80FFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Fixture f(c.format);
    ID3DXFont* font = nullptr;
    ID3DXSprite* sprite = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCreateFontW(f.dev, 15, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, DEFAULT_PITCH, u"宋体", &font));
    ASSERT_EQ(D3D_OK, D3DXCreateSprite(f.dev, &sprite));
    ASSERT_EQ(D3D_OK, sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE));
    EXPECT_EQ(D3DERR_INVALIDCALL, sprite->Begin(D3DXSPRITE_ALPHABLEND));
    RECT rc{30, 40, 0, 0};  // zero-sized: no clipping
    const INT h = font->DrawTextW(sprite, u"截图成功！", -1, &rc, DT_NOCLIP, c.color);
    EXPECT_GT(h, 0);
    EXPECT_EQ(0, f.Scan().count);  // not drawn before End
    ASSERT_EQ(D3D_OK, sprite->End());
    EXPECT_EQ(D3DERR_INVALIDCALL, sprite->End());
    Fixture::Ink ink = f.Scan();
    ASSERT_GT(ink.count, 30);
    EXPECT_GE(ink.x0, 28);
    EXPECT_GE(ink.y0, 38);
    EXPECT_LE(ink.y1, 40 + h + 2);
    EXPECT_GT(ink.x1, 30 + 4 * 12);  // five wide glyphs
    const DWORD a = c.color >> 24;
    // Full coverage reaches the colour (scaled by its alpha) and never more.
    auto near = [&](DWORD got, DWORD channel) {
      const DWORD want = channel * a / 255;
      EXPECT_LE(got, want + 8);
      EXPECT_GE(got + 40, want);
    };
    near(ink.maxR, (c.color >> 16) & 0xFF);
    near(ink.maxG, (c.color >> 8) & 0xFF);
    near(ink.maxB, c.color & 0xFF);
    sprite->Release();
    font->Release();
  }
}

TEST(D3DXFont, DrawsAtOnceWithoutASpriteAndPastTheEdges) {
  Fixture f(D3DFMT_X8R8G8B8, 200, 40);
  ID3DXFont* font = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateFontW(f.dev, 18, 0, FW_BOLD, 1, FALSE, 1, 0, 0, 0, u"NoSuchFace", &font));
  RECT rc{150, 30, 0, 0};  // runs off the right and bottom edges
  EXPECT_GT(font->DrawTextW(nullptr, u"WWWWWWWW", -1, &rc, DT_NOCLIP, 0xFFFFFFFF), 0);
  Fixture::Ink ink = f.Scan();
  EXPECT_GT(ink.count, 0);
  EXPECT_EQ(199, ink.x1);
  EXPECT_GE(ink.x0, 148);
  // A font of another device's sprite is refused.
  Fixture other;
  ID3DXSprite* foreign = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateSprite(other.dev, &foreign));
  foreign->Begin(D3DXSPRITE_ALPHABLEND);
  EXPECT_EQ(0, font->DrawTextW(foreign, u"x", -1, &rc, DT_NOCLIP, 0xFFFFFFFF));
  foreign->End();
  foreign->Release();
  font->Release();
}

}  // namespace
