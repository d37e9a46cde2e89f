#include "hook/DX9Capture.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "hook/ChatRunner.h"
#include "hook/D3D9VersionTable.h"
#include "hook/GameSide.h"
#include "hook/Outliving.h"
#include "hook/SharedBlock.h"
#include "platform/d3d9/formats.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

namespace glint {

namespace {

// The one game that presents a fixed 800 x 600 source rectangle (configuration).
const char* const kFixedRectGames[] = {"qqsg.exe"};
// Games whose overlay objects are released at detach (configuration); further games keep them.
const char* const kSafeReleaseGames[] = {
    "dnf.exe",        "wow.exe",       "lol.exe",        "cf.exe",          "qqfo.exe",    "tl.exe",
    "x2.exe",         "dota2.exe",     "ff14.exe",       "aion.bin",        "tera.exe",    "bns.exe",
    "wot.exe",        "sc2.exe",       "diablo iii.exe", "hearthstone.exe", "asktao.exe",  "mir2.exe",
    "qqx5.exe",       "qqspeed.exe",   "nba2k.exe",      "fifaonline3.exe", "ava.exe",     "sf.exe",
    "gameclient.exe", "client.exe",    "league of legends.exe", "game.exe"};
// The game whose overlay objects are released only while its window still exists.
const char* const kSafeReleaseWhileWindow = "wuxia.exe";

bool OnList(const std::string& name, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (platform::IEquals(name, list[i])) return true;
  return false;
}

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The loaded Direct3D 9 library of this process: its path and load address.
bool FindD3D9Module(std::string* path, void** base) {
  struct Found {
    std::string name, path;
    void* base = nullptr;
  } found{platform::LibraryFileName("d3d9.dll"), {}, nullptr};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* f = static_cast<Found*>(data);
        const char* p = info->dlpi_name;
        if (!p || !*p) return 0;
        const char* slash = std::strrchr(p, '/');
        if (f->name != (slash ? slash + 1 : p)) return 0;
        f->path = p;
        f->base = reinterpret_cast<void*>(info->dlpi_addr);
        return 1;
      },
      &found);
  if (!found.base) return false;
  *path = found.path;
  *base = found.base;
  return true;
}

// "SharedMemory" counters of a hook: in-hook while a hook runs.
struct InHook {
  std::atomic<int>& n;
  explicit InHook(std::atomic<int>& c) : n(c) { ++n; }
  ~InHook() { --n; }
};

}  // namespace

bool IsCaptureFormat(D3DFORMAT f) {
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_A1R5G5B5 ||
         f == D3DFMT_A2R10G10B10;
}

void ConvertFrameRow(D3DFORMAT format, const uint8_t* src, int pitch, int width, uint8_t* dst) {
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
    const int n = pitch < width * 4 ? pitch : width * 4;
    std::memcpy(dst, src, static_cast<size_t>(n));
    return;
  }
  const int bpp = orv_d3d9::BytesPerPixel(format);
  if (bpp == 0) return;
  const int pixels = pitch / bpp < width ? pitch / bpp : width;
  for (int x = 0; x < pixels; ++x) {
    const DWORD c = orv_d3d9::UnpackColor(format, orv_d3d9::LoadPixel(src + x * bpp, bpp));
    dst[x * 4 + 0] = static_cast<uint8_t>(c);
    dst[x * 4 + 1] = static_cast<uint8_t>(c >> 8);
    dst[x * 4 + 2] = static_cast<uint8_t>(c >> 16);
    dst[x * 4 + 3] = 0xFF;
  }
}

// ---------------------------------------------------------------- hooks

struct DX9Hooks {
  // Calls the unpatched method with the patch taken off, and puts the patch back after it
  // while the capture is active.
  template <class Call>
  static auto Unpatched(CDX9Capture& c, CDX9Capture::PatchIndex i, Call call) {
    platform::CodePatch& p = c.m_patches[i];
    p.Remove();
    auto r = call();
    if (c.m_active.load() && !p.IsApplied()) p.Apply();
    return r;
  }

  static HRESULT EndScene(IDirect3DDevice9* dev) {
    CDX9Capture& c = Dx9Capture();
    InHook in(c.m_inHook);
    if (!c.m_device) {
      IDirect3D9* d3d = nullptr;
      if (SUCCEEDED(dev->GetDirect3D(&d3d)) && d3d) {
        IDirect3D9Ex* ex = nullptr;
        c.m_extended = SUCCEEDED(d3d->QueryInterface(IID_IDirect3D9Ex, reinterpret_cast<void**>(&ex))) && ex;
        SafeRelease(ex);
        d3d->Release();
      }
      if (!c.m_caught) {
        c.m_device = dev;
        c.SetupD3D9(dev);
        c.m_caught = true;
      }
    }
    return Unpatched(c, CDX9Capture::kEndScene, [&] { return dev->EndScene(); });
  }

  static HRESULT Present(IDirect3DDevice9* dev, const RECT* src, const RECT* dst, HWND wnd, const void* dirty) {
    CDX9Capture& c = Dx9Capture();
    InHook in(c.m_inHook);
    if (c.m_nesting.load() == 0 && dev == c.m_device) c.OnPresent(dev, src, true);
    ++c.m_nesting;
    const HRESULT hr = Unpatched(c, CDX9Capture::kPresent, [&] { return dev->Present(src, dst, wnd, dirty); });
    --c.m_nesting;
    return hr;
  }

  static HRESULT PresentEx(IDirect3DDevice9Ex* dev, const RECT* src, const RECT* dst, HWND wnd, const void* dirty,
                           DWORD flags) {
    CDX9Capture& c = Dx9Capture();
    InHook in(c.m_inHook);
    if (c.m_nesting.load() == 0 && dev == c.m_device) c.OnPresent(dev, src, false);
    ++c.m_nesting;
    const HRESULT hr =
        Unpatched(c, CDX9Capture::kPresentEx, [&] { return dev->PresentEx(src, dst, wnd, dirty, flags); });
    --c.m_nesting;
    return hr;
  }

  static HRESULT SwapPresent(IDirect3DSwapChain9* sc, const RECT* src, const RECT* dst, HWND wnd, const void* dirty,
                             DWORD flags) {
    CDX9Capture& c = Dx9Capture();
    InHook in(c.m_inHook);
    if (c.m_nesting.load() == 0 && c.m_device) {
      IDirect3DDevice9* owner = nullptr;
      if (SUCCEEDED(sc->GetDevice(&owner)) && owner) {
        const bool ours = owner == c.m_device;
        owner->Release();
        if (ours) c.OnPresent(c.m_device, src, false);
      }
    }
    ++c.m_nesting;
    const HRESULT hr =
        Unpatched(c, CDX9Capture::kSwapPresent, [&] { return sc->Present(src, dst, wnd, dirty, flags); });
    --c.m_nesting;
    return hr;
  }

  static HRESULT Reset(IDirect3DDevice9* dev, D3DPRESENT_PARAMETERS* pp) {
    CDX9Capture& c = Dx9Capture();
    platform::DebugOutput("Enter %s\r\n", "D3D9Reset");
    InHook in(c.m_inHook);
    c.ReleaseOverlayObjects();
    const HRESULT hr = Unpatched(c, CDX9Capture::kReset, [&] { return dev->Reset(pp); });
    AfterReset(c, dev, hr, false);
    platform::DebugOutput("Exit %s\r\n", "D3D9Reset");
    return hr;
  }

  static HRESULT ResetEx(IDirect3DDevice9Ex* dev, D3DPRESENT_PARAMETERS* pp, D3DDISPLAYMODEEX* mode) {
    CDX9Capture& c = Dx9Capture();
    platform::DebugOutput("Enter %s\r\n", "D3D9ResetEx");
    InHook in(c.m_inHook);
    c.ReleaseOverlayObjects();
    platform::CodePatch& reset = c.m_patches[CDX9Capture::kReset];
    reset.Remove();
    const HRESULT hr = Unpatched(c, CDX9Capture::kResetEx, [&] { return dev->ResetEx(pp, mode); });
    if (c.m_active.load() && !reset.IsApplied()) reset.Apply();
    AfterReset(c, dev, hr, true);
    platform::DebugOutput("Exit %s\r\n", "D3D9ResetEx");
    return hr;
  }

  static void AfterReset(CDX9Capture& c, IDirect3DDevice9* dev, HRESULT hr, bool ex) {
    if (!c.m_device && !c.m_caught) {
      c.m_device = dev;
      c.m_caught = true;
      if (ex) c.m_extended = true;
      if (SUCCEEDED(hr)) c.SetupD3D9(dev);
    } else if (dev == c.m_device && SUCCEEDED(hr)) {
      c.SetupD3D9(dev);
    }
  }

  // Replaces the device's Release (method-table entry 2).
  static ULONG Release(IDirect3DDevice9* dev) {
    CDX9Capture& c = Dx9Capture();
    CDX9Capture::ReleaseFn release = c.m_deviceRelease;
    InHook in(c.m_inHook);
    if (dev == c.m_device && !c.m_inOwnRelease) {
      dev->AddRef();
      const ULONG n = release(dev);
      // This release leaves only the references of the capture's own objects: the game let
      // the device go. Those objects go first, so the device really ends.
      if (static_cast<int>(n) == 1 + c.OwnDeviceReferences()) {
        if (!c.m_capturedOnce) {
          platform::DebugOutput("Enter %s\r\n", "D3D9Release");
          platform::DebugOutput("d3d9 capture terminated by the application\r\n");
        }
        c.ReleaseOverlayObjects();
        c.TermResource();
        c.m_device = nullptr;
        c.m_caught = false;
      }
    }
    return release(dev);
  }
};

// ---------------------------------------------------------------- capture

CDX9Capture::~CDX9Capture() { Detach(); }

int CDX9Capture::Attach(const platform::HostWindowLayer* host) {
  if (m_active.load()) {
    PublishSetup();
    return 1;
  }
  if (!host) return 0;
  m_host = host;
  const HWND hwnd = FindGameWindow(m_host);
  if (!hwnd) return 0;
  m_hWnd = hwnd;
  platform::DebugOutput("Enter %s\r\n", "CDX9Capture::Attach");
  std::string path;
  void* base = nullptr;
  if (!FindD3D9Module(&path, &base)) {
    platform::DebugOutput("Exit %s\r\n", "CDX9Capture::Attach");
    return 0;
  }
  WatchProcessEnd();
  return HookD3D9Module(path, base) == 0 ? 1 : 0;
}

HRESULT CDX9Capture::HookD3D9Module(const std::string& path, void* base) {
  m_exeName = ProcessExeName().substr(0, 49);
  platform::DebugOutput("%s\r\n", path.c_str());
  WORD v[4] = {0, 0, 0, 0};
  const bool versioned = platform::GetFileVersion(path, v);
  platform::DebugOutput("D3D9.dll version %d.%d.%d.%d\r\n", v[0], v[1], v[2], v[3]);
  if (!versioned) {
    platform::DebugOutput("GetFileVersion Fail!\r\n");
    return E_FAIL;
  }
  platform::DebugOutput("GetFileVersion Successful!\r\n");
  const CD3D9VersionTable table = CD3D9VersionTable::ForProcess();
  const D3D9_VERSION_ROW* row = table.Find(v);
  if (!row) {
    platform::DebugOutput("%s", CD3D9VersionTable::NotSupportedText(v));
    return E_FAIL;
  }
  auto* module = static_cast<uint8_t*>(base);
  if (!m_patches[kEndScene].Prepare(module + row->endScene, reinterpret_cast<void*>(&DX9Hooks::EndScene)) ||
      !m_patches[kReset].Prepare(module + row->reset, reinterpret_cast<void*>(&DX9Hooks::Reset)))
    return E_FAIL;
  if (v[0] == 6 && !m_patches[kResetEx].Prepare(module + row->resetEx, reinterpret_cast<void*>(&DX9Hooks::ResetEx)))
    return E_FAIL;
  m_active = true;  // before the jumps exist: a hook that runs at once puts its patch back
  m_patches[kEndScene].Apply();
  m_patches[kReset].Apply();
  if (v[0] == 6) m_patches[kResetEx].Apply();
  if (GLINT_SHARED_BLOCK* b = SharedBlock()) Store(b->state.nGameHookType, GAME_HOOK_DX9);
  platform::DebugOutput("Exit %s\r\n", "CDX9Capture::Attach");
  return 0;
}

void CDX9Capture::PublishSetup() {
  if (!m_format) return;
  PublishFrameDescription({static_cast<int32_t>(m_width), static_cast<int32_t>(m_height), 0, 0, 32,
                           static_cast<int32_t>(m_format)},
                          GAME_HOOK_DX9);
}

void CDX9Capture::SetupD3D9(IDirect3DDevice9* device) {
  platform::DebugOutput("Enter %s\r\n", "SetupD3D9");
  InHook in(m_inHook);
  IDirect3DSwapChain9* sc = nullptr;
  D3DPRESENT_PARAMETERS pp{};
  if (SUCCEEDED(device->GetSwapChain(0, &sc)) && sc && SUCCEEDED(sc->GetPresentParameters(&pp)) &&
      IsCaptureFormat(pp.BackBufferFormat)) {
    if (pp.BackBufferFormat != m_format || pp.BackBufferWidth != m_width || pp.BackBufferHeight != m_height) {
      m_format = pp.BackBufferFormat;
      m_width = pp.BackBufferWidth;
      m_height = pp.BackBufferHeight;
      {
        platform::AutoLock lock(FrameLock());
        m_frame.Recreate(m_width * m_height * 4, true, false);
        PublishSetup();
      }
      ReleaseOffscreen();
      platform::DebugOutput("g_DX9Format = %d, g_nDX9BackBufWidth = %d, g_nDX9BackBufHeight = %d, hDeviceWindow = 0x%x\r\n",
                  static_cast<int>(m_format), static_cast<int>(m_width), static_cast<int>(m_height), pp.hDeviceWindow);
    }
    if (!m_hooksInstalled) {
      IDirect3D9* d3d = nullptr;
      if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d) {
        IDirect3D9Ex* ex = nullptr;
        m_extended = SUCCEEDED(d3d->QueryInterface(IID_IDirect3D9Ex, reinterpret_cast<void**>(&ex))) && ex;
        SafeRelease(ex);
        d3d->Release();
      }
      void* hook = reinterpret_cast<void*>(&DX9Hooks::Release);
      if (platform::GetMethod(device, 2) != hook) {
        void* previous = platform::ReplaceMethod(device, 2, hook);
        if (previous) {
          m_deviceRelease = reinterpret_cast<ReleaseFn>(previous);
          m_releaseTable = *reinterpret_cast<void**>(device);  // the table outlives the device
        }
      }
      m_patches[kPresent].Prepare(platform::GetMethod(device, 17), reinterpret_cast<void*>(&DX9Hooks::Present));
      if (m_extended)
        m_patches[kPresentEx].Prepare(platform::GetMethod(device, 121), reinterpret_cast<void*>(&DX9Hooks::PresentEx));
      m_patches[kSwapPresent].Prepare(platform::GetMethod(sc, 3), reinterpret_cast<void*>(&DX9Hooks::SwapPresent));
      m_patches[kPresent].Apply();
      if (m_extended) m_patches[kPresentEx].Apply();
      m_patches[kSwapPresent].Apply();
      m_hooksInstalled = true;
      platform::DebugOutput("d3d api hook success!");
    }
    m_windowed = pp.Windowed != 0;
    if (GLINT_SHARED_BLOCK* b = SharedBlock()) Store(b->state.bD3DFullScreen, m_windowed ? 0 : 1);
    platform::DebugOutput(m_windowed ? "Windowed mode." : "Full-screen mode.");
  }
  SafeRelease(sc);
  platform::DebugOutput("Exit %s\r\n", "SetupD3D9");
}

void CDX9Capture::OnPresent(IDirect3DDevice9* device, const RECT* src, bool fixedRectRule) {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b || !m_format) return;
  HOOK_SHARED_STATE& s = b->state;
  const int w = static_cast<int>(m_width), h = static_cast<int>(m_height);
  int sw = w, sh = h;
  bool accepted = true;
  if (src && !(src->right - src->left == w && src->bottom - src->top == h)) {
    sw = src->right - src->left;
    sh = src->bottom - src->top;
    if (fixedRectRule && OnList(m_exeName, kFixedRectGames, std::size(kFixedRectGames)))
      accepted = sw == 800 && sh == 600;
  }
  if (!accepted) return;
  platform::AutoLock lock(FrameLock());
  PublishFrameDescription({w, h, sw, sh, 32, static_cast<int32_t>(m_format)}, GAME_HOOK_DX9);
  (void)s;
  CaptureStep(device);
}

void CDX9Capture::CaptureStep(IDirect3DDevice9* device) {
  if (!m_active.load()) return;
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return;
  HOOK_SHARED_STATE& s = b->state;
  if (Load(s.bD3DFullScreen) && m_host && m_hWnd && m_host->IsIconic(m_hWnd)) {
    platform::DebugOutput("Game full-screen mode, window is minimalize.");
    return;
  }
  UpdateChat(Load(s.bEnableChat) == 1);
  {
    InHook in(m_inHook);
    if (Load(s.bCaptureFrame)) {
      if (!m_offscreen &&
          FAILED(device->CreateOffscreenPlainSurface(m_width, m_height, m_format, D3DPOOL_SYSTEMMEM, &m_offscreen, nullptr)))
        m_offscreen = nullptr;
      if (m_offscreen && CopyBackBuffer(device)) {
        if (Load(s.bPhotoSnat)) {
          Store(s.bPhotoSnat, 0);
          m_overlay.StartSnapshot();
        }
        D3DLOCKED_RECT lr{};
        const HRESULT hr = m_offscreen->LockRect(&lr, nullptr, D3DLOCK_READONLY);
        if (FAILED(hr)) {
          platform::DebugOutput(" FAILED to lock source rect. (0x%08x)\r\n", static_cast<unsigned>(hr));
        } else {
          WriteFrame(lr);
          m_offscreen->UnlockRect();
          Store(s.bCaptureFrame, 0);
        }
      }
    }
  }
  DrawOverlay(device);
}

bool CDX9Capture::CopyBackBuffer(IDirect3DDevice9* device) {
  m_capturedOnce = true;
  IDirect3DSurface9* bb = nullptr;
  IDirect3DSurface9* rt = nullptr;
  D3DSURFACE_DESC desc{};
  bool ok = false;
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) && bb && SUCCEEDED(bb->GetDesc(&desc))) {
    if (desc.MultiSampleType == D3DMULTISAMPLE_NONE) {
      const HRESULT hr = device->GetRenderTargetData(bb, m_offscreen);
      ok = SUCCEEDED(hr);
      if (!ok)
        platform::DebugOutput("GetRenderTargetData(current surface) failed, DX9BackBufSize(%d, %d) hRes = 0x%08x \r\n",
                    static_cast<int>(m_width), static_cast<int>(m_height), static_cast<unsigned>(hr));
    } else if (FAILED(device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                 &rt, nullptr))) {
      rt = nullptr;
      platform::DebugOutput("Create intermediate render target failed\r\n");
    } else if (FAILED(device->StretchRect(bb, nullptr, rt, nullptr, D3DTEXF_NONE))) {
      platform::DebugOutput("Stretch intermediate surface failed\r\n");
    } else {
      const HRESULT hr = device->GetRenderTargetData(rt, m_offscreen);
      ok = SUCCEEDED(hr);
      if (!ok)
        platform::DebugOutput("GetRenderTargetData(intermediate surface) failed, DX9BackBufSize(%d, %d) hRes = 0x%08x \r\n",
                    static_cast<int>(m_width), static_cast<int>(m_height), static_cast<unsigned>(hr));
    }
  }
  // Our own objects' device references: released without the release hook's bookkeeping.
  m_inOwnRelease = true;
  SafeRelease(rt);
  m_inOwnRelease = false;
  SafeRelease(bb);
  return ok;
}

void CDX9Capture::WriteFrame(const D3DLOCKED_RECT& lr) {
  uint8_t* view = m_frame.View();
  const size_t rowBytes = static_cast<size_t>(m_width) * 4;
  // No block (its creation failed): the frame is taken, not handed over.
  if (!view || m_frame.Size() < rowBytes * m_height || !m_frame.Lock()) return;
  for (UINT y = 0; y < m_height; ++y)
    ConvertFrameRow(m_format, static_cast<const uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch, lr.Pitch,
                    static_cast<int>(m_width), view + y * rowBytes);
  m_frame.Unlock();
}

void CDX9Capture::UpdateChat(bool enable) {
  if (!enable) {
    if (m_chat) m_overlay.ClearLines();
    StopChat();
    return;
  }
  if (m_chat && !m_chat->Stopping()) return;
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return;
  HOOK_SHARED_STATE& s = b->state;
  room::ChatThreadConfig config;
  size_t n = 0;
  while (n < std::size(s.szRoomID) && s.szRoomID[n]) ++n;
  config.roomId.assign(s.szRoomID, n);
  auto host = [](const char (&f)[32]) { return std::string(f, strnlen(f, sizeof f)); };
  config.service.onlineHost = host(s.szRoomOnlineDomain);
  config.service.msgHost = host(s.szRoomMsgDomain);
  config.service.itemHost = host(s.szAllItemDomain);
  m_chat = CChatRunner::Start(config);
  if (!m_chat) platform::DebugOutput("g_hGetChatMsgThread == NULL\r\n");  // tried again at the next frame
  else m_overlay.ChatStarted();
}

void CDX9Capture::StopChat() {
  if (!m_chat) return;
  m_chat->Stop();  // signalled only: its own thread waits for the fetch to end
  m_chat.reset();
}

void CDX9Capture::CreateOverlayObjects(IDirect3DDevice9* device) {
  m_overlay.SetFontHeight(OverlayFontHeight(static_cast<int>(m_width), m_overlay.FontHeight()));
  const int h = m_overlay.FontHeight();
  if (FAILED(D3DXCreateSprite(device, &m_sprite))) m_sprite = nullptr;
  if (FAILED(D3DXCreateFontW(device, h, 0, FW_SEMIBOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, u"宋体", &m_boldFont)))
    m_boldFont = nullptr;
  if (FAILED(D3DXCreateFontW(device, h, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, u"宋体", &m_font)))
    m_font = nullptr;
}

void CDX9Capture::ReleaseOverlayObjects() {
  m_inOwnRelease = true;
  SafeRelease(m_boldFont);
  SafeRelease(m_font);
  SafeRelease(m_sprite);
  m_inOwnRelease = false;
}

void CDX9Capture::ReleaseOffscreen() {
  m_inOwnRelease = true;
  SafeRelease(m_offscreen);
  m_inOwnRelease = false;
}

int CDX9Capture::OwnDeviceReferences() const {
  return (m_offscreen ? 1 : 0) + (m_boldFont ? 1 : 0) + (m_font ? 1 : 0) + (m_sprite ? 1 : 0);
}

void CDX9Capture::DrawOverlay(IDirect3DDevice9* device) {
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return;
  HOOK_SHARED_STATE& s = b->state;
  if (!m_boldFont && !m_font && !m_sprite) CreateOverlayObjects(device);
  CD3DXCanvas canvas(m_boldFont, m_font, m_sprite);
  OverlayStatus st;
  st.nCurStatus = Load(s.nCurStatus);
  st.nLiveRecordType = Load(s.nLiveRecordType);
  st.bDisplayPause = Load(s.bDisplayPause);
  st.bEnableChat = Load(s.bEnableChat);
  st.dUploadSpeed = Load(s.dUploadSpeed);
  st.nOnlineCount = m_chat ? m_chat->OnlineCount() : 0;
  if (Load(s.bDisplayStatus) == 1) m_overlay.DrawStatus(canvas, st);
  else m_overlay.DrawSnapshot(canvas, st);
  if (st.bEnableChat == 1) m_overlay.DrawChat(canvas, m_chat.get(), Load(s.BackBufInfo.nSrcHeight));
}

int CDX9Capture::Detach() {
  if (!m_active.load() && !m_hooksInstalled && !m_patches[kEndScene].IsApplied()) return 0;
  platform::DebugOutput("Enter %s\r\n", "CDX9Capture::Detach");
  m_active = false;
  // A thread inside a hook (a present stuck in the driver) is waited for, but not forever.
  bool busy = false;
  for (DWORD waited = 0; m_nesting.load() != 0 || m_inHook.load() != 0; waited += 10) {
    if (ProcessEnding()) break;
    if (waited >= kDetachWaitMs) {
      busy = true;
      break;
    }
    platform::Sleep(10);
  }
  for (auto& p : m_patches) p.Remove();
  if (m_deviceRelease && m_releaseTable) {
    void* tableHolder = m_releaseTable;  // stands for an object of that class
    platform::ReplaceMethod(&tableHolder, 2, reinterpret_cast<void*>(m_deviceRelease));
  }
  m_deviceRelease = nullptr;
  m_releaseTable = nullptr;
  if (busy) {
    // No new call enters the hooks; what the busy one may still touch is kept (leaked).
    platform::DebugOutput("%s: a hook is still running after %u ms, resources kept\r\n", "CDX9Capture::Detach",
                          unsigned(kDetachWaitMs));
    m_device = nullptr;
    m_caught = false;
    return -1;
  }
  const bool release = OnList(m_exeName, kSafeReleaseGames, std::size(kSafeReleaseGames)) ||
                       (platform::IEquals(m_exeName, kSafeReleaseWhileWindow) && m_host && m_hWnd && m_host->IsWindow(m_hWnd));
  if (release) {
    ReleaseOverlayObjects();
    platform::DebugOutput("SafeRelease.\n");
  }
  TermResource();
  m_device = nullptr;
  m_caught = false;
  platform::DebugOutput("Exit %s\r\n", "CDX9Capture::Detach");
  return 0;
}

void CDX9Capture::TermResource() {
  platform::DebugOutput("Enter %s\r\n", "TermResource");
  {
    platform::AutoLock lock(FrameLock());
    m_frame.Free();
    ClearFrameDescriptionIfOwner();
  }
  m_hooksInstalled = false;
  ReleaseOffscreen();
  // The next device of this process is set up afresh (new block, hook type published again).
  m_format = 0;
  m_width = m_height = 0;
  StopChat();
  m_overlay.ClearLines();
  platform::DebugOutput("Exit %s\r\n", "TermResource");
}

}  // namespace glint
