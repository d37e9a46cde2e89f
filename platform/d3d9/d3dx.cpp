// D3DX-style font and sprite of libd3d9.so, drawing with the text layer of platform/gdi.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"
#include "platform/gdi/text.h"
#include "platform/win/text.h"

namespace orv_d3d9 {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

CDevice* OwnDevice(IDirect3DDevice9* device) { return device ? dynamic_cast<CDevice*>(device) : nullptr; }

}  // namespace

// IUnknown and GetDevice of a D3DX object that holds a reference on its device; the
// object deletes itself through Derived at the last Release.
template <class Iface, class Derived>
class CD3DXObject : public Iface {
 public:
  HRESULT QueryInterface(const GUID& riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<Iface*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_ref); }
  ULONG Release() override {
    const int n = --m_ref;
    if (n == 0) delete static_cast<Derived*>(this);
    return static_cast<ULONG>(std::max(n, 0));
  }
  HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
  }

 protected:
  explicit CD3DXObject(CDevice* device) : m_device(device) { m_device->AddRef(); }
  ~CD3DXObject() { m_device->Release(); }

  std::atomic<int> m_ref{1};
  CDevice* m_device;
};

class CD3DXFont;

class CD3DXSprite final : public CD3DXObject<ID3DXSprite, CD3DXSprite> {
 public:
  explicit CD3DXSprite(CDevice* device) : CD3DXObject(device) {}

  D3D_SLOT_IMPL(GetTransform)
  D3D_SLOT_IMPL(SetTransform)
  D3D_SLOT_IMPL(SetWorldViewRH)
  D3D_SLOT_IMPL(SetWorldViewLH)
  HRESULT Begin(DWORD Flags) override {
    if (m_begun) return D3DERR_INVALIDCALL;
    m_begun = true;
    m_flags = Flags;
    return D3D_OK;
  }
  D3D_SLOT_IMPL(Draw)
  HRESULT Flush() override;
  HRESULT End() override {
    if (!m_begun) return D3DERR_INVALIDCALL;
    const HRESULT hr = Flush();
    m_begun = false;
    return hr;
  }
  HRESULT OnLostDevice() override {
    m_queue.clear();
    m_begun = false;
    return D3D_OK;
  }
  HRESULT OnResetDevice() override { return D3D_OK; }

  bool Begun() const { return m_begun; }
  CDevice* Device() const { return m_device; }
  void Queue(CD3DXFont* font, std::u16string text, int x, int y, D3DCOLOR color);

 private:
  struct Item {
    CD3DXFont* font;
    std::u16string text;
    int x, y;
    D3DCOLOR color;
  };
  bool m_begun = false;
  DWORD m_flags = 0;
  std::vector<Item> m_queue;
};

class CD3DXFont final : public CD3DXObject<ID3DXFont, CD3DXFont> {
 public:
  CD3DXFont(CDevice* device, INT height, UINT weight, BOOL italic, const std::u16string& face)
      : CD3DXObject(device), m_height(std::max(1, std::abs(height))) {
    int style = platform::gdi::FontStyleRegular;
    if (weight >= FW_SEMIBOLD) style |= platform::gdi::FontStyleBold;
    if (italic) style |= platform::gdi::FontStyleItalic;
    // The height is in pixels; the text layer takes points at 96 dpi.
    m_font.Create(face.empty() ? u"sans-serif" : face, m_height * 72.0f / 96.0f, style);
  }
  bool Valid() const { return !m_font.IsNull(); }

  D3D_SLOT_IMPL(GetDescA)
  D3D_SLOT_IMPL(GetDescW)
  D3D_SLOT_IMPL(GetTextMetricsA)
  D3D_SLOT_IMPL(GetTextMetricsW)
  D3D_SLOT_IMPL(GetDC)
  D3D_SLOT_IMPL(GetGlyphData)
  D3D_SLOT_IMPL(PreloadCharacters)
  D3D_SLOT_IMPL(PreloadGlyphs)
  D3D_SLOT_IMPL(PreloadTextA)
  D3D_SLOT_IMPL(PreloadTextW)
  INT DrawTextA(ID3DXSprite* pSprite, const char* pString, INT Count, RECT* pRect, DWORD Format,
                D3DCOLOR Color) override {
    if (!pString) return 0;
    const std::string s = Count < 0 ? std::string(pString) : std::string(pString, static_cast<size_t>(Count));
    const std::u16string w = platform::Utf8ToUtf16(s);
    return Draw(pSprite, w, pRect, Format, Color);
  }
  INT DrawTextW(ID3DXSprite* pSprite, const WCHAR* pString, INT Count, RECT* pRect, DWORD Format,
                D3DCOLOR Color) override {
    if (!pString) return 0;
    const std::u16string w =
        Count < 0 ? std::u16string(pString) : std::u16string(pString, static_cast<size_t>(Count));
    return Draw(pSprite, w, pRect, Format, Color);
  }
  HRESULT OnLostDevice() override { return D3D_OK; }
  HRESULT OnResetDevice() override { return D3D_OK; }

  // Blends the text into the device's render target with its top-left corner at (x, y).
  void Render(const std::u16string& text, int x, int y, D3DCOLOR color);

 private:
  INT Draw(ID3DXSprite* pSprite, const std::u16string& text, RECT* pRect, DWORD format, D3DCOLOR color);
  int Pad() const { return m_height / 2 + 2; }

  int m_height;
  platform::gdi::CFont m_font;
  platform::gdi::CImage m_mask;  // coverage of the last text, reused while large enough
};

INT CD3DXFont::Draw(ID3DXSprite* pSprite, const std::u16string& text, RECT* pRect, DWORD format, D3DCOLOR color) {
  const platform::gdi::RectF box = m_font.MeasureString(text);
  const int width = static_cast<int>(std::ceil(box.Width));
  const int height = std::max(static_cast<int>(std::ceil(box.Height)), text.empty() ? 0 : 1);
  if (format & DT_CALCRECT) {
    if (!pRect) return 0;
    pRect->right = pRect->left + width;
    pRect->bottom = pRect->top + height;
    return height;
  }
  const int x = pRect ? pRect->left : 0;
  const int y = pRect ? pRect->top : 0;
  if (text.empty()) return height;
  auto* sprite = pSprite ? dynamic_cast<CD3DXSprite*>(pSprite) : nullptr;
  if (pSprite && (!sprite || sprite->Device() != m_device)) return 0;
  if (sprite && sprite->Begun()) {
    sprite->Queue(this, text, x, y, color);
  } else {
    Render(text, x, y, color);
  }
  return height;
}

void CD3DXFont::Render(const std::u16string& text, int x, int y, D3DCOLOR color) {
  Guard lock(m_device->Lock());
  CSurface* rt = m_device->RenderTarget();
  if (!rt || rt->Locked()) return;
  const platform::gdi::RectF box = m_font.MeasureString(text);
  const int pad = Pad();
  const int mw = static_cast<int>(std::ceil(box.Width)) + 2 * pad;
  const int mh = static_cast<int>(std::ceil(box.Height)) + 2 * pad;
  if (m_mask.IsNull() || m_mask.GetWidth() < mw || m_mask.GetHeight() < mh) {
    if (!m_mask.Create(std::max(mw, m_mask.IsNull() ? 0 : m_mask.GetWidth()),
                       std::max(mh, m_mask.IsNull() ? 0 : m_mask.GetHeight()), 24,
                       platform::gdi::CImage::createTopDown))
      return;
  } else {
    for (int r = 0; r < mh; ++r) std::memset(m_mask.GetPixelAddress(0, r), 0, static_cast<size_t>(mw) * 3);
  }
  // White text on black: the mask's green channel is the glyph coverage.
  platform::gdi::RectF layout{static_cast<float>(pad), static_cast<float>(pad), box.Width + pad, box.Height + pad};
  if (platform::gdi::DrawString(m_mask, text, m_font, layout, RGB(255, 255, 255), platform::gdi::StringAlignment::Near,
                                platform::gdi::StringAlignment::Near) != 0)
    return;
  const D3DSURFACE_DESC& d = rt->Desc();
  const D3DFORMAT fmt = d.Format;
  const int bpp = rt->Bpp();
  const DWORD ca = color >> 24, cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
  const int x0 = std::max(0, x - pad), y0 = std::max(0, y - pad);
  const int x1 = std::min<int>(static_cast<int>(d.Width), x - pad + mw);
  const int y1 = std::min<int>(static_cast<int>(d.Height), y - pad + mh);
  for (int ty = y0; ty < y1; ++ty) {
    const BYTE* mrow = m_mask.GetPixelAddress(0, ty - (y - pad));
    BYTE* drow = rt->Bits() + ty * rt->Pitch();
    for (int tx = x0; tx < x1; ++tx) {
      const DWORD cov = mrow[(tx - (x - pad)) * 3 + 1];
      if (!cov) continue;
      const DWORD a = cov * ca / 255;  // source alpha of this pixel
      if (!a) continue;
      BYTE* p = drow + tx * bpp;
      const D3DCOLOR dst = UnpackColor(fmt, LoadPixel(p, bpp));
      auto mix = [a](DWORD s, DWORD t) { return (s * a + t * (255 - a) + 127) / 255; };
      const D3DCOLOR out = D3DCOLOR_ARGB(mix(255, dst >> 24), mix(cr, (dst >> 16) & 0xFF), mix(cg, (dst >> 8) & 0xFF),
                                         mix(cb, dst & 0xFF));
      StorePixel(p, bpp, PackColor(fmt, out));
    }
  }
}


void CD3DXSprite::Queue(CD3DXFont* font, std::u16string text, int x, int y, D3DCOLOR color) {
  font->AddRef();
  m_queue.push_back({font, std::move(text), x, y, color});
}

HRESULT CD3DXSprite::Flush() {
  if (!m_begun) return D3DERR_INVALIDCALL;
  for (Item& it : m_queue) {
    it.font->Render(it.text, it.x, it.y, it.color);
    it.font->Release();
  }
  m_queue.clear();
  return D3D_OK;
}

}  // namespace orv_d3d9

extern "C" ORV_EXPORT HRESULT OrvD3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight,
                                                 UINT MipLevels, BOOL Italic, DWORD CharSet, DWORD OutputPrecision,
                                                 DWORD Quality, DWORD PitchAndFamily, const WCHAR* pFaceName,
                                                 ID3DXFont** ppFont) {
  if (!ppFont) return D3DERR_INVALIDCALL;
  *ppFont = nullptr;
  orv_d3d9::CDevice* dev = orv_d3d9::OwnDevice(pDevice);
  if (!dev || Height == 0) return D3DERR_INVALIDCALL;
  auto* font = new orv_d3d9::CD3DXFont(dev, Height, Weight, Italic, pFaceName ? std::u16string(pFaceName) : u"");
  if (!font->Valid()) {
    font->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *ppFont = font;
  return D3D_OK;
}

extern "C" ORV_EXPORT HRESULT OrvD3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite) {
  if (!ppSprite) return D3DERR_INVALIDCALL;
  *ppSprite = nullptr;
  orv_d3d9::CDevice* dev = orv_d3d9::OwnDevice(pDevice);
  if (!dev) return D3DERR_INVALIDCALL;
  *ppSprite = new orv_d3d9::CD3DXSprite(dev);
  return D3D_OK;
}
