// A Direct3D 9 demo game on platform/window and libd3d9.so: it clears, draws a moving pattern,
// a text line and its frame number (BlockStamp.h) every frame and presents it.
//
//   orv_d3d9_demo [--width W] [--height H] [--format x8r8g8b8|a8r8g8b8|r5g6b5|a1r5g5b5|a2r10g10b10|N]
//                 [--fullscreen] [--multisample N] [--source-rect X,Y,W,H]
//                 [--present device|ex|swapchain] [--reset-size WxH] [--fps N] [--frames N]
//                 [--seconds N] [--dump DIR] [--dump-count N] [--title T] [--pos X,Y] [--stats]
//
// Message WM_DEMO_RESET (WM_USER + 200): Reset to wParam x lParam, or with 0 x 0 toggle between
// the start size and --reset-size. WM_CLOSE ends the game. After its first frame the game
// prints "ready hwnd=0x... pid=N" on standard output.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/formats.h"
#include "platform/window/window.h"
#include "testbed/d3d9game/BlockStamp.h"

namespace {

constexpr UINT WM_DEMO_RESET = platform::WM_USER + 200;

struct Options {
  UINT width = 1280, height = 720;
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  bool fullscreen = false;
  D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_NONE;
  bool hasSourceRect = false;
  RECT sourceRect{};
  std::string present = "device";
  UINT resetWidth = 0, resetHeight = 0;
  double fps = 30;
  long frames = 0;      // 0: until closed
  double seconds = 300;  // upper bound of a run, so a forgotten game ends
  std::string dumpDir;
  long dumpCount = 0;  // 0: every frame
  std::string title = "Orv D3D9 Demo";
  int x = 0, y = 0;  // window position (windowed)
  bool stats = false;
};

bool ParseFormat(const std::string& s, D3DFORMAT* f) {
  struct {
    const char* name;
    D3DFORMAT f;
  } names[] = {{"x8r8g8b8", D3DFMT_X8R8G8B8}, {"a8r8g8b8", D3DFMT_A8R8G8B8}, {"r5g6b5", D3DFMT_R5G6B5},
               {"a1r5g5b5", D3DFMT_A1R5G5B5}, {"a2r10g10b10", D3DFMT_A2R10G10B10}};
  for (auto& n : names)
    if (s == n.name) {
      *f = n.f;
      return true;
    }
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (end && *end == 0 && orv_d3d9::IsDisplayFormat(static_cast<D3DFORMAT>(v))) {
    *f = static_cast<D3DFORMAT>(v);
    return true;
  }
  return false;
}

bool ParseArgs(int argc, char** argv, Options* o, std::string* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        *err = std::string(a) + " needs " + what;
        return nullptr;
      }
      return argv[++i];
    };
    const char* v = nullptr;
    if (a == "--fullscreen") o->fullscreen = true;
    else if (a == "--stats") o->stats = true;
    else if (a == "--width" && (v = next("a width"))) o->width = static_cast<UINT>(std::atoi(v));
    else if (a == "--height" && (v = next("a height"))) o->height = static_cast<UINT>(std::atoi(v));
    else if (a == "--format" && (v = next("a format"))) {
      if (!ParseFormat(v, &o->format)) *err = std::string("unknown format ") + v;
    } else if (a == "--multisample" && (v = next("a sample count"))) o->multisample = static_cast<D3DMULTISAMPLE_TYPE>(std::atoi(v));
    else if (a == "--source-rect" && (v = next("X,Y,W,H"))) {
      int x, y, w, h;
      if (std::sscanf(v, "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0) *err = "bad --source-rect";
      o->sourceRect = {x, y, x + w, y + h};
      o->hasSourceRect = true;
    } else if (a == "--present" && (v = next("device, ex or swapchain"))) {
      o->present = v;
      if (o->present != "device" && o->present != "ex" && o->present != "swapchain") *err = "bad --present";
    } else if (a == "--reset-size" && (v = next("WxH"))) {
      if (std::sscanf(v, "%ux%u", &o->resetWidth, &o->resetHeight) != 2) *err = "bad --reset-size";
    } else if (a == "--fps" && (v = next("a rate"))) o->fps = std::atof(v);
    else if (a == "--frames" && (v = next("a count"))) o->frames = std::atol(v);
    else if (a == "--seconds" && (v = next("a duration"))) o->seconds = std::atof(v);
    else if (a == "--dump" && (v = next("a folder"))) o->dumpDir = v;
    else if (a == "--dump-count" && (v = next("a count"))) o->dumpCount = std::atol(v);
    else if (a == "--title" && (v = next("a title"))) o->title = v;
    else if (a == "--pos" && (v = next("X,Y"))) {
      if (std::sscanf(v, "%d,%d", &o->x, &o->y) != 2) *err = "bad --pos";
    }
    else if (err->empty()) *err = "unknown option " + a;
    if (!err->empty()) return false;
  }
  if (o->width == 0 || o->height == 0 || o->width > 8192 || o->height > 8192) *err = "bad size";
  if (o->hasSourceRect && (o->sourceRect.left < 0 || o->sourceRect.top < 0 ||
                           o->sourceRect.right > static_cast<LONG>(o->width) ||
                           o->sourceRect.bottom > static_cast<LONG>(o->height)))
    *err = "--source-rect lies outside the back buffer";
  if (o->hasSourceRect && o->multisample) *err = "--source-rect needs the copy swap effect, which excludes multisampling";
  return err->empty();
}

class DemoGame {
 public:
  explicit DemoGame(const Options& o) : m_opt(o), m_width(o.width), m_height(o.height) {}
  ~DemoGame() { Cleanup(); }

  int Run();
  void OnResetMessage(UINT w, UINT h) { m_pendingW = w, m_pendingH = h, m_resetPending = true; }
  void Quit() { m_quit = true; }

 private:
  bool CreateDevice();
  D3DPRESENT_PARAMETERS Params() const;
  bool Reset(UINT w, UINT h);
  void Render();
  HRESULT PresentFrame();
  void Dump();
  void Cleanup();
  RECT Shown() const {
    if (m_opt.hasSourceRect && m_width == m_opt.width && m_height == m_opt.height) return m_opt.sourceRect;
    return {0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
  }

  Options m_opt;
  UINT m_width, m_height;
  HWND m_hwnd = 0;
  IDirect3D9Ex* m_d3d = nullptr;
  IDirect3DDevice9Ex* m_dev = nullptr;
  ID3DXFont* m_font = nullptr;
  ID3DXSprite* m_sprite = nullptr;
  uint32_t m_frame = 0;
  long m_dumped = 0;
  bool m_quit = false;
  bool m_resetPending = false;
  UINT m_pendingW = 0, m_pendingH = 0;
  std::vector<BYTE> m_dumpRow;
};

DemoGame* g_game = nullptr;

LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DEMO_RESET && g_game) {
    g_game->OnResetMessage(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
    return 0;
  }
  if (msg == platform::WM_DESTROY && g_game) g_game->Quit();
  return platform::DefWindowProc(hwnd, msg, wParam, lParam);
}

D3DPRESENT_PARAMETERS DemoGame::Params() const {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = m_width;
  pp.BackBufferHeight = m_height;
  pp.BackBufferFormat = m_opt.format;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = m_opt.multisample;
  pp.SwapEffect = m_opt.hasSourceRect ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = m_hwnd;
  pp.Windowed = m_opt.fullscreen ? FALSE : TRUE;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return pp;
}

bool DemoGame::CreateDevice() {
  if (FAILED(Direct3DCreate9Ex(D3D_SDK_VERSION, &m_d3d))) return false;
  D3DPRESENT_PARAMETERS pp = Params();
  HRESULT hr;
  if (m_opt.present == "ex") {
    hr = m_d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                               nullptr, &m_dev);
  } else {
    // A plain device from a plain Direct3D object: not extended.
    IDirect3D9* plain = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* dev = nullptr;
    hr = plain ? plain->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &pp, &dev)
               : E_FAIL;
    if (plain) plain->Release();
    m_dev = static_cast<IDirect3DDevice9Ex*>(dev);  // only the plain methods are called on it
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "CreateDevice failed: 0x%08x\n", static_cast<unsigned>(hr));
    return false;
  }
  const INT fontHeight = std::max<INT>(12, static_cast<INT>(m_height) / 30);
  if (FAILED(D3DXCreateFontW(m_dev, fontHeight, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, u"DejaVu Sans", &m_font)) ||
      FAILED(D3DXCreateSprite(m_dev, &m_sprite))) {
    std::fprintf(stderr, "D3DX objects failed\n");
    return false;
  }
  return true;
}

bool DemoGame::Reset(UINT w, UINT h) {
  if (w == 0 || h == 0) {  // toggle
    const bool atStart = m_width == m_opt.width && m_height == m_opt.height;
    if (atStart && m_opt.resetWidth) w = m_opt.resetWidth, h = m_opt.resetHeight;
    else w = m_opt.width, h = m_opt.height;
  }
  m_font->OnLostDevice();
  m_sprite->OnLostDevice();
  const UINT oldW = m_width, oldH = m_height;
  m_width = w, m_height = h;
  if (!m_opt.fullscreen) platform::MoveWindow(m_hwnd, m_opt.x, m_opt.y, static_cast<int>(w), static_cast<int>(h));
  D3DPRESENT_PARAMETERS pp = Params();
  const HRESULT hr = m_opt.present == "ex" ? m_dev->ResetEx(&pp, nullptr) : m_dev->Reset(&pp);
  if (FAILED(hr)) {
    std::fprintf(stderr, "Reset to %ux%u failed: 0x%08x\n", w, h, static_cast<unsigned>(hr));
    m_width = oldW, m_height = oldH;
    return false;
  }
  m_font->OnResetDevice();
  m_sprite->OnResetDevice();
  std::printf("reset %ux%u frame=%u\n", w, h, m_frame);
  std::fflush(stdout);
  return true;
}

void DemoGame::Render() {
  const RECT shown = Shown();
  const LONG sw = shown.right - shown.left, sh = shown.bottom - shown.top;
  m_dev->BeginScene();
  // Background that changes with the frame, a square that moves across the shown area.
  const DWORD shade = (m_frame * 3) % 160;
  m_dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(20, 40 + shade / 2, 90 + shade / 3), 1.0f, 0);
  const LONG side = std::max<LONG>(8, sh / 6);
  const LONG x = shown.left + static_cast<LONG>((m_frame * 8) % static_cast<uint32_t>(std::max<LONG>(1, sw - side)));
  D3DRECT box{x, shown.top + sh / 2 - side / 2, x + side, shown.top + sh / 2 + side / 2};
  m_dev->Clear(1, &box, D3DCLEAR_TARGET, D3DCOLOR_XRGB(230, 120, 30), 1.0f, 0);
  // A text line drawn through the sprite.
  char16_t text[64];
  const std::string line = "Frame " + std::to_string(m_frame);
  size_t n = 0;
  for (; n < line.size() && n < 63; ++n) text[n] = static_cast<char16_t>(line[n]);
  text[n] = 0;
  RECT rc{shown.left + sw / 3, shown.top + sh / 3 * 2, 0, 0};
  m_sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
  m_font->DrawTextW(m_sprite, text, -1, &rc, DT_NOCLIP, D3DCOLOR_ARGB(255, 255, 255, 255));
  m_sprite->End();
  // The frame number, bottom-left of the shown area.
  testbed::PaintBlockStamp(m_frame, sw, sh, [&](int bx, int by, int bw, int bh, bool white) {
    D3DRECT r{shown.left + bx, shown.top + by, shown.left + bx + bw, shown.top + by + bh};
    m_dev->Clear(1, &r, D3DCLEAR_TARGET, white ? 0xFFFFFFFFu : 0xFF000000u, 1.0f, 0);
  });
  m_dev->EndScene();
}

HRESULT DemoGame::PresentFrame() {
  const RECT src = Shown();
  const bool rect = m_opt.hasSourceRect && m_width == m_opt.width && m_height == m_opt.height;
  if (m_opt.present == "ex") return m_dev->PresentEx(rect ? &src : nullptr, nullptr, 0, nullptr, 0);
  if (m_opt.present == "swapchain") {
    IDirect3DSwapChain9* sc = nullptr;
    HRESULT hr = m_dev->GetSwapChain(0, &sc);
    if (FAILED(hr)) return hr;
    hr = sc->Present(rect ? &src : nullptr, nullptr, 0, nullptr, 0);
    sc->Release();
    return hr;
  }
  return m_dev->Present(rect ? &src : nullptr, nullptr, 0, nullptr);
}

// Writes the presented back buffer as rows of blue, green, red, unused (top row first):
// DIR/frame_<number>_<W>x<H>.bgrx
void DemoGame::Dump() {
  if (m_opt.dumpDir.empty() || (m_opt.dumpCount && m_dumped >= m_opt.dumpCount)) return;
  IDirect3DSurface9 *bb = nullptr, *rt = nullptr, *sys = nullptr;
  bool ok = SUCCEEDED(m_dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) &&
            SUCCEEDED(m_dev->CreateOffscreenPlainSurface(m_width, m_height, m_opt.format, D3DPOOL_SYSTEMMEM, &sys, nullptr));
  IDirect3DSurface9* src = bb;
  if (ok && m_opt.multisample) {  // resolve first
    ok = SUCCEEDED(m_dev->CreateRenderTarget(m_width, m_height, m_opt.format, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr)) &&
         SUCCEEDED(m_dev->StretchRect(bb, nullptr, rt, nullptr, D3DTEXF_NONE));
    src = rt;
  }
  D3DLOCKED_RECT lr{};
  if (ok && SUCCEEDED(m_dev->GetRenderTargetData(src, sys)) && SUCCEEDED(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
    char name[96];
    std::snprintf(name, sizeof name, "/frame_%06u_%ux%u.bgrx", m_frame, m_width, m_height);
    const std::string path = m_opt.dumpDir + name, tmp = path + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
      const int bpp = orv_d3d9::BytesPerPixel(m_opt.format);
      m_dumpRow.resize(m_width * 4);
      bool written = true;
      for (UINT y = 0; y < m_height && written; ++y) {
        const BYTE* row = static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch;
        for (UINT x = 0; x < m_width; ++x) {
          const DWORD c = orv_d3d9::UnpackColor(m_opt.format, orv_d3d9::LoadPixel(row + x * bpp, bpp));
          std::memcpy(&m_dumpRow[x * 4], &c, 4);
        }
        written = std::fwrite(m_dumpRow.data(), 1, m_dumpRow.size(), f) == m_dumpRow.size();
      }
      if (std::fclose(f) == 0 && written) std::rename(tmp.c_str(), path.c_str());
      else std::remove(tmp.c_str());
      ++m_dumped;
    }
    sys->UnlockRect();
  }
  if (sys) sys->Release();
  if (rt) rt->Release();
  if (bb) bb->Release();
}

void DemoGame::Cleanup() {
  if (m_sprite) m_sprite->Release(), m_sprite = nullptr;
  if (m_font) m_font->Release(), m_font = nullptr;
  if (m_dev) m_dev->Release(), m_dev = nullptr;
  if (m_d3d) m_d3d->Release(), m_d3d = nullptr;
  if (m_hwnd) platform::DestroyWindow(m_hwnd), m_hwnd = 0;
}

int DemoGame::Run() {
  platform::WNDCLASS wc;
  wc.lpfnWndProc = &WndProc;
  wc.lpszClassName = "OrvD3D9Demo";
  platform::RegisterClass(wc);
  const DWORD style = m_opt.fullscreen ? platform::WS_POPUP : platform::WS_OVERLAPPEDWINDOW;
  m_hwnd = platform::CreateWindowEx(0, "OrvD3D9Demo", m_opt.title, style, m_opt.fullscreen ? 0 : m_opt.x,
                                    m_opt.fullscreen ? 0 : m_opt.y, static_cast<int>(m_width),
                                    static_cast<int>(m_height));
  if (!m_hwnd) {
    std::fprintf(stderr, "no window (is DISPLAY set?)\n");
    return 2;
  }
  platform::ShowWindow(m_hwnd, platform::SW_SHOW);
  if (!CreateDevice()) return 3;

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_opt.seconds));
  const auto period = m_opt.fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_opt.fps))
                                    : Clock::duration::zero();
  auto due = start;
  long presented = 0;
  bool announced = false;
  while (!m_quit && Clock::now() < deadline && (m_opt.frames == 0 || presented < m_opt.frames)) {
    platform::MSG msg;
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
      if (msg.message == platform::WM_QUIT) m_quit = true;
      platform::DispatchMessage(&msg);
    }
    if (m_quit) break;
    if (m_resetPending) {
      m_resetPending = false;
      Reset(m_pendingW, m_pendingH);
    }
    Render();
    const HRESULT hr = PresentFrame();
    if (FAILED(hr) && !platform::IsWindow(m_hwnd)) break;
    Dump();
    ++presented;
    if (!announced) {
      std::printf("ready hwnd=0x%x pid=%d\n", m_hwnd, static_cast<int>(getpid()));
      std::fflush(stdout);
      announced = true;
    }
    ++m_frame;
    if (period != Clock::duration::zero()) {
      due += period;
      const auto now = Clock::now();
      if (now - due > std::chrono::milliseconds(100)) due = now;  // far behind: start the count again
      else std::this_thread::sleep_until(due);
    }
  }
  if (m_opt.stats) {
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::printf("frames=%ld seconds=%.3f fps=%.1f cpu=%.1f%% maxrss_kb=%ld\n", presented, secs, presented / secs,
                secs > 0 ? 100.0 * cpu / secs : 0.0, ru.ru_maxrss);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string err;
  if (!ParseArgs(argc, argv, &o, &err)) {
    std::fprintf(stderr, "orv_d3d9_demo: %s\n", err.c_str());
    return 1;
  }
  DemoGame game(o);
  g_game = &game;
  const int rc = game.Run();
  g_game = nullptr;
  return rc;
}
