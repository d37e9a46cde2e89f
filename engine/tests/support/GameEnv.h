// Helpers of the game layer tests: the demo games as processes, the layer over in-process
// surfaces, the hook library's shared state, frame stamps read back from the layer image.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/layers/GameManager.h"
#include "engine/tests/support/TestEnv.h"
#include "hook/Glint32.h"
#include "hook/SharedBlock.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "platform/window/tests/TestUtil.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"
#include "testbed/d3d9game/BlockStamp.h"

namespace enginetest {

constexpr UINT WM_DEMO_RESET = platform::WM_USER + 200;

inline std::string BinPath(const std::string& name) { return std::string(getenv("ORV_BIN_DIR")) + "/" + name; }

inline HOOK_SHARED_STATE& HookState() {
  static GLINT_SHARED_BLOCK* b = glint::MapSharedBlock(glint::SharedBlockName());
  return b->state;
}

// Describes a frame in block 0 as a hooked game would.
inline void PublishDescription(const GAME_BACKBUF_INFO& d) {
  HookState().BackBufInfo = d;
  glint::Store(HookState().nShareMemoryUse, 0);
  glint::Store(HookState().bBackBufInfoValid, 1);
}

inline std::vector<int> HookDescription() {
  int v[6] = {0, 0, 0, 0, 0, 0};
  if (!GetGameBackBufInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5])) return {};
  return std::vector<int>(v, v + 6);
}

inline bool Mapped(pid_t pid, const std::string& what) {
  return wtest::ReadFile("/proc/" + std::to_string(pid) + "/maps").find(what) != std::string::npos;
}

// A demo game process with its window; killed when this goes.
struct GameProcess {
  pid_t pid = -1;
  HWND hwnd = 0;
  std::string exe;  // the process's executable name as the process list gives it

  // The Direct3D demo at w x h (30 fps) at the top-left of the screen, once it has presented
  // its first frame (dumped into dumpDir).
  bool StartD3D9(const std::string& dumpDir, int w, int h, std::vector<std::string> extra = {}) {
    static int n = 0;
    const std::string title = "game layer " + std::to_string(getpid()) + "-" + std::to_string(++n);
    std::filesystem::create_directories(dumpDir);
    std::vector<std::string> args = {"--width", std::to_string(w), "--height", std::to_string(h), "--fps", "30",
                                     "--title", title, "--pos", "0,0", "--seconds", "120", "--dump", dumpDir,
                                     "--dump-count", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid = platform::StartProcess(BinPath("orv_d3d9_demo"), args);
    if (pid <= 0) return false;
    WaitFor([&] { return (hwnd = platform::FindWindow("OrvD3D9Demo", title)) != 0; }, 10000);
    exe = platform::ProcessImageName(pid);
    return hwnd != 0 && WaitFor([&] { return !std::filesystem::is_empty(dumpDir); }, 10000);
  }
  // The GDI demo (program path given for a renamed copy), logging to logPath.
  bool StartGdi(const std::string& program, const std::string& logPath, std::vector<std::string> args) {
    args.insert(args.end(), {"--log", logPath});
    pid = platform::StartProcess(program, args);
    if (pid <= 0) return false;
    WaitFor(
        [&] {
          for (const std::string& l : wtest::Lines(logPath)) {
            unsigned long long h = 0, t = 0;
            if (std::sscanf(l.c_str(), "ready %llu %llu", &h, &t) == 2) {
              hwnd = static_cast<HWND>(h);
              return true;
            }
          }
          return false;
        },
        10000);
    exe = platform::ProcessImageName(pid);
    return hwnd != 0;
  }
  ~GameProcess() {
    if (pid > 0) {
      platform::TerminateProcess(pid);
      platform::WaitForProcessExit(pid, 5000);
    }
  }
};

// Frame number of the Direct3D demo's stamp in an image that shows a srcW x srcH frame scaled
// to the whole image; -1 when it cannot be read.
inline int64_t ScaledD3D9Stamp(const CImage& image, int srcW, int srcH) {
  const int b = testbed::BlockStampSize(srcW);
  const int W = image.GetWidth(), H = image.GetHeight();
  const int y = (srcH - b + b / 2) * H / srcH;
  auto white = [&](int i, bool* sure) {
    const int x = (i * b + b / 2) * W / srcW;
    const int g = GetGValue(image.GetPixel(x, y));
    *sure = g < 64 || g > 192;
    return g > 127;
  };
  bool sure = false;
  if (!white(0, &sure) || !sure || white(1, &sure) || !sure) return -1;
  int64_t n = 0;
  for (int i = 0; i < testbed::kBlockStampBits; ++i) {
    const bool bit = white(2 + i, &sure);
    if (!sure) return -1;
    n = (n << 1) | (bit ? 1 : 0);
  }
  return n;
}

// A game layer over a 640 x 360 preview whose layer window covers it: at resolution index 4
// the picture is 1280 x 720 encoded pixels.
struct GameLayerScene {
  TestSurface bg{RECT{0, 0, 640, 360}};
  TestSurface layerWnd{RECT{0, 0, 640, 360}};
  CGameManager layer;

  GAMESOURCEINFO Record(const char16_t* name) {
    GAMESOURCEINFO r{};
    r.hBgWnd = bg.Hwnd();
    r.hLayerWnd = layerWnd.Hwnd();
    platform::WStrCopy(r.szGameName, std::size(r.szGameName), name);
    return r;
  }
  // Accepts a record and starts both threads.
  bool Start(const char16_t* name) {
    GAMESOURCEINFO r = Record(name);
    return layer.SetInfo(&r) == 0 && layer.Start() == 0;
  }
  // Captures the game as the search would once its window is ready.
  int Capture(const GameProcess& g) {
    layer.SetGameTarget(g.pid, g.exe, g.hwnd);
    return layer.StartCapture();
  }
  // The restart after a change of the game's format: the hook stays.
  int Restart() {
    layer.SetKeepHook(TRUE);
    layer.StopCaptureGame();
    const int r = layer.StartCapture();
    layer.SetKeepHook(FALSE);
    return r;
  }
  // Runs fn on the layer image under its lock (false without one).
  template <class F>
  bool WithLayerImage(F fn) {
    platform::AutoLock lock(layer.ImageLock());
    const CImage* image = layer.LayerImage();
    if (!image || image->IsNull()) return false;
    fn(*image);
    return true;
  }
};

}  // namespace enginetest
