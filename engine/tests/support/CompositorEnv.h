// Helpers of the compositor's tests: a scene of test layers over a preview surface, the shared
// encode frame read by a second process, preview frames caught by a surface's frame sink.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/records/EncoderBlocks.h"
#include "base/shm/tests/ShmPeer.h"
#include "engine/SourceManager.h"
#include "engine/tests/support/TestEnv.h"
#include "engine/tests/support/TestLayers.h"
#include "platform/window/surface.h"

namespace enginetest {

// A picture as rows from the top, three bytes a pixel (blue, green, red).
struct Picture {
  int width = 0, height = 0;
  std::vector<BYTE> bgr;
  bool Empty() const { return bgr.empty(); }
  const BYTE* At(int x, int y) const { return &bgr[(static_cast<size_t>(y) * width + x) * 3]; }
  COLORREF Pixel(int x, int y) const {
    const BYTE* p = At(x, y);
    return RGB(p[2], p[1], p[0]);
  }
};

// The shared encode frame as a second process sees it: "ShareEncodeRGB24" opened by
// orv_shm_peer and dumped into a file under the block's lock.
class FrameReader {
 public:
  FrameReader() : m_path(std::string(getenv("ORV_TEST_DIR") ? getenv("ORV_TEST_DIR") : "/tmp") + "/frame-" +
                         std::to_string(getpid()) + ".bin") {}
  ~FrameReader() { std::remove(m_path.c_str()); }
  bool Started() const { return m_peer.Started(); }
  shmtest::Peer& Peer() { return m_peer; }
  // Opens (or creates) the block of width x height x 3 bytes in the peer.
  bool Open(int width, int height) {
    m_width = width;
    m_height = height;
    return m_peer.Do("create " + std::string(kShareEncodeRGB24) + " " + std::to_string(width * height * 3) + " 0") ==
           "ok";
  }
  bool Close() { return m_peer.Do("close") == "ok"; }
  // The block's bytes as they lie in it.
  std::vector<BYTE> Raw() {
    if (m_peer.Do("dump " + m_path) != "ok") return {};
    std::ifstream in(m_path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The block read as the documented frame: rows of width x 3 bytes, the bottom row first.
  Picture Read() {
    Picture p;
    std::vector<BYTE> raw = Raw();
    const size_t row = static_cast<size_t>(m_width) * 3;
    if (raw.size() < row * m_height) return p;
    p.width = m_width;
    p.height = m_height;
    p.bgr.resize(row * m_height);
    for (int y = 0; y < m_height; ++y)
      std::copy_n(&raw[(m_height - 1 - y) * row], row, &p.bgr[y * row]);
    return p;
  }

 private:
  shmtest::Peer m_peer;
  std::string m_path;
  int m_width = 0, m_height = 0;
};

// A preview window as an in-process surface whose frame sink keeps the last picture and counts
// frames, and whose message handler counts WM_PAINT (with erase).
class SinkSurface {
 public:
  explicit SinkSurface(RECT rc) {
    platform::SurfaceInfo info;
    info.screenRect = rc;
    info.clientRect = rc;
    info.className = "EngineTestPreview";
    info.frameSink = [this](const platform::ImageView& v) {
      std::lock_guard<std::mutex> lock(m_mu);
      m_last.width = v.width;
      m_last.height = v.height;
      m_last.bgr.resize(static_cast<size_t>(v.width) * v.height * 3);
      for (int y = 0; y < v.height; ++y) {
        const BYTE* s = v.Row(y);
        for (int x = 0; x < v.width; ++x)
          std::copy_n(s + x * (v.bitCount / 8), 3, &m_last.bgr[(static_cast<size_t>(y) * v.width + x) * 3]);
      }
      ++m_frames;
    };
    info.messageHandler = [this](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      std::lock_guard<std::mutex> lock(m_mu);
      if (msg == 0x000F) ++(wParam ? m_erasePaints : m_paints);
      return 0;
    };
    m_hwnd = platform::RegisterSurface(info);
  }
  ~SinkSurface() {
    if (m_hwnd) platform::UnregisterSurface(m_hwnd);
  }
  SinkSurface(const SinkSurface&) = delete;
  SinkSurface& operator=(const SinkSurface&) = delete;
  HWND Hwnd() const { return m_hwnd; }
  unsigned Frames() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_frames;
  }
  unsigned ErasePaints() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_erasePaints;
  }
  Picture Last() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_last;
  }

 private:
  HWND m_hwnd = 0;
  std::mutex m_mu;
  Picture m_last;
  unsigned m_frames = 0, m_paints = 0, m_erasePaints = 0;
};

template <class R>
R LayerRecord(HWND bg, HWND layer) {
  R r{};
  r.hBgWnd = bg;
  r.hLayerWnd = layer;
  return r;
}

inline TEXTSOURCEINFO TextRecord(HWND bg, HWND layer, const std::u16string& text, const std::u16string& font,
                                 DWORD size, COLORREF color) {
  TEXTSOURCEINFO r = LayerRecord<TEXTSOURCEINFO>(bg, layer);
  text.copy(reinterpret_cast<char16_t*>(r.szText), 511);
  font.copy(reinterpret_cast<char16_t*>(r.szTextStyle), 29);
  r.dwTextSize = size;
  r.dwTextColor = color;
  return r;
}

// Waits until every layer of the scene has produced a few frames (image and positions ready).
inline bool LayersReady(CSourceManager& m, unsigned frames = 3) {
  return WaitFor(
      [&] {
        bool ready = true;
        m.ForEachLayer([&](int, CLayerBase* l) { ready = ready && l->FramesProduced() >= frames; });
        return ready;
      },
      10000);
}

// Bounds of the pixels of a colour (within tol) inside the rectangle (cut to the picture);
// false when none.
inline bool InkBounds(const Picture& p, RECT area, COLORREF c, RECT* out, int tol = 40) {
  bool any = false;
  RECT b{area.right, area.bottom, area.left, area.top};
  for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, p.height); ++y)
    for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, p.width); ++x)
      if (NearColour(p.Pixel(x, y), c, tol)) {
        any = true;
        b.left = std::min<LONG>(b.left, x);
        b.top = std::min<LONG>(b.top, y);
        b.right = std::max<LONG>(b.right, x + 1);
        b.bottom = std::max<LONG>(b.bottom, y + 1);
      }
  *out = b;
  return any;
}

// Counts the log's lines that contain text.
inline int LogCount(const std::string& text) {
  const std::string log = ReadLog();
  int n = 0;
  for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
  return n;
}

}  // namespace enginetest
